#include "look/RollView.h"

#include "core/Paper.h"
#include "tests/look/ViewsTestSupport.h"

#include <gtest/gtest.h>

using vrix::osmere::DisplayBlock;
using vrix::osmere::Skin;
using vrix::osmere::ui::RollView;

namespace
{
class RollViewTest : public viewstest::ViewFixture<RollView, 560, 394>
{
};
} // namespace

TEST (RollViewGeometry, StepsPerBarAndBarsShown)
{
    struct Case
    {
        int beatsPerBar;
        double stepBeats;
        int spb, bars;
    };
    const Case cases[] = {
        {4, 0.25, 16, 12},                                      // 4/4 at 1/16
        {4, 0.125, 32, 9},                                      // 4/4 at 1/32
        {16, 0.125, 64, 4},                                     // 128 steps, held at 64
        {0, 0.25, 4, 12},                                       // no bar length: one beat
        {-3, 0.25, 4, 12},  {3, 0.25, 12, 12}, {5, 2.0, 3, 12}, // 2.5 rounds away from zero
        {1, 0.75, 1, 12},                                       // 1.33 steps: a bar of one step
        {7, 0.25, 28, 10},                                      // 320 / 28 = 11 -> 10 rows
        {4, 0.0, 64, 4}, // no step length: the longest bar rather than a division by zero
    };
    for (const auto& c : cases)
    {
        DisplayBlock d;
        d.beatsPerBar = c.beatsPerBar;
        d.stepBeats = c.stepBeats;
        const auto geo = RollView::geometry (d, 560.0f, 394.0f);
        EXPECT_EQ (geo.spb, c.spb) << c.beatsPerBar << " beats at " << c.stepBeats;
        EXPECT_EQ (geo.bars, c.bars) << c.beatsPerBar << " beats at " << c.stepBeats;
        EXPECT_FLOAT_EQ (geo.cw, 468.0f / (float) c.spb);
        EXPECT_FLOAT_EQ (geo.rh, 318.0f / (float) c.bars);
    }
}

TEST (RollViewGeometry, GridShrinksToNothingAndBarNowIsMinusOneBeforeTheSong)
{
    DisplayBlock d;
    auto geo = RollView::geometry (d, 80.0f, 68.0f);
    EXPECT_EQ (geo.aw, 0.0f);
    EXPECT_EQ (geo.ah, 0.0f);

    d.ppq = -0.1;
    geo = RollView::geometry (d, 560.0f, 394.0f);
    EXPECT_EQ (geo.now, -1);
    EXPECT_EQ (geo.barNow, -1);

    d.ppq = 4.0 * 7 + 1.3; // bar 7, step 5 of it
    geo = RollView::geometry (d, 560.0f, 394.0f);
    EXPECT_EQ (geo.now, 117);
    EXPECT_EQ (geo.barNow, 7);
}

TEST (RollViewTexture, RowAndStepHashesGiveTheKnownValues)
{
    using vrix::osmere::draw;
    const auto hb0 = RollView::barHash (0);
    EXPECT_NEAR (RollView::unit16 (hb0), 0.456306f, 1e-6f);
    EXPECT_NEAR (RollView::unit16 (draw (hb0, 1)), 0.99266f, 1e-5f);
    EXPECT_NEAR (RollView::unit16 (draw (hb0, 2)), 0.119142f, 1e-6f);
    const auto hb1 = RollView::barHash (1);
    EXPECT_NEAR (RollView::unit16 (hb1), 0.223072f, 1e-6f);
    EXPECT_NEAR (RollView::unit16 (draw (hb1, 1)), 0.696635f, 1e-6f);
    EXPECT_NEAR (RollView::unit16 (draw (hb1, 2)), 0.24007f, 1e-5f);

    const auto hs0 = RollView::stepHash (0);
    EXPECT_NEAR (RollView::unit16 (hs0), 0.883192f, 1e-6f);
    EXPECT_NEAR (RollView::unit16 (draw (hs0, 2)), 0.120729f, 1e-6f);

    const auto scatter = RollView::scatterOffset (0);
    EXPECT_NEAR (scatter.x, 0.345f, 1e-3f);  // of the mark width, to the right
    EXPECT_NEAR (scatter.y, -1.517f, 1e-3f); // px, upwards
}

TEST (RollViewTexture, ShakeAndCreaseFollowTheRoll)
{
    EXPECT_NEAR (RollView::rowShake (0, 1.0f), 9.85f, 0.01f);
    EXPECT_TRUE (RollView::rowCreased (0, 1.0f));
    EXPECT_NEAR (RollView::rowShake (1, 1.0f), 3.9327f, 1e-3f);
    EXPECT_TRUE (RollView::rowCreased (1, 1.0f));

    // Bar 0 shakes once 0.7 x roll passes 0.456, i.e. from roll 0.652.
    EXPECT_EQ (RollView::rowShake (0, 0.65f), 0.0f);
    EXPECT_GT (RollView::rowShake (0, 0.66f), 0.0f);
    // Bar 1 (0.223) would pass at 0.319 but nothing shakes at 0.15 or below.
    EXPECT_EQ (RollView::rowShake (1, 0.15f), 0.0f);
    EXPECT_GT (RollView::rowShake (1, 0.33f), 0.0f);

    for (int64_t bar = 0; bar < 200; ++bar)
    {
        EXPECT_EQ (RollView::rowShake (bar, 0.15f), 0.0f) << bar;
        EXPECT_FALSE (RollView::rowCreased (bar, 0.4f)) << bar;
        EXPECT_LE (std::abs (RollView::rowShake (bar, 1.0f)), 10.0f) << bar;
    }
    // Bar 0's crease value 0.119 needs (roll - 0.4) x 1.4 above it: roll 0.486.
    EXPECT_FALSE (RollView::rowCreased (0, 0.48f));
    EXPECT_TRUE (RollView::rowCreased (0, 0.49f));
}

TEST (RollViewText, HeaderAndCodes)
{
    struct Case
    {
        float roll;
        int64_t row;
        int fault;
        double stepBeats;
        const char* expected;
    };
    const Case cases[] = {
        {0.0f, 0, -1, 0.25, "OSM/16  GRID  ROW 01  ---"}, // the empty block
        {0.73f, 4, 1, 0.25, "OSM/16  ROLL 73  ROW 05  STK"},
        {0.005f, 0, 3, 0.25, "OSM/16  GRID  ROW 01  TRN"},
        {0.0101f, 0, 0, 0.25, "OSM/16  ROLL 1  ROW 01  EXT"},
        {0.725f, 0, 12, 0.25, "OSM/16  ROLL 72  ROW 01  FLP"}, // a half goes to the even neighbour
        {1.0f, 17, 6, 0.125, "OSM/32  ROLL 100  ROW 02  TTH"},
        {0.5f, -1, 13, 1.0, "OSM/04  ROLL 50  ROW 16  ---"}, // low four bits of a negative row
        {0.5f, -16, 99, 4.0, "OSM/01  ROLL 50  ROW 01  ---"},
    };
    for (const auto& c : cases)
    {
        DisplayBlock d;
        d.roll = c.roll;
        d.row = c.row;
        d.fault = c.fault;
        d.stepBeats = c.stepBeats;
        EXPECT_EQ (RollView::headerText (d), c.expected);
    }

    const char* codes[] = {"EXT", "STK", "SKP", "TRN", "RWD", "JAM", "TTH", "IMP", "SCT", "BNC", "WRP", "BZZ", "FLP"};
    for (int f = 0; f < 13; ++f)
        EXPECT_EQ (RollView::faultCode (f), codes[f]);
    EXPECT_EQ (RollView::faultCode (-1), "---");
    EXPECT_EQ (RollView::faultCode (13), "---");
    EXPECT_EQ (RollView::faultCode (255), "---");
}

TEST (RollViewSteps, OnlyPlayedStepsWithTheirOwnEntryAreDrawn)
{
    DisplayBlock d;
    d.steps[80] = {400, 0.5f, 0xff};
    d.steps[81] = {81, 0.5f, 0xff};
    d.steps[101] = {101, 0.5f, 0xff};
    EXPECT_EQ (RollView::entryToDraw (d, 80, 100), nullptr);  // overwritten by the step 320 later
    EXPECT_EQ (RollView::entryToDraw (d, 400, 100), nullptr); // that later step has not played yet
    EXPECT_EQ (RollView::entryToDraw (d, 81, 100), &d.steps[81]);
    EXPECT_EQ (RollView::entryToDraw (d, 101, 100), nullptr); // after the step playing now
    EXPECT_EQ (RollView::entryToDraw (d, 101, 101), &d.steps[101]);
    EXPECT_EQ (RollView::entryToDraw (d, 0, 100), nullptr); // an empty entry
}

TEST_F (RollViewTest, StaleAndFutureEntriesLeaveNoMark)
{
    // Bar 6 is playing, at its step 4 (step 100). Entries left from a later pass (after a jump
    // back) and entries ahead of the play head must not show; an entry of a played step must.
    auto base = viewstest::fullDisplay (6);
    base.ppq = 100.5 * base.stepBeats;
    base.steps[90] = {};
    view.display = base;
    const auto reference = viewstest::paintAt (view);

    auto stale = base;
    stale.steps[90] = {410, 1.0f, 1};  // step 90's slot, holding step 410
    stale.steps[101] = {101, 1.0f, 9}; // ahead of the play head in the bar now playing
    stale.steps[105] = {105, 1.0f, 5};
    view.display = stale;
    EXPECT_TRUE (viewstest::sameImage (viewstest::paintAt (view), reference));

    auto played = base;
    played.steps[99] = {99, 1.0f, 1};
    view.display = played;
    EXPECT_FALSE (viewstest::sameImage (viewstest::paintAt (view), reference));
}

TEST_F (RollViewTest, RowsBeforeTheSongStartStayEmpty)
{
    // The empty block: only the bottom row (bar 1) is numbered, nothing is marked.
    const auto empty = viewstest::paintAt (view);
    auto d = view.display;
    d.steps[0] = {0, 1.0f, 0xff};
    view.display = d; // step 0 is the step playing now: drawn
    EXPECT_FALSE (viewstest::sameImage (viewstest::paintAt (view), empty));

    // Rows above the first bar carry no number: clearing them changes nothing.
    const auto geo = RollView::geometry (d, 560.0f, 394.0f);
    const auto image = viewstest::paintAt (view);
    const juce::Rectangle<int> numbersOfOlderBars (10, 34, 30, (int) (geo.rh * 11.0f) - 1);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto background = image.getPixelAt (12, 36);
    for (int y = numbersOfOlderBars.getY(); y < numbersOfOlderBars.getBottom(); ++y)
        for (int x = numbersOfOlderBars.getX(); x < numbersOfOlderBars.getRight(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), background) << x << ", " << y;
}

TEST_F (RollViewTest, PlayHeadOnlyWhilePlayingInRustOnceTheRollIsOn)
{
    auto d = viewstest::fullDisplay (12);
    d.ppq = (16.0 * 11 + 5.5) * d.stepBeats; // bar 12, step 5
    const auto geo = RollView::geometry (d, 560.0f, 394.0f);
    const int x = (int) (46.0f + 5.0f * geo.cw + geo.cw / 2.0f - 1.0f) + 1;
    const int y = (int) (34.0f + geo.ah + 2.0f); // below the grid, only the head reaches here

    for (const auto skin : {Skin::vrix, Skin::space})
    {
        looktest::SkinScope scope (skin);
        const auto& p = vrix::osmere::palette();
        d.playing = true;
        d.roll = 0.5f;
        view.display = d;
        EXPECT_TRUE (looktest::colourNear (viewstest::paintAt (view).getPixelAt (x, y), p[10]));
        d.roll = 0.005f;
        view.display = d;
        EXPECT_TRUE (looktest::colourNear (viewstest::paintAt (view).getPixelAt (x, y), p[8]));
        d.playing = false;
        view.display = d;
        EXPECT_FALSE (looktest::colourNear (viewstest::paintAt (view).getPixelAt (x, y), p[8], 40));
    }
}

TEST_F (RollViewTest, Pictures)
{
    for (const auto skin : {Skin::vrix, Skin::space})
    {
        looktest::SkinScope scope (skin);
        const juce::String name = looktest::skinName (skin);

        view.display = viewstest::fullDisplay (12);
        view.display.roll = 1.0f;
        looktest::savePicture (viewstest::paintAt (view, 2.0f), "roll-full-" + name);
        looktest::savePicture (viewstest::paintAt (view, 1.75f), "roll-full-175-" + name);

        view.display = viewstest::fullDisplay (3, 32);
        view.display.roll = 0.3f;
        view.display.playing = false;
        looktest::savePicture (viewstest::paintAt (view), "roll-stopped-32-" + name);

        view.display = DisplayBlock();
        looktest::savePicture (viewstest::paintAt (view), "roll-empty-" + name);
    }
}

TEST_F (RollViewTest, EveryFaultButExactAndTeethHasAMarkOfItsOwn)
{
    DisplayBlock d; // bar 0, step 0 playing
    d.playing = true;
    const auto paintStep = [this, &d] (uint8_t fault)
    {
        d.steps[0] = {0, 0.8f, fault};
        view.display = d;
        // The grid only: the row code beside it names EXACT and TEETH even though they draw plain bars.
        return viewstest::paintAt (view).getClippedImage ({46, 34, 468, 318});
    };
    const auto plain = paintStep (0xff);
    for (const int f : {0, 6, 13, 200})
        EXPECT_TRUE (viewstest::sameImage (paintStep ((uint8_t) f), plain)) << "fault " << f;

    std::vector<juce::Image> marks;
    for (const int f : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12})
    {
        marks.push_back (paintStep ((uint8_t) f));
        EXPECT_FALSE (viewstest::sameImage (marks.back(), plain)) << "fault " << f;
        for (size_t i = 0; i + 1 < marks.size(); ++i)
            EXPECT_FALSE (viewstest::sameImage (marks.back(), marks[i])) << "fault " << f << " looks like another";
    }
}

TEST_F (RollViewTest, OpaqueFillMatchesThePanelAndWashOverTheWindow)
{
    EXPECT_TRUE (view.isOpaque());
    for (const auto skin : {Skin::vrix, Skin::space})
    {
        looktest::SkinScope scope (skin);
        const auto& p = vrix::osmere::palette();
        const auto image = viewstest::paintAt (view);

        // The layers as the window would blend them: background, panel fill, wash.
        juce::Image reference (juce::Image::ARGB, 2, 1, true);
        {
            juce::Graphics g (reference);
            g.fillAll (p[0]);
            g.setColour (p.at (1, 0xeb));
            g.fillAll();
            g.setColour (p.at (8, p.headingFace ? 0x09 : 0x08));
            g.fillRect (1, 0, 1, 1);
        }
        // The renderer's integer blending loses up to two levels over two layers; the view's own
        // mix is exact.
        EXPECT_TRUE (looktest::colourNear (image.getPixelAt (20, 380), reference.getPixelAt (0, 0), 2));
        EXPECT_TRUE (looktest::colourNear (image.getPixelAt (60, 40), reference.getPixelAt (1, 0), 2));
    }
}
