/*
 * Tests for the pad view. Its geometry maps view pixels to pad positions from -1 to 1, with pad y
 * growing upward, and maps them back. Mouse handling turns presses and drags inside a hit area
 * into callbacks. Static helpers give texture counts, texture values and the readout text. The
 * fixture connects every callback to a recorder, so each test compares the order of calls as one
 * joined string. Paint tests compare whole images or sample pixels against the skin palette, and
 * picture tests save images for both skins.
 */
#include "look/PadView.h"

#include "tests/look/ViewsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using vrix::osmere::DisplayBlock;
using vrix::osmere::Skin;
using vrix::osmere::ui::PadView;

namespace
{
// Records every callback in the order it came.
class PadViewTest : public viewstest::ViewFixture<PadView, 380, 394>
{
protected:
    // Each callback appends its word to calls. Move and right-click also keep their positions, so
    // a test can check both the order of calls and the values.
    void SetUp() override
    {
        ViewFixture::SetUp();
        view.onDown = [this] { calls.add ("down"); };
        view.onUp = [this] { calls.add ("up"); };
        view.onMove = [this] (juce::Point<float> p)
        {
            calls.add ("move");
            moves.push_back (p);
        };
        view.onDoubleClick = [this] { calls.add ("double"); };
        view.onRightClick = [this] (juce::Point<int> p)
        {
            calls.add ("right");
            rightClicks.push_back (p);
        };
    }

    // Presses use the left button by default. The popup test passes the right button, or ctrl with
    // left, instead.
    void press (juce::Point<float> at, juce::ModifierKeys mods = looktest::leftButton)
    {
        view.mouseDown (looktest::mouseEvent (view, at, mods));
    }
    void dragTo (juce::Point<float> at, juce::Point<float> from)
    {
        // Each drag event carries the press position as its origin, as a real drag would.
        view.mouseDrag (looktest::mouseEvent (view, at, looktest::leftButton, from, true));
    }
    // Releases carry no buttons or modifiers.
    void release (juce::Point<float> at) { view.mouseUp (looktest::mouseEvent (view, at, {})); }

    juce::StringArray calls;
    std::vector<juce::Point<float>> moves;
    std::vector<juce::Point<int>> rightClicks;
};
} // namespace

TEST (PadViewGeometry, LayoutSize)
{
    // For 380 by 394 the pad is 300 by 244 at (40, 44), so its centre is (190, 166). One pad unit
    // is 150 px across and 122 px up, so fromPad(-0.5, -0.5) gives 190 - 75 = 115 and 166 + 61 =
    // 227.
    const auto geo = PadView::geometry (380.0f, 394.0f);
    EXPECT_EQ (geo.area(), juce::Rectangle<float> (40.0f, 44.0f, 300.0f, 244.0f));
    EXPECT_EQ (juce::Point<float> (geo.cx, geo.cy), juce::Point<float> (190.0f, 166.0f));
    // The hit area is the pad grown by 14 px on each side: 40 - 14 = 26 and 300 + 28 = 328.
    EXPECT_EQ (geo.hitArea(), juce::Rectangle<float> (26.0f, 30.0f, 328.0f, 272.0f));
    EXPECT_EQ (geo.fromPad ({-0.5f, -0.5f}), juce::Point<float> (115.0f, 227.0f));

    // Too small a view: no pad area, and nothing divides by zero.
    const auto tiny = PadView::geometry (60.0f, 100.0f);
    EXPECT_EQ (tiny.sx, 0.0f);
    EXPECT_EQ (tiny.sy, 0.0f);
    // With both scales at zero, any point, even one far outside, maps to the pad centre.
    EXPECT_EQ (tiny.toPad ({200.0f, 10.0f}), juce::Point<float> (0.0f, 0.0f));
}

TEST_F (PadViewTest, PressesTurnIntoPadPositions)
{
    struct Case
    {
        juce::Point<float> at;
        bool inside;
        juce::Point<float> pad;
    };
    // Points in the hit area but beyond the pad are held to the range -1 to 1. For example,
    // (353.5, 301.5) lies just inside the hit area, past the pad's bottom right, and reads (1,
    // -1).
    const Case cases[] = {
        {{26.0f, 30.0f}, true, {-1.0f, 1.0f}}, // the hit area's corner, beyond the pad: limited
        {{25.0f, 30.0f}, false, {}},
        {{26.0f, 29.0f}, false, {}},
        {{340.0f, 44.0f}, true, {1.0f, 1.0f}},
        {{190.0f, 166.0f}, true, {0.0f, 0.0f}},
        {{115.0f, 227.0f}, true, {-0.5f, -0.5f}},
        {{353.5f, 301.5f}, true, {1.0f, -1.0f}},
        {{354.0f, 200.0f}, false, {}}, // right and bottom edges are outside
        {{200.0f, 302.0f}, false, {}},
    };
    for (const auto& c : cases)
    {
        calls.clear();
        moves.clear();
        press (c.at);
        release (c.at);
        // A press inside gives exactly one move, carrying the pad position, between down and up. A
        // press outside gives no callback at all, not even down or up.
        if (c.inside)
        {
            EXPECT_EQ (calls.joinIntoString (" "), "down move up") << c.at.toString();
            ASSERT_EQ (moves.size(), 1u);
            EXPECT_NEAR (moves[0].x, c.pad.x, 1e-6f) << c.at.toString();
            EXPECT_NEAR (moves[0].y, c.pad.y, 1e-6f) << c.at.toString();
        }
        else
        {
            EXPECT_TRUE (calls.isEmpty()) << c.at.toString() << ": " << calls.joinIntoString (" ");
        }
    }
}

TEST_F (PadViewTest, DragsHoldTheEdgeAndOnlyFollowAPressInside)
{
    // The press at the centre gives the first move, (0, 0). The drags far outside are held at the
    // corners (1, 1) and (-1, -1).
    press ({190.0f, 166.0f});
    dragTo ({500.0f, -40.0f}, {190.0f, 166.0f});
    dragTo ({-20.0f, 900.0f}, {190.0f, 166.0f});
    release ({-20.0f, 900.0f});
    EXPECT_EQ (calls.joinIntoString (" "), "down move move move up");
    ASSERT_EQ (moves.size(), 3u);
    EXPECT_EQ (moves[1], juce::Point<float> (1.0f, 1.0f));
    EXPECT_EQ (moves[2], juce::Point<float> (-1.0f, -1.0f));
    // Releasing ends the drag even with the pointer outside the view.
    EXPECT_FALSE (view.dragging);

    calls.clear();
    // A press outside the hit area starts nothing, so dragging back into the pad and releasing
    // still give no callback.
    press ({5.0f, 5.0f});
    dragTo ({190.0f, 166.0f}, {5.0f, 5.0f});
    release ({190.0f, 166.0f});
    EXPECT_TRUE (calls.isEmpty()) << calls.joinIntoString (" ");
}

TEST_F (PadViewTest, PopupClicksOnlyAskForTheMenu)
{
    // A right button and ctrl with left both count as a popup click.
    for (const auto mods : {looktest::rightButton, looktest::ctrlLeft})
    {
        calls.clear();
        rightClicks.clear();
        press ({190.0f, 166.0f}, mods);
        dragTo ({200.0f, 170.0f}, {190.0f, 166.0f});
        release ({200.0f, 170.0f});
        // The popup press reports only its integer position. The drag, the release and a double
        // click with the same keys that follow it give nothing.
        view.mouseDoubleClick (looktest::mouseEvent (view, {190.0f, 166.0f}, mods));
        EXPECT_EQ (calls.joinIntoString (" "), "right");
        ASSERT_EQ (rightClicks.size(), 1u);
        EXPECT_EQ (rightClicks[0], juce::Point<int> (190, 166));
    }

    calls.clear();
    press ({2.0f, 380.0f}, looktest::rightButton); // anywhere in the view, not only the pad
    EXPECT_EQ (calls.joinIntoString (" "), "right");

    calls.clear();
    // A left double-click fires only inside the hit area; x = 10 lies left of its edge at 26.
    view.mouseDoubleClick (looktest::mouseEvent (view, {100.0f, 100.0f}, looktest::leftButton));
    view.mouseDoubleClick (looktest::mouseEvent (view, {10.0f, 100.0f}, looktest::leftButton));
    EXPECT_EQ (calls.joinIntoString (" "), "double");
}

TEST_F (PadViewTest, EmptyCallbacksAreSkipped)
{
    // A view with no callbacks set must survive every handler and a paint; the test passes as long
    // as nothing crashes.
    PadView bare;
    bare.setSize (380, 394);
    bare.mouseDown (looktest::mouseEvent (bare, {190.0f, 166.0f}, looktest::leftButton));
    bare.mouseDrag (looktest::mouseEvent (bare, {191.0f, 166.0f}, looktest::leftButton));
    bare.mouseUp (looktest::mouseEvent (bare, {191.0f, 166.0f}, {}));
    bare.mouseDown (looktest::mouseEvent (bare, {190.0f, 166.0f}, looktest::rightButton));
    bare.mouseDoubleClick (looktest::mouseEvent (bare, {190.0f, 166.0f}, looktest::leftButton));
    juce::Image image (juce::Image::ARGB, 380, 394, true);
    juce::Graphics g (image);
    bare.paint (g);
    SUCCEED();
}

TEST (PadViewTexture, CountsFollowRollAndWear)
{
    // Strips start at 0.25 and specks start above 0.15; at 1 the counts reach 8 strips and 40
    // specks.
    EXPECT_EQ (PadView::stripCount (0.2f), 0);
    EXPECT_EQ (PadView::stripCount (0.25f), 2);
    EXPECT_EQ (PadView::stripCount (0.5f), 4);
    EXPECT_EQ (PadView::stripCount (1.0f), 8);
    EXPECT_EQ (PadView::speckCount (0.15f), 0);
    EXPECT_EQ (PadView::speckCount (0.16f), 6);
    EXPECT_EQ (PadView::speckCount (1.0f), 40);
}

TEST (PadViewTexture, ValuesForStepZero)
{
    // strip and speck take the texture step first and the item index second. These exact values
    // make any change to the generator show up here.
    const auto first = PadView::strip (0, 0);
    EXPECT_NEAR (first.y, 0.861f, 1e-6f);
    EXPECT_NEAR (first.length, 0.94f, 1e-6f);
    EXPECT_NEAR (first.shift, 0.34f, 1e-6f);
    EXPECT_EQ (first.height, 4.0f);
    const auto second = PadView::strip (0, 1);
    EXPECT_NEAR (second.y, 0.876f, 1e-6f);
    EXPECT_NEAR (second.length, 0.05f, 1e-6f);
    EXPECT_NEAR (second.shift, 0.69f, 1e-6f);
    EXPECT_EQ (second.height, 8.0f);

    EXPECT_NEAR (PadView::speck (0, 0).x, 0.285f, 1e-6f);
    EXPECT_NEAR (PadView::speck (0, 0).y, 0.26f, 1e-6f);
    EXPECT_NEAR (PadView::speck (0, 1).x, 0.446f, 1e-6f);
    EXPECT_NEAR (PadView::speck (0, 1).y, 0.856f, 1e-6f);

    // textureStep is the floor of ppq over the step length: 1.3 / 0.25 = 5.2 gives 5, and -0.1 /
    // 0.25 = -0.4 gives -1. A zero step length is raised to 0.01, so 1.0 gives 100.
    EXPECT_EQ (PadView::textureStep (0.0, 0.25), 0);
    EXPECT_EQ (PadView::textureStep (1.3, 0.25), 5);
    EXPECT_EQ (PadView::textureStep (1.0, 0.0), 100); // a step of at least 0.01 beats
    EXPECT_EQ (PadView::textureStep (-0.1, 0.25), -1);
}

TEST (PadViewText, Readout)
{
    struct Case
    {
        float x, y;
        const char* expected;
    };
    // x reads as ROLL at or above zero and WEAR below, with its size as a percentage. Values round
    // half to even, so 72.5 gives 72 and 1.5 gives 2, and a value that rounds to zero reads ROLL.
    // Y keeps its sign.
    const Case cases[] = {
        {0.0f, 0.0f, "ROLL 0  Y 0"},     {-0.35f, -0.2f, "WEAR 35  Y -20"},
        {-0.005f, 0.0f, "ROLL 0  Y 0"}, // -0.5 goes to the even 0
        {-0.015f, 0.0f, "WEAR 2  Y 0"},  {0.725f, 0.125f, "ROLL 72  Y 12"},
        {1.0f, 1.0f, "ROLL 100  Y 100"}, {-1.0f, -1.0f, "WEAR 100  Y -100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (PadView::readoutText (c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST_F (PadViewTest, TickFillsTheTrailAndRereadsTheHandLoopEverySixthTick)
{
    // The getter counts its calls. fetches must equal (i + 1) / 6, so the first fetch comes on the
    // sixth tick (i = 5) and 31 ticks make five fetches.
    int fetches = 0;
    view.getHandLoop = [&fetches]
    {
        ++fetches;
        return std::vector<float> (512, 0.25f);
    };
    DisplayBlock d;
    for (int i = 0; i < 31; ++i)
    {
        // Tick i writes x = i / 100, so each trail entry shows which tick wrote it.
        d.pad[0] = (float) i / 100.0f;
        view.tick (d);
        EXPECT_EQ (fetches, (i + 1) / 6) << "tick " << i;
    }
    // The trail holds 30 positions. The 31st tick (0.30) wrapped into slot 0 and moved the index
    // to 1, while slot 1 still holds the second tick's 0.01.
    EXPECT_EQ (view.trailIndex, 1);
    EXPECT_FLOAT_EQ (view.trail[0].x, 0.30f); // the 31st position replaced the oldest
    EXPECT_FLOAT_EQ (view.trail[1].x, 0.01f);
    EXPECT_EQ (view.handLoop.size(), 512u);
}

TEST_F (PadViewTest, MachineDotTakesTheSideColourBeyondOneHundredth)
{
    // Palette entry 8 is expected while |x| is at most 0.01, entry 10 for larger positive x and
    // entry 9 for larger negative x, in each skin.
    for (const auto skin : {Skin::vrix, Skin::space})
    {
        looktest::SkinScope scope (skin);
        const auto& p = vrix::osmere::palette();
        struct Case
        {
            float x;
            int colour;
        };
        for (const auto c : {Case{0.0f, 8}, Case{0.01f, 8}, Case{-0.01f, 8}, Case{0.5f, 10}, Case{-0.5f, 9}})
        {
            DisplayBlock d;
            d.pad[0] = c.x;
            d.pad[1] = 0.5f;
            view.display = d;
            view.getPosition = [c] { return juce::Point<float> (c.x, 0.5f); };
            // The pixel checked lies 2 px right of and below the dot's centre.
            const auto centre = view.geometry().fromPad ({c.x, 0.5f});
            const auto image = viewstest::paintAt (view);
            EXPECT_TRUE (looktest::colourNear (image.getPixelAt ((int) centre.x + 2, (int) centre.y + 2), p[c.colour]))
                << c.x;
        }
    }
}

TEST_F (PadViewTest, Pictures)
{
    for (const auto skin : {Skin::vrix, Skin::space})
    {
        looktest::SkinScope scope (skin);
        const juce::String name = looktest::skinName (skin);

        auto d = viewstest::fullDisplay();
        d.pad[0] = 0.8f;
        d.pad[1] = 0.35f;
        d.roll = 1.0f;
        d.wear = 1.0f;
        d.handPlaying = true;
        view.display = d;
        view.getPosition = [] { return juce::Point<float> (0.55f, 0.6f); };
        // Entries past the 200 x,y pairs written stay NaN.
        std::vector<float> loop (512, std::numeric_limits<float>::quiet_NaN());
        for (int j = 0; j < 200; ++j)
        {
            const float a = (float) j / 200.0f * juce::MathConstants<float>::twoPi;
            loop[(size_t) (2 * j)] = 0.5f * std::cos (a);
            loop[(size_t) (2 * j + 1)] = 0.4f * std::sin (2.0f * a);
        }
        view.handLoop = loop;
        // Trail x runs evenly from -0.9 to 0.8 over the 30 entries.
        for (int i = 0; i < PadView::trailLength; ++i)
            view.trail[(size_t) i] = {-0.9f + 1.7f * (float) i / 29.0f, 0.35f * std::sin ((float) i * 0.3f)};
        looktest::savePicture (viewstest::paintAt (view, 2.0f), "pad-full-" + name);

        // The second picture resets the display, loop, trail and position getter, to show the view
        // with nothing set.
        view.display = DisplayBlock();
        view.handLoop.clear();
        view.trail.fill ({});
        view.getPosition = nullptr;
        looktest::savePicture (viewstest::paintAt (view), "pad-empty-" + name);
    }
}

TEST_F (PadViewTest, TexturesAppearOnlyPastTheirThresholds)
{
    DisplayBlock d;
    d.ppq = 3.0;
    // ppq stays fixed between paints, so any difference in the images comes from roll and wear.
    const auto paintWith = [this, &d] (float roll, float wear)
    {
        d.roll = roll;
        d.wear = wear;
        view.display = d;
        return viewstest::paintAt (view);
    };
    const auto bare = paintWith (0.0f, 0.0f);
    // Roll 0.2 and wear 0.15 add nothing, while 0.25 and 0.16 change the picture, matching the
    // counts tested above.
    EXPECT_TRUE (viewstest::sameImage (paintWith (0.2f, 0.0f), bare));
    EXPECT_TRUE (viewstest::sameImage (paintWith (0.0f, 0.15f), bare));
    EXPECT_FALSE (viewstest::sameImage (paintWith (0.25f, 0.0f), bare));
    EXPECT_FALSE (viewstest::sameImage (paintWith (0.0f, 0.16f), bare));

    // The texture follows the song's step, not the repaint.
    const auto atStep12 = paintWith (1.0f, 1.0f);
    EXPECT_TRUE (viewstest::sameImage (paintWith (1.0f, 1.0f), atStep12));
    // Moving ppq to 3.3 moves the texture to step 13, so the same roll and wear draw a different
    // texture.
    d.ppq = 3.3;
    EXPECT_FALSE (viewstest::sameImage (paintWith (1.0f, 1.0f), atStep12));
}
