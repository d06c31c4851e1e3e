/*
 * Drives the editor fixture to check how the WXYZ pad panel is wired into the editor. The key and
 * the toggle calls open and close the panel. It shares the content area with the history panel,
 * but it and the random dock or reset panel close each other. A close waits for a posted message,
 * and a skin change rebuilds an open panel. Keyboard focus decides where Esc and Return go. A
 * close only takes effect once pumpPostedMessages runs the queued message, so checks on padPanel
 * come after that pump.
 */
#include "../editor/EditorFixture.h"

#include "core/MidiMap.h"
#include "look/Legible.h"
#include "look/Palette.h"
#include "pad/PadPanel.h"

using PadPanelWiringTest = vrix::osmere::test::EditorFixture;
namespace osm = vrix::osmere;

namespace
{
// The editor holds the panel through a base pointer; the cast exposes Panel members and gives null
// when nothing, or something else, is held, which tests assert before use.
vrix::pad::Panel* padPanelOf (VrixOsmereEditor& editor)
{
    return dynamic_cast<vrix::pad::Panel*> (editor.padPanel.get());
}
} // namespace

TEST_F (PadPanelWiringTest, WxyzKeyOpensAndClosesThePanelInTheCurrentSkin)
{
    auto& e = open();
    // The skin is applied first so that the look checked below comes from the vrix palette.
    e.applySkin (osm::Skin::vrix);
    // Calling onClick directly runs the key's action without any mouse event or window.
    e.wxyzKey.onClick();

    auto* panel = padPanelOf (e);
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (e.wxyzKey.getToggleState());
    EXPECT_EQ (panel->getParentComponent(), &e.content);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (150, 420, 700, 300));
    EXPECT_EQ (&panel->engine, processor->padEngine.get());

    // The look the editor builds: palette slots 1, 3, 8, 9 and 6 taken directly, and dim derived
    // by reach from slot 7 against slot 1 with 5.0f, the same mapping styleOf uses in the paint
    // test.
    const auto& p = osm::getPalette (osm::Skin::vrix);
    EXPECT_EQ (panel->look.title, "WXYZ");
    EXPECT_EQ (panel->look.background, p[1]);
    EXPECT_EQ (panel->look.well, p[3]);
    EXPECT_EQ (panel->look.text, p[8]);
    EXPECT_EQ (panel->look.dim, vrix::legible::reach (p[7], p[1], 5.0f));
    EXPECT_EQ (panel->look.accent, p[9]);
    EXPECT_EQ (panel->look.line, p[6]);
    EXPECT_TRUE (panel->look.font != nullptr);
    EXPECT_TRUE (panel->look.frame != nullptr);

    // The panel's status messages reach the editor's status line.
    panel->resetPad();
    EXPECT_EQ (e.statusText, "PAD  |  RESET  |  THE DOT IN THE MIDDLE, Z / W AT 0, DRIVE OFF");

    // A second click on the same key closes it: the editor's pointer goes null and the key is
    // unlit.
    e.wxyzKey.onClick();
    EXPECT_EQ (e.padPanel, nullptr);
    EXPECT_FALSE (e.wxyzKey.getToggleState());
}

TEST_F (PadPanelWiringTest, PadRandomAndResetExcludeEachOtherWhileHistoryStays)
{
    auto& e = open();
    // History opens first so the end of the test can show that none of the dock, reset or pad
    // swaps closes it.
    e.toggleHistory();
    ASSERT_NE (e.historyPanel, nullptr);

    e.toggleRandomDock();
    ASSERT_NE (e.randomDock, nullptr);
    e.togglePad();
    EXPECT_EQ (e.randomDock, nullptr);
    EXPECT_FALSE (e.randomKey.getToggleState());
    EXPECT_NE (e.padPanel, nullptr);
    EXPECT_TRUE (e.wxyzKey.getToggleState());
    EXPECT_TRUE (e.settings->containsKey ("random")); // the dock stored its selection on the way out

    // The exclusion runs both ways: opening the dock closes the pad and unlights its key.
    e.toggleRandomDock();
    EXPECT_EQ (e.padPanel, nullptr);
    EXPECT_FALSE (e.wxyzKey.getToggleState());
    EXPECT_NE (e.randomDock, nullptr);

    e.togglePad();
    // The reset panel and the pad exclude each other in the same way, in either order.
    e.toggleResetPanel();
    EXPECT_EQ (e.padPanel, nullptr);
    EXPECT_FALSE (e.wxyzKey.getToggleState());
    EXPECT_NE (e.resetPanel, nullptr);
    e.togglePad();
    EXPECT_EQ (e.resetPanel, nullptr);
    EXPECT_FALSE (e.resetKey.getToggleState());
    EXPECT_NE (e.padPanel, nullptr);

    EXPECT_NE (e.historyPanel, nullptr);
    EXPECT_TRUE (e.historyKey.getToggleState());
}

TEST_F (PadPanelWiringTest, CloseAndEscapeCloseOnTheNextMessage)
{
    auto& e = open();
    e.togglePad();
    auto* panel = padPanelOf (e);
    ASSERT_NE (panel, nullptr);

    // Until the posted message runs, the editor still holds the very same panel object.
    panel->closeButton.onClick();
    EXPECT_EQ (padPanelOf (e), panel); // never deleted inside its own callback
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
    EXPECT_EQ (e.padPanel, nullptr);
    EXPECT_FALSE (e.wxyzKey.getToggleState());

    e.togglePad();
    // keyPressed reports Esc as consumed at once, yet the panel stays until the message loop runs.
    EXPECT_TRUE (padPanelOf (e)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (e.padPanel, nullptr);
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
    EXPECT_EQ (e.padPanel, nullptr);

    // A close asked for twice closes once: the second message finds the panel
    // gone.
    e.togglePad();
    padPanelOf (e)->closeButton.onClick();
    padPanelOf (e)->closeButton.onClick();
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
    EXPECT_EQ (e.padPanel, nullptr);
    EXPECT_FALSE (e.wxyzKey.getToggleState());
}

TEST_F (PadPanelWiringTest, SkinChangeRebuildsTheOpenPanelWithTheNewPalette)
{
    auto& e = open();
    // The panel opens under space, so the later applySkin must replace a panel that is already
    // showing.
    e.applySkin (osm::Skin::space);
    e.togglePad();
    EXPECT_EQ (padPanelOf (e)->look.background, osm::getPalette (osm::Skin::space)[1]);

    e.applySkin (osm::Skin::vrix);
    // Fetched again because the rebuild may be a new object; it keeps the lit key and the same
    // bounds.
    auto* rebuilt = padPanelOf (e);
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_TRUE (e.wxyzKey.getToggleState());
    EXPECT_EQ (rebuilt->look.background, osm::getPalette (osm::Skin::vrix)[1]);
    EXPECT_EQ (rebuilt->look.accent, osm::getPalette (osm::Skin::vrix)[9]);
    EXPECT_EQ (rebuilt->getBounds(), juce::Rectangle<int> (150, 420, 700, 300));
}

TEST_F (PadPanelWiringTest, ClosingTheEditorWithThePanelOpenLeavesThePadWorking)
{
    auto& e = open();
    e.togglePad();
    padPanelOf (e)->closeButton.onClick(); // a close still on its way when the window goes
    // The editor is destroyed while its close is still queued; pumping afterwards must not reach
    // the gone editor.
    editor.reset();
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());

    auto& engine = *processor->padEngine;
    // The engine belongs to the processor, so it keeps working: one timer tick copies axis 0's
    // value to its target, and ASSERT_GE stops on -1, the no-target result.
    engine.axisParams[0]->setValueNotifyingHost (0.9f);
    engine.timerCallback();
    const int x = engine.axisTarget (0);
    ASSERT_GE (x, 0);
    EXPECT_NEAR (engine.targets[(size_t) x]->getValue(), 0.9f, 1.0e-5f);
}

// The panel holds the keyboard focus, but Esc belongs to an armed learn first (a learn armed from
// the panel's own menus): the learn is cancelled and every panel stays open.
TEST_F (PadPanelWiringTest, EscWithThePanelFocusedCancelsALearnBeforeItCloses)
{
    auto& e = open();
    // showInWindow gives null without a display, hence the skip.
    auto* window = showInWindow();
    if (window == nullptr)
        GTEST_SKIP() << "key events through the window need a display (run under xvfb-run)";
    e.toggleHistory();
    e.togglePad();
    // Opening the pad gives it keyboard focus, so Esc goes to the panel first.
    ASSERT_TRUE (holdsFocus (*e.padPanel));

    // With a learn armed, Esc only cancels it: learnTarget returns to -1, the status reports it
    // and both panels remain.
    processor->midiMap->learnTarget = osm::numParams + 2; // WXYZ Z
    EXPECT_TRUE (window->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
    EXPECT_EQ (processor->midiMap->learnTarget.load(), -1);
    EXPECT_EQ (e.statusText, "MIDI LEARN CANCELLED");
    EXPECT_NE (e.padPanel, nullptr);
    EXPECT_NE (e.historyPanel, nullptr);

    // With no learn waiting, Esc closes the panel as before.
    e.statusText.clear();
    // The status was cleared so this check shows the close writes no status text.
    EXPECT_TRUE (window->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
    EXPECT_EQ (e.padPanel, nullptr);
    EXPECT_TRUE (e.statusText.isEmpty());
}

// A clicked panel button must not keep the focus, or Return would click it again.
TEST_F (PadPanelWiringTest, ReturnDoesNotClickTheLastButtonAgain)
{
    auto& e = open();
    auto* window = showInWindow();
    if (window == nullptr)
        GTEST_SKIP() << "key events through the window need a display (run under xvfb-run)";
    e.togglePad();
    auto& panel = *padPanelOf (e);
    ASSERT_TRUE (holdsFocus (panel));

    for (auto* button : {&panel.randomButton, &panel.resetButton, &panel.driveButton})
    {
        SCOPED_TRACE (button->getButtonText().toStdString());
        int clicks = 0;
        // The original action is copied, so the wrapper can count each call and still run it; the
        // copy is put back after each button.
        const auto action = button->onClick;
        button->onClick = [&clicks, action]
        {
            ++clicks;
            action();
        };
        clickInWindow (*button, {}, juce::ModifierKeys::leftButtonModifier);
        ASSERT_EQ (clicks, 1);
        // If the button still had focus, Return would click it again and raise clicks to 2.
        window->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (vrix::osmere::test::pumpPostedMessages());
        EXPECT_EQ (clicks, 1);
        button->onClick = action;
    }
}
