#include "core/ChangeRecorder.h"

#include <type_traits>
#include <utility>

namespace vrix::osmere
{
namespace
{
const juce::Identifier idKey{"id"}, valueKey{"value"};

// The state's timer and its tree listener are private bases, and a C-style cast is the one
// conversion the language allows to them. Were either base ever dropped, the same cast would
// silently reinterpret the object: the build stops instead.
template <typename Base> Base& privateBase (juce::AudioProcessorValueTreeState& state)
{
    static_assert (std::is_base_of_v<Base, juce::AudioProcessorValueTreeState>);
    return (Base&) state;
}

// The plain value a parameter holds now. The state's own copy of it is stored only after every
// newer listener, this recorder among them, has heard the change.
float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// A user's change of one value in the state. Its first perform writes past the state's listener,
// since the parameter holds the value already and the audio thread may have moved it since; its
// undo and redo go through the listener, which sets the parameter.
struct UserWrite : juce::UndoableAction
{
    UserWrite (juce::ValueTree c, juce::ValueTree::Listener& l, juce::var b, juce::var a, bool p)
        : child (std::move (c)), stateListener (l), before (std::move (b)), after (std::move (a)), performed (p)
    {
    }

    bool perform() override
    {
        if (std::exchange (performed, true))
            child.setProperty (valueKey, after, nullptr);
        else
            child.setPropertyExcludingListener (&stateListener, valueKey, after, nullptr);
        return true;
    }

    bool undo() override
    {
        child.setProperty (valueKey, before, nullptr);
        return true;
    }

    int getSizeInUnits() override { return (int) sizeof (*this); }

    // Changes of one value within a step undo as one, as the tree's own actions do.
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
    {
        if (auto* write = dynamic_cast<UserWrite*> (next); write != nullptr && write->child == child)
            return new UserWrite (child, stateListener, before, write->after, true);
        return nullptr;
    }

    juce::ValueTree child;
    juce::ValueTree::Listener& stateListener;
    juce::var before, after;
    bool performed;
};
} // namespace

ChangeRecorder::ChangeRecorder (juce::AudioProcessorValueTreeState& s, juce::UndoManager& undo, CallbackGate* g)
    : state (s), undoManager (undo), gate (g)
{
    // The state's timer records whatever changed, with the undo manager; this takes its place.
    privateBase<juce::Timer> (state).stopTimer();
    if (juce::MessageManager::existsAndIsCurrentThread())
        onMessageThread();

    const auto& all = state.processor.getParameters();
    pending = std::make_unique<std::atomic<bool>[]> ((size_t) all.size());
    outside = std::make_unique<std::atomic<bool>[]> ((size_t) all.size());
    for (auto* p : all)
    {
        parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
        p->addListener (this);
    }
    startTimerHz (10);
}

ChangeRecorder::~ChangeRecorder()
{
    stop();
}

void ChangeRecorder::stop()
{
    stopTimer();
    if (std::exchange (listening, false))
        for (auto* p : state.processor.getParameters())
            p->removeListener (this);
}

ChangeRecorder::Outside::Outside (ChangeRecorder* r) noexcept : recorder (r)
{
    if (recorder != nullptr)
    {
        recorder->onMessageThread();
        ++recorder->outsideDepth;
    }
}

ChangeRecorder::Outside::~Outside()
{
    if (recorder != nullptr)
        --recorder->outsideDepth;
}

void ChangeRecorder::parameterValueChanged (int index, float)
{
    // Any thread, the audio thread among them: two flags of a preallocated array.
    if (!juce::isPositiveAndBelow (index, (int) parameters.size()))
        return;
    // The audio thread and a host's never read the framework's note, which a host may be changing now.
    const bool fromOutside = !isMessageThread() || outsideDepth > 0;
    outside[(size_t) index].store (fromOutside);
    pending[(size_t) index].store (true);
}

bool ChangeRecorder::cameFromOutside (const juce::AudioProcessorParameter* parameter) const noexcept
{
    const int index = parameter != nullptr ? parameter->getParameterIndex() : -1;
    return juce::isPositiveAndBelow (index, (int) parameters.size()) && outside[(size_t) index].load();
}

void ChangeRecorder::noteUsersChange (int index) noexcept
{
    onMessageThread();
    if (!juce::isPositiveAndBelow (index, (int) parameters.size()))
        return;
    outside[(size_t) index].store (false);
    pending[(size_t) index].store (true);
}

void ChangeRecorder::recordedValueWas (int index, float value)
{
    if (!juce::isPositiveAndBelow (index, (int) parameters.size()) || parameters[(size_t) index] == nullptr)
        return;
    auto child = state.state.getChildWithProperty (idKey, parameters[(size_t) index]->paramID);
    if (child.isValid())
        child.setPropertyExcludingListener (&privateBase<juce::ValueTree::Listener> (state), valueKey, value, nullptr);
}

void ChangeRecorder::record()
{
    onMessageThread();
    write (false);
}

juce::ValueTree ChangeRecorder::copyState() const
{
    auto copy = state.state.createCopy();
    writeValuesInto (copy);
    return copy;
}

void ChangeRecorder::writeValuesInto (juce::ValueTree& copy) const
{
    for (const auto* parameter : parameters)
    {
        if (parameter == nullptr)
            continue;
        auto child = copy.getChildWithProperty (idKey, parameter->paramID);
        const float value = plainValue (*parameter);
        // As the state writes: only a value that differs as a float, so a value read from a file
        // stays as it was written.
        if (const auto* held = child.getPropertyPointer (valueKey);
            child.isValid() && (held == nullptr || (float) *held != value))
            child.setProperty (valueKey, value, nullptr);
    }
}

bool ChangeRecorder::write (bool holdUser)
{
    auto& stateListener = privateBase<juce::ValueTree::Listener> (state);
    bool wrote = false;

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if ((holdUser && !outside[i].load()) || !pending[i].exchange (false) || parameters[i] == nullptr)
            continue;
        auto child = state.state.getChildWithProperty (idKey, parameters[i]->paramID);
        if (!child.isValid())
            continue;

        const float value = plainValue (*parameters[i]);
        const auto* held = child.getPropertyPointer (valueKey);
        if (held != nullptr && (float) *held == value)
            continue;

        wrote = true;
        // The parameter holds the value already: the state must not hear it back, or a change made
        // meanwhile on the audio thread would be overwritten by this one.
        if (outside[i].load() || held == nullptr)
            child.setPropertyExcludingListener (&stateListener, valueKey, value, nullptr);
        else
            undoManager.perform (new UserWrite (child, stateListener, *held, value, false));
    }

    return wrote;
}

void ChangeRecorder::timerCallback()
{
    const CallbackGate::Pass pass (gate);
    if (!pass)
        return;
    onMessageThread();
    const bool wrote = write (holdUserChanges != nullptr && holdUserChanges());
    // As fast as the state's own timer, slowing down when nothing changes. Only here, on the message
    // thread: a host may ask for its state, and so for a record(), from a thread of its own.
    startTimer (wrote ? 20 : juce::jlimit (50, 500, getTimerInterval() + 20));
}
} // namespace vrix::osmere
