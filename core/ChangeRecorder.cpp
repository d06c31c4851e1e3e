#include "core/ChangeRecorder.h"

#include <utility>

namespace vrix::osmere
{
ChangeRecorder::ChangeRecorder (juce::AudioProcessorValueTreeState& s, juce::UndoManager& undo)
    : state (s), undoManager (undo)
{
    // The state's timer records whatever changed, with the undo manager. Its base is private, and a
    // C-style cast is the one conversion the language allows to it.
    ((juce::Timer*) &state)->stopTimer();

    const auto& all = state.processor.getParameters();
    pending = std::make_unique<std::atomic<bool>[]> ((size_t) all.size());
    outside = std::make_unique<std::atomic<bool>[]> ((size_t) all.size());
    for (auto* p : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        parameters.push_back (ranged);
        values.push_back (ranged != nullptr ? state.getRawParameterValue (ranged->paramID) : nullptr);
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
        ++recorder->outsideDepth;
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
    const bool fromOutside = !juce::MessageManager::existsAndIsCurrentThread() || outsideDepth > 0;
    outside[(size_t) index].store (fromOutside);
    pending[(size_t) index].store (true);
}

bool ChangeRecorder::cameFromOutside (const juce::AudioProcessorParameter* parameter) const noexcept
{
    const int index = parameter != nullptr ? parameter->getParameterIndex() : -1;
    return juce::isPositiveAndBelow (index, (int) parameters.size()) && outside[(size_t) index].load();
}

void ChangeRecorder::record()
{
    write (false);
}

bool ChangeRecorder::write (bool holdUser)
{
    static const juce::Identifier idKey{"id"}, valueKey{"value"};
    bool wrote = false;

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if ((holdUser && !outside[i].load()) || !pending[i].exchange (false) || parameters[i] == nullptr ||
            values[i] == nullptr)
            continue;
        auto child = state.state.getChildWithProperty (idKey, parameters[i]->paramID);
        if (!child.isValid())
            continue;

        // As the state itself writes: only a value that differs as a float, so a value read from a file
        // stays as it was written.
        const float value = values[i]->load();
        const auto* held = child.getPropertyPointer (valueKey);
        if (held != nullptr && (float) *held == value)
            continue;

        wrote = true;
        if (outside[i].load() || held == nullptr)
        {
            // The parameter holds the value already: the state must not hear it back, or a change
            // made meanwhile on the audio thread would be overwritten by this one.
            auto* stateListener = (juce::ValueTree::Listener*) &state; // a private base, as above
            child.setPropertyExcludingListener (stateListener, valueKey, value, nullptr);
        }
        else
        {
            child.setProperty (valueKey, value, &undoManager);
        }
    }

    return wrote;
}

void ChangeRecorder::timerCallback()
{
    const bool wrote = write (holdUserChanges != nullptr && holdUserChanges());
    // As fast as the state's own timer, slowing down when nothing changes. Only here, on the message
    // thread: a host may ask for its state, and so for a record(), from a thread of its own.
    startTimer (wrote ? 20 : juce::jlimit (50, 500, getTimerInterval() + 20));
}
} // namespace vrix::osmere
