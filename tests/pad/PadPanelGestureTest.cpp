#include "PadFixture.h"
#include "PadPanelFixture.h"

using PadPanelTest = vrix::pad::testing::PanelFixture;
using juce::ModifierKeys;

namespace
{
constexpr float tolerance = 1.0e-5f;
const ModifierKeys left = ModifierKeys::leftButtonModifier;
} // namespace

//==============================================================================
// Pressing the pad

TEST_F (PadPanelTest, PadOffLeftPressSaysSoAndMovesNothingRightPressStillOffersMidi)
{
    engine().set ("on", false);
    panel->refresh();
    setAxis (0, 0.3f);
    setAxis (1, 0.4f);

    press (padPoint (0.9f, 0.9f));
    EXPECT_EQ (said.joinIntoString ("|"), "PAD IS OFF  |  PRESS ON");
    EXPECT_FALSE (engine().dragging);
    EXPECT_FALSE (engine().touching);
    drag (padPoint (0.1f, 0.1f));
    release (padPoint (0.1f, 0.1f));
    EXPECT_NEAR (axis (0), 0.3f, tolerance);
    EXPECT_NEAR (axis (1), 0.4f, tolerance);

    // Right button, and ctrl with the left button, both ask for the MIDI menu of all four axes.
    for (auto mods : {ModifierKeys (ModifierKeys::rightButtonModifier),
                      ModifierKeys (ModifierKeys::leftButtonModifier | ModifierKeys::ctrlModifier)})
    {
        midiCalls.clear();
        press (padPoint (0.5f, 0.5f), mods);
        ASSERT_EQ (midiCalls.size(), 1u);
        EXPECT_EQ (midiCalls[0].axes, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ (midiCalls[0].title, "THE PAD");
        EXPECT_EQ (midiCalls[0].at, panel.get());
        EXPECT_FALSE (engine().dragging);
    }
    EXPECT_NEAR (axis (0), 0.3f, tolerance);
}

TEST_F (PadPanelTest, PressOutsideThePadAreaDoesNothing)
{
    setAxis (0, 0.3f);
    press ({20.0f, 20.0f});
    press ({20.0f, 20.0f}, ModifierKeys::rightButtonModifier);
    EXPECT_FALSE (engine().dragging);
    EXPECT_TRUE (midiCalls.empty());
    EXPECT_NEAR (axis (0), 0.3f, tolerance);
}

TEST_F (PadPanelTest, PressAndDragMapTheSquareAndClampOutsideIt)
{
    press (padPoint (0.25f, 0.75f));
    EXPECT_TRUE (engine().dragging);
    EXPECT_TRUE (engine().touching);
    EXPECT_NEAR (axis (0), 0.25f, tolerance);
    EXPECT_NEAR (axis (1), 0.75f, tolerance);

    // Past the corner of the whole panel: the dot stays on the square's edge.
    drag ({2000.0f, -500.0f});
    EXPECT_FLOAT_EQ (axis (0), 1.0f);
    EXPECT_FLOAT_EQ (axis (1), 1.0f);
    drag ({-50.0f, 2000.0f});
    EXPECT_FLOAT_EQ (axis (0), 0.0f);
    EXPECT_FLOAT_EQ (axis (1), 0.0f);
}

TEST_F (PadPanelTest, ModifierDragsMoveZOrWInAxesModeOnly)
{
    struct Case
    {
        const char* what;
        bool corners;
        int mods;
        int movedAxis; // -1: the drag moves X and Y
    };
    const Case cases[] = {
        {"Alt", false, ModifierKeys::altModifier, 2},
        {"Shift", false, ModifierKeys::shiftModifier, 3},
        {"Alt+Shift", false, ModifierKeys::altModifier | ModifierKeys::shiftModifier, 2},
        {"none", false, 0, -1},
        {"Alt in CORNERS", true, ModifierKeys::altModifier, -1},
        {"Shift in CORNERS", true, ModifierKeys::shiftModifier, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.corners)
            useCorners ({"stickAmount", "skipAmount", "tearAmount", "jamAmount"});
        else
            useAxes ({"stickAmount", "skipAmount", "mix", "seed"});
        setAxis (0, 0.5f);
        setAxis (1, 0.5f);
        setAxis (2, 0.2f);
        setAxis (3, 0.2f);

        const ModifierKeys mods (left.getRawFlags() | c.mods);
        const auto start = padPoint (0.5f, 0.5f);
        const float half = (float) panel->padArea.getHeight() / 2.0f;
        press (start, mods);
        drag ({start.x + 40.0f, start.y - half}, mods);

        if (c.movedAxis < 0)
        {
            EXPECT_GT (axis (0), 0.5f);
            EXPECT_FLOAT_EQ (axis (1), 1.0f); // half a pad height up from the middle passes the square's top
            EXPECT_NEAR (axis (2), 0.2f, tolerance);
            EXPECT_NEAR (axis (3), 0.2f, tolerance);
        }
        else
        {
            // One full range per pad height: half a height up from 0.2 gives 0.7.
            EXPECT_NEAR (axis (c.movedAxis), 0.7f, tolerance);
            EXPECT_NEAR (axis (5 - c.movedAxis), 0.2f, tolerance);
            EXPECT_NEAR (axis (0), 0.5f, tolerance);
            EXPECT_NEAR (axis (1), 0.5f, tolerance);

            // Far beyond the pad the value stops at 1.
            drag ({start.x, start.y - 4.0f * half}, mods);
            EXPECT_FLOAT_EQ (axis (c.movedAxis), 1.0f);
        }
        release (start);
        EXPECT_EQ (panel->dragAxis, -1);
        EXPECT_FALSE (engine().dragging);
    }
}

TEST_F (PadPanelTest, WheelMovesZOrWByHalfTheDeltaInAxesModeOnly)
{
    auto wheel = [this] (float dx, float dy, ModifierKeys mods, juce::Point<float> at)
    {
        juce::MouseWheelDetails d{};
        d.deltaX = dx;
        d.deltaY = dy;
        panel->mouseWheelMove (mouse (at, mods), d);
    };
    const auto inside = padPoint (0.5f, 0.5f);

    setAxis (2, 0.2f);
    setAxis (3, 0.2f);
    wheel (0.0f, 0.1f, {}, inside);
    EXPECT_NEAR (axis (2), 0.25f, tolerance);
    wheel (0.0f, 0.1f, ModifierKeys::shiftModifier, inside);
    EXPECT_NEAR (axis (3), 0.25f, tolerance);
    // The larger of the two deltas counts, so a sideways wheel works too.
    wheel (-0.2f, 0.1f, {}, inside);
    EXPECT_NEAR (axis (2), 0.15f, tolerance);
    wheel (0.0f, -3.0f, {}, inside);
    EXPECT_FLOAT_EQ (axis (2), 0.0f);

    // Outside the pad area, and anywhere in CORNERS mode, the wheel moves nothing.
    wheel (0.0f, 0.4f, {}, {20.0f, 20.0f});
    EXPECT_FLOAT_EQ (axis (2), 0.0f);
    useCorners ({"stickAmount", "skipAmount", "tearAmount", "jamAmount"});
    wheel (0.0f, 0.4f, {}, inside);
    wheel (0.0f, 0.4f, ModifierKeys::shiftModifier, inside);
    EXPECT_FLOAT_EQ (axis (2), 0.0f);
    EXPECT_NEAR (axis (3), 0.25f, tolerance);
}

//==============================================================================
// Letting go

TEST_F (PadPanelTest, HoldOffSpringsTargetsAndDotBackExactly)
{
    useAxes ({"stickAmount", "skipAmount", "mix", ""});
    setValue ("stickAmount", 0.123f);
    setValue ("skipAmount", 0.456f);
    setValue ("mix", 0.789f);
    setAxis (0, 0.31f);
    setAxis (1, 0.62f);
    setAxis (2, 0.4f);
    tick();
    engine().endTouch();
    // Targets moved since by hand: the spring-back returns them to where the press found them.
    setValue ("stickAmount", 0.123f);
    setValue ("skipAmount", 0.456f);
    setValue ("mix", 0.789f);
    const float stick = value ("stickAmount"), skip = value ("skipAmount"), mix = value ("mix");
    const float x0 = axis (0), y0 = axis (1);

    press (padPoint (0.9f, 0.1f));
    drag (padPoint (0.8f, 0.2f));
    tick();
    EXPECT_NEAR (value ("stickAmount"), axis (0), tolerance);
    panel->mouseWheelMove (mouse (padPoint (0.8f, 0.2f)), {0.0f, 0.2f, false, false, false});
    const float z = axis (2);
    tick();
    EXPECT_NEAR (value ("mix"), z, tolerance);
    drag (padPoint (0.6f, 0.3f)); // let go before the engine saw this last move
    release (padPoint (0.6f, 0.3f));

    EXPECT_FALSE (engine().touching);
    EXPECT_TRUE (engine().base.empty());
    EXPECT_NEAR (value ("stickAmount"), stick, 1.0e-6f);
    EXPECT_NEAR (value ("skipAmount"), skip, 1.0e-6f);
    EXPECT_NEAR (value ("mix"), mix, 1.0e-6f);
    EXPECT_EQ (axis (0), x0);
    EXPECT_EQ (axis (1), y0);
    EXPECT_EQ (axis (2), z); // Z keeps its new value

    // The engine does not take the dot's return for a new movement.
    const int changes = engine().changes;
    tick();
    tick();
    EXPECT_NEAR (value ("stickAmount"), stick, 1.0e-6f);
    EXPECT_NEAR (value ("skipAmount"), skip, 1.0e-6f);
    EXPECT_FALSE (engine().touching);
    EXPECT_EQ (engine().changes, changes);
}

TEST_F (PadPanelTest, HoldOnLeavesTargetsAndDotWhereTheyWereLeft)
{
    useAxes ({"stickAmount", "skipAmount", "", ""});
    engine().set ("hold", true);
    setValue ("stickAmount", 0.1f);
    setValue ("skipAmount", 0.1f);

    press (padPoint (0.3f, 0.4f));
    tick();
    drag (padPoint (0.7f, 0.8f));
    // Let go before the engine's next tick: the last move reaches the targets at the release, so that
    // a press that comes before the tick (and opens a step) does not take it in.
    release (padPoint (0.7f, 0.8f));

    EXPECT_FALSE (engine().touching);
    EXPECT_NEAR (axis (0), 0.7f, tolerance);
    EXPECT_NEAR (axis (1), 0.8f, tolerance);
    EXPECT_NEAR (value ("stickAmount"), 0.7f, tolerance);
    EXPECT_NEAR (value ("skipAmount"), 0.8f, tolerance);
    tick();
    EXPECT_FALSE (engine().touching) << "no late write opens a touch";
}

TEST_F (PadPanelTest, DriveCarriesOnAroundTheReleasePoint)
{
    useAxes ({"stickAmount", "skipAmount", "", ""});
    setAxis (0, 0.5f);
    setAxis (1, 0.5f);
    panel->driveButton.onClick();
    ASSERT_TRUE (engine().isDriveOn());
    tick();
    tick(); // the drive runs: the hand is not on the pad

    press (padPoint (0.3f, 0.4f));
    tick(); // the hand holds the drive
    EXPECT_NEAR (axis (0), 0.3f, tolerance);
    EXPECT_NEAR (axis (1), 0.4f, tolerance);
    engine().phase = 0.4;
    release (padPoint (0.3f, 0.4f));

    EXPECT_NEAR (engine().driveCentre[0], 0.3f, tolerance);
    EXPECT_NEAR (engine().driveCentre[1], 0.4f, tolerance);
    EXPECT_EQ (engine().phase, 0.0);
    EXPECT_FALSE (engine().driftQuarter.has_value());
    EXPECT_FALSE (engine().touching);
    EXPECT_TRUE (engine().base.empty());

    // A tick with no time elapsed puts the dot at the circle's start, right of the release point.
    engine().lastTickMs = clockMs;
    engine().timerCallback();
    EXPECT_NEAR (axis (0), juce::jmin (1.0f, 0.3f + engine().driveSize() / 2.0f), 1.0e-4f);
    EXPECT_NEAR (axis (1), 0.4f, 1.0e-4f);
}

// A panel that goes mid-drag (Esc with the button held, say) gets no release: the drag ends as a release
// would have ended it. DRIVE moves again at once, HOLD off springs back and a later tap keeps a hand
// edit, HOLD on keeps the last move; every change gesture of the drag is ended for the host.
TEST_F (PadPanelTest, APanelThatGoesMidDragEndsTheDragAsAReleaseWould)
{
    enum Case
    {
        driveOn,
        holdOff,
        holdOn
    };
    const char* const names[] = {"DRIVE on", "HOLD off", "HOLD on"};
    for (const auto c : {driveOn, holdOff, holdOn})
    {
        SCOPED_TRACE (names[c]);
        build();
        vrix::pad::test::GestureCounter gestures;
        processor->addListener (&gestures);
        const juce::ScopeGuard detach{[&] { processor->removeListener (&gestures); }};
        useAxes ({"stickAmount", "skipAmount", "", ""});
        setValue ("stickAmount", 0.2f);
        setValue ("skipAmount", 0.3f);
        engine().set ("hold", c == holdOn);
        if (c == driveOn)
            panel->driveButton.onClick();
        const float stick = value ("stickAmount"), skip = value ("skipAmount"), x0 = axis (0), y0 = axis (1);

        press (padPoint (0.2f, 0.3f));
        tick();
        drag (padPoint (0.7f, 0.9f)); // not yet seen by the engine
        panel.reset();

        EXPECT_FALSE (engine().dragging);
        EXPECT_FALSE (engine().touching);
        EXPECT_EQ (gestures.open(), 0) << "change gestures left open";
        if (c == driveOn)
        {
            EXPECT_NEAR (engine().driveCentre[0], 0.7f, tolerance);
            const float x = axis (0);
            tick (100.0);
            EXPECT_NE (axis (0), x) << "DRIVE moves the dot again at once";
        }
        else if (c == holdOn)
        {
            EXPECT_NEAR (value ("stickAmount"), 0.7f, tolerance);
            EXPECT_NEAR (value ("skipAmount"), 0.9f, tolerance);
        }
        else
        {
            EXPECT_EQ (value ("stickAmount"), stick);
            EXPECT_EQ (value ("skipAmount"), skip);
            EXPECT_EQ (axis (0), x0);
            EXPECT_EQ (axis (1), y0);

            // SKIP set by hand, then a tap on the panel opened again: the tap springs back to the hand's value.
            setValue ("skipAmount", 0.55f);
            const float edited = value ("skipAmount");
            openPanel();
            press (padPoint (0.5f, 0.5f));
            release (padPoint (0.5f, 0.5f));
            tick();
            EXPECT_EQ (value ("skipAmount"), edited);
            EXPECT_EQ (value ("stickAmount"), stick);
        }
    }
}

TEST_F (PadPanelTest, ReleaseWithoutPressChangesNothing)
{
    engine().beginTouch();
    const int changes = engine().changes;
    release (padPoint (0.5f, 0.5f));
    EXPECT_TRUE (engine().touching); // not the panel's touch: the engine's timeout ends it
    EXPECT_EQ (engine().changes, changes);
}

//==============================================================================
// Keys and actions

TEST_F (PadPanelTest, EscapeAloneAsksToClose)
{
    int closes = 0;
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // nobody to ask yet
    panel->onClose = [&] { ++closes; };
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
}

TEST_F (PadPanelTest, ResetStopsTheDriveAndCentresTheDot)
{
    useAxes ({"stickAmount", "skipAmount", "mix", "seed"});
    engine().setDrive (true);
    setAxis (0, 0.9f);
    setAxis (1, 0.1f);
    setAxis (2, 0.6f);
    setAxis (3, 0.7f);
    tick();
    ASSERT_TRUE (engine().touching);

    panel->resetPad();
    EXPECT_FALSE (engine().isDriveOn());
    EXPECT_FALSE (engine().touching);
    EXPECT_FLOAT_EQ (axis (0), 0.5f);
    EXPECT_FLOAT_EQ (axis (1), 0.5f);
    EXPECT_FLOAT_EQ (axis (2), 0.0f);
    EXPECT_FLOAT_EQ (axis (3), 0.0f);
    EXPECT_EQ (said.strings.getLast(), "PAD  |  RESET  |  THE DOT IN THE MIDDLE, Z / W AT 0, DRIVE OFF");
    EXPECT_EQ (panel->driveButton.getButtonText(), "DRIVE");

    tick(); // the engine moves the targets from the new axis values
    EXPECT_NEAR (value ("stickAmount"), 0.5f, tolerance);
    EXPECT_NEAR (value ("mix"), 0.0f, tolerance);
    EXPECT_EQ (padTree()["t0"].toString(), "stickAmount"); // the assignments stay
}

TEST_F (PadPanelTest, SecondDriveClickStopsTheDriveAndEndsTheTouch)
{
    panel->driveButton.onClick();
    EXPECT_TRUE (engine().isDriveOn());
    EXPECT_EQ (panel->driveButton.getButtonText(), "DRIVE ON");
    EXPECT_TRUE (panel->driveButton.getToggleState());
    engine().beginTouch();

    panel->driveButton.onClick();
    EXPECT_FALSE (engine().isDriveOn());
    EXPECT_FALSE (engine().touching);
    EXPECT_EQ (panel->driveButton.getButtonText(), "DRIVE");
    EXPECT_FALSE (panel->driveButton.getToggleState());
}

TEST_F (PadPanelTest, RandomSetsFourDistinctContinuousTargets)
{
    for (bool corners : {false, true})
    {
        SCOPED_TRACE (corners ? "CORNERS" : "AXES");
        engine().set ("corners", corners);
        for (int round = 0; round < 20; ++round)
        {
            said.clear();
            engine().beginTouch();
            panel->randomTargets();
            EXPECT_FALSE (engine().touching);

            juce::StringArray ids, names;
            for (int k = 0; k < 4; ++k)
            {
                const auto id = padTree()[juce::Identifier ((corners ? "c" : "t") + juce::String (k))].toString();
                auto* p = param (id);
                ASSERT_NE (p, nullptr) << id;
                EXPECT_GE (engine().findTarget (id), 0) << id;
                EXPECT_GE (p->getNumSteps(), 17) << id; // no card row, switch or choice
                ids.addIfNotAlreadyThere (id);
                names.add (p->getName (40).toUpperCase());
            }
            EXPECT_EQ (ids.size(), 4);
            EXPECT_EQ (engine().templateName(), "");
            EXPECT_EQ (said.joinIntoString ("|"), "PAD  |  RANDOM  |  " + names.joinIntoString (" / "));
        }
    }
}

TEST_F (PadPanelTest, RandomDrawsBothCornerDirections)
{
    engine().set ("corners", true);
    int down = 0, up = 0;
    for (int round = 0; round < 30; ++round)
    {
        panel->randomTargets();
        for (int k = 0; k < 4; ++k)
            (engine().cornerDown (k) ? down : up) += 1;
    }
    EXPECT_GT (down, 10);
    EXPECT_GT (up, 10);
}

TEST_F (PadPanelTest, CornerAndSwitchClicksGoThroughTheEngine)
{
    useCorners ({"stickAmount", "skipAmount", "tearAmount", "jamAmount"});
    EXPECT_EQ (engine().templateName(), "TEST CORNERS");
    panel->cornerButtons[2].onClick();
    EXPECT_TRUE (engine().cornerDown (2));
    EXPECT_EQ (panel->cornerButtons[2].getButtonText(), "-");
    EXPECT_EQ (engine().templateName(), "");

    panel->onButton.onClick();
    EXPECT_FALSE (engine().isOn());
    EXPECT_EQ (panel->onButton.getButtonText(), "OFF");
    panel->holdButton.onClick();
    EXPECT_TRUE (panel->holdButton.getToggleState());

    // Every click is one undoable property change.
    processor->undoManager.beginNewTransaction();
    panel->modeButton.onClick();
    EXPECT_EQ (panel->modeButton.getButtonText(), "AXES");
    processor->undoManager.undo();
    panel->timerCallback(); // the panel follows the engine's changes
    EXPECT_EQ (panel->modeButton.getButtonText(), "CORNERS");
}

TEST_F (PadPanelTest, ModeChangeRelaysTheTargetRows)
{
    useAxes ({"stickAmount", "skipAmount", "mix", "seed"});
    const int wide = panel->targetButtons[0].getWidth();
    EXPECT_FALSE (panel->cornerButtons[0].isVisible());
    EXPECT_EQ (panel->targetButtons[0].getButtonText(), "X   STICK AMOUNT");

    engine().set ("corners", true); // as undo or a restored state would
    panel->timerCallback();
    EXPECT_TRUE (panel->cornerButtons[0].isVisible());
    EXPECT_EQ (panel->targetButtons[0].getWidth(), wide - 28);
    EXPECT_EQ (panel->cornerButtons[0].getWidth(), 25);
    EXPECT_EQ (panel->targetButtons[3].getButtonText(), "Z   -");
    EXPECT_EQ (panel->targetButtons[3].getTooltip(), "What Z moves (click to choose; MIDI LEARN is in the same menu)");
}

TEST_F (PadPanelTest, ShapeSizeAndRateReadBackFromTheEngine)
{
    engine().set ("shape", 9);
    engine().set ("rate", -3);
    engine().set ("size", 0.25);
    panel->refresh();
    EXPECT_EQ (panel->shapeButton.getButtonText(), "DRIFT");
    EXPECT_EQ (panel->rateButton.getButtonText(), "1/4");
    EXPECT_NEAR (panel->sizeSlider.getValue(), 0.25, 1.0e-6);

    panel->sizeSlider.setValue (0.05, juce::sendNotificationSync); // the slider's floor is 0.1
    EXPECT_NEAR (engine().driveSize(), 0.1f, 1.0e-6f);
    panel->sizeSlider.setValue (0.8, juce::sendNotificationSync);
    EXPECT_NEAR (engine().driveSize(), 0.8f, 1.0e-6f);
}

TEST_F (PadPanelTest, TimerLeavesATrailOnlyWhenTheDotMoves)
{
    for (const auto& p : panel->trail)
        EXPECT_EQ (p.age, 1.0f);

    setAxis (0, 0.2f);
    panel->timerCallback();
    const int first = (panel->trailNext + 31) % 32;
    EXPECT_NEAR (panel->trail[(size_t) first].x, 0.2f, tolerance);
    EXPECT_NEAR (panel->trail[(size_t) first].age, 0.04f, tolerance);
    const int next = panel->trailNext;
    panel->timerCallback(); // the dot did not move: no new point, the last one fades
    EXPECT_EQ (panel->trailNext, next);
    EXPECT_NEAR (panel->trail[(size_t) first].age, 0.08f, tolerance);
    for (int i = 0; i < 30; ++i)
        panel->timerCallback();
    EXPECT_EQ (panel->trail[(size_t) first].age, 1.0f);
}
