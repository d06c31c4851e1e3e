/*
 * Tests for the dock of toggle chips and quick-pick buttons. They cover its text state of amount
 * and ticked keys, the enabling and firing of the roll callback, keyboard handling, tooltips,
 * amount words, and layout at several widths. Button clicks arrive through posted messages, so
 * tests pump the queue before checking their effect. A counting subclass checks that setOriginal
 * lays out only when its flags change, and picture tests save a random and a reset variant for
 * each skin.
 */
#include "look/RandomDock.h"

#include "tests/WaitFor.h"
#include "tests/look/ViewsTestSupport.h"

#include <gtest/gtest.h>

using vrix::osmere::Skin;
using vrix::osmere::ui::RandomDock;

namespace
{
// Six chips whose tooltip is "Roll " plus the key, as the tooltip test checks.
std::vector<RandomDock::Chip> sixChips()
{
    std::vector<RandomDock::Chip> chips;
    for (const auto* key : {"PAD", "FAULTS", "WEAR", "CARD", "DRIVE", "MIX"})
        chips.push_back ({key, juce::String ("Roll ") + key});
    return chips;
}

std::vector<RandomDock::Quick> twoQuicks()
{
    // The ALL keys, A to F, match no chip, yet its tooltip reads "Tick everything".
    return {{"ALL", {"A", "B", "C", "D", "E", "F"}}, {"PAD+CARD", {"PAD", "CARD"}}};
}

// Counts layouts, to see that repeating setOriginal does not lay out again.
struct CountingDock : RandomDock
{
    using RandomDock::RandomDock;
    // Calls the base layout after counting, so the dock still lays out as usual.
    void resized() override
    {
        ++layouts;
        RandomDock::resized();
    }
    int layouts = 0;
};

class RandomDockTest : public looktest::LookFixture
{
protected:
    // Starts with PAD and FAULTS ticked and default words; the first state check shows its amount
    // starts at 60.
    RandomDock dock{sixChips(), twoQuicks(), {"PAD", "FAULTS"}, {}};
};
} // namespace

TEST_F (RandomDockTest, StateText)
{
    EXPECT_EQ (dock.getState(), "60|PAD FAULTS");

    struct Case
    {
        const char* text;
        const char* state; // getState() afterwards
    };
    // Cases run in order on one dock, so a text that changes nothing leaves the previous state.
    // Amounts are clamped to 0..100 and leading spaces and trailing non-digits are dropped; a text
    // with no number reads 0. Keys must match exactly, unknown words are dropped, and the kept
    // keys come back in chip order.
    const Case cases[] = {
        {"75|FAULTS WEAR", "75|FAULTS WEAR"},
        {"250|PAD", "100|PAD"},
        {"-5|", "0|"},
        {"PAD FAULTS", "0|"}, // no "|": nothing changes (the state of the case before stays)
        {"abc|PAD", "0|PAD"},
        {"  42x|MIX  pad CARD NOPE", "42|CARD MIX"}, // chip order; "pad" is not PAD; unknown keys ignored
        {"+7|WEAR|MIX", "7|"},                       // the keys are everything after the first "|"
        {"99999999999999999999|PAD", "100|PAD"},
    };
    for (const auto& c : cases)
    {
        dock.setState (c.text);
        EXPECT_EQ (dock.getState(), c.state) << c.text;
    }
}

TEST_F (RandomDockTest, RollNeedsATickedChip)
{
    juce::StringArray rolledKeys;
    float rolledAmount = -1.0f;
    int rolls = 0;
    dock.onRoll = [&] (const juce::StringArray& keys, float amount)
    {
        ++rolls;
        rolledKeys = keys;
        rolledAmount = amount;
    };

    // With nothing ticked, ROLL is disabled. Return is still taken by the dock, but neither Return
    // nor roll() fires onRoll.
    dock.pick ({});
    EXPECT_FALSE (dock.rollButton.isEnabled());
    EXPECT_TRUE (dock.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    dock.roll();
    EXPECT_EQ (rolls, 0);

    dock.pick ({"MIX", "PAD"});
    EXPECT_TRUE (dock.rollButton.isEnabled());
    // The slider value reaches onRoll as a fraction, so 37 gives 0.37. Keys come in chip order,
    // not pick order.
    dock.amount.setValue (37.0);
    EXPECT_TRUE (dock.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (rolls, 1);
    EXPECT_EQ (rolledKeys.joinIntoString (" "), "PAD MIX");
    EXPECT_FLOAT_EQ (rolledAmount, 0.37f);

    // A chip click keeps ROLL's enabled state in step.
    dock.pick ({"PAD"});
    dock.chips[0]->triggerClick();
    // Clicks arrive through posted messages, so the queue is pumped before the result is checked.
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
    EXPECT_FALSE (dock.chips[0]->getToggleState());
    EXPECT_FALSE (dock.rollButton.isEnabled());

    // The second quick button ticks exactly PAD and CARD and keeps the amount of 37.
    dock.quickButtons[1].first->triggerClick();
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
    EXPECT_EQ (dock.getState(), "37|PAD CARD");
    EXPECT_TRUE (dock.rollButton.isEnabled());
}

TEST_F (RandomDockTest, KeysAndTooltips)
{
    int closes = 0;
    dock.onClose = [&closes] { ++closes; };
    // Only plain Escape and Return are taken; with modifiers, or for other keys, keyPressed
    // returns false. The single plain Escape calls onClose once.
    EXPECT_TRUE (dock.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (dock.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (dock.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (dock.keyPressed (juce::KeyPress ('r')));
    EXPECT_EQ (closes, 1);
    // Return must reach the dock: no button takes the focus when clicked.
    EXPECT_TRUE (dock.getWantsKeyboardFocus());
    EXPECT_FALSE (dock.chips[0]->getWantsKeyboardFocus());
    EXPECT_FALSE (dock.quickButtons[0].first->getWantsKeyboardFocus());
    EXPECT_FALSE (dock.rollButton.getWantsKeyboardFocus());

    EXPECT_EQ (dock.quickButtons[0].first->getTooltip(), "Tick everything"); // as many keys as chips
    EXPECT_EQ (dock.quickButtons[1].first->getTooltip(), "Tick PAD, CARD");
    EXPECT_EQ (dock.chips[2]->getTooltip(), "Roll WEAR");
    EXPECT_EQ (dock.rollButton.getTooltip(), RandomDock::Words().rollTip);
}

TEST (RandomDockWords, AmountWordsSwitchExactly)
{
    const std::pair<int, const char*> cases[] = {{0, "SUBTLE"}, {24, "SUBTLE"}, {25, "MILD"}, {49, "MILD"},
                                                 {50, "BOLD"},  {79, "BOLD"},   {80, "WILD"}, {100, "WILD"}};
    for (const auto& [value, word] : cases)
        EXPECT_EQ (RandomDock::amountWord (value), word) << value;
}

TEST_F (RandomDockTest, LayoutSwitchesAt540)
{
    // quickEnd is the right edge of the last quick button plus a 6 px gap. The slider starts 4 px
    // after it when narrow and 70 px after it when wide.
    const auto quickEnd = [this] { return dock.quickButtons.back().first->getRight() + 6; };

    dock.setSize (539, 200);
    EXPECT_FALSE (dock.wide);
    EXPECT_EQ (dock.amount.getX(), quickEnd() + 4);
    EXPECT_GE (dock.quickButtons[0].first->getWidth(), 56);

    dock.setSize (540, 200);
    EXPECT_TRUE (dock.wide);
    EXPECT_EQ (dock.amount.getX(), quickEnd() + 70);
    // When wide, the slider is at most 160 px wide and leaves 96 px on its right.
    EXPECT_EQ (dock.amount.getWidth(), juce::jmin (160, 540 - dock.amount.getX() - 96));
    EXPECT_GE (dock.quickButtons[0].first->getWidth(), 66);
    EXPECT_EQ (dock.amount.getY(), dock.quickButtons[0].first->getY());

    // Bottom row from the right: ROLL, CLOSE, then ORIGINAL (92, or 128 as BACK TO RANDOM).
    EXPECT_EQ (dock.rollButton.getBounds(), juce::Rectangle<int> (436, 164, 88, 24));
    EXPECT_EQ (dock.closeButton.getBounds(), juce::Rectangle<int> (354, 164, 76, 24));
    EXPECT_EQ (dock.originalButton.getBounds(), juce::Rectangle<int> (256, 164, 92, 24));
    // The second flag of setOriginal turns the button into BACK TO RANDOM, 128 wide, with its
    // right edge still at 348.
    dock.setOriginal (true, true);
    EXPECT_EQ (dock.originalButton.getBounds(), juce::Rectangle<int> (220, 164, 128, 24));
    EXPECT_EQ (dock.originalButton.getButtonText(), "BACK TO RANDOM");
    EXPECT_TRUE (dock.originalButton.isVisible());
}

TEST_F (RandomDockTest, SixChipsInFourHundredPixels)
{
    dock.setSize (432, 200); // a work area 400 wide: five columns of 75
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (dock.chips[(size_t) i]->getBounds(), juce::Rectangle<int> (16 + 81 * i, 38, 75, 24)) << i;
    EXPECT_EQ (dock.chips[5]->getBounds(), juce::Rectangle<int> (16, 68, 75, 24));
    EXPECT_EQ (dock.quickButtons[0].first->getY(), 102); // two rows of 30, then 4

    dock.setSize (100, 400); // one column: fit is 0
    // At width 100 each chip takes the whole work area of 100 - 32 = 68, one per row, so chip 5
    // sits five rows down.
    EXPECT_EQ (dock.chips[5]->getBounds(), juce::Rectangle<int> (16, 38 + 5 * 30, 68, 24));
}

TEST_F (RandomDockTest, SetOriginalLaysOutOnlyOnChange)
{
    CountingDock counting (sixChips(), twoQuicks(), {}, {});
    counting.setSize (600, 180);
    // Taking the count after setSize leaves out the layouts setSize made itself.
    const int before = counting.layouts;
    counting.setOriginal (true, false);
    // Repeating the same flags lays out nothing more. Hiding the button is another change, so it
    // lays out once more.
    counting.setOriginal (true, false);
    EXPECT_EQ (counting.layouts, before + 1);
    EXPECT_EQ (counting.originalButton.getButtonText(), "ORIGINAL");
    EXPECT_FALSE (counting.originalButton.getToggleState());
    counting.setOriginal (false, false);
    EXPECT_FALSE (counting.originalButton.isVisible());
    EXPECT_EQ (counting.layouts, before + 2);
}

TEST_F (RandomDockTest, Pictures)
{
    // These words replace the dock's texts, and with showAmount false the slider is hidden, as
    // checked below.
    RandomDock::Words reset;
    reset.title = "RESET";
    reset.rollLabel = "RESET";
    reset.hint = "TICK WHAT GOES BACK, THEN RESET";
    reset.showAmount = false;

    for (const auto skin : {Skin::vrix, Skin::space})
    {
        looktest::SkinScope scope (skin);
        const juce::String name = looktest::skinName (skin);

        RandomDock random (sixChips(), twoQuicks(), {"PAD", "WEAR"}, {});
        random.setLookAndFeel (&look);
        random.setSize (600, 146);
        random.setOriginal (true, false);
        random.amount.setValue (80.0);
        looktest::savePicture (random.createComponentSnapshot (random.getLocalBounds(), true, 2.0f),
                               "dock-random-" + name);

        RandomDock panel (sixChips(), twoQuicks(), {}, reset);
        panel.setLookAndFeel (&look);
        panel.setSize (432, 176);
        panel.note = "RESET  |  PAD, CARD BACK TO DEFAULT";
        looktest::savePicture (panel.createComponentSnapshot (panel.getLocalBounds(), true, 2.0f),
                               "dock-reset-" + name);
        EXPECT_FALSE (panel.amount.isVisible());

        // Both docks drop the fixture's look-and-feel before they go out of scope at the end of
        // the loop.
        random.setLookAndFeel (nullptr);
        panel.setLookAndFeel (nullptr);
    }
}
