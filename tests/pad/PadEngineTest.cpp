#include "PadFixture.h"

#include "core/ParameterTable.h"
#include "core/UserFolder.h"
#include "pad/MachineSetup.h"

#include <cmath>

using namespace vrix::pad;
using vrix::pad::test::PadFixture;
namespace osm = vrix::osmere;

namespace
{
constexpr float tolerance = 1.0e-5f;
}

//==============================================================================
// Construction and the machine's setup

TEST_F (PadFixture, FreshProcessorHoldsTheMachineWithoutAnUndoStep)
{
    const auto tree = padTree();
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["t0"].toString(), "stickAmount");
    EXPECT_EQ (tree["t1"].toString(), "skipAmount");
    EXPECT_EQ (tree["t2"].toString(), "driveDepth");
    EXPECT_EQ (tree["t3"].toString(), "scatterAmount");
    EXPECT_FALSE ((bool) tree["corners"]);
    EXPECT_EQ (engine().templateName(), "THE MACHINE");

    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 0);

    // A tick on an untouched pad changes nothing and records nothing.
    tick();
    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 0);
}

TEST_F (PadFixture, TargetsAndGroupsFollowTheTable)
{
    const auto& e = engine();
    ASSERT_EQ (e.targets.size(), 37u);

    struct Case
    {
        int position;
        const char* id;
        const char* group;
    };
    static const Case cases[] = {
        {0, "seed", "ROLL"},          {1, "mix", "ROLL"},          {2, "exactAmount", "FAULTS"},
        {14, "flipAmount", "FAULTS"}, {15, "card1", "CARD"},       {30, "card16", "CARD"},
        {31, "driveDepth", "MOTION"}, {32, "crushAmount", "WEAR"}, {36, "dullAmount", "WEAR"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (e.targets[(size_t) c.position]->paramID, c.id) << "position " << c.position;
        EXPECT_EQ (e.groupOf (c.position), c.group) << "position " << c.position;
    }
    EXPECT_EQ (e.groupOf (-1), "");
    EXPECT_EQ (e.groupOf (37), "");

    for (size_t k = 0; k < 4; ++k)
        ASSERT_NE (e.axisParams[k], nullptr);
    EXPECT_EQ (e.axisParams[3]->paramID, "vrixPadW");
    EXPECT_EQ (e.idPrefix, "vrixPad");
    EXPECT_TRUE (e.allowRandom);
    EXPECT_EQ (e.userTemplateFile, osm::userFolder().getChildFile ("Pad Templates.xml"));
}

//==============================================================================
// AXES mode

TEST_F (PadFixture, AxesMoveTheirTargetsWithinOneTickOnlyWhileTheEngineIsOn)
{
    setAxis (0, 0.3f);
    setAxis (3, 0.8f);
    tick();
    EXPECT_NEAR (value ("stickAmount"), 0.3f, tolerance);
    EXPECT_NEAR (value ("scatterAmount"), 0.8f, tolerance);
    EXPECT_TRUE (engine().touching);

    engine().endTouch();
    engine().set ("on", false);
    const int before = engine().changes;
    setAxis (0, 0.9f);
    tick();
    EXPECT_NEAR (value ("stickAmount"), 0.3f, tolerance);
    EXPECT_FALSE (engine().touching);
    // The new value is remembered, so switching on later does not replay it.
    EXPECT_NEAR (engine().lastValues[0], 0.9f, tolerance);
    EXPECT_EQ (engine().changes, before + 1);
}

TEST_F (PadFixture, ChangesOfAMillionthOrLessMoveNothing)
{
    setAxis (0, 0.5f);
    tick();
    const float settled = engine().lastValues[0];
    engine().endTouch();
    setValue ("stickAmount", 0.1f);

    const int before = engine().changes;
    setAxis (0, settled + 9.0e-7f);
    tick();
    EXPECT_EQ (engine().changes, before);
    EXPECT_NEAR (value ("stickAmount"), 0.1f, 1.0e-7f);
    EXPECT_FALSE (engine().touching);

    setAxis (0, settled + 2.0e-6f);
    tick();
    EXPECT_EQ (engine().changes, before + 1);
    EXPECT_NEAR (value ("stickAmount"), settled + 2.0e-6f, 1.0e-7f);
}

TEST_F (PadFixture, TargetIdsThatNameNoTargetMoveNothingAndTheRestApplies)
{
    // "tempo" is a parameter but no pad target; the X axis itself is not one either.
    engine().applyTemplate (axesTemplate ({"tempo", "vrixPadX", "no such thing", "mix"}), true);
    EXPECT_EQ (engine().axisTarget (0), -1);
    EXPECT_EQ (engine().axisTarget (1), -1);
    EXPECT_EQ (engine().axisTarget (2), -1);
    EXPECT_EQ (engine().axisTarget (3), 1);

    const float tempoBefore = value ("tempo");
    setAxis (0, 0.9f);
    setAxis (3, 0.25f);
    tick();
    EXPECT_EQ (value ("tempo"), tempoBefore);
    EXPECT_NEAR (value ("mix"), 0.25f, tolerance);
    ASSERT_EQ (engine().base.size(), 1u);
    EXPECT_EQ (engine().base[0].first, 1);
}

//==============================================================================
// CORNERS mode

TEST_F (PadFixture, CornersPullTheirTargetsFromTheBaseOfTheTouch)
{
    engine().applyTemplate (
        cornersTemplate ({"stickAmount", "scatterAmount", "tearAmount", "rewindAmount"}, {false, false, false, true}),
        true);
    const std::array<const char*, 4> ids{"stickAmount", "scatterAmount", "tearAmount", "rewindAmount"};
    const std::array<float, 4> bases{0.2f, 0.4f, 0.6f, 0.8f};
    for (size_t c = 0; c < 4; ++c)
        setValue (ids[c], bases[c]);

    // Corner W (top-left): its target reaches 1, the others keep their base.
    setAxis (0, 0.0f);
    setAxis (1, 1.0f);
    tick();
    EXPECT_NEAR (value ("stickAmount"), 1.0f, tolerance);
    for (size_t c = 1; c < 4; ++c)
        EXPECT_NEAR (value (ids[c]), bases[c], tolerance) << ids[c];

    // Centre, same touch: a quarter of the way from the base, toward 0 for the down corner.
    setAxis (0, 0.5f);
    setAxis (1, 0.5f);
    tick();
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR (value (ids[c]), bases[c] + 0.25f * (1.0f - bases[c]), tolerance) << ids[c];
    EXPECT_NEAR (value ("rewindAmount"), 0.75f * 0.8f, tolerance);

    // Z and W move nothing in CORNERS mode.
    const float stick = value ("stickAmount");
    setAxis (2, 0.7f);
    tick();
    EXPECT_EQ (value ("stickAmount"), stick);
}

TEST_F (PadFixture, OneTargetOnTwoCornersSumsTheirPulls)
{
    engine().applyTemplate (cornersTemplate ({"mix", "mix", "", ""}, {false, true, false, false}), true);
    for (const float startValue : {0.0f, 0.9f})
    {
        engine().endTouch();
        setValue ("mix", startValue);
        for (const float x : {0.3f, 0.8f})
        {
            setAxis (1, 1.0f);
            setAxis (0, x);
            tick();
            EXPECT_NEAR (value ("mix"), 1.0f - x, tolerance) << "base " << startValue << " x " << x;
        }
    }
    // Only one entry in the touch for the shared target.
    EXPECT_EQ (engine().base.size(), 1u);
}

//==============================================================================
// Touch and gestures

TEST_F (PadFixture, TouchEndsAfterMoreThan400MsWithoutChanges)
{
    setAxis (0, 0.3f);
    tick();
    const int stick = osm::faultAmount (osm::stick);
    EXPECT_EQ (gestures.begun[stick], 1);
    EXPECT_EQ (gestures.open(), 4);

    tick (400.0);
    EXPECT_TRUE (engine().touching);
    tick (1.0);
    EXPECT_FALSE (engine().touching);
    EXPECT_TRUE (engine().base.empty());
    EXPECT_EQ (gestures.open(), 0);

    // A later change opens a new touch with the values as they stand now.
    setAxis (0, 0.6f);
    tick();
    ASSERT_TRUE (engine().touching);
    ASSERT_FALSE (engine().base.empty());
    EXPECT_EQ (engine().base[0].first, engine().axisTarget (0));
    EXPECT_NEAR (engine().base[0].second, 0.3f, tolerance);
    EXPECT_EQ (gestures.begun[stick], 2);
}

TEST_F (PadFixture, TouchStaysOpenWhileTheHandIsOnThePad)
{
    setAxis (0, 0.3f);
    tick();
    engine().dragging = true;
    tick (5000.0);
    EXPECT_TRUE (engine().touching);
    engine().dragging = false;
    tick();
    EXPECT_FALSE (engine().touching);
}

TEST_F (PadFixture, WritingSuppressesTheAxisListener)
{
    engine().writing = true;
    setAxis (0, 0.37f);
    engine().writing = false;
    tick();
    EXPECT_FALSE (engine().touching);
    EXPECT_NE (value ("stickAmount"), 0.37f);
}

TEST_F (PadFixture, ApplyingATemplateIsOneUndoStepAndEndsTheTouch)
{
    setAxis (0, 0.3f);
    tick();
    ASSERT_TRUE (engine().touching);

    processor->undoManager.beginNewTransaction ("RUSH");
    engine().applyTemplate (engine().templates[1], true);
    EXPECT_FALSE (engine().touching);
    EXPECT_EQ (gestures.open(), 0);
    EXPECT_EQ (engine().templateName(), "RUSH");
    EXPECT_EQ (engine().axisTarget (0), 2 + osm::scatter);

    processor->undoManager.beginNewTransaction();
    EXPECT_TRUE (processor->undoManager.undo());
    EXPECT_EQ (engine().templateName(), "THE MACHINE");
    EXPECT_EQ (padTree()["t0"].toString(), "stickAmount");
    EXPECT_FALSE (processor->undoManager.canUndo());
}

TEST_F (PadFixture, SetJoinsTheCurrentTransactionAndRaisesChanges)
{
    processor->undoManager.beginNewTransaction ("HOLD");
    const int before = engine().changes;
    engine().set ("hold", true);
    EXPECT_TRUE (engine().isHold());
    EXPECT_GT (engine().changes, before);
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 1);
    processor->undoManager.undo();
    EXPECT_FALSE (engine().isHold());
}

//==============================================================================
// Bad input in the PAD branch

TEST_F (PadFixture, MistypedAndOutOfRangePropertiesReadSafely)
{
    struct Case
    {
        const char* property;
        juce::var stored;
        int rate, shape;
        float size;
        bool on, corners;
    };
    const Case cases[] = {
        {"rate", "99", 5, 0, 0.7f, true, false},    {"rate", -3, 0, 0, 0.7f, true, false},
        {"rate", 1.0e300, 5, 0, 0.7f, true, false}, {"rate", std::nan (""), 2, 0, 0.7f, true, false},
        {"rate", "3", 3, 0, 0.7f, true, false},     {"shape", "abc", 2, 0, 0.7f, true, false},
        {"shape", 17, 2, 17, 0.7f, true, false},    {"shape", "4", 2, 4, 0.7f, true, false},
        {"size", "5", 2, 0, 1.0f, true, false},     {"size", -1, 2, 0, 0.1f, true, false},
        {"size", "nan", 2, 0, 0.7f, true, false},   {"on", "0", 2, 0, 0.7f, false, false},
        {"corners", "1", 2, 0, 0.7f, true, true},
    };
    for (const auto& c : cases)
    {
        auto tree = padTree();
        for (const char* p : {"rate", "shape", "size", "on", "corners"})
            tree.removeProperty (p, nullptr);
        tree.setProperty (c.property, c.stored, nullptr);
        SCOPED_TRACE (juce::String (c.property) + " = " + c.stored.toString());
        EXPECT_EQ (engine().driveRate(), c.rate);
        EXPECT_EQ (engine().driveShape(), c.shape);
        EXPECT_FLOAT_EQ (engine().driveSize(), c.size);
        EXPECT_EQ (engine().isOn(), c.on);
        EXPECT_EQ (engine().isCorners(), c.corners);
    }
}

TEST_F (PadFixture, ALostOrEmptiedBranchGetsTheMachineAgainWithoutUndo)
{
    engine().applyTemplate (engine().templates[4], false);
    processor->apvts.state.removeChild (padTree(), nullptr);
    EXPECT_FALSE (padTree().isValid());
    EXPECT_TRUE (engine().isOn()); // a reader recreates the branch with its defaults
    tick();
    EXPECT_EQ (engine().templateName(), "THE MACHINE");

    padTree().removeAllProperties (nullptr);
    tick();
    EXPECT_EQ (padTree()["t0"].toString(), "stickAmount");
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE (processor->undoManager.canUndo());
}

TEST_F (PadFixture, AReplacedStateForgetsTheTouchWithoutMovingTargets)
{
    setAxis (0, 0.3f);
    tick();
    ASSERT_TRUE (engine().touching);

    auto state = processor->apvts.copyState();
    for (auto child : state)
    {
        const auto id = child["id"].toString();
        if (id == "vrixPadX")
            child.setProperty ("value", 0.9f, nullptr);
        if (id == "vrixPadY")
            child.setProperty ("value", 0.2f, nullptr);
        if (id == "stickAmount")
            child.setProperty ("value", 0.55f, nullptr);
    }
    // A setup of its own, so that nothing but the replacement itself can end the touch.
    state.getChildWithName ("PAD").setProperty ("t0", "mix", nullptr).setProperty ("template", "", nullptr);
    processor->apvts.replaceState (state);
    EXPECT_TRUE (engine().setupChanged);

    tick();
    EXPECT_FALSE (engine().touching);
    EXPECT_TRUE (engine().base.empty());
    EXPECT_EQ (gestures.open(), 0);
    EXPECT_NEAR (engine().lastValues[0], 0.9f, tolerance);
    EXPECT_NEAR (engine().lastValues[1], 0.2f, tolerance);
    EXPECT_NEAR (engine().driveCentre[0], 0.9f, tolerance);
    EXPECT_NEAR (engine().driveCentre[1], 0.2f, tolerance);
    EXPECT_NEAR (value ("stickAmount"), 0.55f, tolerance);
    EXPECT_EQ (engine().axisTarget (0), 1);
    EXPECT_EQ (engine().templateName(), "");

    tick();
    EXPECT_FALSE (engine().touching);
    EXPECT_NEAR (value ("stickAmount"), 0.55f, tolerance);
}

TEST_F (PadFixture, ValueTextIsTheTargetsOwnText)
{
    EXPECT_EQ (engine().valueText (-1, 0.5f), "");
    EXPECT_EQ (engine().valueText (37, 0.5f), "");
    EXPECT_EQ (engine().valueText (1, 0.5f), "50%");
    EXPECT_EQ (engine().valueText (15, 1.0f), param ("card1")->getText (1.0f, 12).trim());
}

TEST_F (PadFixture, TheDestructorLeavesNoListenerBehind)
{
    processor->padEngine.reset();
    setValue ("vrixPadX", 0.2f);
    processor->apvts.state.setProperty ("probe", 1, nullptr);
    processor->apvts.replaceState (processor->apvts.copyState());
    SUCCEED();
}

//==============================================================================
// The host feed

TEST_F (PadFixture, TheBlockFeedsTempoPositionAndTransport)
{
    struct Case
    {
        bool standalone, present;
        double bpm, ppq;
        bool playing;
        double wantBpm, wantPpq;
        bool wantPlaying;
    };
    const Case cases[] = {
        {false, true, 10.0, 6.0, true, 10.0, 6.0, true},     // the grid's clamp does not apply here
        {false, true, 1.0, -2.0, false, 120.0, -2.0, false}, // tempo 1 reaches the pad as 120
        {false, false, 90.0, 6.0, true, 120.0, 0.0, false},  // no position at all
        {true, true, 90.0, 6.0, true, 133.0, 6.0, false},    // standalone: TEMPO, never playing
    };
    for (const auto& c : cases)
    {
        remake (c.standalone ? juce::AudioProcessor::wrapperType_Standalone
                             : juce::AudioProcessor::wrapperType_Undefined);
        prepare();
        setParam (osm::idx::tempo, 133.0f);
        playHead.present = c.present;
        playHead.bpm = c.bpm;
        playHead.ppq = c.ppq;
        playHead.playing = c.playing;
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        render (buffer, 64);
        SCOPED_TRACE (juce::String (c.bpm) + " " + juce::String (c.ppq));
        EXPECT_NEAR (engine().hostBpm.load(), c.wantBpm, 1.0e-3);
        EXPECT_DOUBLE_EQ (engine().hostPpq.load(), c.wantPpq);
        EXPECT_EQ (engine().hostPlaying.load(), c.wantPlaying);
    }
}

//==============================================================================
// Drive

TEST (PadDrivePoint, ShapesPlaceTheDotAroundTheCentre)
{
    struct Case
    {
        int shape;
        double fourP; // four times the phase, so quarter turns read plainly
        float ux, uy;
    };
    const Case cases[] = {
        {circle, 0.0, 1.0f, 0.0f}, {circle, 1.0, 0.0f, 1.0f},      {9, 0.0, 1.0f, 0.0f},
        {-1, 2.0, -1.0f, 0.0f},    {figureEight, 1.0, 1.0f, 0.0f}, {figureEight, 0.5, 0.70710678f, 0.5f},
        {sweep, 1.0, 1.0f, 0.0f},  {bounce, 0.0, -1.0f, 0.0f},     {bounce, 2.0, 1.0f, -1.0f},
        {square, 1.1, 0.0f, 1.0f}, {square, 1.5, 1.0f, 1.0f},      {square, 0.5, -1.0f, 1.0f},
        {square, 2.1, 1.0f, 0.0f}, {square, -3.6, -1.0f, 1.0f},    {square, -0.5, -1.0f, -1.0f},
    };
    for (const auto& c : cases)
    {
        const auto pt = drivePoint (c.shape, c.fourP / 4.0, 0.5f, 0.5f, 0.5f);
        EXPECT_NEAR (pt.x, 0.5f + 0.25f * c.ux, 1.0e-5f) << "shape " << c.shape << " 4p " << c.fourP;
        EXPECT_NEAR (pt.y, 0.5f + 0.25f * c.uy, 1.0e-5f) << "shape " << c.shape << " 4p " << c.fourP;
    }

    const auto edge = drivePoint (circle, 0.0, 1.0f, 0.9f, 0.05f);
    EXPECT_EQ (edge.x, 1.0f);
    EXPECT_NEAR (edge.y, 0.05f, 1.0e-6f);
}

TEST_F (PadFixture, DriveRunsOnElapsedTimeAndClampsAStall)
{
    remake (juce::AudioProcessor::wrapperType_Standalone);
    prepare();
    setParam (osm::idx::tempo, 120.0f);
    playHead.playing = true;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    render (buffer, 64);
    ASSERT_FALSE (engine().hostPlaying.load());

    engine().set ("rate", 2); // 1 BAR: one turn in 2 s at 120
    engine().set ("size", 0.5);
    tick();
    engine().setDrive (true);
    EXPECT_EQ (engine().phase, 0.0);

    // Half a turn per second; each tick counts at most a quarter second.
    tick (250.0);
    tick (250.0);
    EXPECT_NEAR (engine().phase, 0.25, 1.0e-9);
    EXPECT_NEAR (axis (0), 0.5f, 1.0e-5f);
    EXPECT_NEAR (axis (1), 0.75f, 1.0e-5f);

    tick (2000.0); // a stalled message thread: only a quarter second counts
    EXPECT_NEAR (engine().phase, 0.25 + 0.125, 1.0e-9);

    // The hand on the pad holds the phase, and elapsed time does not pile up meanwhile.
    engine().dragging = true;
    tick (100.0);
    EXPECT_NEAR (engine().phase, 0.375, 1.0e-9);
    engine().dragging = false;
    tick (100.0);
    EXPECT_NEAR (engine().phase, 0.375 + 0.05, 1.0e-9);

    // The drive's writes reach the targets at the next tick like any other axis change.
    const float x = axis (0);
    tick();
    EXPECT_NEAR (value ("stickAmount"), x, 1.0e-6f);
    EXPECT_TRUE (engine().touching);
    tick (1000.0);
    EXPECT_TRUE (engine().touching); // no timeout while the drive runs

    engine().setDrive (false);
    EXPECT_FALSE (engine().touching);
    EXPECT_EQ (gestures.open(), 0);
}

TEST_F (PadFixture, DriveLocksToThePlayingHostsPosition)
{
    prepare();
    playHead.playing = true;
    playHead.ppq = 6.0;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    render (buffer, 64);

    engine().set ("rate", 1); // 1/2: p = 6 / 2 = 3
    engine().set ("size", 0.4);
    setAxis (0, 0.4f);
    setAxis (1, 0.6f);
    tick();
    engine().setDrive (true);
    tick (16.0);
    EXPECT_NEAR (axis (0), 0.4f + 0.2f, 1.0e-5f);
    EXPECT_NEAR (axis (1), 0.6f, 1.0e-5f);
    EXPECT_EQ (engine().phase, 0.0); // the elapsed phase is left alone

    engine().set ("shape", (int) square);
    // Before the song start: 4p = -15.9, halfway from the bottom-left corner to the top-left.
    engine().feedHost (120.0, -7.95, true);
    tick();
    EXPECT_NEAR (axis (0), 0.4f - 0.2f, 1.0e-5f);
    EXPECT_NEAR (axis (1), 0.6f, 1.0e-5f);
}

TEST_F (PadFixture, DriveStaysOnThePadWhateverTempoTheHostReports)
{
    // The largest tempo a host can report reaches the drive as the grid's fastest, so the
    // elapsed phase stays finite and SQUARE keeps to its four corners.
    prepare();
    playHead.playing = false;
    playHead.bpm = std::numeric_limits<double>::max();
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    render (buffer, 64);
    EXPECT_EQ (engine().hostBpm.load(), 400.0);

    engine().set ("shape", (int) square);
    engine().set ("rate", 0);
    tick();
    engine().setDrive (true);
    for (int i = 0; i < 400; ++i) // a minute and a half
    {
        tick (250.0);
        ASSERT_TRUE (std::isfinite (engine().phase)) << "tick " << i;
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE (axis (k) >= 0.0f && axis (k) <= 1.0f) << "tick " << i << ", axis " << k << " at " << axis (k);
    }
}

TEST_F (PadFixture, DriftHoldsOnePointPerQuarterAndStartsFromTheCentre)
{
    engine().set ("shape", (int) drift);
    engine().set ("rate", 2);
    engine().set ("size", 0.6);
    engine().feedHost (120.0, 0.0, false);
    tick();
    engine().setDrive (true);
    const auto centre = engine().driveCentre;

    tick (0.0); // p = 0: the first move starts at the centre
    EXPECT_EQ (engine().driftQuarter, 0);
    EXPECT_EQ (engine().driftFrom, centre);
    const auto to = engine().driftTo;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_LE (std::abs (to[i] - centre[i]), 0.3f + 1.0e-6f);

    tick (250.0); // halfway through the quarter (0.5 s per quarter)
    EXPECT_EQ (engine().driftTo, to);
    EXPECT_NEAR (axis (0), centre[0] + 0.5f * (to[0] - centre[0]), 1.0e-5f);
    EXPECT_NEAR (axis (1), centre[1] + 0.5f * (to[1] - centre[1]), 1.0e-5f);

    tick (240.0);
    EXPECT_EQ (engine().driftTo, to);
    tick (20.0); // the next quarter moves on from where the last one ended
    EXPECT_EQ (engine().driftQuarter, 1);
    EXPECT_EQ (engine().driftFrom, to);

    // A new shape pick (the panel forgets the quarter) starts again from the centre.
    engine().driftQuarter.reset();
    tick();
    EXPECT_EQ (engine().driftFrom, engine().driveCentre);
}

TEST_F (PadFixture, DriftInAHostsPreRollDrawsItsPointsAndChainsThem)
{
    engine().set ("shape", (int) drift);
    engine().set ("rate", 0); // 1/4: one turn per quarter note, so 4p = 4 x the song position
    engine().set ("size", 0.6);
    setAxis (0, 0.4f);
    setAxis (1, 0.6f);
    tick();
    engine().feedHost (120.0, -0.1, true);
    engine().setDrive (true);
    const auto centre = engine().driveCentre;

    // 4p = -0.4: the quarter just before the song starts, 0.6 of the way through its move.
    tick();
    ASSERT_EQ (engine().driftQuarter, -1);
    EXPECT_EQ (engine().driftFrom, centre);
    const auto to = engine().driftTo;
    const float e = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * 0.6f);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_LE (std::abs (to[i] - centre[i]), 0.3f + 1.0e-6f);
        EXPECT_NEAR (axis ((int) i), centre[i] + e * (to[i] - centre[i]), 1.0e-5f) << "coordinate " << i;
    }

    // Into the song: the next move starts where the pre-roll's ended.
    engine().feedHost (120.0, 0.05, true);
    tick();
    EXPECT_EQ (engine().driftQuarter, 0);
    EXPECT_EQ (engine().driftFrom, to);

    // A longer pre-roll chains its quarters as the song does; only the first move starts at the centre.
    engine().setDrive (false);
    engine().setDrive (true);
    std::array<float, 2> previousTo{};
    for (const double ppq : {-1.1, -0.85, -0.6, -0.35})
    {
        engine().feedHost (120.0, ppq, true);
        tick();
        const auto quarter = (int64_t) std::floor (4.0 * ppq);
        EXPECT_EQ (engine().driftQuarter, quarter);
        EXPECT_EQ (engine().driftFrom, ppq == -1.1 ? engine().driveCentre : previousTo) << "quarter " << quarter;
        previousTo = engine().driftTo;
    }
}

TEST_F (PadFixture, UndoingACornerChangeDuringTheDriveLeavesNoTargetRunningAway)
{
    const auto& fourFaults = engine().templates[8];
    ASSERT_EQ (fourFaults.name, "FOUR FAULTS");
    engine().applyTemplate (fourFaults, true);
    setValue ("stickAmount", 0.2f);
    setValue ("jamAmount", 0.2f);
    tick();
    engine().setDrive (true);
    for (int i = 0; i < 10; ++i)
        tick();

    // Corner W to JAM, as the target menu does it, then the drive runs on.
    processor->undoManager.beginNewTransaction();
    engine().endTouch();
    engine().set ("c0", "jamAmount");
    for (int i = 0; i < 10; ++i)
        tick();

    // After an undo (and again after the redo) the corner's target moves only by the dot's
    // pull from where it stood: b + w0 (1 - b), w0 = (1 - x) y, never creeping on.
    const auto followsTheDot = [this] (const char* id, const char* what)
    {
        const float b = value (id);
        for (int i = 0; i < 40; ++i)
        {
            tick();
            const float x = engine().lastValues[0], y = engine().lastValues[1];
            ASSERT_NEAR (value (id), b + (1.0f - x) * y * (1.0f - b), tolerance) << what << ", tick " << i;
        }
    };

    processor->undoManager.undo();
    ASSERT_EQ (engine().cornerTargetId (0), "stickAmount");
    followsTheDot ("stickAmount", "undo");

    processor->undoManager.redo();
    ASSERT_EQ (engine().cornerTargetId (0), "jamAmount");
    followsTheDot ("jamAmount", "redo");

    engine().setDrive (false);
    EXPECT_EQ (gestures.open(), 0);
}
