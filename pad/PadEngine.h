#pragma once

#include "core/CallbackGate.h"
#include "core/ChangeRecorder.h"
#include "core/UserFolder.h"
#include "pad/PadTemplates.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vrix::pad
{
inline constexpr std::array<const char*, 4> axisLetter{"X", "Y", "Z", "W"};
inline constexpr std::array<const char*, 4> cornerLetter{"W", "X", "Y", "Z"};
inline constexpr std::array<const char*, 6> driveShapeName{"CIRCLE", "FIGURE 8", "SWEEP", "BOUNCE", "SQUARE", "DRIFT"};
inline constexpr std::array<const char*, 6> driveRateName{"1/4", "1/2", "1 BAR", "2 BARS", "4 BARS", "8 BARS"};

// Quarter notes per turn of the drive; a bar is four quarters whatever the time signature.
inline constexpr std::array<double, 6> driveBeats{1.0, 2.0, 4.0, 8.0, 16.0, 32.0};

enum DriveShape
{
    circle,
    figureEight,
    sweep,
    bounce,
    square,
    drift,
    numDriveShapes
};

// Where the drive puts the dot at phase `p` (in turns) for every shape but DRIFT, which
// needs memory and lives in the engine. Each coordinate is limited to 0..1.
juce::Point<float> drivePoint (int shape, double p, float size, float centreX, float centreY);

// Moves up to four target parameters from the four WXYZ axis parameters, either one target
// per axis (AXES) or by blending the four corners of the X/Y square (CORNERS). Its settings
// live in the "PAD" child of the parameter state, so they are undoable and travel with it.
// Everything runs on the message thread except parameterChanged, which the audio thread may
// call, and the three host values the audio thread stores once per block.
class Engine : public juce::Timer, public juce::AudioProcessorValueTreeState::Listener, public juce::ValueTree::Listener
{
public:
    struct Setup
    {
        std::vector<juce::RangedAudioParameter*> targets;
        std::function<juce::String (int)> groupOf;
        std::vector<Template> templates;
        juce::File userTemplateFile;
        bool allowRandom = true;
        juce::String idPrefix;
        // The owner's: shut, the tick does nothing. None: always open.
        osmere::CallbackGate* gate = nullptr;
        // Called on the message thread before each tick and each drag's end reads the state: the owner
        // takes up what was set elsewhere meanwhile.
        std::function<void()> beforeTick;
    };

    static const juce::Identifier padType;

    Engine (juce::AudioProcessorValueTreeState& state, Setup setup);
    ~Engine() override;

    //==========================================================================
    // Setup of the PAD branch
    void ensureSetup();
    void applyTemplate (const Template& t, bool withUndo);
    void set (const juce::String& property, const juce::var& value);
    void setDrive (bool on);

    // Readers of the PAD branch; a missing or mistyped property reads as its default.
    bool isOn();
    bool isCorners();
    bool isHold();
    bool isDriveOn();
    int driveRate();   // 0..5
    int driveShape();  // as stored; anything but 1..5 draws the circle
    float driveSize(); // 0.1..1
    juce::String templateName();
    bool cornerDown (int k);
    juce::String axisTargetId (int k);   // "t"k as stored
    juce::String cornerTargetId (int k); // "c"k as stored

    // Target positions in `targets`; -1 for none.
    int axisTarget (int k);
    int cornerTarget (int k);
    int target (int k);
    int findTarget (const juce::String& id) const;

    // The template that holds the current setup under `name`.
    Template currentAsTemplate (const juce::String& name);

    //==========================================================================
    // Touch: the target changes of one movement form one change gesture per target.
    void beginTouch();
    void endTouch();

    // A drag of the hand on the pad, from its press to its release; the drive and the touch timeout
    // wait meanwhile. The release, or a panel that goes mid-drag, ends it: the hand's last moves
    // reach their targets at once, so that they belong to the drag's step and not to whatever press
    // comes before the next tick; then the touch ends as the release leaves it (with HOLD off the
    // targets and the dot spring back; with DRIVE on the drive carries on from the dot).
    void beginDrag();
    void endDrag();

    // Display text of target k at a normalised value; empty for no target.
    juce::String valueText (int k, float normalisedValue) const;

    //==========================================================================
    // User templates in "Pad Templates.xml". A save adds no new name beyond maxUserTemplates,
    // and the menu shows no more than that, but a longer list an earlier build wrote reads
    // whole. A file that cannot be read gives none.
    static constexpr int maxUserTemplates = 1000;
    std::vector<Template> userTemplates() const;
    // The same, and whether a file there gave none because it could not be read (a read error, not
    // a regular file, damaged, too large or another root), which the user is told of.
    struct UserTemplates
    {
        std::vector<Template> list;
        bool unreadable = false;
    };
    UserTemplates readUserTemplates() const;
    // Writes the list as the whole file. A damaged file there is kept aside first (see
    // osmere::keepUnreadable()); one that could not be read at all is left as it is. A list too
    // long for the reader is not written.
    osmere::UserFileWrite writeUserTemplates (const std::vector<Template>& list) const;

    // Both read the file again first, once, so they act on what it holds now. Saving replaces every
    // template of the same name (exact comparison) and puts the new one at the end, unless that
    // adds a name to a full list; deleting removes every template of that name. Both return
    // what the write did (nothing written for a full list).
    struct TemplateSave : osmere::UserFileWrite
    {
        bool listFull = false; // not written: the name is new and the list holds maxUserTemplates already
    };
    TemplateSave saveUserTemplate (const Template& t) const;
    osmere::UserFileWrite deleteUserTemplate (const juce::String& name) const;
    const juce::File& templateFile() const noexcept { return userTemplateFile; }

    //==========================================================================
    // Audio thread, once per block: tempo (120 when not above 1), song position in quarter
    // notes, and whether the host transport plays.
    void feedHost (double bpm, double ppq, bool playing) noexcept;

    // The 16 ms tick; public so that tests can drive it.
    void timerCallback() override;

    // Holding stops the tick from touching parameters or gestures until it is let go; pending
    // axis changes then apply at the next tick. Hosts deactivate a plug-in before they take it
    // apart, so a tick must not write into a wrapper that is being torn down. Any thread may
    // hold, at once: a tick already running may be waiting for the very host that holds, and its
    // owner waits for it only as it goes.
    void holdWrites (bool hold) noexcept;
    bool writesHeld() const noexcept { return held.load(); }

    // Any thread, once before and once after it sets the values: the state was replaced from a host's
    // thread, axes and targets together. A tick running now writes nothing more, an open touch springs
    // nothing back, and the next tick takes the axes as they stood at the second call as where they
    // were, so that an axis moved after it, however soon, moves its targets.
    void stateReplacedElsewhere() noexcept;
    // Any thread, before it sets them: values were set elsewhere (a host's program). A tick running now
    // writes nothing more, and an open touch springs nothing back.
    void valuesSetElsewhere() noexcept { ++replacements; }

    // Milliseconds on the engine's clock (the framework's high-resolution counter unless a
    // test replaced it). The touch timeout and the drive's elapsed time both read it.
    double nowMs() const;
    uint32_t millisecondCounter() const { return (uint32_t) (int64_t) nowMs(); }
    void setClock (std::function<double()> clockMs) { clock = std::move (clockMs); }

    float axisValue (int axis) const; // normalised; 0 when the axis parameter is absent

    //==========================================================================
    // Listeners
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==========================================================================
    juce::AudioProcessorValueTreeState& apvts;
    std::vector<juce::RangedAudioParameter*> targets;
    std::function<juce::String (int)> groupOf;
    std::vector<Template> templates;
    juce::File userTemplateFile;
    bool allowRandom = true;
    juce::String idPrefix;

    std::array<juce::RangedAudioParameter*, 4> axisParams{};
    std::array<std::atomic<bool>, 4> dirty{};
    // Axes an undo or redo has just set: the same step put their targets back too, so the next tick
    // takes their values as they are and writes no target.
    std::array<bool, 4> restored{};
    std::array<float, 4> lastValues{};
    bool touching = false;
    bool dragging = false;
    std::atomic<bool> writing{false};
    std::atomic<bool> setupChanged{false};
    std::array<float, 2> touchStart{0.5f, 0.5f};
    std::vector<std::pair<int, float>> base;
    uint32_t lastTouchMs = 0;
    int32_t changes = 0;
    std::atomic<double> hostBpm{120.0};
    std::atomic<double> hostPpq{0.0};
    std::atomic<bool> hostPlaying{false};
    std::array<float, 2> driveCentre{0.5f, 0.5f};
    double phase = 0.0;
    double lastTickMs = 0.0;
    // The quarter of a turn DRIFT last chose a point for; none after a (re)start. Kept apart
    // from the number, since a host's pre-roll gives negative quarters, -1 among them. 64 bits:
    // a long song position in quarters of a turn overflows 32.
    std::optional<int64_t> driftQuarter;
    std::array<float, 2> driftFrom{0.0f, 0.0f};
    std::array<float, 2> driftTo{0.0f, 0.0f};
    juce::Random driftRandom;
    // Told which writes are not the user's: the drive's, and the targets' that follow an axis moved
    // from outside. None: every write counts as the user's.
    osmere::ChangeRecorder* recorder = nullptr;
private:
    // writeUserTemplates() over the file as `read` found it, when the caller has just read it.
    osmere::UserFileWrite writeUserTemplates (const std::vector<Template>& list, const osmere::UserXml* read) const;

    juce::ValueTree pad();
    void tick();
    void takeAxisChanges();
    void releaseTouch();
    // Runs `step` unless writes are held.
    void runUnlessHeld (void (Engine::*step)());
    juce::var property (const juce::Identifier& name);
    void writeAxisTargets (const std::array<bool, 4>& changed);
    void writeCornerTargets();
    void runDrive (double dt);
    juce::Point<float> driftPoint (double p);
    float baseValueOf (int position) const;
    void forgetTouch();
    void noteRestoredAxis (const juce::ValueTree& tree);
    // Writes unless the state was replaced elsewhere since the current tick began.
    void writeNormalised (juce::RangedAudioParameter* p, float value);

    std::atomic<bool> held{false};
    osmere::CallbackGate* const gate;
    std::atomic<std::uint32_t> replacements{0};
    std::uint32_t replacementsAtTick = 0;
    std::uint32_t replacementsAtTouch = 0;
    // The axes a state set elsewhere left, for the next tick to start from.
    std::array<std::atomic<float>, 4> axesSetElsewhere{};
    std::atomic<bool> axesPending{false};
    std::function<void()> beforeTick;

    std::array<juce::String, 4> axisParamIds; // built once: the audio thread compares, never concatenates
    std::function<double()> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};
} // namespace vrix::pad
