#include "core/OsmereProcessor.h"

#include "core/FactoryPresets.h"
#include "core/MidiMap.h"
#include "core/UserFolder.h"
#include "editor/OsmereEditor.h"
#include "pad/MachineSetup.h"
#include "pad/PadEngine.h"

#include <cmath>

using namespace vrix::osmere;

VrixOsmereProcessor::VrixOsmereProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "VRIX_OSMERE", createLayout()),
      random (juce::Random::getSystemRandom().nextInt64())
{
    for (auto& slot : handLoop)
        slot.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);

    for (int i = 0; i < numParams; ++i)
    {
        const auto& id = getParamSpec (i).id;
        params[(size_t) i] = apvts.getParameter (id);
        rawValues[(size_t) i] = apvts.getRawParameterValue (id);
    }
    snapshot = defaultValues();

    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        allRawValues.push_back (ranged != nullptr ? apvts.getRawParameterValue (ranged->paramID) : nullptr);
    }

    auto padSetup =
        vrix::pad::machinePadSetup (params, getUserPresetFolder().getParentDirectory().getChildFile ("Pad Templates.xml"));
    padSetup.gate = &gate;
    // The pad's tick reads and writes the state: what hosts set comes first.
    padSetup.beforeTick = [this] { applyHostChanges(); };
    padEngine = std::make_unique<vrix::pad::Engine> (apvts, std::move (padSetup));
    padEngine->recorder = &recorder;
    published.setIdentity ({ "INIT", 0 });

    {
        std::vector<juce::RangedAudioParameter*> midiTargets (params.begin(), params.end());
        for (const char* axis : { "X", "Y", "Z", "W" })
            midiTargets.push_back (apvts.getParameter (kPadPrefix + axis));
        midiMap = std::make_unique<vrix::MidiMap> (std::move (midiTargets));
        midiMap->loadDefault();
    }

    startTimer (100);
}

VrixOsmereProcessor::~VrixOsmereProcessor()
{
    // Plug-in wrappers on Linux run a message thread of their own beside the host's thread that
    // deletes us, or the host's GUI thread serves as one, and may have stopped dispatching by now: no
    // callback of ours may be running while we go, and none may start, but the message thread itself is
    // not waited for.
    gate.shut (!recorder.isMessageThread());
    stopTimer();
    recorder.stop();
    padEngine.reset();
    midiScratch.clear();
    midiMap.reset();
}

juce::AudioProcessorValueTreeState::ParameterLayout VrixOsmereProcessor::createLayout()
{
    return createParameterLayout();
}

juce::File VrixOsmereProcessor::getUserPresetFolder()
{
    return userFolder().getChildFile ("Presets");
}

juce::AudioProcessorEditor* VrixOsmereProcessor::createEditor()
{
    // The editor's thread is the message thread now, whichever it was before: the user's changes come from it.
    recorder.onMessageThread();
    applyHostChanges();
    return new VrixOsmereEditor (*this);
}

bool VrixOsmereProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono());
}

int VrixOsmereProcessor::getNumPrograms()
{
    return (int) getFactoryPresets().size();
}

int VrixOsmereProcessor::getCurrentProgram()
{
    const int program = host.program.load();
    return program >= 0 ? program : published.factory();
}

void VrixOsmereProcessor::setCurrentProgram (int index)
{
    // Which thread is the message thread, as the recorder last saw it: a host may be making its own
    // thread the message thread meanwhile, and its calls must not read the framework's note of it.
    if (recorder.isMessageThread())
    {
        applyHostChanges();
        if (index != identity().factory)
            loadFactoryPreset (index);
        return;
    }

    // An LV2 host's preset list, a VST3 host's program parameter or a MIDI program change on a host's
    // audio thread: no lock, no allocation. The values are heard from the next block; the message
    // thread makes the preset's step.
    if (!juce::isPositiveAndBelow (index, getNumPrograms()) || index == getCurrentProgram())
        return;

    const auto values = programValues (index);
    const auto current = currentValues();
    // A pad tick or touch under way writes nothing more over the program's values.
    if (padEngine != nullptr)
        padEngine->valuesSetElsewhere();
    host.program.store (index);
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (values[i] - current[i]) > 1.0e-6f)
            setFromHost (params[i]->getParameterIndex(), params[i]->convertTo0to1 (values[i]), true);

    if (getFactoryPresets()[(size_t) index].bank == "INIT")
    {
        host.initPending.store (true);
        resetRequest.store (true);
    }
}

VrixOsmereProcessor::HostChanges::HostChanges (size_t numParameters)
    : set (std::make_unique<std::atomic<bool>[]> (numParameters)),
      byProgram (std::make_unique<std::atomic<bool>[]> (numParameters)),
      due (std::make_unique<std::atomic<bool>[]> (numParameters))
{
}

void VrixOsmereProcessor::setFromHost (int parameterIndex, float normalised, bool byProgram) noexcept
{
    // As the parameter tree's own write would leave the parameter and the value the audio thread reads.
    auto* p = getParameters()[parameterIndex];
    p->setValue (normalised);
    if (auto* raw = allRawValues[(size_t) parameterIndex])
        raw->store (static_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->getValue()));
    if (byProgram)
        host.byProgram[(size_t) parameterIndex].store (true);
    host.set[(size_t) parameterIndex].store (true);
}

void VrixOsmereProcessor::tellOfHostValues (bool asUsersStep)
{
    bool any = false;
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        if (!host.set[(size_t) i].exchange (false))
            continue;
        if (asUsersStep)
            recorder.noteUsersChange (i);
        host.due[(size_t) i].store (true);
        any = true;
    }
    if (any)
    {
        host.anyDue.store (true);
        ++hostValuesCount;
    }
}

namespace
{
// The lock a parameter holds while it tells its listeners. The framework keeps it private; the audio
// thread only tries it, since the message thread may hold it while it waits for the host.
struct ListenerLockTag
{
    using Type = juce::CriticalSection juce::AudioProcessorParameter::*;
    friend Type listenerLockMember (ListenerLockTag);
};
template <typename Tag, typename Tag::Type member> struct ListenerLockAccess
{
    friend typename Tag::Type listenerLockMember (Tag) { return member; }
};
template struct ListenerLockAccess<ListenerLockTag, &juce::AudioProcessorParameter::listenerLock>;
} // namespace

void VrixOsmereProcessor::tellDueValues() noexcept
{
    // In the host's audio callback, as the framework tells listeners of the host's own automation: the
    // wrappers hear it off the message thread, as no edit of the plug-in's, and pass it on with this
    // block. No thread of the plug-in's own calls into their listener lists, which they take down
    // without waiting for a call under way; hosts never run a block while they do.
    if (!host.anyDue.exchange (false))
        return;
    bool waiting = false;
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        if (!host.due[(size_t) i].exchange (false))
            continue;
        auto& lock = all[i]->*listenerLockMember (ListenerLockTag{});
        if (!lock.tryEnter())
        {
            host.due[(size_t) i].store (true);
            waiting = true;
            continue;
        }
        all[i]->sendValueChangedMessageToListeners (all[i]->getValue());
        lock.exit();
    }
    if (waiting)
        host.anyDue.store (true);
}

void VrixOsmereProcessor::applyHostChanges()
{
    std::optional<HostState> state;
    {
        const juce::ScopedLock taking (host.lock);
        state.swap (host.state);
    }

    // What the state held for the parameters a program set after it: the program's step starts there.
    std::vector<std::pair<int, float>> fromState;
    if (state.has_value())
    {
        // The tree takes the values the parameters hold now, the host's or its automation's since, so
        // that replacing the state moves none of them back.
        for (auto child : state->tree)
        {
            auto* p = apvts.getParameter (child.getProperty ("id").toString());
            if (p == nullptr || !child.hasType ("PARAM"))
                continue;
            const float value = p->convertFrom0to1 (p->getValue());
            const auto* held = child.getPropertyPointer ("value");
            if (held != nullptr && host.byProgram[(size_t) p->getParameterIndex()].load())
                fromState.emplace_back (p->getParameterIndex(), (float) *held);
            if (held == nullptr || (float) *held != value)
                child.setProperty ("value", value, nullptr);
        }
        {
            const ChangeRecorder::Outside fromTheHost (&recorder);
            apvts.replaceState (state->tree);
        }
        published.release (state->hold, state->identity);
        randomOriginal.reset();
        showingOriginal = false;
    }

    if (int program = host.program.load(); program >= 0)
    {
        applyHostProgram (program, fromState);
        host.program.compare_exchange_strong (program, -1);
    }
    else
    {
        // The values of a state alone: no one's step.
        tellOfHostValues (false);
    }
}

bool VrixOsmereProcessor::undo()
{
    applyHostChanges();
    return undoManager.undo();
}

bool VrixOsmereProcessor::redo()
{
    applyHostChanges();
    return undoManager.redo();
}

const juce::String VrixOsmereProcessor::getProgramName (int index)
{
    const auto& presets = getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void VrixOsmereProcessor::timerCallback()
{
    const CallbackGate::Pass pass (&gate);
    if (pass && juce::MessageManager::existsAndIsCurrentThread())
    {
        applyHostChanges();
        runMidi();
    }
}

//==============================================================================
void VrixOsmereProcessor::prepareToPlay (double sampleRate, int)
{
    midiScratch.ensureSize (8192);
    engine.prepare (sampleRate);

    {
        const juce::SpinLock::ScopedLockType lock (displayLock);
        display = DisplayBlock {};
    }

    setLatencySamples (engine.latencySamples);

    if (padEngine != nullptr)
        padEngine->holdWrites (false);
}

void VrixOsmereProcessor::releaseResources()
{
    // Hosts deactivate before they take a plug-in apart; from here on the pad's tick must not
    // write into the wrapper's parameters. Before the first preparation it writes, so that the
    // standalone works without an audio device.
    if (padEngine != nullptr)
        padEngine->holdWrites (true);
}

BlockInput VrixOsmereProcessor::readPlayHead()
{
    BlockInput in;
    in.values = &snapshot;
    in.standalone = isStandalone();

    if (auto* head = getPlayHead())
    {
        if (const auto pos = head->getPosition())
        {
            // A host that reports a non-finite tempo or position is treated as giving none.
            if (const auto bpm = pos->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                in.tempo = *bpm;
            if (const auto ppq = pos->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
                in.position = juce::jlimit (-1.0e12, 1.0e12, *ppq);
            if (const auto sig = pos->getTimeSignature(); sig.hasValue())
                in.beatsPerBar = std::max (1, sig->numerator);
            in.playing = pos->getIsPlaying();
        }
    }

    in.handOnPad = handOnPad.load (std::memory_order_relaxed);
    in.handLoop = handLoop.data();
    in.display = &display;
    in.displayLock = &displayLock;
    return in;
}

void VrixOsmereProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    tellDueValues();

    for (size_t i = 0; i < snapshot.size(); ++i)
        snapshot[i] = rawValues[i]->load (std::memory_order_relaxed);

    filterMidi (midi);
    applyMidi (midi);

    auto in = readPlayHead();
    if (padEngine != nullptr)
        padEngine->feedHost (in.standalone ? (double) snapshot[(size_t) idx::tempo] : in.tempo, in.position,
                             in.playing && ! in.standalone);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int numInputs = std::min (getTotalNumInputChannels(), numChannels);

    for (int ch = numInputs; ch < numChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    for (int ch = 0; ch < numInputs; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
    }

    if (! inputSeen.load (std::memory_order_relaxed) && numChannels > 0 && numSamples > 0
        && buffer.getMagnitude (0, numSamples) > 1.0e-4f)
        inputSeen.store (true, std::memory_order_relaxed);

    const int channelsUsed = std::min (2, numChannels);
    if (numSamples > 0 && channelsUsed > 0 && engine.isPrepared())
    {
        in.resetRequested = resetRequest.exchange (false);
        engine.process (buffer.getArrayOfWritePointers(), channelsUsed, numSamples, in);
    }

    midi.clear();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VrixOsmereProcessor();
}
