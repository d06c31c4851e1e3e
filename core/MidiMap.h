#pragma once

#include "core/UserFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace vrix
{
// Links MIDI controllers to parameters and actions: 16 channels x 128 controllers.
//
// The audio thread reads the links, completes a learn and posts actions and program changes
// into one-slot mailboxes; the message thread edits the links, saves them and carries out what
// was posted. Every value shared between the two is a single atomic, so neither ever waits.
class MidiMap
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;
    static constexpr int numSlots = numChannels * numControllers;

    // A target number at or above this is an action: actionBase + the action's number.
    static constexpr int actionBase = 100000;

    enum Action
    {
        randomAction,
        nextPreset,
        previousPreset,
        takeoverAction,
        backToTheGrid,
        numActions
    };

    // One used slot.
    struct Link
    {
        int channel = 1; // 1..16
        int cc = 0;      // 0..127
        int target = 0;

        bool operator== (const Link& other) const noexcept
        {
            return channel == other.channel && cc == other.cc && target == other.target;
        }
    };

    // `targets`: index = target number; the table parameters, then the WXYZ axes.
    explicit MidiMap (std::vector<juce::RangedAudioParameter*> targets);

    // "MIDI Map.xml" in the user folder.
    static juce::File defaultFile();

    // Writes the links to defaultFile() as a whole. A file there that cannot be read as a map is
    // kept aside first (see osmere::keepUnreadable()). While a map file that exists has never
    // been read (an error at construction), its links are read in under these first, and nothing
    // is written until that read succeeds. Returns what the write did, for the status line.
    osmere::UserFileWrite saveDefault();

    // Replaces the links by those of defaultFile() when it reads as a map; never writes it.
    void loadDefault();

    // The links as the map file holds them, numbered in the order the links came to be, for a
    // caller that stores them later, away from a lock it holds now (see storeFileText()).
    struct FileText
    {
        juce::String text;
        std::uint64_t number = 0;
    };
    FileText fileText();

    // Writes such text to defaultFile(), unless the text of later links is stored already.
    osmere::UserFileWrite storeFileText (const FileText& text);

    // fromTree() with a save, for a state restore that holds a lock: returns the text for the map
    // file to follow, to store once the lock is let go.
    FileText restoreFromTree (const juce::ValueTree& tree);

    // The type of the tree toTree() makes and fromTree() reads, and of the element that holds the
    // links in a saved state and in the map's file.
    static const juce::Identifier treeType;

    juce::ValueTree toTree() const;

    // Replaces every link by those of a "MIDI_MAP" tree; any other tree changes nothing. With
    // `save`, the map file then follows these links, whatever it held.
    void fromTree (const juce::ValueTree& tree, bool save);

    // Every used slot, in slot order.
    std::vector<Link> getLinks() const;

    // The first used slot holding `target`, scanning in slot order.
    std::optional<Link> firstLinkOf (int target) const;

    // Empties every slot holding `target`, then saves; returns what the save did.
    osmere::UserFileWrite forgetTarget (int target);

    // Empties every slot, then saves; returns what the save did.
    osmere::UserFileWrite forgetAll();

    // A parameter target (0 .. targets - 1) or an action.
    bool isTarget (int target) const noexcept;

    static constexpr int slotOf (int channel, int controller) noexcept
    {
        return (channel - 1) * numControllers + controller;
    }

    // Audio thread: one control change on channel 1..16, controller and value 0..127.
    void handleControlChange (int channel, int controller, int value) noexcept;

    // Audio thread: one program change 0..127.
    void postProgram (int program) noexcept;

    const std::vector<juce::RangedAudioParameter*> targets;
    std::array<std::atomic<std::int32_t>, numSlots> links; // target + 1; 0 = empty
    std::array<std::uint8_t, numSlots> lastValues{};       // audio thread only
    std::atomic<std::int32_t> learnTarget{-1};
    std::atomic<std::int32_t> justLearned{0}; // slot + 1 of the learn just completed
    std::atomic<std::int32_t> pendingAction{-1};
    std::atomic<std::int32_t> pendingProgram{-1};

private:
    void clearLinks() noexcept;
    bool catchUpWithFile();

    // False while a map file there could not be read: what it holds is unknown.
    std::atomic<bool> fileKnown{true};
    juce::CriticalSection fileLock; // one write of the file at a time, in order
    std::atomic<std::uint64_t> textsMade{0};
    std::uint64_t textStored = 0; // under fileLock
    void applyToParameter (juce::RangedAudioParameter& parameter, int value, bool rising) noexcept;

    JUCE_DECLARE_NON_COPYABLE (MidiMap)
};
} // namespace vrix
