/*
 * Tests CardStrip, a strip of 16 rows each 17 px wide, wired to a fake card of cells. A plain
 * click calls onClick, which here steps the cell through 0, 1, 2. A drag then copies the clicked
 * row's new value, through onDrag, to each row it passes that doesn't already hold it. Right or
 * ctrl clicks call only onMenu. The painting test checks pixel colours for each cell value and for
 * the frame around rowNow in both skins, and saves a picture.
 */
#include "LookTestSupport.h"

#include "look/CardStrip.h"

#include <array>
#include <vector>

using namespace looktest;
using vrix::osmere::palette;
using vrix::osmere::ui::CardStrip;

namespace
{
// A strip at its layout size wired to a card of 16 cells, as the editor wires it.
class CardStripTest : public LookFixture
{
protected:
    void SetUp() override
    {
        LookFixture::SetUp();
        strip.setBounds (0, 0, 272, 30);
        // getCell reads back the fake card, so the strip sees values the callbacks have changed.
        strip.getCell = [this] (int row) { return cells[(size_t) row]; };
        strip.onClick = [this] (int row)
        {
            clicks.push_back (row);
            cells[(size_t) row] = (cells[(size_t) row] + 1) % 3;
        };
        strip.onDrag = [this] (int row, int value)
        {
            drags.push_back ({row, value});
            cells[(size_t) row] = value;
        };
        strip.onMenu = [this] (int row, juce::Point<int> at) { menus.push_back ({row, at}); };
    }

    void press (int x, juce::ModifierKeys mods = leftButton)
    {
        // The press position is kept because drag and release events carry it as their mouse-down
        // point.
        downAt = {(float) x, 15.0f};
        strip.mouseDown (mouseEvent (strip, downAt, mods));
    }
    void dragTo (int x, juce::ModifierKeys mods = leftButton)
    {
        strip.mouseDrag (mouseEvent (strip, {(float) x, 15.0f}, mods, downAt, true));
    }
    void release (int x) { strip.mouseUp (mouseEvent (strip, {(float) x, 15.0f}, leftButton, downAt, true)); }

    // Row r spans x 17r to 17r + 16, so 17r + 8 is its centre.
    static int centreOf (int row) { return row * 17 + 8; }

    CardStrip strip;
    std::array<int, 16> cells{};
    std::vector<int> clicks;
    std::vector<std::pair<int, int>> drags;
    std::vector<std::pair<int, juce::Point<int>>> menus;
    juce::Point<float> downAt;
};
} // namespace

TEST_F (CardStripTest, RowUnderTheMouseIsLimitedToTheCard)
{
    // 16 is row 0's last pixel and 17 is row 1's first. Positions before or past the strip clamp
    // to rows 0 and 15.
    const struct
    {
        int x, row;
    } cases[] = {{0, 0}, {16, 0}, {17, 1}, {135, 7}, {136, 8}, {271, 15}, {-40, 0}, {500, 15}};
    for (auto c : cases)
    {
        clicks.clear();
        press (c.x);
        release (c.x);
        ASSERT_EQ (clicks.size(), 1u);
        EXPECT_EQ (clicks[0], c.row) << "x " << c.x;
    }
}

TEST_F (CardStripTest, DragCopiesTheClickedSettingAndSkipsCellsThatHoldIt)
{
    cells[5] = 1;
    cells[6] = 2;
    press (centreOf (3)); // AUTO becomes CLEAN
    // dragValue is the pressed cell's value after onClick has stepped it, here from 0 to 1.
    EXPECT_EQ (strip.dragValue, 1);
    dragTo (centreOf (7));
    // Going from row 3 to row 7, row 5 already holds 1 and is skipped, while row 6 (holding 2) is
    // overwritten.
    const std::vector<std::pair<int, int>> expected{{4, 1}, {6, 1}, {7, 1}};
    EXPECT_EQ (drags, expected);

    drags.clear();
    // Moving back to row 5 sends nothing, since rows 4 to 7 all hold 1 now.
    dragTo (centreOf (5));
    EXPECT_TRUE (drags.empty());

    // Past the end of the strip: the last row, and every row on the way.
    dragTo (400);
    // From row 5 past the end, rows 6 and 7 already hold 1, so rows 8 to 15 give eight calls.
    EXPECT_EQ (drags.size(), 8u);
    EXPECT_EQ (drags.back(), std::make_pair (15, 1));

    // After release, the drag is over and a further drag event copies nothing.
    release (400);
    drags.clear();
    dragTo (centreOf (0));
    EXPECT_TRUE (drags.empty());
}

TEST_F (CardStripTest, FastDragFillsEveryRowItJumpsOver)
{
    press (centreOf (2));
    dragTo (centreOf (9));
    // A single jump from row 2 to row 9 fills rows 3 to 9 in order.
    ASSERT_EQ (drags.size(), 7u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (drags[(size_t) i], std::make_pair (3 + i, 1));
    for (int row = 2; row <= 9; ++row)
        EXPECT_EQ (cells[(size_t) row], 1) << "row " << row;

    // Back over the clicked row to the start, in increasing row order; rows 2..9 already hold CLEAN.
    drags.clear();
    // Row 0 is given 2 so that it differs from the copied value. Rows 0 and 1 are reported in
    // increasing order although the drag moves toward lower rows.
    cells[0] = 2;
    dragTo (centreOf (0));
    const std::vector<std::pair<int, int>> back{{0, 1}, {1, 1}};
    EXPECT_EQ (drags, back);
}

TEST_F (CardStripTest, PopupClickAsksForTheMenuAndNeverStepsACell)
{
    // Both the right button and ctrl with the left button count as popup clicks.
    for (auto mods : {rightButton, ctrlLeft})
    {
        menus.clear();
        press (centreOf (6), mods);
        ASSERT_EQ (menus.size(), 1u);
        EXPECT_EQ (menus[0].first, 6);
        // The menu position is the press point in strip coordinates: x 110 for row 6.
        EXPECT_EQ (menus[0].second, juce::Point<int> (centreOf (6), 15));
        dragTo (centreOf (10), mods);
        // Once a gesture has started as a popup click, even a later left-button drag copies
        // nothing.
        dragTo (centreOf (12));
        release (centreOf (12));
    }
    EXPECT_TRUE (clicks.empty());
    EXPECT_TRUE (drags.empty());
    EXPECT_EQ (cells, (std::array<int, 16>{}));

    // A popup-click movement during a plain drag copies nothing either.
    press (centreOf (1));
    dragTo (centreOf (4), rightButton);
    EXPECT_TRUE (drags.empty());
}

TEST_F (CardStripTest, WithoutCallbacksNothingBreaks)
{
    CardStrip bare;
    bare.setBounds (0, 0, 272, 30);
    const juce::Point<float> at (40.0f, 10.0f);
    bare.mouseDown (mouseEvent (bare, at, leftButton));
    // With no getCell there is no value to copy, so dragValue is -1. The drag, the popup press and
    // the paint below must then cope with the missing callbacks.
    EXPECT_EQ (bare.dragValue, -1);
    bare.mouseDrag (mouseEvent (bare, {200.0f, 10.0f}, leftButton, at, true));
    bare.mouseDown (mouseEvent (bare, at, rightButton));
    auto image = canvas (272, 30);
    juce::Graphics g (image);
    bare.paintEntireComponent (g, false);
}

TEST_F (CardStripTest, CellsShowTheirSettingAndThePlayingRowIsFramed)
{
    constexpr int scale = 4;
    // The value 7 lies outside 0..2 and must be painted like 0, the AUTO dot.
    cells = {0, 1, 2, 7, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (auto skin : {Skin::vrix, Skin::space})
    {
        // SkinScope switches the global skin for this pass, so palette() returns that skin's
        // colours.
        SkinScope scope (skin);
        const auto& p = palette();
        auto paintStrip = [this] (int rowNow)
        {
            strip.rowNow = rowNow;
            auto image = canvas (272, 30, scale);
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            strip.paintEntireComponent (g, false);
            return image;
        };
        auto pixel = [] (const juce::Image& image, float x, float y)
        { return image.getPixelAt ((int) (x * scale), (int) (y * scale)); };

        const auto image = paintStrip (-1);
        // Cell i spans x = 17 i + 1.5 .. + 14; its inner box starts 3.08 in and 6.6 down.
        auto middleOf = [] (int i) { return 17.0f * (float) i + 1.5f + 7.0f; };
        // The AUTO dot is palette entry 7 at alpha 0x99, laid over background entry 3.
        const auto dot = p[3].overlaidWith (p.at (7, 0x99));
        EXPECT_TRUE (colourNear (pixel (image, middleOf (0), 15.0f), dot)) << "AUTO dot";
        EXPECT_TRUE (colourNear (pixel (image, middleOf (0), 10.0f), p[3])) << "AUTO is only a dot";
        EXPECT_TRUE (colourNear (pixel (image, middleOf (1), 15.0f), p[3])) << "CLEAN is hollow";
        // 3.7 px into cell 1 falls on the CLEAN outline, which starts 3.08 in.
        EXPECT_TRUE (colourNear (pixel (image, 17.0f + 1.5f + 3.7f, 15.0f), p[3].overlaidWith (p.at (8, 0x8c))))
            << "CLEAN outline";
        EXPECT_TRUE (colourNear (pixel (image, middleOf (2), 10.0f), p[10])) << "BREAK is solid";
        EXPECT_TRUE (colourNear (pixel (image, middleOf (3), 15.0f), dot)) << "unknown value shows AUTO";

        // The frame's left edge sits in the gap before the cell: x 255.5 .. 256.5 for row 15.
        const float frameX = 17.0f * 15.0f + 1.5f - 1.0f + 0.25f;
        EXPECT_TRUE (colourNear (pixel (image, frameX, 15.0f), p[0])) << "no frame with rowNow -1";
        // Framing row 15 must colour the gap before it, and row 14's gap must keep the background.
        const auto framed = paintStrip (15);
        EXPECT_TRUE (colourNear (pixel (framed, frameX, 15.0f), p[8])) << "row 15 framed";
        EXPECT_TRUE (colourNear (pixel (framed, frameX - 17.0f, 15.0f), p[0])) << "row 14 not framed";

        strip.rowNow = 5;
        auto picture = canvas (272, 30, scale);
        {
            juce::Graphics g (picture);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            strip.paintEntireComponent (g, false);
        }
        // A picture with row 5 framed is saved for each skin, to be looked at by eye.
        savePicture (picture, juce::String ("card-strip-") + skinName (skin));
    }
}
