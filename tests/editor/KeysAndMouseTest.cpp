/*
 * Checks how the editor answers keys and mouse presses: Esc closing panels one at a time or
 * cancelling a learn or a takeover, the undo and redo shortcuts, popup clicks that open the MIDI
 * menu instead of starting a gesture, and the names given to undo steps. Every test works on the
 * fixture's shared processor and editor, reached through open(). Parameter moves only become undo
 * actions once copyState runs, so the tests call it after each move and before reading a
 * transaction's name. Delayed naming is driven by the fixture's test clock through delays.install
 * and delays.advance.
 */
#include "tests/editor/EditorFixture.h"

#include "core/MidiMap.h"
#include "look/HistoryPanel.h"

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;
using vrix::osmere::ui::HistoryPanel;

namespace
{
const juce::KeyPress esc (juce::KeyPress::escapeKey);

// Builds a press from a key code and a set of ModifierKeys flags combined with |, with no text
// character, so only the code and the flags vary between presses.
juce::KeyPress key (int code, int mods)
{
    return juce::KeyPress (code, juce::ModifierKeys (mods), 0);
}

// Goes through HistoryPanel::labelOf because steps are stored under HistoryPanel::name, so
// expectations are written as the history panel shows them.
juce::String lastLabel (VrixOsmereProcessor& p)
{
    return HistoryPanel::labelOf (p.undoManager.getUndoDescription());
}
} // namespace

TEST_F (EditorFixture, EscClosesOnePanelPerPressFromTheTopDown)
{
    auto& e = open();
    // The history panel opens first and the random dock second, so the dock is on top and the
    // first Esc must close it and leave the history panel open.
    e.toggleHistory();
    e.toggleRandomDock();
    ASSERT_NE (e.randomDock, nullptr);
    ASSERT_NE (e.historyPanel, nullptr);

    EXPECT_TRUE (e.keyPressed (esc));
    EXPECT_EQ (e.randomDock, nullptr);
    EXPECT_FALSE (e.randomKey.getToggleState());
    EXPECT_NE (e.historyPanel, nullptr);

    // The pad panel opens above the history panel, so the next Esc closes the pad and turns its
    // key off before reaching the history panel.
    e.togglePad();
    ASSERT_NE (e.padPanel, nullptr);
    EXPECT_TRUE (e.wxyzKey.getToggleState());
    EXPECT_TRUE (e.keyPressed (esc));
    EXPECT_EQ (e.padPanel, nullptr);
    EXPECT_FALSE (e.wxyzKey.getToggleState());
    EXPECT_NE (e.historyPanel, nullptr);

    EXPECT_TRUE (e.keyPressed (esc));
    EXPECT_EQ (e.historyPanel, nullptr);
    EXPECT_FALSE (e.historyKey.getToggleState());

    // The thanks page, shown over the content, is one more layer that a single Esc closes.
    e.thanksPage.showOver (e.content);
    ASSERT_TRUE (e.thanksPage.isVisible());
    EXPECT_TRUE (e.keyPressed (esc));
    EXPECT_FALSE (e.thanksPage.isVisible());

    // Nothing left to close, TAKEOVER off: consumed, and nothing happens.
    const int steps = processor->undoManager.getNumActionsInCurrentTransaction();
    EXPECT_TRUE (e.keyPressed (esc));
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), steps);
    EXPECT_TRUE (e.statusText.isEmpty());

    // A modified Esc is no Esc.
    EXPECT_FALSE (e.keyPressed (key (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier)));
}

TEST_F (EditorFixture, EscLetsTakeoverGoAsItsOwnNamedStep)
{
    auto& e = open();
    // TAKEOVER is turned on and recorded in a transaction of its own, and a new one is begun, so
    // the Esc that lets go lands in a fresh step that can carry its own name.
    setPlain (idx::takeover, 1.0f);
    processor->apvts.copyState(); // records the switch as a step of its own
    processor->undoManager.beginNewTransaction();

    EXPECT_TRUE (e.keyPressed (esc));
    // Records the release so that the newest undo description is the Esc step when lastLabel reads
    // it.
    processor->apvts.copyState();
    EXPECT_EQ (plain (idx::takeover), 0.0f);
    EXPECT_EQ (lastLabel (*processor), "TAKEOVER LET GO");
    EXPECT_EQ (e.statusText, "TAKEOVER  |  LET GO  |  THE PAD COMES BACK OVER A BAR");
}

TEST_F (EditorFixture, EscCancelsAWaitingLearnAndLeavesPanelsOpen)
{
    auto& e = open();
    e.toggleHistory();
    // A waiting learn goes before any panel: the same Esc clears the target to -1 and the history
    // panel stays open.
    processor->midiMap->learnTarget = idx::mix;
    EXPECT_TRUE (e.keyPressed (esc));
    EXPECT_EQ (processor->midiMap->learnTarget.load(), -1);
    EXPECT_EQ (e.statusText, "MIDI LEARN CANCELLED");
    EXPECT_NE (e.historyPanel, nullptr);
}

TEST_F (EditorFixture, UndoAndRedoKeys)
{
    auto& e = open();
    // One named step moves mix from 1.0 to 0.25, which gives undo and redo a value to flip
    // between.
    auto values = processor->currentValues();
    values[idx::mix] = 0.25f;
    processor->setValues (values, HistoryPanel::name ("MIX DOWN"));
    processor->apvts.copyState();
    ASSERT_FLOAT_EQ (plain (idx::mix), 0.25f);

    const int command = juce::ModifierKeys::commandModifier;
    const int shift = juce::ModifierKeys::shiftModifier;
    const int alt = juce::ModifierKeys::altModifier;

    // Passed on: a plain Z, an extra modifier, a button held.
    EXPECT_FALSE (e.keyPressed (key ('z', 0)));
    EXPECT_FALSE (e.keyPressed (key ('z', command | alt)));
    EXPECT_FALSE (e.keyPressed (key ('z', command | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.25f);

    // Command+Z undoes back to 1.0 and Command+Shift+Z redoes to 0.25; an upper-case Z with
    // Command alone still counts as undo, so it is Shift that picks redo and not the letter's
    // case.
    EXPECT_TRUE (e.keyPressed (key ('z', command)));
    EXPECT_FLOAT_EQ (plain (idx::mix), 1.0f);
    EXPECT_TRUE (e.keyPressed (key ('Z', command | shift)));
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.25f);
    EXPECT_TRUE (e.keyPressed (key ('Z', command)));
    EXPECT_FLOAT_EQ (plain (idx::mix), 1.0f);
    // Command+Y redoes as well, but Command+Shift+Y is passed on.
    EXPECT_TRUE (e.keyPressed (key ('y', command)));
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.25f);
    EXPECT_FALSE (e.keyPressed (key ('y', command | shift)));
}

TEST_F (EditorFixture, ARightClickOnAKnobOffersMidiAndLeavesTheKnobAlone)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "a popup menu needs a display (run under xvfb-run)";
    auto& e = open();
    const float before = plain (idx::mix);
    const int gestures = e.gestureCount;

    // Each pass presses at y 30 and drags up to y 2, a move that would turn the knob, first with
    // the right button and then with Ctrl and the left button.
    for (auto mods : {rightButton(),
                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)})
    {
        const auto down = mouseEvent (e.mixKnob, {18.0f, 30.0f}, mods);
        e.mixKnob.mouseDown (down);
        e.mouseDown (down);
        auto drag = mouseEvent (e.mixKnob, {18.0f, 2.0f}, mods);
        e.mixKnob.mouseDrag (drag);
        e.mixKnob.mouseUp (mouseEvent (e.mixKnob, {18.0f, 2.0f}, juce::ModifierKeys()));

        EXPECT_EQ (plain (idx::mix), before);
        EXPECT_EQ (e.gestureCount, gestures) << "a press that opens a menu starts no gesture";
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the MIDI menu is open";
        // Closes the menu and waits, so the second set of modifiers starts with no menu open.
        ASSERT_TRUE (vrix::osmere::test::closeMenusAndWait());
    }
}

TEST_F (EditorFixture, ARightClickOnAModulePanelIsNoGesture)
{
    auto& e = open();
    const int gestures = e.gestureCount;

    // Inside THE FAULTS, clear of its controls: the module menu's place.
    e.mouseDown (mouseEvent (e.content, {400.0f, 480.0f}, rightButton()));
    EXPECT_EQ (e.gestureCount, gestures);

    // Outside the three panels: nothing opens, a gesture starts.
    e.mouseDown (mouseEvent (e.content, {300.0f, 730.0f}, rightButton()));
    EXPECT_EQ (e.gestureCount, gestures + 1);

    // zoneName drops a leading number and its two spaces and cuts at "  |  "; "05  MOTION  |
    // MORE" gives "MOTION", while a title with no number stays as it is.
    EXPECT_EQ (VrixOsmereEditor::zoneName ("03  THE FAULTS"), "THE FAULTS");
    EXPECT_EQ (VrixOsmereEditor::zoneName ("05  MOTION  |  MORE"), "MOTION");
    EXPECT_EQ (VrixOsmereEditor::zoneName ("PLAIN  TITLE"), "PLAIN  TITLE");
}

// Gesture naming.

namespace
{
// Sets every plain value in order and records them once at the end, so all the moves fall into the
// gesture that is open.
void change (EditorFixture& f, const std::vector<std::pair<int, float>>& moves)
{
    for (const auto& [index, value] : moves)
        f.setPlain (index, value);
    f.processor->apvts.copyState(); // the parameter state records its undo actions now
}
} // namespace

TEST_F (EditorFixture, GestureLabelsSayWhatChanged)
{
    // A processor must exist before the text lambda reads its parameters.
    makeProcessor();
    // Renders a plain value in the parameter's own display text (converted to 0 to 1 first, at
    // most 24 characters, trimmed), so the switch case expects whatever that parameter prints.
    auto text = [this] (int index, float v)
    {
        auto* p = processor->params[(size_t) index];
        return p->getText (p->convertTo0to1 (v), 24).trim();
    };

    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> moves;
        juce::String label;
    };
    // Worked labels: padX 0.25 shows as X 25; padX -0.5 and padY 0.125 show as X -50 Y 12; five
    // changes name the first one plus "4 MORE"; mix moved from 1.0 to 0.9999995 is too small to
    // count, leaving only the pad.
    const Case cases[] = {
        {"away and back", {{idx::mix, 0.5f}}, "CHANGE"}, // the way back is below
        {"padX only", {{idx::padX, 0.25f}}, "PAD  X 25  Y 0"},
        {"both pad axes", {{idx::padX, -0.5f}, {idx::padY, 0.125f}}, "PAD  X -50  Y 12"},
        {"one switch", {{idx::vary, 1.0f}}, "VARY  " + text (idx::vary, 0.0f) + " > " + text (idx::vary, 1.0f)},
        {"pad and another", {{idx::padX, 0.5f}, {idx::mix, 0.5f}}, "WEAR / ROLL + 1 MORE"},
        {"five",
         {{idx::mix, 0.5f}, {40, 2.0f}, {idx::seed, 9.0f}, {idx::tempo, 120.0f}, {idx::snap, 1.0f}},
         "PAPER + 4 MORE"},
        {"a change of 1e-6 or less", {{idx::padX, 0.25f}, {idx::mix, 0.9999995f}}, "PAD  X 25  Y 0"},
    };

    for (const auto& c : cases)
    {
        // A fresh processor and editor for each case keep earlier steps out of the label being
        // checked.
        makeProcessor();
        open();
        editor->startGesture();
        auto& self = *this;
        change (self, c.moves);
        // The move back goes into the same gesture before it is named, so mix ends where it
        // started.
        if (juce::String (c.what) == "away and back")
            change (self, {{idx::mix, 1.0f}});
        editor->nameGesture();
        EXPECT_EQ (lastLabel (*processor), c.label) << c.what;
    }
}

TEST_F (EditorFixture, ANamedStepKeepsItsNameAndAnEmptyTransactionIsLeftAlone)
{
    auto& e = open();
    // Naming a gesture that has performed nothing leaves the transaction alone, so the mix change
    // after it stays unnamed, and a name set by hand survives a later nameGesture.
    e.startGesture();
    e.nameGesture(); // nothing performed yet
    change (*this, {{idx::mix, 0.5f}});
    EXPECT_TRUE (processor->undoManager.getCurrentTransactionName().isEmpty());

    processor->undoManager.setCurrentTransactionName (HistoryPanel::name ("MINE"));
    e.nameGesture();
    EXPECT_EQ (lastLabel (*processor), "MINE");
}

TEST_F (EditorFixture, AChangeArrivingAfterTheReleaseIsNamedByTheDelayedCall)
{
    auto& e = open();
    // Hooks the editor's delayed calls to the test clock: after 299 ms the late change is still
    // unnamed, and the naming runs at the 300th.
    delays.install (e);
    const auto down = mouseEvent (e.varyButton, {5.0f, 5.0f}, leftButton());
    e.mouseDown (down);
    e.mouseUp (mouseEvent (e.varyButton, {5.0f, 5.0f}, juce::ModifierKeys()));
    // Late, as a pick in a choice box's list comes after the press that opened it.
    e.varyButton.setToggleState (true, juce::sendNotificationSync);
    processor->apvts.copyState();
    delays.advance (299);
    EXPECT_TRUE (processor->undoManager.getCurrentTransactionName().isEmpty());

    delays.advance (1);
    EXPECT_TRUE (lastLabel (*processor).startsWith ("VARY  ")) << lastLabel (*processor);
}

TEST_F (EditorFixture, TheDelayedNamingGivesWayToANewGestureAndToClosing)
{
    auto& e = open();
    delays.install (e);
    auto clickVary = [this, &e] (bool on)
    {
        e.mouseDown (mouseEvent (e.varyButton, {5.0f, 5.0f}, leftButton()));
        e.mouseUp (mouseEvent (e.varyButton, {5.0f, 5.0f}, juce::ModifierKeys()));
        e.varyButton.setToggleState (on, juce::sendNotificationSync); // a change that arrives after the release
        processor->apvts.copyState();
    };

    clickVary (true);
    // A press within the 300 ms names the pending step at once and cancels the delayed call, so
    // when the time is later advanced, the new gesture's mix change stays unnamed.
    e.mouseDown (mouseEvent (e.content, {300.0f, 730.0f}, leftButton())); // a new press within 300 ms
    EXPECT_TRUE (lastLabel (*processor).startsWith ("VARY  ")) << "the new press names the first step";
    change (*this, {{idx::mix, 0.5f}}); // something the new gesture changes, not yet named
    delays.advance (300);
    EXPECT_TRUE (processor->undoManager.getUndoDescription().isEmpty()) << "the first delayed naming gave way";

    e.mouseUp (mouseEvent (e.content, {300.0f, 730.0f}, juce::ModifierKeys()));
    clickVary (false);
    // Destroying the editor while a naming is pending must leave the newest step unnamed once the
    // delay passes.
    editor.reset();
    delays.advance (300);
    EXPECT_TRUE (processor->undoManager.getUndoDescription().isEmpty()) << "a closed editor names nothing";
}

TEST_F (EditorFixture, APadTouchIsOneNamedStep)
{
    auto& e = open();
    // Down, move and up make one step named from where the touch ended, and the hand flag is
    // cleared at the release.
    e.padView.onDown();
    e.padView.onMove ({0.25f, 0.5f});
    e.padView.onUp();
    EXPECT_EQ (lastLabel (*processor), "PAD  X 25  Y 50");
    EXPECT_FALSE (processor->handOnPad.load());

    // SPRING brings the pad home at the release, HOLD X keeps x.
    setPlain (idx::spring, 1.0f);
    setPlain (idx::holdX, 1.0f);
    e.padView.onDown();
    e.padView.onMove ({-0.75f, -0.5f});
    // During the touch HOLD X keeps x at 0.25 while y follows the finger; at the release SPRING
    // returns y to 0 but x stays held.
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.25f);
    EXPECT_FLOAT_EQ (plain (idx::padY), -0.5f);
    e.padView.onUp();
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.25f);
    EXPECT_FLOAT_EQ (plain (idx::padY), 0.0f);
}

TEST_F (EditorFixture, CardClicksStepARowAndSayIt)
{
    auto& e = open();
    // Each click steps a cell 0, 1, 2 and back to 0, and the status names the row as index plus
    // one, so cell 2 is ROW 3; dragging cell 5 to 2 shows ROW 6 BREAK.
    e.cardStrip.onClick (2);
    EXPECT_EQ ((int) plain (cardIndex (2)), 1);
    EXPECT_EQ (e.statusText, "CARD  |  ROW 3  CLEAN");
    e.cardStrip.onClick (2);
    e.cardStrip.onClick (2);
    EXPECT_EQ ((int) plain (cardIndex (2)), 0) << "three clicks bring a cell back";
    e.cardStrip.onDrag (5, 2);
    EXPECT_EQ (e.cardStrip.getCell (5), 2);
    EXPECT_EQ (e.statusText, "CARD  |  ROW 6  BREAK");

    // Clearing with nothing recorded says how to record instead.
    e.clearButton.onClick();
    EXPECT_EQ (e.statusText, "HAND LOOP  |  NOTHING RECORDED YET  |  TURN LOOP ON, PLAY THE DAW AND MOVE THE PAD");
}

// On Linux the framework counts only the right button as a popup click. Ctrl-click on a choice box
// must do what a right-click does: the MIDI menu opens, the box's own list stays closed.
TEST_F (EditorFixture, PopupClicksOnEveryChoiceBoxOpenTheMidiMenuNotTheList)
{
    auto& e = open();
    // showInWindow returns null when there is no display, and real clicks need one.
    if (showInWindow() == nullptr)
        GTEST_SKIP() << "real mouse events need a display (run under xvfb-run)";

    const std::pair<const char*, juce::ComboBox*> boxes[] = {
        {"STEP", &e.stepBox},
        {"ROW", &e.rowBox},
        {"DRIVE SHAPE", &e.driveShapeBox},
        {"DRIVE RATE", &e.driveRateBox},
        {"HAND LOOP BARS", &e.handBarsBox},
        {"TAKEOVER TO", &e.takeoverToBox},
        {"TAKEOVER BARS", &e.takeoverBarsBox},
    };
    struct Click
    {
        const char* name;
        juce::ModifierKeys held;
        int button;
    };
    const Click clicks[] = {
        {"ctrl-click", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), juce::ModifierKeys::leftButtonModifier},
        {"right-click", juce::ModifierKeys(), juce::ModifierKeys::rightButtonModifier}};

    for (const auto& [name, box] : boxes)
    {
        for (const auto& click : clicks)
        {
            SCOPED_TRACE (std::string (name) + ", " + click.name);
            const int gestures = e.gestureCount;
            const int choice = box->getSelectedId();
            // Every box gets both popup clicks; each must leave the list closed, the selection
            // unchanged and the gesture count the same.
            clickInWindow (*box, click.held, click.button);

            EXPECT_FALSE (box->isPopupActive()) << "the box's list opened";
            EXPECT_EQ (e.gestureCount, gestures) << "the press opened no MIDI menu (it started a gesture)";
            // The MIDI menu alone. (A bare virtual display may close it early on a late focus change.)
            EXPECT_LE (openWindows (e), 1);
            EXPECT_EQ (box->getSelectedId(), choice);
            ASSERT_TRUE (vrix::osmere::test::closeMenusAndWait());
        }
    }

    // A plain click still opens the list.
    clickInWindow (e.stepBox, {}, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (e.stepBox.isPopupActive());
    ASSERT_TRUE (vrix::osmere::test::closeMenusAndWait());
}
