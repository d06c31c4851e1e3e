/*
 * Checks a history panel that lists an UndoManager's transactions as rows and jumps through them
 * on a click. The fixture owns the UndoManager and an int that each SetValue action writes, so
 * where undo and redo landed can be read from that int, and it collects the panel's spoken
 * messages through the say callback. Step names may carry a millisecond time after a separator
 * character, and the panel's static helpers split, format and rewrite that part. A panel shows the
 * steps that exist when it is built and picks up later ones on its own timer.
 */
#include "look/HistoryPanel.h"

#include "tests/WaitFor.h"
#include "tests/look/ViewsTestSupport.h"

#include <gtest/gtest.h>

using vrix::osmere::Skin;
using vrix::osmere::ui::HistoryPanel;

namespace
{
// Sets one number, so undo and redo can be checked by value.
struct SetValue : juce::UndoableAction
{
    // Holds a reference to the int, not a copy, so performing and undoing change the fixture's
    // value in place.
    SetValue (int& targetToSet, int newValue) : target (targetToSet), to (newValue) {}
    bool perform() override
    {
        // The old value is read at perform time, not at construction, so a redo restores whatever
        // the int held just before it.
        from = target;
        target = to;
        // Returning true tells the UndoManager the action succeeded, so it is kept in the history.
        return true;
    }
    bool undo() override
    {
        target = from;
        return true;
    }
    int& target;
    int to, from = 0;
};

class HistoryPanelTest : public looktest::LookFixture
{
protected:
    // Each call opens its own transaction under the given name, so every step becomes one row, and
    // the name is what the panel reads back as that row's description.
    void step (const juce::String& name, int newValue)
    {
        undo.beginNewTransaction (name);
        undo.perform (new SetValue (value, newValue));
    }

    // Room for 30000 units and at least 50 transactions, far more than any test here makes, so no
    // step drops out of the history.
    juce::UndoManager undo{30000, 50};
    int value = 0;
    juce::StringArray said;
};

// The separator the panel expects between a step's label and its millisecond time, built here so
// tests can append times by hand.
const juce::String separator = juce::String::charToString ((juce::juce_wchar) 31);
} // namespace

// With nothing to undo, the only row is the opened state, marked NOW; clicking the current row
// moves nothing, so say is never called.
TEST_F (HistoryPanelTest, EmptyHistoryIsOneOpenedRowThatDoesNothing)
{
    HistoryPanel panel (undo);
    panel.say = [this] (const juce::String& s) { said.add (s); };
    EXPECT_EQ (panel.getNumRows(), 1);
    EXPECT_EQ (panel.currentRow(), 0);
    EXPECT_EQ (panel.rowLabel (0), "NOW   OPENED");
    panel.listBoxItemClicked (0, looktest::mouseEvent (panel, {}, looktest::leftButton));
    EXPECT_TRUE (said.isEmpty());
}

// Rows run newest first with OPENED at the bottom, so from the top row, clicking row k undoes k
// transactions.
TEST_F (HistoryPanelTest, ClicksUndoAndRedoManySteps)
{
    step ("PRESET  Init" + separator + "1700000000000", 1);
    step ("PAD  BACK TO THE GRID", 2);
    step ("card  row 3" + separator + "1700000001000", 3);

    HistoryPanel panel (undo);
    panel.say = [this] (const juce::String& s) { said.add (s); };
    ASSERT_EQ (panel.getNumRows(), 4);
    EXPECT_EQ (panel.rowLabel (0), "NOW   CARD  ROW 3"); // upper-cased for the list only
    EXPECT_EQ (panel.rowLabel (1), "PAD  BACK TO THE GRID");
    EXPECT_EQ (panel.rowLabel (2), "PRESET  INIT");
    EXPECT_EQ (panel.rowLabel (3), "OPENED");
    // The stored description keeps its case and its time part; only the row label drops the time
    // and upper-cases.
    EXPECT_TRUE (undo.getUndoDescriptions()[0].startsWith ("card  row 3"));

    // From row 0, row 3 is three transactions back: value goes 3 to 0 in one click, with one
    // message giving the distance.
    panel.listBoxItemClicked (3, looktest::mouseEvent (panel, {}, looktest::leftButton));
    EXPECT_EQ (said.joinIntoString ("/"), "UNDO  |  BACK 3 STEPS");
    EXPECT_EQ (value, 0);
    // Reloaded: three dim redo rows, farthest first, above the present, which is OPENED.
    ASSERT_EQ (panel.getNumRows(), 4);
    EXPECT_EQ (panel.currentRow(), 3);
    EXPECT_EQ (panel.rowLabel (0), "CARD  ROW 3");
    EXPECT_EQ (panel.rowLabel (2), "PRESET  INIT");
    EXPECT_EQ (panel.rowLabel (3), "NOW   OPENED");

    said.clear();
    // Distances count from the current row: from row 3, row 2 is one redo (value 1), then row 0
    // from row 2 is two more (value 3); a distance of 1 says STEP, not STEPS.
    panel.listBoxItemClicked (2, looktest::mouseEvent (panel, {}, looktest::leftButton));
    EXPECT_EQ (value, 1);
    panel.listBoxItemClicked (0, looktest::mouseEvent (panel, {}, looktest::leftButton));
    EXPECT_EQ (value, 3);
    EXPECT_EQ (said.joinIntoString ("/"), "REDO  |  FORWARD 1 STEP/REDO  |  FORWARD 2 STEPS");
    // Row 1 from row 0 is one undo, back to value 2.
    panel.listBoxItemClicked (1, looktest::mouseEvent (panel, {}, looktest::leftButton));
    EXPECT_EQ (said[2], "UNDO  |  BACK 1 STEP");
    EXPECT_EQ (value, 2);
}

TEST_F (HistoryPanelTest, TimeTextComesFromTheName)
{
    // The stamp's exact millisecond is unknown, so it is bracketed by readings taken before and
    // after.
    const auto before = juce::Time::currentTimeMillis();
    const auto now = HistoryPanel::name ("PAD  BACK TO THE GRID");
    const auto after = juce::Time::currentTimeMillis();
    EXPECT_EQ (HistoryPanel::labelOf (now), "PAD  BACK TO THE GRID");
    const auto ms = HistoryPanel::timeOf (now);
    EXPECT_GE (ms, before);
    EXPECT_LE (ms, after);
    // The time text is the stamp as hours, minutes and seconds, which is always eight characters.
    EXPECT_EQ (HistoryPanel::timeTextOf (now), juce::Time (ms).formatted ("%H:%M:%S"));
    EXPECT_EQ (HistoryPanel::timeTextOf (now).length(), 8);

    // Digits are read up to the first non-digit, so trailing junk is ignored.
    EXPECT_EQ (HistoryPanel::timeOf ("X" + separator + "1700000000000junk"), 1700000000000);
    for (const auto& noTime : {juce::String ("PRESET  INIT"), "X" + separator + "0", "X" + separator + "-5",
                               "X" + separator + "abc", "X" + separator, "X" + separator + "99999999999999999999999"})
    {
        // No separator, zero, a negative, non-digits, an empty time and a number too large for a
        // 64-bit integer all give empty time text.
        EXPECT_EQ (HistoryPanel::timeTextOf (noTime), "") << noTime;
    }
    EXPECT_EQ (HistoryPanel::timeOf (separator + "12"), 12);
    // A name with an empty label still yields its time, and its label shows as CHANGE.
    EXPECT_EQ (HistoryPanel::labelOf (separator + "12"), "CHANGE");

    // A step named anew keeps its moment; one that had none is given the moment now.
    EXPECT_EQ (HistoryPanel::relabel ("ROW  1/4 > 1/2" + separator + "1700000000000", "ROW  1/4 > 1 BAR"),
               "ROW  1/4 > 1 BAR" + separator + "1700000000000");
    const auto beforeRelabel = juce::Time::currentTimeMillis();
    // This name had no time, so relabel stamps it during the call and its time must lie between
    // the readings around it.
    const auto named = HistoryPanel::relabel ("PRESET  INIT", "ROW  1/4 > 1/2");
    EXPECT_EQ (HistoryPanel::labelOf (named), "ROW  1/4 > 1/2");
    EXPECT_GE (HistoryPanel::timeOf (named), beforeRelabel);
    EXPECT_LE (HistoryPanel::timeOf (named), juce::Time::currentTimeMillis());
}

TEST_F (HistoryPanelTest, StepsMadeElsewhereAppearWithinAFifthOfASecond)
{
    HistoryPanel panel (undo);
    EXPECT_EQ (panel.getNumRows(), 1);
    step ("KNOB  ROLL", 5);
    // Right after the step the row count is still 1: the list is not reloaded until the panel's
    // timer fires.
    EXPECT_EQ (panel.getNumRows(), 1);
    // On the panel's own tick.
    EXPECT_LE (panel.getTimerInterval(), 200);
    // Waits on the message loop for that tick to reload the list with the new step as the current
    // row.
    EXPECT_TRUE (vrix::osmere::test::pumpUntil ([&panel] { return panel.getNumRows() == 2; }));
    EXPECT_EQ (panel.rowLabel (0), "NOW   KNOB  ROLL");
}

TEST_F (HistoryPanelTest, EscapeWithoutModifiersCloses)
{
    HistoryPanel panel (undo);
    int closes = 0;
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); // used even with no callback
    panel.onClose = [&closes] { ++closes; };
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    // Escape with any one modifier is neither consumed nor closes the panel.
    for (const auto mods : {juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                            juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier})
        EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
    // Other keys are left for other handlers.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (closes, 1);

    // triggerClick delivers the click through the message loop, so the close count is waited for
    // rather than checked at once.
    panel.getCloseButton().triggerClick();
    EXPECT_TRUE (vrix::osmere::test::pumpUntil ([&closes] { return closes == 2; }));
}

TEST_F (HistoryPanelTest, LayoutAndPictures)
{
    // Four timed steps with the last one undone, so the list holds a redo row above the current
    // one.
    step ("PRESET  INIT" + separator + "1700000000000", 1);
    step ("PAD  BACK TO THE GRID" + separator + "1700000005000", 2);
    step ("CARD  ROW 3 BREAK" + separator + "1700000009000", 3);
    step ("RANDOM  FAULTS WEAR 60%" + separator + "1700000019000", 4);
    undo.undo();

    HistoryPanel panel (undo);
    panel.setSize (320, 400);
    // At 320 by 400 the list sits 12 px in from both sides and 40 px down, leaving 44 px below it;
    // the close button ends 16 px from the right edge and 12 px from the bottom.
    EXPECT_EQ (panel.getList().getBounds(), juce::Rectangle<int> (12, 40, 296, 316));
    EXPECT_EQ (panel.getCloseButton().getBounds(), juce::Rectangle<int> (228, 364, 76, 24));
    EXPECT_EQ (panel.getList().getRowHeight(), 24);

    for (const auto skin : {Skin::vrix, Skin::space})
    {
        looktest::SkinScope scope (skin);
        panel.setLookAndFeel (&look);
        // Drawn at twice the size; these pictures are saved for viewing, never compared.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f);
        looktest::savePicture (image, juce::String ("history-") + looktest::skinName (skin));
    }
    panel.setLookAndFeel (nullptr);
}
