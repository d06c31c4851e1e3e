#pragma once

#include "core/ChangeRecorder.h"
#include "core/DisplayBlock.h"
#include "core/Engine.h"
#include "core/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vrix
{
class MidiMap;
namespace pad
{
class Engine;
}
} // namespace vrix

class VrixOsmereProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    // The preset identity an undo step restores.
    struct Held
    {
        juce::String presetName;
        int factory = 0;
    };

    static constexpr int handSlots = 512; // 256 (x, y) pairs

    VrixOsmereProcessor();
    ~VrixOsmereProcessor() override;

    const juce::String getName() const override { return "VRIX OSMERE"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.3; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    // Hosts may call these from a thread of their own. The program number is read as it stands; a
    // program change waits for the message thread. Names come from the fixed factory table.
    int getCurrentProgram() override { return factory.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static juce::File getUserPresetFolder();

    // Undo steps of the core
    void setValues (const std::array<float, 75>& values, const juce::String& name);
    void loadFactoryPreset (int index);
    void centrePad();
    void addHeldStep (const Held& previous);
    void addHandStep (std::vector<float> previous);
    void clearHandLoop();
    void setParameterPlain (int index, float value);
    void setPad (float x, float y);

    // Plain values of the 75 table parameters as they stand now.
    std::array<float, 75> currentValues() const;

    // MIDI
    void runMidi();
    juce::String describeMidiTarget (int target) const;

    // Plug-in state
    juce::ValueTree makeStateTree();

    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }

    std::function<void (const juce::String&)> onStatus;
    // Called on the message thread before the processor opens an undo step of its own (a preset, a
    // value set, a hand-loop clear), so that an editor can first close a gesture still under way.
    std::function<void()> beforeOwnStep;
    juce::UndoManager undoManager { 30000, 50 };
    juce::AudioProcessorValueTreeState apvts;
    // Records into undoManager only the user's own changes made in the editor.
    vrix::osmere::ChangeRecorder recorder { apvts, undoManager };
    std::array<juce::RangedAudioParameter*, 75> params {};
    std::array<std::atomic<float>*, 75> rawValues {};
    std::array<float, 75> snapshot {};
    vrix::osmere::Engine engine;
    juce::SpinLock displayLock;
    std::atomic<bool> resetRequest { false };
    std::atomic<bool> handOnPad { false };
    std::array<std::atomic<float>, handSlots> handLoop;
    vrix::osmere::DisplayBlock display;
    std::atomic<bool> inputSeen { false };
    juce::String presetName { "INIT" };
    std::atomic<int> factory { 0 }; // written on the message thread, read by hosts on theirs
    std::vector<float> handLoopBefore;
    std::optional<std::array<float, 75>> randomOriginal;
    std::optional<Held> randomOriginalHeld;
    std::array<float, 75> randomRolled {};
    Held randomRolledHeld { "INIT", 0 };
    bool showingOriginal = false;
    juce::Random random;
    std::unique_ptr<vrix::MidiMap> midiMap;
    std::atomic<int> channel { 0 };
    std::atomic<int> outChannel { 1 };
    std::atomic<bool> programChange { true };
    std::atomic<bool> thru { false };
    juce::MidiBuffer midiScratch;
    std::unique_ptr<vrix::pad::Engine> padEngine;
    bool randomRequested = false;

private:
    void timerCallback() override;

    // Stages of the block that run before the machine.
    void filterMidi (juce::MidiBuffer& midi);
    void applyMidi (const juce::MidiBuffer& midi);
    vrix::osmere::BlockInput readPlayHead();

    std::vector<float> copyHandLoop() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VrixOsmereProcessor)
};
