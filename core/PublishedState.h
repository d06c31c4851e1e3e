#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace vrix::osmere
{
// The plug-in's state as a host's thread may read it at any moment, without the message thread:
// a copy of the parameter tree that follows every change of the live one, and the preset identity.
// The message thread keeps it; a host's thread that sets a whole state puts that state in its place
// until the message thread has applied it. The lock is held only while copying, never around a call
// out of the plug-in.
class PublishedState : private juce::ValueTree::Listener
{
public:
    struct Identity
    {
        juce::String presetName;
        int factory = 0;
    };

    explicit PublishedState (juce::ValueTree& live);
    ~PublishedState() override;

    // Any thread but the audio thread: a copy of its own of the tree and the identity, read together.
    juce::ValueTree copyTree (Identity& identity) const;

    // Any thread but the audio thread: the identity alone.
    Identity identityNow() const;

    // Any thread, without a lock: the factory program the identity names.
    int factory() const noexcept { return factoryNow.load(); }

    // Message thread: the identity changed.
    void setIdentity (const Identity& identity);

    // A host's thread: `tree` and `identity` stand for the state until release(); the live tree's
    // changes meanwhile belong to the state being replaced and are not followed. Returns the hold's number.
    int hold (juce::ValueTree tree, const Identity& identity);

    // Message thread, once the state of hold `number` is live with `identity`: follows the live tree
    // again, unless a later hold has come since.
    void release (int number, const Identity& identity);

private:
    void republish();
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { republish(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { republish(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { republish(); }
    void valueTreeRedirected (juce::ValueTree&) override { republish(); }

    juce::ValueTree& live;
    mutable juce::CriticalSection lock;
    juce::ValueTree tree; // under lock
    Identity identity;    // under lock
    bool held = false;    // under lock
    int holds = 0;        // under lock
    std::atomic<int> factoryNow{0};
};
} // namespace vrix::osmere
