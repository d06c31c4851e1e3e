// Undo steps made by quick work with the mouse and keys: real events in the window's order (the
// pressed component first, then the editor's mouse listener; a button toggles on its release), with
// the parameter state's own timer left to record the changes whenever it runs.

#include "tests/editor/EditorFixture.h"

#include "look/HistoryPanel.h"
#include "pad/PadPanel.h"

#include <limits>

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;
using vrix::osmere::ui::HistoryPanel;

namespace
{
// One notch of a mouse wheel as X reports it.
constexpr float notch = 50.0f / 256.0f;

class GestureSteps : public EditorFixture
{
public:
    // An event on `component` during a press that began at `downAt`.
    static juce::MouseEvent event (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt,
                                   juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, downAt, now, 1, at != downAt);
    }

    // Press at the first point, drag through the others, release at the last one.
    void drag (juce::Component& component, std::initializer_list<juce::Point<float>> path)
    {
        const auto from = *path.begin();
        const auto down = event (component, from, from, leftButton());
        component.mouseDown (down);
        editor->mouseDown (down);
        juce::Point<float> last = from;
        for (auto p : path)
        {
            if (p == from)
                continue;
            const auto moved = event (component, p, from, leftButton());
            component.mouseDrag (moved);
            editor->mouseDrag (moved);
            last = p;
        }
        const auto up = event (component, last, from, juce::ModifierKeys());
        component.mouseUp (up);
        editor->mouseUp (up);
    }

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
        juce::StringArray labels;
        if (auto* panel = editor->historyPanel.get())
            for (int row = panel->currentRow(); row < panel->getNumRows() - 1 && labels.size() < count;
                 ++row) // the last row is OPENED
                labels.add (HistoryPanel::labelOf (panel->rowName (row)));
        return labels.joinIntoString (" | ");
    }

    // A click on the undo key of the top bar.
    void undo() { click (editor->undoKey); }
};
} // namespace

TEST_F (GestureSteps, TwoSwitchClicksAfterIdlingAreTwoNamedSteps)
{
    auto& e = open();
    pump (1500); // idle: the parameter state's timer has slowed down
    click (e.varyButton);
    pump (120);
    click (e.snapButton);
    pump (600);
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
    // The knob is grabbed as soon as the parameter state has recorded the click, well within the
    // 300 ms of the delayed naming.
    for (int waited = 0; waited < 250 && processor->undoManager.getNumActionsInCurrentTransaction() == 0; waited += 5)
        pump (5);
    const float mixBefore = plain (idx::mix);
    drag (e.mixKnob, {{18.0f, 30.0f}, {18.0f, 40.0f}, {18.0f, 50.0f}});
    const float mixAfter = plain (idx::mix);
    ASSERT_LT (mixAfter, mixBefore - 0.05f);
    pump (600);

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
    pump (600);

    EXPECT_EQ (history(),
               change ("VARY", idx::vary, 0.0f, 1.0f) + " | " + change ("MIX", idx::mix, mixBefore, mixAfter));
    undo();
    EXPECT_EQ (plain (idx::vary), 0.0f);
    EXPECT_FLOAT_EQ (plain (idx::mix), mixAfter) << "one UNDO takes back the click only";
}

TEST_F (GestureSteps, CardDragAndClickAreNamedFromTheCellsBeforeThePress)
{
    auto& e = open();
    pump (1500);
    drag (e.cardStrip, {cell (1), cell (2), cell (3), cell (4)});
    pump (120);
    click (e.cardStrip, cell (6));
    pump (600);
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
        pump (1500);

        // A click in the window, then MIX turned down with the wheel: a change the parameter state
        // still holds when Esc comes right after.
        click (e.content, {300.0f, 730.0f});
        const float mixBefore = plain (idx::mix);
        wheel (e.mixKnob, -0.5f);
        const float mixAfter = plain (idx::mix);
        ASSERT_LT (mixAfter, mixBefore - 0.05f) << "the wheel turns MIX down";

        EXPECT_TRUE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        ASSERT_EQ (plain (idx::takeover), 0.0f);
        pump (50);
        const float paperBefore = plain (idx::seed);
        if (nextIsKnob)
            drag (e.paperKnob, {{18.0f, 30.0f}, {18.0f, 20.0f}, {18.0f, 10.0f}});
        else
            click (e.varyButton);
        pump (600);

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
        pump (150);
        // Two notches, the parameter state recording the first before the second comes.
        wheel (*knob, down ? -notch : notch);
        pump (150);
        wheel (*knob, down ? -notch : notch);
        const float turned = plain (index);
        ASSERT_NE (turned, dragged);
        const float varyBefore = plain (idx::vary);
        click (e.varyButton);
        pump (400);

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
    pump (900); // a pause
    const float mix1 = plain (idx::mix);
    wheel (e.mixKnob, -notch);
    pump (30);
    const float mix2 = plain (idx::mix);
    const float paper0 = plain (idx::seed);
    wheel (e.paperKnob, notch);
    const float paper1 = plain (idx::seed);
    pump (900);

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
    wheelAt (*panel, inside, notch);
    pump (150);
    wheelAt (*panel, inside, notch);
    pump (60); // the engine moves the target on its own timer
    const float z1 = plain (z);
    wheelAt (*panel, inside, notch, shift);
    pump (150);
    wheelAt (*panel, inside, notch, shift);
    pump (60);
    const float w1 = plain (w);
    ASSERT_NE (z1, z0);
    ASSERT_NE (w1, w0);
    click (e.varyButton);
    pump (400);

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
    const auto press = [window] (juce::KeyPress key)
    {
        window->handleKeyPress (key);
        pump (50);
    };
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const int command = juce::ModifierKeys::commandModifier;

    clickInWindow (e.varyButton, {}, juce::ModifierKeys::leftButtonModifier);
    pump (400);
    ASSERT_EQ (plain (idx::vary), 1.0f);
    for (int i = 0; i < 2; ++i)
    {
        press (returnKey);
        pump (400);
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
