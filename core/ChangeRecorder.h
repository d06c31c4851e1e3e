#pragma once

#include "core/CallbackGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vrix::osmere
{
// Writes parameter changes into the parameter state, as undo actions only when they are the user's
// own. The state's own timer would record every change whatever made it; this takes its place. A
// change made on another thread (a host's automation, a learned MIDI control) or on the message thread
// inside an Outside scope (DRIVE, a MIDI action) reaches the state without opening or joining a step.
// The message thread is the one the recorder last saw run its own calls, while the framework still
// names it so: a host may make another thread the message thread (an LV2 host its GUI thread, a VST3
// wrapper a thread of its own once the host's run loop goes), and only the thread it was may read the
// framework's note of which one it is while that changes.
class ChangeRecorder : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    // `gate`, the owner's: shut, the tick does nothing. None: always open.
    ChangeRecorder (juce::AudioProcessorValueTreeState& state, juce::UndoManager& undo, CallbackGate* gate = nullptr);
    ~ChangeRecorder() override;

    // While one lives, the changes made on the message thread are not the user's. A null recorder
    // makes it a no-op.
    class Outside
    {
    public:
        explicit Outside (ChangeRecorder* r) noexcept;
        ~Outside();

    private:
        ChangeRecorder* recorder;
        JUCE_DECLARE_NON_COPYABLE (Outside)
    };

    // Message thread: writes every change still pending into the state.
    void record();

    // Message thread: the changes made on this thread from now on are the user's (outside an Outside
    // scope). The recorder's own calls note it too; an editor notes it as it opens.
    void onMessageThread() noexcept { messageThread.store (juce::Thread::getCurrentThreadId()); }
    // Any thread: whether this is the message thread, as the recorder last noted it and the framework
    // still names it.
    bool isMessageThread() const noexcept
    {
        return juce::Thread::getCurrentThreadId() == messageThread.load() &&
               juce::MessageManager::existsAndIsCurrentThread();
    }

    // Message thread: parameter `index` changed as the user's own, without telling its listeners.
    void noteUsersChange (int index) noexcept;

    // Message thread: the state holds `plainValue` for parameter `index`, whatever the parameter holds
    // now, which stays as it is: a change of the user's recorded next starts from there.
    void recordedValueWas (int index, float plainValue);

    // A copy of the state holding every parameter's value as it stands now, as the state's own copy
    // would after writing them, with the live state and the undo history left as they are.
    juce::ValueTree copyState() const;

    // Any thread: writes every parameter's value as it stands now into a copy of the state, as
    // copyState() does.
    void writeValuesInto (juce::ValueTree& copy) const;

    // Stops the timer and listens no more. The owner calls it once no tick of its can run any more (its
    // gate shut, or on the message thread).
    void stop();

    // Asked on each of the recorder's own ticks: while it says so, the user's changes wait for the
    // next record(), so that a press that ends where it began (a pad that springs back) leaves no step.
    std::function<bool()> holdUserChanges;

    // Whether the last change of `parameter` was not the user's.
    bool cameFromOutside (const juce::AudioProcessorParameter* parameter) const noexcept;

private:
    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;
    bool write (bool holdUser); // true when it wrote anything

    juce::AudioProcessorValueTreeState& state;
    juce::UndoManager& undoManager;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::unique_ptr<std::atomic<bool>[]> pending, outside;
    int outsideDepth = 0;
    std::atomic<juce::Thread::ThreadID> messageThread{nullptr};
    bool listening = true;
    CallbackGate* const gate;
};
} // namespace vrix::osmere
