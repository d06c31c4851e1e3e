/*
 * Opens each of the editor's popup menus on a real display, dismisses it at once, and checks that
 * nothing moved: parameter values, status text, the armed MIDI learn and the editor's bounds. A
 * second test opens each menu and then destroys the editor and the processor before the menu is
 * closed, so the asynchronous dismissal runs with both gone. MenusShown skips itself when no X
 * display is named, because a popup cannot be shown without one.
 */
#include "tests/editor/MenusFixture.h"

#include "core/MidiMap.h"
#include "editor/MidiMenus.h"

using namespace vrix::osmere;
using vrix::osmere::test::MenusFixture;

namespace
{
class MenusShown : public MenusFixture
{
public:
    void SetUp() override
    {
        // An empty DISPLAY means there is no X server to put a popup on. The skip comes before the
        // fixture's own set-up runs.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "a popup menu needs a display (run under xvfb-run)";
        MenusFixture::SetUp();
    }
};
} // namespace

// Each menu opens asynchronously, and dismissing it changes nothing.
TEST_F (MenusShown, EveryMenuOpensAndADismissalChangesNothing)
{
    auto& e = open();
    const auto values = processor->currentValues();
    const auto bounds = e.getBounds();

    // Each opener shows one menu, and its name labels any failing check. The two learn openers
    // also prove that showing and dismissing a MIDI menu arms no learn.
    const std::pair<const char*, std::function<void()>> openers[] = {
        {"view", [&e] { e.showViewMenu(); }},
        {"pad",
         [&e] {
             e.showPadMenu ({20, 20});
         }},
        {"card",
         [&e] {
             e.showCardMenu (3, {40, 10});
         }},
        {"links", [&e] { e.showMidiLinks(); }},
        {"presets", [&e] { e.showPresetMenu(); }},
        {"module",
         [&e] {
             e.showModuleMenu ({"THE FAULTS", e.faultsArea, {idx::rollOn}});
         }},
        {"learn", [this, &e] { ui::showMidiMenu (*processor, idx::mix, &e.mixKnob, {}); }},
        {"learn several",
         [this, &e] {
             ui::showMidiMenuFor (*processor, {75, 76}, "WXYZ", &e.content, {});
         }},
    };
    for (const auto& [name, show] : openers)
    {
        // Clearing the status text first means a message left by the previous opener cannot pass
        // for one made by this one.
        e.statusText.clear();
        show();
        // dismissAllActiveMenus returns true only if some menu was showing, so this check proves
        // that the opener really put a menu up.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << name;
        // A menu still open would carry over into the next opener, so the loop stops here rather
        // than going on.
        ASSERT_TRUE (test::closeMenusAndWait()) << name;
        EXPECT_EQ (processor->currentValues(), values) << name;
        EXPECT_TRUE (e.statusText.isEmpty()) << name;
        EXPECT_EQ (processor->midiMap->learnTarget.load(), -1) << name;
    }
    EXPECT_EQ (e.getBounds(), bounds);

    // A card zone has no module menu.
    e.showModuleMenu ({"THE CARD", e.cardArea, {}});
    // Nothing was shown this time, so there is nothing to dismiss and the call returns false.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

// A host may delete the plug-in while one of its menus is open; the framework dismisses the menu
// afterwards, and its result must touch neither the editor nor the processor (the address
// sanitiser build sees any access).
TEST_F (MenusShown, AMenuLeftOpenWhileThePlugInGoesTouchesNothingWhenDismissed)
{
    // The lambdas take the editor as an argument because each round opens a fresh editor. The
    // editor captured by the first test would be gone after the first round here.
    const std::pair<const char*, std::function<void (VrixOsmereEditor&)>> openers[] = {
        {"learn", [this] (auto& e) { ui::showMidiMenu (*processor, idx::mix, &e.mixKnob, {}); }},
        {"learn several",
         [this] (auto& e) {
             ui::showMidiMenuFor (*processor, {75, 76}, "WXYZ", &e.content, {});
         }},
        {"view", [] (auto& e) { e.showViewMenu(); }},
        {"pad",
         [] (auto& e) {
             e.showPadMenu ({20, 20});
         }},
        {"card",
         [] (auto& e) {
             e.showCardMenu (3, {40, 10});
         }},
        {"links", [] (auto& e) { e.showMidiLinks(); }},
        {"presets", [] (auto& e) { e.showPresetMenu(); }},
        {"module",
         [] (auto& e) {
             e.showModuleMenu ({"THE FAULTS", e.faultsArea, {idx::rollOn}});
         }},
    };
    for (const auto& [name, show] : openers)
    {
        SCOPED_TRACE (name);
        // The previous round destroyed both the processor and the editor, so each round builds
        // them again.
        makeProcessor();
        show (open());
        // Both objects go while the menu is still up. The editor is deleted before the processor
        // it was opened on.
        editor.reset();
        processor.reset();
        ASSERT_TRUE (test::closeMenusAndWait());
        // After the close, no menu of the destroyed editor may still be active.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    }
}
