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

    padEngine = std::make_unique<vrix::pad::Engine> (
        apvts, vrix::pad::machinePadSetup (params, getUserPresetFolder().getParentDirectory().getChildFile ("Pad Templates.xml")));
    padEngine->recorder = &recorder;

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
    // Plug-in wrappers on Linux run a message thread of their own beside the host's thread
    // that deletes us: no timer of ours may be mid-callback while we go. A no-op on the
    // message thread.
    const juce::MessageManagerLock messageThreadIsIdle;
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

void VrixOsmereProcessor::setCurrentProgram (int index)
{
    // An LV2 host's preset list or a VST3 host's program parameter calls this from the host's own
    // thread: the preset's step is made while the message thread stands still, as a save waits.
    // A no-op on the message thread.
    const juce::MessageManagerLock messageThreadIsIdle;
    if (index != factory)
        loadFactoryPreset (index);
}

const juce::String VrixOsmereProcessor::getProgramName (int index)
{
    const auto& presets = getFactoryPresets();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void VrixOsmereProcessor::timerCallback()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        runMidi();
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
