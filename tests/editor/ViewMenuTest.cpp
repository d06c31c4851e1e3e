/*
 * Drives the editor's View menu through MenusFixture: viewMenu builds the menu and viewMenuResult
 * applies a picked id. Ids 1 and 2 are skins, 10 to 16 are sizes from 70 % to 175 %, headers carry
 * id 0, and the other ids tested change nothing. Choices are saved to the editor's settings file,
 * and storedSetting reads them back from disk.
 */
#include "tests/editor/MenusFixture.h"

#include "look/Palette.h"
#include "pad/PadPanel.h"

using namespace vrix::osmere;
using vrix::osmere::test::itemsOf;
using vrix::osmere::test::itemWithId;
using vrix::osmere::test::MenusFixture;

namespace
{
// The ids of the ticked size items.
std::vector<int> tickedSizes (const juce::PopupMenu& menu)
{
    // Size items are the ids from 10 up; headers (0) and skins (1, 2) fall below that.
    std::vector<int> ticked;
    for (const auto& item : itemsOf (menu))
        if (item.id >= 10 && item.ticked)
            ticked.push_back (item.id);
    return ticked;
}

class ViewMenu : public MenusFixture
{
};

juce::String storedSetting (const juce::String& key)
{
    // A separate PropertiesFile on the same path and options sees only what was saved, not the
    // editor's in-memory values. "(none)" marks a key that is missing.
    juce::PropertiesFile file (VrixOsmereEditor::settingsFile(), VrixOsmereEditor::settingsOptions());
    return file.getValue (key, "(none)");
}
} // namespace

TEST_F (ViewMenu, ViewMenuListsSkinsAndSizesWithTheirTicks)
{
    auto& e = open();
    const auto items = itemsOf (e.viewMenu());
    const std::vector<std::pair<int, juce::String>> expected{
        {0, "SKIN"},   {1, "SPACE"},  {2, "VRIX"},   {0, "SIZE  (or drag the bottom-right corner)"},
        {10, "70 %"},  {11, "85 %"},  {12, "100 %"}, {13, "115 %"},
        {14, "130 %"}, {15, "150 %"}, {16, "175 %"},
    };
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].first) << i;
        EXPECT_EQ (items[i].text, expected[i].second) << i;
        EXPECT_EQ (items[i].header, expected[i].first == 0) << i;
        EXPECT_TRUE (items[i].header || items[i].enabled) << i;
    }
    EXPECT_TRUE (items[1].ticked);
    EXPECT_FALSE (items[2].ticked);

    struct Case
    {
        int width;
        std::vector<int> ticked;
    };
    // At width 1000 the 100 % item is ticked, and 1019 still counts as 100 %. At 1021 no size
    // matches, and 1750 ticks 175 %.
    for (const Case& c : {Case{1000, {12}}, Case{1019, {12}}, Case{1021, {}}, Case{1750, {16}}})
    {
        e.setSize (c.width, 744);
        EXPECT_EQ (tickedSizes (e.viewMenu()), c.ticked) << "width " << c.width;
    }
}

TEST_F (ViewMenu, ASizeResizesTheWindowAndIsWrittenEvenWhenCurrent)
{
    auto& e = open();
    e.setTopLeftPosition (30, 40);

    // Id 16 is 175 %: 1000 × 744 becomes 1750 × 1302, and the top-left corner stays where it was.
    e.viewMenuResult (16);
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (30, 40, 1750, 1302));
    EXPECT_EQ (storedSetting ("scale").getFloatValue(), 1.75f);

    e.viewMenuResult (11);
    // At 85 %, 744 × 0.85 = 632.4 gives a height of 632.
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (30, 40, 850, 632));
    EXPECT_EQ (storedSetting ("scale").getFloatValue(), 0.85f);

    // Changing only the in-memory value means that picking the current size again must write 0.85
    // back.
    e.settings->setValue ("scale", "0.5");
    e.viewMenuResult (11);
    EXPECT_EQ (storedSetting ("scale").getFloatValue(), 0.85f) << "the current size is written again";

    // Ids 0, 3, 9 and 17 lie outside the skins and sizes and leave the bounds alone.
    for (int ignored : {0, 3, 9, 17})
        e.viewMenuResult (ignored);
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (30, 40, 850, 632));
}

TEST_F (ViewMenu, ASkinRebuildsAnOpenPadPanelInTheNewPaletteAndIsRemembered)
{
    auto& e = open();
    e.togglePad();
    ASSERT_NE (e.padPanel, nullptr);

    // Picking VRIX twice and then SPACE covers a repeated pick as well as a switch back.
    for (int pick : {2, 2, 1})
    {
        e.viewMenuResult (pick);
        const auto skin = pick == 1 ? Skin::space : Skin::vrix;
        EXPECT_EQ (currentSkin, skin);
        auto* panel = dynamic_cast<vrix::pad::Panel*> (e.padPanel.get());
        ASSERT_NE (panel, nullptr) << "the pad panel stays open";
        // Palette entry 1 of the new skin becomes the rebuilt panel's background.
        EXPECT_EQ (panel->look.background, getPalette (skin)[1]) << "rebuilt with the new palette";
        EXPECT_TRUE (e.wxyzKey.getToggleState());
        EXPECT_EQ (storedSetting ("skin"), pick == 1 ? "1" : "0");
        EXPECT_EQ (itemWithId (e.viewMenu(), pick).ticked, true);
    }
    // Puts back the global skin, which every other test shares.
    currentSkin = Skin::space;
}
