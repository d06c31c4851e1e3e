// Undo steps made by quick work with the mouse and keys: real events in the window's order (the
// pressed component first, then the editor's mouse listener; a button toggles on its release), with
// the parameter state's and the pad engine's own timers left to run whenever they do, and the
// editor's own waits (a wheel turn's pause, a release's late naming) on the test's clock.

#include "tests/editor/EditorFixture.h"

#include "core/MidiMap.h"
#include "look/HistoryPanel.h"
#include "pad/PadPanel.h"
#include "tests/pad/PadFixture.h"

#include <limits>
#include <thread>

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;
using vrix::osmere::test::pumpPostedMessages;
using vrix::osmere::test::pumpUntil;
using vrix::osmere::ui::HistoryPanel;

namespace
{
// One notch of a mouse wheel as X reports it.
constexpr float notch = 50.0f / 256.0f;

class GestureSteps : public EditorFixture
{
public:
    // The editor, its waits on the test's clock and the parameter state's ticks counted.
    VrixOsmereEditor& open (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Undefined)
    {
        auto& e = EditorFixture::open (type);
        delays.install (e);
        auto hold = processor->recorder.holdUserChanges; // asked at each of the state's own ticks
        processor->recorder.holdUserChanges = [this, hold]
        {
            ++recorderTicks;
            return hold != nullptr && hold();
        };
        return e;
    }

    // The parameter state's next tick of its own has written what was pending.
    void recorderTick()
    {
        const int seen = recorderTicks;
        EXPECT_TRUE (pumpUntil ([&] { return recorderTicks > seen; })) << "the parameter state's timer stopped";
    }

    // The pad engine's next tick has moved what follows its axes.
    void padTick()
    {
        const auto& engine = *processor->padEngine;
        const double seen = engine.lastTickMs;
        EXPECT_TRUE (pumpUntil ([&] { return engine.lastTickMs != seen; })) << "the pad engine's timer stopped";
    }

    // All that the app does by itself after a gesture: the pad engine's tick, the parameter state's,
    // then the editor's own waits run out.
    void settle()
    {
        padTick();
        recorderTick();
        delays.advance (1000);
    }

    int recorderTicks = 0;

    // An event on `component` during a press that began at `downAt`, a moment after the event before,
    // as the window's come: a knob takes a wheel event only once, by its time.
    juce::MouseEvent event (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt,
                            juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        lastEventTime = juce::jmax (lastEventTime + 1, juce::Time::currentTimeMillis());
        const juce::Time now (lastEventTime);
        return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downAt, now, 1, at != downAt);
    }
    juce::int64 lastEventTime = 0;

    // Press at the first point, drag through the others, release at the last one, with `held` keys
    // and, with `ticks`, a tick of the pad engine and of the parameter state after each event.
    void drag (juce::Component& component, std::initializer_list<juce::Point<float>> path, juce::ModifierKeys held = {},
               bool ticks = false)
    {
        const auto pause = [this, ticks]
        {
            if (ticks)
            {
                padTick();
                recorderTick();
            }
        };
        const auto from = *path.begin();
        const auto down = event (component, from, from, held.withFlags (juce::ModifierKeys::leftButtonModifier));
        // The window holds the button down in the current modifiers until the release, unless the test
        // has it report the button up already, as X does under load before the release is handled.
        juce::ModifierKeys::currentModifiers = windowShowsPress ? down.mods : held;
        component.mouseDown (down);
        editor->mouseDown (down);
        pause();
        juce::Point<float> last = from;
        for (auto p : path)
        {
            if (p == from)
                continue;
            const auto moved = event (component, p, from, held.withFlags (juce::ModifierKeys::leftButtonModifier));
            component.mouseDrag (moved);
            editor->mouseDrag (moved);
            pause();
            last = p;
        }
        const auto up = event (component, last, from, held);
        juce::ModifierKeys::currentModifiers = {};
        component.mouseUp (up);
        editor->mouseUp (up);
    }

    bool windowShowsPress = true;

    // A turn of the mouse wheel over `component`: no press, no release.
    void wheel (juce::Component& component, float deltaY, juce::ModifierKeys keys = {})
    {
        wheelAt (component, component.getLocalBounds().getCentre().toFloat(), deltaY, keys);
    }

    void wheelAt (juce::Component& component, juce::Point<float> at, float deltaY, juce::ModifierKeys keys = {})
    {
        const juce::MouseWheelDetails details{0.0f, deltaY, false, false, false};
        const auto turned = event (component, at, at, keys);
        component.mouseWheelMove (turned, details);
        editor->mouseWheelMove (turned, details);
    }

    // The card strip's cell of card row r (1..16), in the strip's own coordinates.
    juce::Point<float> cell (int r) const
    {
        const float width = (float) editor->cardStrip.getWidth() / 16.0f;
        return {((float) r - 0.5f) * width, 15.0f};
    }

    juce::String text (int index, float plainValue) const
    {
        auto* p = processor->params[(size_t) index];
        return p->getText (p->convertTo0to1 (plainValue), 24).trim();
    }

    juce::String change (const char* name, int index, float before, float after) const
    {
        return juce::String (name) + "  " + text (index, before) + " > " + text (index, after);
    }

    // Opens HISTORY with a click on its key, as a person would, and reads its steps, newest first
    // (the newest `count` of them).
    juce::String history (int count = std::numeric_limits<int>::max())
    {
        if (editor->historyPanel == nullptr)
            click (editor->historyKey);
        EXPECT_NE (editor->historyPanel, nullptr);
        EXPECT_TRUE (pumpUntil ([this] { return historyShowsTheSteps(); }));
        juce::StringArray labels;
        if (auto* panel = editor->historyPanel.get())
            for (int row = panel->currentRow(); row < panel->getNumRows() - 1 && labels.size() < count;
                 ++row) // the last row is OPENED
                labels.add (HistoryPanel::labelOf (panel->rowName (row)));
        return labels.joinIntoString (" | ");
    }

    // HISTORY, read by its own timer, shows the steps as they stand now (or is closed).
    bool historyShowsTheSteps() const
    {
        auto* panel = editor->historyPanel.get();
        if (panel == nullptr)
            return true;
        juce::StringArray shown;
        for (int row = panel->currentRow(); row < panel->getNumRows() - 1; ++row)
            shown.add (panel->rowName (row));
        const auto& undo = processor->undoManager;
        return panel->currentRow() == undo.getRedoDescriptions().size() && shown == undo.getUndoDescriptions();
    }

    // A click on the undo key of the top bar.
    void undo() { click (editor->undoKey); }

    // The undo and redo keys, as the window hands them to the editor, and the ticks after them.
    void undoKey()
    {
        editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z'));
        padTick();
        recorderTick();
    }
    void redoKey()
    {
        editor->keyPressed (
            juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z'));
        padTick();
        recorderTick();
    }

    // The undo steps as they stand, newest first, without a gesture that would name any of them.
    juce::StringArray steps() const { return processor->undoManager.getUndoDescriptions(); }

    // The label of the newest step, or "UNNAMED" while it has no name of its own with a time.
    juce::String newestStep() const
    {
        const auto all = steps();
        if (all.isEmpty())
            return "NONE";
        return all[0].containsChar ((juce::juce_wchar) 31) ? HistoryPanel::labelOf (all[0]) : "UNNAMED";
    }

    // Every table parameter and the four WXYZ axes, normalised.
    std::vector<float> everyValue() const
    {
        std::vector<float> values;
        for (auto* p : processor->params)
            values.push_back (p->getValue());
        for (auto* p : processor->padEngine->axisParams)
            values.push_back (p != nullptr ? p->getValue() : 0.0f);
        return values;
    }

    // The values that differ, named: "DRIVE DEPTH 0.35 / 0".
    juce::String differences (const std::vector<float>& expected, const std::vector<float>& actual) const
    {
        juce::StringArray out;
        for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
            if (expected[i] != actual[i])
                out.add ((i < (size_t) numParams ? getParamSpec ((int) i).name.toUpperCase()
                                                 : "WXYZ " + juce::String (vrix::pad::axisLetter[i - numParams])) +
                         " " + juce::String (expected[i]) + " / " + juce::String (actual[i]));
        return out.joinIntoString (", ");
    }
};
} // namespace

TEST_F (GestureSteps, TwoSwitchClicksAfterIdlingAreTwoNamedSteps)
{
    auto& e = open();
    // Idle, the parameter state's timer has slowed down: it does not run between the clicks.
    click (e.varyButton);
    click (e.snapButton);
    settle();
    ASSERT_EQ (plain (idx::vary), 1.0f);
    ASSERT_EQ (plain (idx::snap), 1.0f);

    EXPECT_EQ (history(), change ("SNAP", idx::snap, 0.0f, 1.0f) + " | " + change ("VARY", idx::vary, 0.0f, 1.0f));

    undo();
    EXPECT_EQ (plain (idx::snap), 0.0f);
    EXPECT_EQ (plain (idx::vary), 1.0f) << "one UNDO takes back the SNAP click only";
    undo();
    EXPECT_EQ (plain (idx::vary), 0.0f);
}

TEST_F (GestureSteps, AKnobGrabbedRightAfterASwitchLeavesTheSwitchItsName)
{
    auto& e = open();
    click (e.varyButton);
    // The knob is grabbed as soon as the parameter state has recorded the click, before the delayed
    // naming.
    ASSERT_GT (processor->undoManager.getNumActionsInCurrentTransaction(), 0);
    const float mixBefore = plain (idx::mix);
    drag (e.mixKnob, {{18.0f, 30.0f}, {18.0f, 40.0f}, {18.0f, 50.0f}});
    const float mixAfter = plain (idx::mix);
    ASSERT_LT (mixAfter, mixBefore - 0.05f);
    settle();

    EXPECT_EQ (history(),
               change ("MIX", idx::mix, mixBefore, mixAfter) + " | " + change ("VARY", idx::vary, 0.0f, 1.0f));
    undo();
    EXPECT_FLOAT_EQ (plain (idx::mix), mixBefore);
    EXPECT_EQ (plain (idx::vary), 1.0f) << "one UNDO takes back the knob only";
}

TEST_F (GestureSteps, AClickRightAfterAWheelTurnIsAStepOfItsOwn)
{
    auto& e = open();
    click (e.content, {300.0f, 730.0f});
    const float mixBefore = plain (idx::mix);
    wheel (e.mixKnob, -0.5f); // still unrecorded when the click comes
    const float mixAfter = plain (idx::mix);
    click (e.varyButton);
    settle();

    EXPECT_EQ (history(),
               change ("VARY", idx::vary, 0.0f, 1.0f) + " | " + change ("MIX", idx::mix, mixBefore, mixAfter));
    undo();
    EXPECT_EQ (plain (idx::vary), 0.0f);
    EXPECT_FLOAT_EQ (plain (idx::mix), mixAfter) << "one UNDO takes back the click only";
}

TEST_F (GestureSteps, CardDragAndClickAreNamedFromTheCellsBeforeThePress)
{
    auto& e = open();
    drag (e.cardStrip, {cell (1), cell (2), cell (3), cell (4)});
    click (e.cardStrip, cell (6));
    settle();
    for (int r : {1, 2, 3, 4, 6})
        ASSERT_EQ (e.cardStrip.getCell (r - 1), 1) << "row " << r;

    EXPECT_EQ (history(), change ("CARD 6", cardIndex (5), 0.0f, 1.0f) + " | CARD 1 + 3 MORE");

    undo();
    EXPECT_EQ (e.cardStrip.getCell (5), 0);
    for (int r : {1, 2, 3, 4})
        EXPECT_EQ (e.cardStrip.getCell (r - 1), 1) << "one UNDO leaves the drag, row " << r;
    undo();
    for (int r : {1, 2, 3, 4})
        EXPECT_EQ (e.cardStrip.getCell (r - 1), 0) << "the drag is one step, row " << r;
}

TEST_F (GestureSteps, TakeoverLetGoIsAStepOfItsOwnBetweenAKnobAndTheNextGesture)
{
    // The next gesture: a click, or a knob.
    for (const bool nextIsKnob : {false, true})
    {
        makeProcessor();
        auto& e = open();
        auto values = processor->currentValues();
        values[idx::takeover] = 1.0f;
        processor->setValues (values, HistoryPanel::name ("SET UP"));
        settle();

        // A click in the window, then MIX turned down with the wheel: a change the parameter state
        // still holds when Esc comes right after.
        click (e.content, {300.0f, 730.0f});
        const float mixBefore = plain (idx::mix);
        wheel (e.mixKnob, -0.5f);
        const float mixAfter = plain (idx::mix);
        ASSERT_LT (mixAfter, mixBefore - 0.05f) << "the wheel turns MIX down";

        EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        ASSERT_EQ (plain (idx::takeover), 0.0f);
        const float paperBefore = plain (idx::seed);
        if (nextIsKnob)
            drag (e.paperKnob, {{18.0f, 30.0f}, {18.0f, 20.0f}, {18.0f, 10.0f}});
        else
            click (e.varyButton);
        settle();

        const auto next = nextIsKnob ? change ("PAPER", idx::seed, paperBefore, plain (idx::seed))
                                     : change ("VARY", idx::vary, 0.0f, 1.0f);
        EXPECT_EQ (history(),
                   next + " | TAKEOVER LET GO | " + change ("MIX", idx::mix, mixBefore, mixAfter) + " | SET UP")
            << "next: " << (nextIsKnob ? "knob" : "click");

        undo();
        EXPECT_EQ (plain (idx::vary), 0.0f);
        EXPECT_EQ (plain (idx::seed), paperBefore);
        EXPECT_EQ (plain (idx::takeover), 0.0f) << "one UNDO takes back the next gesture only";
        undo();
        EXPECT_EQ (plain (idx::takeover), 1.0f);
        EXPECT_FLOAT_EQ (plain (idx::mix), mixAfter) << "letting TAKEOVER go is a step of its own";
        undo();
        EXPECT_FLOAT_EQ (plain (idx::mix), mixBefore);
        EXPECT_EQ (plain (idx::takeover), 1.0f);
    }
}

TEST_F (GestureSteps, EveryKnobsWheelTurnIsOneStepFromTheValueBeforeTheTurn)
{
    auto& e = open (juce::AudioProcessor::wrapperType_Standalone); // where TEMPO turns
    std::vector<ui::Learnable<juce::Slider>*> knobs{&e.mixKnob, &e.paperKnob, &e.driveDepthKnob, &e.tempoKnob};
    for (auto& cell : e.faults)
        knobs.push_back (&cell.amount);
    for (auto& cell : e.wears)
        knobs.push_back (&cell.amount);

    for (auto* knob : knobs)
    {
        const int index = (int) knob->getProperties()["midiTarget"];
        const auto name = getParamSpec (index).name.toUpperCase();
        SCOPED_TRACE (name.toStdString());

        // Away from the nearer end of the knob, so that the drag and the turn both move it.
        const bool down = knob->valueToProportionOfLength (knob->getValue()) > 0.5;
        const float start = plain (index);
        drag (*knob, {{18.0f, 30.0f}, {18.0f, down ? 40.0f : 20.0f}});
        const float dragged = plain (index);
        ASSERT_NE (dragged, start);
        // Two notches within the turn's pause, the parameter state recording the first before the
        // second comes.
        wheel (*knob, down ? -notch : notch);
        recorderTick();
        delays.advance (VrixOsmereEditor::wheelPauseMs - 1);
        wheel (*knob, down ? -notch : notch);
        const float turned = plain (index);
        ASSERT_NE (turned, dragged);
        const float varyBefore = plain (idx::vary);
        click (e.varyButton);
        settle();

        EXPECT_EQ (history (3), change ("VARY", idx::vary, varyBefore, 1.0f - varyBefore) + " | " +
                                    change (name.toRawUTF8(), index, dragged, turned) + " | " +
                                    change (name.toRawUTF8(), index, start, dragged));
        undo();
        undo();
        EXPECT_FLOAT_EQ (plain (index), dragged) << "one UNDO takes back the whole turn";
        EXPECT_EQ (plain (idx::vary), varyBefore);
        click (e.redoKey);
        click (e.redoKey);
        EXPECT_FLOAT_EQ (plain (index), turned);
    }
}

TEST_F (GestureSteps, AWheelTurnEndsAtAPauseOrOnAnotherControl)
{
    auto& e = open();
    click (e.varyButton);
    const float mix0 = plain (idx::mix);
    wheel (e.mixKnob, -notch);
    delays.advance (VrixOsmereEditor::wheelPauseMs); // a pause
    const float mix1 = plain (idx::mix);
    wheel (e.mixKnob, -notch);
    const float mix2 = plain (idx::mix);
    const float paper0 = plain (idx::seed);
    wheel (e.paperKnob, notch);
    const float paper1 = plain (idx::seed);
    settle();

    EXPECT_EQ (history (4), change ("PAPER", idx::seed, paper0, paper1) + " | " + change ("MIX", idx::mix, mix1, mix2) +
                                " | " + change ("MIX", idx::mix, mix0, mix1) + " | " +
                                change ("VARY", idx::vary, 0.0f, 1.0f));
}

// The WXYZ panel's wheel moves Z, or W with shift, and with it the axis's target: a turn of each is a
// step of its own, named from what it moved.
TEST_F (GestureSteps, PadPanelWheelTurnsAreStepsNamedFromTheirTargets)
{
    auto& e = open();
    click (e.wxyzKey);
    auto* panel = dynamic_cast<vrix::pad::Panel*> (e.padPanel.get());
    ASSERT_NE (panel, nullptr);
    auto& engine = *processor->padEngine;
    ASSERT_TRUE (engine.isOn());
    ASSERT_FALSE (engine.isCorners());
    const auto inside = panel->padArea.getCentre().toFloat();

    // The table index of the parameter an axis moves.
    const auto targetOf = [&engine] (int axis)
    {
        const int position = engine.axisTarget (axis);
        int index = 0;
        if (juce::isPositiveAndBelow (position, (int) engine.targets.size()))
            while (index < numParams && getParamSpec (index).id != engine.targets[(size_t) position]->getParameterID())
                ++index;
        return index;
    };
    const int z = targetOf (2), w = targetOf (3);
    ASSERT_LT (z, numParams);
    ASSERT_LT (w, numParams);
    ASSERT_NE (z, w);

    click (e.varyButton);
    const float z0 = plain (z), w0 = plain (w);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    // The engine moves the target on its own timer.
    wheelAt (*panel, inside, notch);
    padTick();
    recorderTick();
    wheelAt (*panel, inside, notch);
    padTick();
    const float z1 = plain (z);
    wheelAt (*panel, inside, notch, shift);
    padTick();
    recorderTick();
    wheelAt (*panel, inside, notch, shift);
    padTick();
    const float w1 = plain (w);
    ASSERT_NE (z1, z0);
    ASSERT_NE (w1, w0);
    click (e.varyButton);
    settle();

    const auto zName = getParamSpec (z).name.toUpperCase(), wName = getParamSpec (w).name.toUpperCase();
    EXPECT_EQ (history (4), change ("VARY", idx::vary, 1.0f, 0.0f) + " | " + change (wName.toRawUTF8(), w, w0, w1) +
                                " | " + change (zName.toRawUTF8(), z, z0, z1) + " | " +
                                change ("VARY", idx::vary, 0.0f, 1.0f));
}

// A clicked button keeps no keyboard focus, so Return clicks nothing again and every key reaches the editor.
TEST_F (GestureSteps, ReturnAfterAClickChangesNothingAndTheEditorsKeysStillWork)
{
    auto& e = open();
    auto* window = showInWindow();
    if (window == nullptr)
        GTEST_SKIP() << "key events through the window need a display (run under xvfb-run)";
    // A key through the window, and whatever it set off for later (a button's click, a list's opening).
    const auto press = [window] (juce::KeyPress key)
    {
        window->handleKeyPress (key);
        ASSERT_TRUE (pumpPostedMessages());
    };
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const int command = juce::ModifierKeys::commandModifier;

    clickInWindow (e.varyButton, {}, juce::ModifierKeys::leftButtonModifier);
    settle();
    ASSERT_EQ (plain (idx::vary), 1.0f);
    for (int i = 0; i < 2; ++i)
    {
        press (returnKey);
        EXPECT_EQ (plain (idx::vary), 1.0f) << "Return " << i + 1;
        EXPECT_EQ (openWindows (e), 0) << "nor does Return open a choice box's list";
    }

    press (juce::KeyPress ('z', juce::ModifierKeys (command), 'z'));
    EXPECT_EQ (plain (idx::vary), 0.0f) << "the undo key";
    press (juce::KeyPress ('z', juce::ModifierKeys (command | juce::ModifierKeys::shiftModifier), 'Z'));
    EXPECT_EQ (plain (idx::vary), 1.0f) << "the redo key";

    clickInWindow (e.historyKey, {}, juce::ModifierKeys::leftButtonModifier);
    ASSERT_NE (e.historyPanel, nullptr);
    press (returnKey);
    ASSERT_NE (e.historyPanel, nullptr) << "Return leaves HISTORY open";
    EXPECT_EQ (history(), change ("VARY", idx::vary, 0.0f, 1.0f));
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (e.historyPanel, nullptr) << "Esc closes HISTORY";

    // A preset arrow and a top key, counted by their clicks.
    struct Clicks : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++count; }
        int count = 0;
    };
    for (juce::Button* button : {static_cast<juce::Button*> (&e.nextButton), static_cast<juce::Button*> (&e.undoKey)})
    {
        SCOPED_TRACE (button->getTooltip().toStdString());
        Clicks clicks;
        button->addListener (&clicks);
        clickInWindow (*button, {}, juce::ModifierKeys::leftButtonModifier);
        ASSERT_EQ (clicks.count, 1);
        press (returnKey);
        press (returnKey);
        EXPECT_EQ (clicks.count, 1);
        button->removeListener (&clicks);
    }
}

// However many steps there are, and wherever the present stands among them, HISTORY opens with it in view.
TEST_F (GestureSteps, HistoryOpensWithTheNowRowInView)
{
    struct Case
    {
        int steps, undone;
    };
    for (const auto c : {Case{14, 0}, Case{15, 0}, Case{40, 0}, Case{40, 3}, Case{40, 30}, Case{3, 0}})
    {
        SCOPED_TRACE (juce::String (c.steps) + " steps, " + juce::String (c.undone) + " undone");
        makeProcessor();
        auto& e = open();
        auto values = processor->currentValues();
        for (int i = 0; i < c.steps; ++i)
        {
            values[idx::seed] = (float) (i + 2);
            processor->setValues (values, HistoryPanel::name ("STEP " + juce::String (i + 1)));
        }
        for (int i = 0; i < c.undone; ++i)
            processor->undoManager.undo();

        click (e.historyKey);
        ASSERT_NE (e.historyPanel, nullptr);
        auto& panel = *e.historyPanel;
        auto& view = *panel.getList().getViewport();
        const int now = panel.currentRow();
        EXPECT_EQ (panel.rowLabel (now), c.steps == c.undone ? juce::String ("NOW   OPENED")
                                                             : "NOW   STEP " + juce::String (c.steps - c.undone));
        const int top = now * panel.getList().getRowHeight();
        EXPECT_GE (top, view.getViewPositionY()) << "first visible row " << view.getViewPositionY() / 24;
        EXPECT_LE (top + panel.getList().getRowHeight(), view.getViewPositionY() + view.getViewHeight());
    }
}

// Every gesture on the WXYZ panel, undone with the undo key after Esc has closed the panel, then redone:
// the values come back exactly as they were before and after it, the pad engine makes no new write of
// an axis's target, and the redo list stays.
TEST_F (GestureSteps, UndoAndRedoOfEveryPadPanelGestureRestoreItsValuesExactly)
{
    enum Gesture
    {
        zWheel,
        wWheel,
        zDrag,
        wDrag,
        dotDrag,
        cornersDrag
    };
    const char* const names[] = {"Z wheel", "W wheel", "Z drag", "W drag", "X/Y drag", "X/Y drag in CORNERS"};
    for (const auto gesture : {zWheel, wWheel, zDrag, wDrag, dotDrag, cornersDrag})
    {
        SCOPED_TRACE (names[gesture]);
        makeProcessor();
        auto& e = open();
        click (e.wxyzKey);
        ASSERT_NE (e.padPanel, nullptr);
        auto& panel = *e.padPanel;
        if (gesture == cornersDrag)
            click (panel.modeButton);
        if (gesture == dotDrag || gesture == cornersDrag)
            click (panel.holdButton); // the targets stay where the release leaves them
        settle();

        const auto before = everyValue();
        const auto area = panel.padArea.toFloat();
        const juce::Point<float> centre = area.getCentre(), upperRight{area.getRight() - 30.0f, area.getY() + 30.0f};
        const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier), alt (juce::ModifierKeys::altModifier);
        if (gesture == zWheel || gesture == wWheel)
            wheelAt (panel, centre, notch, gesture == wWheel ? shift : juce::ModifierKeys());
        else if (gesture == zDrag || gesture == wDrag)
            drag (panel, {centre, centre.translated (0.0f, -20.0f), centre.translated (0.0f, -50.0f)},
                  gesture == zDrag ? alt : shift, true);
        else
            drag (panel, {upperRight, upperRight.translated (-20.0f, 10.0f), upperRight.translated (-40.0f, 20.0f)}, {},
                  true);
        settle(); // the engine's ticks and the turn's pause
        const auto after = everyValue();
        ASSERT_NE (before, after);
        const int stepsAfter = steps().size();

        e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (pumpUntil ([&e] { return e.padPanel == nullptr; })) << "Esc closes the panel";

        undoKey();
        EXPECT_EQ (differences (before, everyValue()), "") << "undo";
        EXPECT_EQ (steps().size(), stepsAfter - 1) << "the undo makes no step of its own";
        EXPECT_TRUE (processor->undoManager.canRedo()) << "the redo list stays";
        redoKey();
        EXPECT_EQ (differences (after, everyValue()), "") << "redo";
        EXPECT_EQ (steps().size(), stepsAfter);
        undoKey();
        EXPECT_EQ (differences (before, everyValue()), "") << "undo after redo";
    }
}

// Keys on a focused choice box: a burst of them is one step, named from the value before the first
// key with its time as soon as it lands; a pick with the mouse too.
TEST_F (GestureSteps, KeysAndPicksOnAChoiceBoxAreStepsNamedAtOnce)
{
    auto& e = open();
    const auto key = [] (juce::ComboBox& box, int code)
    {
        box.keyPressed (juce::KeyPress (code));
        ASSERT_TRUE (pumpPostedMessages()); // the box tells of its change a moment later, as in the window
    };

    const float row0 = plain (idx::row);
    const int start = steps().size();
    for (int i = 0; i < 3; ++i)
        key (e.rowBox, juce::KeyPress::downKey);
    const float row3 = plain (idx::row);
    ASSERT_NE (row3, row0);
    EXPECT_EQ (newestStep(), change ("ROW", idx::row, row0, row3));
    settle();
    EXPECT_EQ (steps().size(), start + 1) << "three keys within the pause are one step";
    EXPECT_EQ (newestStep(), change ("ROW", idx::row, row0, row3));
    undo();
    EXPECT_EQ (plain (idx::row), row0) << "one UNDO takes back the whole burst";

    // A wheel turn, and an arrow key on STEP within the turn's pause: two steps.
    const float mix0 = plain (idx::mix), step0 = plain (idx::rate);
    wheel (e.mixKnob, -notch);
    recorderTick();
    const float mix1 = plain (idx::mix);
    key (e.stepBox, juce::KeyPress::downKey);
    const float step1 = plain (idx::rate);
    ASSERT_NE (step1, step0);
    EXPECT_EQ (newestStep(), change ("STEP", idx::rate, step0, step1));
    settle();
    EXPECT_EQ (history (2), change ("STEP", idx::rate, step0, step1) + " | " + change ("MIX", idx::mix, mix0, mix1));
    undo();
    EXPECT_EQ (plain (idx::rate), step0);
    EXPECT_FLOAT_EQ (plain (idx::mix), mix1) << "one UNDO takes back the key only";
    undo();
    EXPECT_FLOAT_EQ (plain (idx::mix), mix0);

    // A pick from the list: the press that opened it (on the text, which the box's label holds), then
    // the item chosen, as the list reports it.
    settle();
    auto* text = e.driveRateBox.getComponentAt (e.driveRateBox.getLocalBounds().getCentre());
    ASSERT_NE (text, nullptr);
    ASSERT_NE (text, &e.driveRateBox);
    const auto at = text->getLocalBounds().getCentre().toFloat();
    editor->mouseDown (event (*text, at, at, leftButton()));
    editor->mouseUp (event (*text, at, at, {}));
    settle();
    const float rate0 = plain (idx::driveBars);
    e.driveRateBox.setSelectedItemIndex (e.driveRateBox.getSelectedItemIndex() + 1);
    ASSERT_TRUE (pumpPostedMessages());
    const float rate1 = plain (idx::driveBars);
    ASSERT_NE (rate1, rate0);
    EXPECT_EQ (newestStep(), change ("DRIVE RATE", idx::driveBars, rate0, rate1)) << "named before the next gesture";
}

// DRIVE SIZE and the switches of the WXYZ panel: each gesture is one step, which one undo takes back alone.
TEST_F (GestureSteps, EveryPadPanelControlGestureIsAStepOfItsOwn)
{
    auto& e = open();
    click (e.wxyzKey);
    ASSERT_NE (e.padPanel, nullptr);
    auto& panel = *e.padPanel;
    auto& engine = *processor->padEngine;
    settle();
    const int start = steps().size();

    // A drag on DRIVE SIZE; the press moves the size to where it lands.
    const float size0 = engine.driveSize();
    const float y = (float) panel.sizeSlider.getHeight() / 2.0f;
    drag (panel.sizeSlider, {{10.0f, y}, {50.0f, y}, {90.0f, y}}, {}, true);
    settle();
    const float size1 = engine.driveSize();
    ASSERT_NE (size1, size0);
    EXPECT_EQ (steps().size(), start + 1) << "one drag, one step";
    EXPECT_EQ (newestStep(), "CHANGE");

    // ROLL, then a wheel turn on DRIVE SIZE right after it.
    const float roll0 = plain (idx::rollOn);
    click (e.rollButton);
    wheel (panel.sizeSlider, -notch);
    wheel (panel.sizeSlider, -notch);
    settle();
    const float size2 = engine.driveSize();
    ASSERT_NE (size2, size1);
    ASSERT_NE (plain (idx::rollOn), roll0);
    EXPECT_EQ (steps().size(), start + 3);
    EXPECT_EQ (newestStep(), "CHANGE");

    // A panel switch: HOLD.
    const bool hold0 = engine.isHold();
    click (panel.holdButton);
    settle();
    ASSERT_NE (engine.isHold(), hold0);
    EXPECT_EQ (steps().size(), start + 4);

    undoKey();
    EXPECT_EQ (engine.isHold(), hold0);
    EXPECT_FLOAT_EQ (engine.driveSize(), size2) << "one undo takes back HOLD alone";
    undoKey();
    EXPECT_FLOAT_EQ (engine.driveSize(), size1);
    EXPECT_NE (plain (idx::rollOn), roll0) << "one undo takes back the turn alone";
    undoKey();
    EXPECT_EQ (plain (idx::rollOn), roll0);
    EXPECT_FLOAT_EQ (engine.driveSize(), size1);
    undoKey();
    EXPECT_FLOAT_EQ (engine.driveSize(), size0) << "the whole drag, press included";
}

// A turn of the wheel still under way is closed and named before a program change applies, and when
// the editor closes.
TEST_F (GestureSteps, AWheelTurnUnderWayIsClosedBeforeAProgramChangeAndWhenTheEditorCloses)
{
    auto& e = open();
    const float mix0 = plain (idx::mix);
    wheel (e.mixKnob, -notch);
    recorderTick();
    const float mix1 = plain (idx::mix);
    processor->midiMap->postProgram (3);
    processor->runMidi();
    const auto preset = processor->identity().presetName;
    const float mix2 = plain (idx::mix);
    wheel (e.mixKnob, -notch);
    const float mix3 = plain (idx::mix);
    ASSERT_NE (mix3, mix2);
    settle();

    auto labels = steps();
    labels.removeRange (3, labels.size());
    for (auto& label : labels)
        label = HistoryPanel::labelOf (label);
    EXPECT_EQ (labels.joinIntoString (" | "), change ("MIX", idx::mix, mix2, mix3) + " | PRESET  " + preset + " | " +
                                                  change ("MIX", idx::mix, mix0, mix1));
    undoKey();
    EXPECT_FLOAT_EQ (plain (idx::mix), mix2) << "one undo takes back the later notch alone";
    EXPECT_EQ (processor->identity().presetName, preset);

    wheel (e.mixKnob, -notch);
    const float mix4 = plain (idx::mix);
    editor.reset();
    EXPECT_EQ (newestStep(), change ("MIX", idx::mix, mix2, mix4));
}

// DRIVE moves X, Y and their targets by itself, and none of it is the user's to undo: a drag on EXACT
// while it runs is one step, which takes back EXACT alone, whose redo outlives DRIVE's ticks; clicks that
// change nothing add no step; and the step that turned DRIVE on turns it off again.
TEST_F (GestureSteps, DriveWritesNoStepsAndAnUndoWhileItRunsMovesTheKnobAlone)
{
    auto& e = open();
    auto& engine = *processor->padEngine;
    click (e.wxyzKey);
    ASSERT_NE (e.padPanel, nullptr);
    engine.set ("rate", 5); // 8 BARS
    click (e.padPanel->driveButton);
    ASSERT_TRUE (engine.isDriveOn());
    e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    settle();
    const int start = steps().size();

    auto& exact = e.faults[0].amount;
    const float exact0 = plain (faultAmount (0));
    drag (exact, {{18.0f, 10.0f}, {18.0f, 0.0f}, {18.0f, -10.0f}, {18.0f, -20.0f}}, {}, true);
    const float exact1 = plain (faultAmount (0));
    ASSERT_GT (exact1, exact0 + 0.05f);
    settle();
    EXPECT_EQ (steps().size(), start + 1);
    EXPECT_EQ (newestStep(), change ("EXACT AMOUNT", faultAmount (0), exact0, exact1));

    ASSERT_TRUE (pumpUntil ([&engine] { return engine.axisValue (0) != engine.driveCentre[0]; }))
        << "DRIVE has moved the dot";
    const std::vector<float> axes{engine.axisValue (0), engine.axisValue (1)};
    e.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z'));
    EXPECT_EQ (plain (faultAmount (0)), exact0);
    EXPECT_EQ ((std::vector<float>{engine.axisValue (0), engine.axisValue (1)}), axes) << "the knob alone moves";

    padTick(); // DRIVE's ticks and the recorder's
    padTick();
    recorderTick();
    ASSERT_TRUE (processor->undoManager.canRedo()) << "the redo list outlives DRIVE's ticks";
    redoKey();
    EXPECT_EQ (plain (faultAmount (0)), exact1);

    click (e.content, {300.0f, 730.0f});
    settle();
    click (e.content, {300.0f, 730.0f});
    settle();
    EXPECT_EQ (steps().size(), start + 1) << "clicks that change nothing are no steps";
    EXPECT_EQ (newestStep(), change ("EXACT AMOUNT", faultAmount (0), exact0, exact1));

    undoKey();
    undoKey();
    EXPECT_FALSE (engine.isDriveOn()) << "the undo of DRIVE on turns it off";
}

// A host's automation and a learned MIDI control, from the audio thread, during a knob's drag and after
// it: the step holds the knob alone, and the redo list outlives them.
TEST_F (GestureSteps, HostAutomationAndLearnedControlsAreNoStepsDuringOrAfterAGesture)
{
    auto& e = open();
    constexpr int controller = 20;
    processor->midiMap->links[(size_t) controller].store (wearAmount (0) + 1); // CC 20 on channel 1
    auto fromOutside = [this] (float host, int cc)
    {
        std::thread audio (
            [this, host, cc]
            {
                auto* p = processor->params[(size_t) faultAmount (2)];
                p->setValue (host);
                p->sendValueChangedMessageToListeners (host);
                processor->midiMap->handleControlChange (1, controller, cc);
            });
        audio.join();
    };
    settle();
    const int start = steps().size();

    const float mix0 = plain (idx::mix);
    const auto down = event (e.mixKnob, {18.0f, 30.0f}, {18.0f, 30.0f}, leftButton());
    juce::ModifierKeys::currentModifiers = down.mods;
    e.mixKnob.mouseDown (down);
    e.mouseDown (down);
    fromOutside (0.3f, 30);
    recorderTick();
    const auto moved = event (e.mixKnob, {18.0f, 60.0f}, {18.0f, 30.0f}, leftButton());
    e.mixKnob.mouseDrag (moved);
    e.mouseDrag (moved);
    fromOutside (0.4f, 40);
    recorderTick();
    const auto up = event (e.mixKnob, {18.0f, 60.0f}, {18.0f, 30.0f}, {});
    juce::ModifierKeys::currentModifiers = {};
    e.mixKnob.mouseUp (up);
    e.mouseUp (up);
    const float mix1 = plain (idx::mix);
    ASSERT_LT (mix1, mix0 - 0.05f);
    fromOutside (0.5f, 50);
    settle();

    EXPECT_EQ (steps().size(), start + 1);
    EXPECT_EQ (newestStep(), change ("MIX", idx::mix, mix0, mix1));
    const float host = plain (faultAmount (2)), midi = plain (wearAmount (0));
    undoKey();
    EXPECT_EQ (plain (idx::mix), mix0);
    EXPECT_EQ (plain (faultAmount (2)), host) << "the host's value stays";
    EXPECT_EQ (plain (wearAmount (0)), midi) << "the MIDI control's value stays";

    fromOutside (0.6f, 60);
    settle();
    redoKey();
    EXPECT_EQ (plain (idx::mix), mix1) << "the redo list outlives them";
}

// A drag on the WXYZ pad with HOLD off springs back on its release: it leaves every value as it was, so
// it makes no step, and the redo list stays. The press lasts until the release the editor handled, also
// when the window already reports the button up at the recorder's ticks.
TEST_F (GestureSteps, APadDragThatSpringsBackLeavesNoStep)
{
    for (const bool shown : {true, false})
    {
        SCOPED_TRACE (shown ? "the window shows the press" : "the window reports the button up");
        makeProcessor();
        auto& e = open();
        click (e.wxyzKey);
        ASSERT_NE (e.padPanel, nullptr);
        auto& panel = *e.padPanel;
        ASSERT_FALSE (processor->padEngine->isHold());
        click (e.varyButton);
        settle();
        undoKey();
        ASSERT_TRUE (processor->undoManager.canRedo());
        const int start = steps().size();
        const auto before = everyValue();

        const auto area = panel.padArea.toFloat();
        const juce::Point<float> upperRight{area.getRight() - 30.0f, area.getY() + 30.0f};
        windowShowsPress = shown;
        drag (panel, {upperRight, upperRight.translated (-20.0f, 10.0f), upperRight.translated (-40.0f, 20.0f)}, {},
              true);
        windowShowsPress = true;
        settle();

        EXPECT_EQ (differences (before, everyValue()), "") << "the dot and its targets spring back";
        EXPECT_EQ (steps().size(), start) << newestStep();
        EXPECT_TRUE (processor->undoManager.canRedo()) << "the redo list stays";
    }
}

// A drag on the WXYZ pad with HOLD on, its release and the next press (one that opens HISTORY) all
// before the pad engine's next tick, as on a loaded machine: the drag is one step, whose undo brings
// back every value it moved and whose redo every value it left.
TEST_F (GestureSteps, APadDragWithHoldIsOneStepWhenTheNextPressComesBeforeTheEnginesTick)
{
    for (const bool zDrag : {false, true})
    {
        SCOPED_TRACE (zDrag ? "Z drag" : "X/Y drag");
        makeProcessor();
        auto& e = open();
        auto& engine = *processor->padEngine;
        click (e.wxyzKey);
        ASSERT_NE (e.padPanel, nullptr);
        auto& panel = *e.padPanel;
        click (panel.holdButton);
        settle();
        ASSERT_TRUE (engine.isHold());
        const auto before = everyValue();
        const int start = steps().size();

        engine.stopTimer(); // the machine is too busy for the engine's tick until HISTORY has opened
        const auto centre = panel.padArea.toFloat().getCentre();
        drag (panel, {centre, centre.translated (30.0f, -30.0f), centre.translated (60.0f, -60.0f)},
              zDrag ? juce::ModifierKeys (juce::ModifierKeys::altModifier) : juce::ModifierKeys());
        click (e.historyKey);
        ASSERT_NE (e.historyPanel, nullptr);
        engine.startTimer (16);
        settle();
        const auto after = everyValue();
        ASSERT_NE (before, after);

        EXPECT_EQ (steps().size(), start + 1) << steps().joinIntoString (" | ");
        undoKey();
        EXPECT_EQ (differences (before, everyValue()), "") << "undo";
        redoKey();
        EXPECT_EQ (differences (after, everyValue()), "") << "redo";
    }
}

// Esc with the button still held on the WXYZ pad (HOLD on): the panel goes and no release comes to the
// editor, yet the drag ends as a release would: its step is recorded and named, its undo brings back
// every value, and no change gesture stays open for the host.
TEST_F (GestureSteps, EscDuringAPadDragEndsTheDragAndRecordsItsStep)
{
    auto& e = open();
    vrix::pad::test::GestureCounter gestures;
    processor->addListener (&gestures);
    const juce::ScopeGuard detach{[&] { processor->removeListener (&gestures); }};
    click (e.wxyzKey);
    ASSERT_NE (e.padPanel, nullptr);
    auto& panel = *e.padPanel;
    click (panel.holdButton);
    settle();
    const auto before = everyValue();
    const int start = steps().size();

    const auto centre = panel.padArea.toFloat().getCentre();
    const auto down = event (panel, centre, centre, leftButton());
    juce::ModifierKeys::currentModifiers = down.mods;
    panel.mouseDown (down);
    e.mouseDown (down);
    padTick();
    recorderTick();
    const auto moved = event (panel, centre.translated (50.0f, -50.0f), centre, leftButton());
    panel.mouseDrag (moved);
    e.mouseDrag (moved);
    e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_EQ (e.padPanel, nullptr);
    juce::ModifierKeys::currentModifiers = {}; // released over nothing: the panel has gone
    settle();
    const auto after = everyValue();
    ASSERT_NE (before, after);

    EXPECT_EQ (steps().size(), start + 1) << steps().joinIntoString (" | ");
    EXPECT_NE (newestStep(), "UNNAMED");
    EXPECT_EQ (gestures.open(), 0) << "change gestures left open";
    undoKey();
    EXPECT_EQ (differences (before, everyValue()), "");
}
