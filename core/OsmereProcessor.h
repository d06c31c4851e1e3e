#pragma once

#include "core/CallbackGate.h"
#include "core/ChangeRecorder.h"
#include "core/DisplayBlock.h"
#include "core/Engine.h"
#include "core/ParameterTable.h"
#include "core/PublishedState.h"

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

    // The preset identity: its one place is the published state, which hosts read too. A program a host
    // set that the message thread has yet to take up names it already.
    Held identity() const;
    // Message thread: the preset identity changes, for the editor and for hosts alike.
    void setIdentity (const Held& held);

    // Message thread: takes up what hosts set from their own threads since it last ran, in order: a
    // state, then a program change as its undo step. Runs on the processor's and the pad's ticks, and
    // before anything on the message thread reads or sets the state: every step of the user's, undo and
    // redo, a save, the editor's opening.
    void applyHostChanges();

    // Message thread: the user's undo and redo, after what hosts set.
    bool undo();
    bool redo();

    // Message thread: counts the takings-up that brought values a host set, so that an editor can show
    // them whether or not audio runs.
    int hostValuesTaken() const noexcept { return hostValuesCount; }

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
    // What a host's thread reads of the state, and the preset identity; after the recorder, which fills
    // in its values.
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
    // the host. The listeners hear it from the audio callback once the message thread has taken it up.
    void setFromHost (int parameterIndex, float normalised, bool byProgram) noexcept;
    // Message thread: the values hosts set since are due to their listeners; as the user's own changes
    // when `asUsersStep`.
    void tellOfHostValues (bool asUsersStep);
    // Audio thread: tells the listeners of what tellOfHostValues() made due. A parameter whose listener
    // lock is held (the message thread may be calling into the host with it) waits for the next block.
    void tellDueValues() noexcept;
    void takeStateFromHost (juce::ValueTree tree, const Held& identity);
    // `fromState`: the values a state taken up just before held for the parameters this program set.
    void applyHostProgram (int index, const std::vector<std::pair<int, float>>& fromState);
    // The rest of a preset's step once its values are in: the identity, and INIT's clearing of the hand loop.
    void finishPresetStep (int index, const Held& previous, bool clearHandLoop);
    // A preset's values: INIT's as they stand, any other's with the tempo and a running takeover kept.
    std::array<float, 75> programValues (int index) const;
    // The identity a host reads: a program it set that the message thread had yet to apply wins.
    static Held identityForHost (Held published, int pendingProgram);
    bool handLoopPendingClear() const noexcept;

    struct HostState
    {
        juce::ValueTree tree;
        Held identity;
        int hold = 0;
    };
    // What hosts set from their own threads, waiting for the message thread: the one place it waits.
    struct HostChanges
    {
        explicit HostChanges (size_t numParameters);

        juce::CriticalSection lock;             // the state only; never held while calling out
        std::optional<HostState> state;         // under lock
        std::atomic<int> program { -1 };        // the last program set; the audio thread may set it: no lock
        std::atomic<bool> initPending { false }; // an INIT program since the last state: the hand loop clears
        // By parameter: set by a host; set by a program since the last state; due to its listeners.
        std::unique_ptr<std::atomic<bool>[]> set, byProgram, due;
        std::atomic<bool> anyDue { false };
    };
    std::vector<std::atomic<float>*> allRawValues; // every parameter's, by index
    HostChanges host { (size_t) getParameters().size() };
    int hostValuesCount = 0;

    // Stages of the block that run before the machine.
    void filterMidi (juce::MidiBuffer& midi);
    void applyMidi (const juce::MidiBuffer& midi);
    vrix::osmere::BlockInput readPlayHead();

    std::vector<float> copyHandLoop() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VrixOsmereProcessor)
};
