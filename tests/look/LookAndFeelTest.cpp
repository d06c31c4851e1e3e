/*
 * Tests the plug-in's look: palettes per skin, body, heading and data fonts, panel titles, knob
 * ticks, tooltip placement, framework colours and button drawing. Most tests draw into an image
 * filled with the window background and read pixels back, with colourNear allowing a small
 * difference per channel; some also save pictures for a person to view. The fixture installs the
 * look as the default, and SkinScope sets the global skin for a block and restores it, so drawings
 * follow the skin of the enclosing block. Framework colour ids only follow a skin change once
 * applyColours is called again.
 */
#include "LookTestSupport.h"

#include "look/Legible.h"

using namespace looktest;
using vrix::osmere::getPalette;
using vrix::osmere::palette;
using LookFeel = vrix::osmere::LookAndFeel;

class LookAndFeelTest : public LookFixture
{
};

namespace
{
// A pixel brighter than 0.45 counts as ink, the mark of where title text begins.
bool isInk (juce::Colour c)
{
    return c.getBrightness() > 0.45f;
}

// The leftmost column in [x0, x1) with an ink pixel in rows [y0, y1), or -1.
int firstInkColumn (const juce::Image& image, int x0, int x1, int y0, int y1)
{
    // Scans whole columns left to right, so the first hit is the leftmost x holding any ink in the
    // row band.
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            if (isInk (image.getPixelAt (x, y)))
                return x;
    return -1;
}
} // namespace

TEST (LookPalette, SkinsAndTheirPalettes)
{
    // The global skin starts as space, which is why the tests that change it restore it through
    // SkinScope.
    EXPECT_EQ (vrix::osmere::currentSkin, Skin::space);
    EXPECT_EQ (getPalette (Skin::vrix)[8].getARGB(), 0xffe4e2daU);
    EXPECT_EQ (getPalette (Skin::space)[8].getARGB(), 0xffc9c4b4U);
    EXPECT_FALSE (getPalette (Skin::vrix).headingFace);
    EXPECT_TRUE (getPalette (Skin::space).headingFace);
    // A value from a damaged settings file falls back to VRIX.
    EXPECT_EQ (&getPalette (static_cast<Skin> (7)), &getPalette (Skin::vrix));
    // at (index, alpha) gives the palette colour with that alpha byte in place of its own.
    EXPECT_EQ (getPalette (Skin::space).at (8, 0x4c).getARGB(), 0x4cc9c4b4U);
}

TEST_F (LookAndFeelTest, BodyFontNeverBelow14)
{
    const struct
    {
        float size, height;
    } cases[] = {{11.0f, 14.0f}, {12.0f, 14.0f}, {12.5f, 14.0f}, {13.5f, 14.0f}, {15.0f, 15.0f}};
    for (auto c : cases)
    {
        const auto f = LookFeel::font (c.size);
        EXPECT_FLOAT_EQ (f.getHeight(), c.height) << "font(" << c.size << ")";
        EXPECT_FLOAT_EQ (f.getExtraKerningFactor(), 0.06f);
        // Every body font carries the same extra kerning and is neither bold nor italic.
        EXPECT_FALSE (f.isBold() || f.isItalic());
    }
    // With the look installed, the default sans-serif face is the embedded body face.
    EXPECT_EQ (LookFeel::font (14.0f).getTypefacePtr()->getName(), "Saira Condensed");
}

TEST_F (LookAndFeelTest, HeadingFontBySkin)
{
    {
        SkinScope skin (Skin::vrix);
        // Under vrix, headings use the body face with a 14 floor; above it the height is not a
        // fixed scale of the size, since 12 grows to 15.6 while 20 stays 20.
        EXPECT_FLOAT_EQ (LookFeel::heading (10.5f).getHeight(), 14.0f);
        EXPECT_FLOAT_EQ (LookFeel::heading (12.0f).getHeight(), 15.6f);
        EXPECT_FLOAT_EQ (LookFeel::heading (20.0f).getHeight(), 20.0f);
        EXPECT_EQ (LookFeel::heading (20.0f).getTypefacePtr()->getName(), "Saira Condensed");
    }
    {
        SkinScope skin (Skin::space);
        // Under space, headings use another face, come out smaller than the size asked for, and
        // are spaced wider.
        EXPECT_FLOAT_EQ (LookFeel::heading (10.5f).getHeight(), 8.658009f);
        EXPECT_FLOAT_EQ (LookFeel::heading (20.0f).getHeight(), 14.4f);
        EXPECT_FLOAT_EQ (LookFeel::heading (20.0f).getExtraKerningFactor(), 0.2f);
        EXPECT_EQ (LookFeel::heading (20.0f).getTypefaceName(), "Syncopate");
    }
}

TEST_F (LookAndFeelTest, DataFontIsMonospacedNeverBelow10)
{
    // Data text has a floor of 10 and uses the platform's default monospaced face.
    EXPECT_FLOAT_EQ (LookFeel::data (8.0f).getHeight(), 10.0f);
    EXPECT_FLOAT_EQ (LookFeel::data (12.0f).getHeight(), 12.0f);
    EXPECT_EQ (LookFeel::data (10.0f).getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (LookFeel::data (10.0f).getExtraKerningFactor(), 0.04f);
}

TEST_F (LookAndFeelTest, PanelTitleNumberBoxAndTextStart)
{
    // Panel at (10, 10): the title's origin is (22, 20); a number box covers x 22..42, the words
    // then start at x 48.
    const struct
    {
        const char* title;
        bool box;
        int textStart; // -1: no text
    } cases[] = {
        {"07  RANDOM DOCK", true, 48},
        {"RANDOM DOCK", false, 22},
        {"7x TITLE", false, 22},
        {"12", true, -1},
        {"", false, -1},
    };

    for (auto skin : {Skin::vrix, Skin::space})
    {
        SkinScope scope (skin);
        int n = 0;
        for (auto c : cases)
        {
            // A fresh canvas per case, so no ink from an earlier title is left behind.
            auto image = canvas (340, 80);
            {
                juce::Graphics g (image);
                LookFeel::drawPanel (g, {10.0f, 10.0f, 300.0f, 60.0f}, c.title);
            }
            savePicture (image, juce::String ("panel-") + skinName (skin) + "-" + juce::String (n++));

            // The box's four corners; text never fills all four with the box colour.
            const auto boxColour =
                palette()[0].overlaidWith (palette().at (1, 0xeb)).overlaidWith (palette().at (8, 0xd1));
            bool boxDrawn = true;
            // Corners just inside the box span x 23..40 and y 20..32; all four must match, since a
            // glyph may cover one or two.
            for (auto corner : {juce::Point<int> (23, 20), juce::Point<int> (40, 20), juce::Point<int> (23, 32),
                                juce::Point<int> (40, 32)})
                boxDrawn = boxDrawn && colourNear (image.getPixelAt (corner.x, corner.y), boxColour);
            EXPECT_EQ (boxDrawn, c.box) << c.title;

            // The text rows are y 19..34; the box's right edge and the gap stay clear of ink.
            const int from = c.box ? 42 : 16;
            const int found = firstInkColumn (image, from, 300, 19, 34);
            // A bare number draws only its box and an empty title draws nothing, so no ink is
            // expected past the start column.
            if (c.textStart < 0)
                EXPECT_EQ (found, -1) << c.title;
            else
            {
                EXPECT_GE (found, c.textStart) << c.title;
                // Allows up to 3 px of blank glyph edge before the first ink.
                EXPECT_LE (found, c.textStart + 3) << c.title;
            }
        }
    }
}

TEST_F (LookAndFeelTest, KnobTickCountFollowsItsSize)
{
    // Counts lit (rust) ticks round the dial of a knob drawn four times larger so each tick is solid.
    auto countLitTicks = [this] (int size, float position)
    {
        constexpr int scale = 4;
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.getProperties().set ("side", "roll");
        auto image = canvas (size, size, scale);
        const auto params = knob.getRotaryParameters();
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            look.drawRotarySlider (g, 0, 0, size, size, position, params.startAngleRadians, params.endAngleRadians,
                                   knob);
        }
        // Samples on a circle 3.5 px inside the dial, whose diameter is the box less 4 px, all
        // times the scale: a 48 px box gives d 44 and radius (22 − 3.5) × 4 = 74.
        const float d = (float) size - 4.0f, radius = (d * 0.5f - 3.5f) * scale;
        const juce::Point<float> centre (size * scale * 0.5f, size * scale * 0.5f);
        int runs = 0;
        bool inTick = false;
        // 4000 samples along the arc keep each tick covered by several samples, so no tick falls
        // between two.
        constexpr int samples = 4000;
        for (int i = 0; i <= samples; ++i)
        {
            const float t = params.startAngleRadians +
                            (params.endAngleRadians - params.startAngleRadians) * (float) i / (float) samples;
            // x uses sin and y uses −cos, so angles run clockwise from twelve o'clock, as the
            // slider's rotary angles do.
            const auto p = centre + juce::Point<float> (radius * std::sin (t), -radius * std::cos (t));
            const auto c = image.getPixelAt ((int) p.x, (int) p.y);
            const bool rust = c.getRed() - c.getBlue() > 50;
            // Only a change from non-rust to rust counts, so a tick that spans many samples is one
            // run.
            runs += rust && !inTick ? 1 : 0;
            inTick = rust;
        }
        return runs;
    };

    for (auto skin : {Skin::vrix, Skin::space})
    {
        SkinScope scope (skin);
        // Box 48 leaves a 44 px dial, box 49 a 45 px one.
        EXPECT_EQ (countLitTicks (48, 1.0f), 20) << skinName (skin);
        EXPECT_EQ (countLitTicks (49, 1.0f), 28) << skinName (skin);
        EXPECT_EQ (countLitTicks (48, 0.5f), 10) << skinName (skin);
        EXPECT_EQ (countLitTicks (49, 0.5f), 14) << skinName (skin);
        EXPECT_EQ (countLitTicks (49, 0.0f), 0) << skinName (skin);
    }
}

TEST_F (LookAndFeelTest, TooltipOpensAwayFromTheNearestCorner)
{
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    const juce::String tip = "THE CARD: one cell per ROW, 16 rows round and round.";

    const auto nearBottomRight = look.getTooltipBounds (tip, {1900, 1070}, screen);
    EXPECT_TRUE (screen.contains (nearBottomRight));
    // Near the bottom-right corner the box opens up and to the left, at least 12 px left of the
    // point and 8 px above it.
    EXPECT_LE (nearBottomRight.getRight(), 1900 - 12);
    EXPECT_LE (nearBottomRight.getBottom(), 1070 - 8);

    const auto nearTopLeft = look.getTooltipBounds (tip, {100, 50}, screen);
    // Near the top-left it opens down and right, 16 px across and 20 px down from the point.
    EXPECT_EQ (nearTopLeft.getPosition(), juce::Point<int> (116, 70));

    const auto layout = LookFeel::tooltipLayout (tip, 300.0f);
    // The box is the text laid out 300 px wide, rounded up, plus 22 px across and 16 px down.
    EXPECT_EQ (nearTopLeft.getWidth(), (int) std::ceil (layout.getWidth()) + 22);
    EXPECT_EQ (nearTopLeft.getHeight(), (int) std::ceil (layout.getHeight()) + 16);

    // A small screen shrinks the box rather than letting it spill out.
    const juce::Rectangle<int> tiny (0, 0, 60, 30);
    EXPECT_TRUE (tiny.contains (look.getTooltipBounds (tip, {50, 20}, tiny)));
}

TEST_F (LookAndFeelTest, FrameworkColoursFollowTheSkinOnlyAfterApplyColours)
{
    SkinScope scope (Skin::space);
    look.applyColours();
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId), getPalette (Skin::space)[0]);
    vrix::osmere::currentSkin = Skin::vrix;
    // Changing the skin alone leaves the colour stored by the earlier applyColours.
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId), getPalette (Skin::space)[0]);
    look.applyColours();
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId), getPalette (Skin::vrix)[0]);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), getPalette (Skin::vrix).at (8, 0xd9));
    EXPECT_EQ (look.findColour (juce::BubbleComponent::outlineColourId), getPalette (Skin::vrix)[2]);
}

TEST_F (LookAndFeelTest, ToggledButtonFillsWithItsAccent)
{
    const struct
    {
        const char* style;
        int accent;
    } cases[] = {{"roll", 10}, {"player", 9}, {"pill", 8}};

    SkinScope scope (Skin::vrix);
    for (auto c : cases)
    {
        juce::TextButton button ("X");
        button.getProperties().set ("style", c.style);
        button.setSize (60, 22);
        button.setToggleState (true, juce::dontSendNotification);
        auto image = canvas (60, 22);
        {
            juce::Graphics g (image);
            look.drawButtonBackground (g, button, {}, false, false);
        }
        // Near the top of a toggled button the fill is that accent at alpha 0xd9 over the
        // background.
        EXPECT_TRUE (colourNear (image.getPixelAt (40, 3), palette()[0].overlaidWith (palette().at (c.accent, 0xd9))))
            << c.style;
    }
}

TEST_F (LookAndFeelTest, DisabledButtonTextStaysReadable)
{
    for (auto skin : {Skin::vrix, Skin::space})
    {
        SkinScope scope (skin);
        juce::TextButton button ("CRUSH");
        button.getProperties().set ("style", "player");
        button.setSize (80, 24);
        button.setEnabled (false);
        auto image = canvas (80, 24);
        {
            juce::Graphics g (image);
            look.drawButtonText (g, button, false, false);
        }
        // Dim text mixed towards the panel, lifted back to a contrast of 3 where the mix is too faint.
        auto expected = palette()[7].interpolatedWith (palette()[1], 0.35f);
        if (vrix::legible::contrast (expected, palette()[1]) < 3.0)
            expected = vrix::legible::reach (expected, palette()[1], 3.0f);
        // Starting from the background, the brightest pixel stands for the drawn text colour.
        juce::Colour brightest = palette()[0];
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 80; ++x)
                if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt (x, y);
        EXPECT_TRUE (colourNear (brightest, expected, 6)) << skinName (skin);
        // A little under 3, so antialiased pixels cannot fail a colour that reach brought to
        // exactly 3.
        EXPECT_GE (vrix::legible::contrast (brightest, palette()[1]), 2.9) << skinName (skin);
    }
}

TEST_F (LookAndFeelTest, ReferencePictures)
{
    for (auto skin : {Skin::vrix, Skin::space})
    {
        SkinScope scope (skin);
        look.applyColours();
        constexpr int scale = 2;
        auto image = canvas (560, 400, scale);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));

        LookFeel::drawPanel (g, {8.0f, 8.0f, 544.0f, 384.0f}, "04  FAULTS AND WEARS");
        LookFeel::drawField (g, {20.0f, 40.0f, 60.0f, 22.0f}, false);
        LookFeel::drawField (g, {90.0f, 40.0f, 60.0f, 22.0f}, true);

        // Buttons: every style, off, hot and on, then disabled.
        const char* styles[] = {"pill", "roll", "player", "icon", "preset"};
        // One row per style; state 0 is off, 1 hot (mouse over), 2 toggled on and 3 disabled, 80
        // px apart.
        for (int s = 0; s < 5; ++s)
            for (int state = 0; state < 4; ++state)
            {
                juce::TextButton button (juce::String (styles[s]).toUpperCase());
                button.getProperties().set ("style", styles[s]);
                button.setBounds (20 + state * 80, 72 + s * 28, 72, 22);
                button.setToggleState (state == 2, juce::dontSendNotification);
                button.setEnabled (state != 3);
                // Each button is drawn at its own place by moving the origin, which the saved
                // state puts back for the next one.
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (button.getPosition());
                look.drawButtonBackground (g, button, {}, state == 1, false);
                look.drawButtonText (g, button, state == 1, false);
            }

        juce::ComboBox box;
        box.setBounds (0, 0, 110, 22);
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (20, 220);
            look.drawComboBox (g, 110, 22, false, 0, 0, 110, 22, box);
        }

        juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        // The thumb sits 60% along the 120 px track from x 150, at x 222.
        look.drawLinearSlider (g, 150, 220, 120, 22, 150.0f + 0.6f * 120.0f, 150.0f, 270.0f,
                               juce::Slider::LinearHorizontal, linear);

        const struct
        {
            int x, y, size;
        } knobs[] = {{340, 40, 36}, {384, 40, 48}, {440, 40, 49}, {480, 96, 64}};
        for (int k = 0; k < 4; ++k)
        {
            juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            // Knobs alternate between the roll and text sides, at positions 0.15, 0.40, 0.65 and
            // 0.90.
            knob.getProperties().set ("side", k % 2 == 0 ? "roll" : "text");
            const auto params = knob.getRotaryParameters();
            look.drawRotarySlider (g, knobs[k].x, knobs[k].y, knobs[k].size, knobs[k].size, 0.15f + 0.25f * (float) k,
                                   params.startAngleRadians, params.endAngleRadians, knob);
        }

        const juce::String tip = "THE CARD: one cell per ROW, 16 rows round and round. Click a cell: AUTO (the paper "
                                 "decides) > CLEAN (never breaks) > BREAK (always breaks).";
        // A screen 1000 px tall gives the tooltip room to open below the point.
        const auto tipBox = look.getTooltipBounds (tip, {20, 290}, {0, 0, 560, 1000});
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (tipBox.getPosition());
            // Clipped to the tooltip's own bounds so nothing it draws spills onto the rest of the
            // sheet.
            g.reduceClipRegion (tipBox.withZeroOrigin());
            look.drawTooltip (g, tip, tipBox.getWidth(), tipBox.getHeight());
        }
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (420, 300);
            g.reduceClipRegion (0, 0, 120, 36);
            look.drawPopupMenuBackground (g, 120, 36);
        }
        savePicture (image, juce::String ("look-") + skinName (skin));
    }
    // Each SkinScope has put the skin back by now, so this reapplies the restored skin's colours
    // for later tests.
    look.applyColours();
}

// A plain test without the fixture, so it alone decides when its look becomes the default and when
// it goes away.
TEST (LookAndFeelInstall, BodyFaceReachesTextOnceTheLookIsTheDefault)
{
    {
        vrix::osmere::LookAndFeel look;
        // Resolved while the framework's own look is the default: the system face, now cached.
        EXPECT_NE (LookFeel::font (14.0f).getTypefacePtr()->getName(), "Saira Condensed");
        look.makeDefault();
        EXPECT_EQ (LookFeel::font (14.0f).getTypefacePtr()->getName(), "Saira Condensed");
        // A second size resolves to the same embedded face.
        EXPECT_EQ (LookFeel::font (30.0f).getTypefacePtr()->getName(), "Saira Condensed");
    }
    // Destroyed while still the default: the framework falls back to its own look and face.
    EXPECT_NE (LookFeel::font (14.0f).getTypefacePtr()->getName(), "Saira Condensed");
}
