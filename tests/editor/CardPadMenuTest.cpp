/*
 * Exercises the pad menu, the card menu and the pad and card-strip mouse handlers of an opened
 * editor, through MenusFixture. Menu contents are read as item lists with itemsOf and itemWithId.
 * Choices go straight into padMenuResult and cardMenuResult, with no popup shown. Each check then
 * reads the processor's parameters, its hand loop, its MIDI learn target and its undo history, and
 * the editor's status text.
 */
#include "tests/editor/MenusFixture.h"

#include "core/MidiMap.h"

#include <cmath>

using namespace vrix::osmere;
using vrix::osmere::test::hasItem;
using vrix::osmere::test::itemsOf;
using vrix::osmere::test::itemWithId;
using vrix::osmere::test::MenusFixture;

namespace
{
// Adds one helper to MenusFixture: emptying the hand loop, so a test starts with nothing recorded.
class CardPadMenu : public MenusFixture
{
public:
    void clearLoop()
    {
        // A NaN in every slot is what the menus read as nothing recorded: the first test expects
        // CLEAR HAND LOOP greyed after this call.
        for (auto& slot : processor->handLoop)
            slot.store (std::nanf (""));
    }
};
} // namespace

TEST_F (CardPadMenu, PadMenuItemsFollowTheLearnAndTheRecordedLoop)
{
    auto& e = open();
    clearLoop();
    const auto items = itemsOf (e.padMenu());
    // Pairs of item id and text. Headers and separators carry id 0. Id 3 (CANCEL MIDI LEARN) is
    // absent because no learn is waiting yet.
    const std::vector<std::pair<int, juce::String>> expected{
        {0, "THE PAD  |  MIDI"},
        {1, "MIDI LEARN  WEAR / ROLL (X)  -  then move a knob or fader"},
        {2, "MIDI LEARN  DRAG / RUSH (Y)  -  then move a knob or fader"},
        {4, "MIDI LEARN  BACK TO THE GRID  -  then press a button"},
        {0, ""},
        {10, "BACK TO THE GRID  (double-click)"},
        {11, "CLEAR HAND LOOP"},
    };
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].first) << i;
        EXPECT_EQ (items[i].text, expected[i].second) << i;
        EXPECT_FALSE (items[i].ticked) << i;
    }
    // The fifth item, with id 0 and empty text, must be a separator, not a header.
    EXPECT_TRUE (items[4].separator);
    EXPECT_FALSE (items[6].enabled) << "nothing recorded: CLEAR greyed";

    // A single value near the end of the loop is enough to enable CLEAR, so the check cannot pass
    // by looking only at the first slots.
    processor->handLoop[510].store (0.2f);
    // Any target other than -1 counts as a learn in progress, which puts CANCEL MIDI LEARN in as
    // id 3.
    processor->midiMap->learnTarget.store (42);
    EXPECT_TRUE (itemWithId (e.padMenu(), 11).enabled) << "a pair in the last slots counts";
    EXPECT_EQ (itemWithId (e.padMenu(), 3).text, "CANCEL MIDI LEARN");
}

TEST_F (CardPadMenu, PadMenuResults)
{
    auto& e = open();
    struct Case
    {
        int result, learn;
        juce::String status;
    };
    const juce::String prompt = "  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER";
    // Each case maps a menu result to the learn target it arms and the status it shows. Result 3
    // cancels and leaves -1.
    const Case cases[] = {
        {1, idx::padX, "MIDI LEARN  |  WEAR / ROLL" + prompt},
        {2, idx::padY, "MIDI LEARN  |  DRAG / RUSH" + prompt},
        {4, vrix::MidiMap::actionBase + vrix::MidiMap::backToTheGrid, "MIDI LEARN  |  BACK TO THE GRID" + prompt},
        {3, -1, "MIDI LEARN  |  CANCELLED"},
    };
    for (const auto& c : cases)
    {
        e.padMenuResult (c.result);
        EXPECT_EQ (processor->midiMap->learnTarget.load(), c.learn) << c.result;
        EXPECT_EQ (e.statusText, c.status) << c.result;
    }

    // Moves the pad off centre on both axes, so result 10 is seen to bring both back to 0.
    processor->setPad (0.5f, -0.5f);
    e.padMenuResult (10);
    EXPECT_EQ (plain (idx::padX), 0.0f);
    EXPECT_EQ (plain (idx::padY), 0.0f);
    EXPECT_EQ (e.statusText, "PAD  |  BACK TO THE GRID");

    // Clearing sets the slot to NaN as one undoable step, so undo brings back the 0.3 stored here.
    processor->handLoop[0].store (0.3f);
    e.padMenuResult (11);
    EXPECT_TRUE (std::isnan (processor->handLoop[0].load()));
    EXPECT_EQ (e.statusText, "HAND LOOP  |  CLEARED  |  UNDO BRINGS IT BACK");
    processor->undoManager.undo();
    EXPECT_EQ (processor->handLoop[0].load(), 0.3f);

    e.statusText.clear();
    // Results that are no item of the menu (0 is a dismissed menu) must leave the status
    // untouched.
    for (int r : {0, 5, 12})
        e.padMenuResult (r);
    EXPECT_TRUE (e.statusText.isEmpty());
}

TEST_F (CardPadMenu, CardMenuItemsAndLearn)
{
    auto& e = open();
    // A learn is waiting, yet the card menu must still offer no CANCEL item.
    processor->midiMap->learnTarget.store (5);
    const auto items = itemsOf (e.cardMenu (2));
    const std::vector<std::pair<int, juce::String>> expected{
        {0, "THE CARD  |  ROW 3"},
        {1, "MIDI LEARN  ROW 3  -  then press a button or turn a knob"},
        {0, ""},
        {2, "ALL AUTO  (the paper decides every row)"},
        {3, "CLEAN DOWNBEATS  (every fourth row never breaks)"},
        {4, "BREAK THE LAST ROW  (row 16 always breaks)"},
    };
    ASSERT_EQ (items.size(), expected.size()) << "no CANCEL MIDI LEARN even while a learn waits";
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].first) << i;
        EXPECT_EQ (items[i].text, expected[i].second) << i;
        // Every entry is a header, a separator or an enabled item, so nothing is greyed.
        EXPECT_TRUE (items[i].header || items[i].separator || items[i].enabled) << i;
    }

    // Card 2 with result 1 arms learning for that card's parameter. The status counts rows from
    // one, so it reads CARD 3.
    e.cardMenuResult (2, 1);
    EXPECT_EQ (processor->midiMap->learnTarget.load(), cardIndex (2));
    EXPECT_EQ (e.statusText, "MIDI LEARN  |  CARD 3  |  PRESS A BUTTON OR TURN A KNOB ON YOUR CONTROLLER");
}

TEST_F (CardPadMenu, CardFillsAreOneNamedStepEach)
{
    auto& e = open();
    // Reads the 16 card rows as whole plain values, which is what the fills and the strip use.
    auto cells = [this]
    {
        std::vector<int> v;
        for (int r = 0; r < 16; ++r)
            v.push_back ((int) plain (cardIndex (r)));
        return v;
    };
    // Fills rows with 0, 1, 2, 0, 1, 2 and so on, so each fill visibly changes some rows and keeps
    // others.
    for (int r = 0; r < 16; ++r)
        setPlain (cardIndex (r), (float) (r % 3));
    processor->apvts.copyState();
    const auto start = cells();

    e.cardMenuResult (0, 3);
    processor->apvts.copyState();
    auto want = start;
    // CLEAN DOWNBEATS sets rows 0, 4, 8 and 12 to 1 and leaves the rest of the starting pattern.
    for (int r : {0, 4, 8, 12})
        want[(size_t) r] = 1;
    EXPECT_EQ (cells(), want) << "rows 2-4, 6-8, 10-12, 14-16 stay";
    EXPECT_EQ (lastStep(), "CARD  CLEAN DOWNBEATS");
    EXPECT_EQ (e.statusText, "CARD  CLEAN DOWNBEATS  |  UNDO TAKES IT BACK");

    e.cardMenuResult (0, 4);
    processor->apvts.copyState();
    // BREAK THE LAST ROW only sets row 15 to 2, on top of the downbeats already set.
    want[15] = 2;
    EXPECT_EQ (cells(), want);
    EXPECT_EQ (lastStep(), "CARD  BREAK THE LAST ROW");

    e.cardMenuResult (0, 2);
    processor->apvts.copyState();
    EXPECT_EQ (cells(), std::vector<int> (16, 0)) << "ALL AUTO also clears the BREAK on row 16";
    EXPECT_EQ (lastStep(), "CARD  ALL AUTO");
    // A single undo restores the whole card as it was before ALL AUTO, which proves the fill is
    // one step.
    processor->undoManager.undo();
    EXPECT_EQ (cells(), want);

    e.cardMenuResult (0, 2);
    e.statusText.clear();
    e.cardMenuResult (0, 2);
    EXPECT_EQ (e.statusText, "CARD  ALL AUTO  |  UNDO TAKES IT BACK") << "a fill that changes nothing still says so";

    const auto now = cells();
    // Results 0, 5 and -1 name no fill and must change no row.
    for (int r : {0, 5, -1})
        e.cardMenuResult (0, r);
    EXPECT_EQ (cells(), now);
}

TEST_F (CardPadMenu, ClearButtonAndCardClicks)
{
    auto& e = open();
    clearLoop();
    e.clearButton.onClick();
    EXPECT_EQ (e.statusText, "HAND LOOP  |  NOTHING RECORDED YET  |  TURN LOOP ON, PLAY THE DAW AND MOVE THE PAD");

    setPlain (cardIndex (4), 2.0f);
    // A click steps the cell through 0, 1, 2 and around, so 2 becomes 0 and three more clicks end
    // on 0 again.
    e.cardStrip.onClick (4);
    EXPECT_EQ (plain (cardIndex (4)), 0.0f);
    EXPECT_EQ (e.statusText, "CARD  |  ROW 5  AUTO");
    e.cardStrip.onClick (4);
    e.cardStrip.onClick (4);
    e.cardStrip.onClick (4);
    EXPECT_EQ (plain (cardIndex (4)), 0.0f) << "three clicks come round";
    // A drag sets the value it is given directly, with no stepping.
    e.cardStrip.onDrag (6, 2);
    EXPECT_EQ (plain (cardIndex (6)), 2.0f);
    EXPECT_EQ (e.statusText, "CARD  |  ROW 7  BREAK");
    EXPECT_EQ (e.cardStrip.getCell (6), 2);
}

TEST_F (CardPadMenu, PadPressMovesAndSpringAndHoldDecideTheRelease)
{
    auto& e = open();
    // SPRING and HOLD X on, pad starting at x 0.4. The move and release below then show which axis
    // each rule governs.
    setPlain (idx::spring, 1.0f);
    setPlain (idx::holdX, 1.0f);
    processor->setPad (0.4f, 0.0f);

    e.padView.onDown();
    EXPECT_TRUE (processor->handOnPad.load());
    e.padView.onMove ({-0.7f, 0.6f});
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.4f) << "HOLD X keeps x";
    EXPECT_FLOAT_EQ (plain (idx::padY), 0.6f);
    e.padView.onUp();
    EXPECT_FALSE (processor->handOnPad.load());
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.4f) << "SPRING returns only y";
    EXPECT_FLOAT_EQ (plain (idx::padY), 0.0f);

    setPlain (idx::holdX, 0.0f);
    setPlain (idx::spring, 0.0f);
    e.padView.onDown();
    e.padView.onMove ({-0.7f, 0.6f});
    e.padView.onUp();
    EXPECT_FLOAT_EQ (plain (idx::padX), -0.7f);
    EXPECT_FLOAT_EQ (plain (idx::padY), 0.6f);
    // With SPRING and HOLD off the pad stays where it was moved, and no hand-loop state is
    // expected to have been kept.
    EXPECT_TRUE (processor->handLoopBefore.empty());

    e.padView.onDoubleClick();
    EXPECT_EQ (plain (idx::padX), 0.0f);
    EXPECT_EQ (e.statusText, "PAD  |  BACK TO THE GRID  |  THE TRACK AS IT IS");
}
