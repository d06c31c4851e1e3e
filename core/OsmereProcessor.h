#pragma once

#include "core/CallbackGate.h"
#include "core/ChangeRecorder.h"
#include "core/DisplayBlock.h"
#include "core/Engine.h"
#include "core/ParameterTable.h"
#include "core/PublishedState.h"
#include "core/ValueTeller.h"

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
    using Held = vrix::osmere::PublishedState::Identity;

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
    // Hosts call these, and the state's two, from any thread of theirs, the audio thread among them, and
    // none of them waits for the message thread: a host may hold a lock of its own across the call that
    // it also takes when the message thread calls into it. A program or a state set from such a thread
    // takes effect for the host at once; the message thread makes its undo step later. Names come from
    // the fixed factory table.
    int getCurrentProgram() override;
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

    // Message thread: the preset identity changes, for the editor and for hosts alike.
    void setIdentity (const Held& held);

    // Message thread: carries out what hosts set from their own threads since it last ran, in order:
    // a state, then a program change as its undo step. Runs on the processor's tick, and before
    // anything on the message thread reads or sets the state.
    void applyHostChanges();

    bool isStandalone() const noexcept { return wrapperType == wrapperType_Standalone; }

    std::function<void (const juce::String&)> onStatus;
    // Called on the message thread before the processor opens an undo step of its own (a preset, a
    // value set, a hand-loop clear), so that an editor can first close a gesture still under way.
    std::function<void()> beforeOwnStep;
    // Before every member with a timer of its own: they check it from their first tick.
    vrix::osmere::CallbackGate gate;
    juce::UndoManager undoManager { 30000, 50 };
    juce::AudioProcessorValueTreeState apvts;
    // Records into undoManager only the user's own changes made in the editor.
    vrix::osmere::ChangeRecorder recorder { apvts, undoManager, &gate };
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
    std::atomic<int> factory { 0 }; // the message thread's; hosts read the published identity
    // What a host's thread reads of the state; after the recorder, which fills in its values.
    vrix::osmere::PublishedState published { apvts.state };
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

    // A host's set, from its own thread: the value reaches the parameter and the audio thread at once,
    // without the parameter's listeners, whose lock the message thread may hold while it calls into
    // the host; the message thread hands them to the teller (tellOfHostValues()).
    void setFromHost (int parameterIndex, float normalised) noexcept;
    // Message thread: the values hosts set since go to the teller, which tells them at its next go(); as
    // the user's own changes when `asUsersStep`.
    void tellOfHostValues (bool asUsersStep);
    void takeStateFromHost (juce::ValueTree tree, const Held& identity);
    void applyHostProgram (int index);
    // The rest of a preset's step once its values are in: the identity, and INIT's clearing of the hand loop.
    void finishPresetStep (int index, const Held& previous);
    // A preset's values: INIT's as they stand, any other's with the tempo and a running takeover kept.
    std::array<float, 75> programValues (int index) const;
    // The identity a host reads: a program it set that the message thread had yet to apply wins.
    static Held identityForHost (Held published, int pendingProgram);
    static bool handLoopPendingClear (int pendingProgram);

    struct HostState
    {
        juce::ValueTree tree;
        Held identity;
        int hold = 0;
    };
    juce::CriticalSection hostLock; // never held while calling out
    std::optional<HostState> hostState; // under hostLock
    std::atomic<int> hostProgram { -1 }; // set by a host's thread, even the audio thread: no lock
    std::vector<std::atomic<float>*> allRawValues; // every parameter's, by index
    std::unique_ptr<std::atomic<bool>[]> hostSet;   // parameters set by a host whose listeners wait
    vrix::osmere::ValueTeller teller { *this };

    // Stages of the block that run before the machine.
    void filterMidi (juce::MidiBuffer& midi);
    void applyMidi (const juce::MidiBuffer& midi);
    vrix::osmere::BlockInput readPlayHead();

    std::vector<float> copyHandLoop() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VrixOsmereProcessor)
};
