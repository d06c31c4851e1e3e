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

    const auto& all = getParameters();
    hostSet = std::make_unique<std::atomic<bool>[]> ((size_t) all.size());
    for (auto* p : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        allRawValues.push_back (ranged != nullptr ? apvts.getRawParameterValue (ranged->paramID) : nullptr);
    }

    auto padSetup =
        vrix::pad::machinePadSetup (params, getUserPresetFolder().getParentDirectory().getChildFile ("Pad Templates.xml"));
    padSetup.gate = &gate;
    padEngine = std::make_unique<vrix::pad::Engine> (apvts, std::move (padSetup));
    padEngine->recorder = &recorder;
    published.setIdentity ({ presetName, factory });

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
    gate.shut (!juce::MessageManager::existsAndIsCurrentThread());
    teller.stop();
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
    const int program = hostProgram.load();
    return program >= 0 ? program : published.factory();
}

void VrixOsmereProcessor::setCurrentProgram (int index)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyHostChanges();
        if (index != factory)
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
    hostProgram.store (index);
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (values[i] - current[i]) > 1.0e-6f)
            setFromHost (params[i]->getParameterIndex(), params[i]->convertTo0to1 (values[i]));

    if (getFactoryPresets()[(size_t) index].bank == "INIT")
        resetRequest.store (true);
}

void VrixOsmereProcessor::setFromHost (int parameterIndex, float normalised) noexcept
{
    // As the parameter tree's own write would leave the parameter and the value the audio thread reads.
    auto* p = getParameters()[parameterIndex];
    p->setValue (normalised);
    if (auto* raw = allRawValues[(size_t) parameterIndex])
        raw->store (static_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->getValue()));
    hostSet[(size_t) parameterIndex].store (true);
}

void VrixOsmereProcessor::tellOfHostValues (bool asUsersStep)
{
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        if (!hostSet[(size_t) i].exchange (false))
            continue;
        if (asUsersStep)
            recorder.noteUsersChange (i);
        teller.add (i);
    }
}

void VrixOsmereProcessor::applyHostChanges()
{
    std::optional<HostState> state;
    {
        const juce::ScopedLock taking (hostLock);
        state.swap (hostState);
    }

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
            if (const auto* held = child.getPropertyPointer ("value"); held == nullptr || (float) *held != value)
                child.setProperty ("value", value, nullptr);
        }
        {
            const ChangeRecorder::Outside fromTheHost (&recorder);
            apvts.replaceState (state->tree);
        }
        presetName = state->identity.presetName;
        factory = state->identity.factory;
        published.release (state->hold, state->identity);
        randomOriginal.reset();
        showingOriginal = false;
    }

    if (int program = hostProgram.load(); program >= 0)
    {
        applyHostProgram (program);
        hostProgram.compare_exchange_strong (program, -1);
    }

    // The values of a state, and of a program that a state set after it replaced.
    if (hostProgram.load() < 0)
        tellOfHostValues (false);
    // Only once a program's step holds its values: the listeners' hearing of them is no one's step.
    teller.go();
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
