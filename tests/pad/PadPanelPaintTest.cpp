#include "PadPanelFixture.h"

#include "look/Legible.h"
#include "look/LookAndFeel.h"
#include "look/Palette.h"

using vrix::pad::Panel;
using vrix::pad::Style;
using vrix::pad::testing::PanelFixture;
namespace osm = vrix::osmere;

namespace
{
// The look the editor hands the panel in a skin.
Style styleOf (osm::Skin skin)
{
    const auto& p = osm::getPalette (skin);
    Style s;
    s.title = "WXYZ";
    s.background = p[1];
    s.well = p[3];
    s.text = p[8];
    s.dim = vrix::legible::reach (p[7], p[1], 5.0f);
    s.accent = p[9];
    s.line = p[6];
    s.font = [] (float size) { return osm::LookAndFeel::font (size); };
    s.frame = [] (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
    { osm::LookAndFeel::drawPanel (g, area, title); };
    return s;
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                      std::abs (a.getBlue() - b.getBlue())});
}
} // namespace

class PadPanelPaintTest : public PanelFixture
{
protected:
    juce::Image snapshot() { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
    {
        return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    void keep (const juce::Image& image, const juce::String& name)
    {
        const juce::File folder (OSMERE_PICTURE_DIR);
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

//==============================================================================
// Texts and geometry

TEST_F (PadPanelPaintTest, HintAndSizeTexts)
{
    EXPECT_EQ (panel->hintText(), "THE MACHINE   DRAG X / Y   OPTION-DRAG Z   SHIFT-DRAG W   RIGHT-CLICK: MIDI LEARN");
    engine().set ("template", juce::String());
    EXPECT_EQ (panel->hintText(), "DRAG X / Y   OPTION-DRAG Z   SHIFT-DRAG W   RIGHT-CLICK: MIDI LEARN");

    EXPECT_EQ (panel->sizeText(), "SIZE  70%");
    engine().set ("size", 0.125);
    EXPECT_EQ (panel->sizeText(), "SIZE  13%");
}

TEST_F (PadPanelPaintTest, CornerPullsAtTheTopLeftCorner)
{
    // The dot on corner W: its line is 3 px at alpha 0.68 and its label opaque; the rest are faint.
    const auto w = Panel::cornerPull (0.0f, 1.0f, 0);
    EXPECT_FLOAT_EQ (w.thickness, 3.0f);
    EXPECT_FLOAT_EQ (w.lineAlpha, 0.68f);
    EXPECT_FLOAT_EQ (w.labelAlpha, 1.0f);
    for (int k = 1; k < 4; ++k)
    {
        const auto other = Panel::cornerPull (0.0f, 1.0f, k);
        EXPECT_FLOAT_EQ (other.thickness, 1.0f) << k;
        EXPECT_FLOAT_EQ (other.lineAlpha, 0.08f) << k;
        EXPECT_FLOAT_EQ (other.labelAlpha, 0.4f) << k;
    }
    // In the middle each corner pulls a quarter.
    EXPECT_FLOAT_EQ (Panel::cornerPull (0.5f, 0.5f, 3).thickness, 1.5f);
}

TEST_F (PadPanelPaintTest, ReadoutStaysInsideTheSquareAndSidesWithTheDot)
{
    const juce::Rectangle<float> square (100.0f, 50.0f, 300.0f, 200.0f);
    struct Case
    {
        float dotX, dotY;
        int left, top;
        bool leftOfDot;
    };
    const Case cases[] = {
        {150.0f, 150.0f, 176, 116, false}, // left half: text right of the dot
        {300.0f, 150.0f, 38, 116, true},   // right half: ends 26 px left of the dot
        {150.0f, 50.0f, 176, 64, false},   // at the top: 14 px below the square's top
        {150.0f, 250.0f, 176, 216, false}, // at the bottom: the box keeps above the dot
        {250.0f, 90.6f, 276, 64, false},   // the middle itself counts as left
    };
    for (const auto& c : cases)
    {
        bool leftOfDot = !c.leftOfDot;
        const auto box = Panel::readoutBox ({c.dotX, c.dotY}, square, leftOfDot);
        EXPECT_EQ (box, juce::Rectangle<int> (c.left, c.top, 236, 12)) << c.dotX << ", " << c.dotY;
        EXPECT_EQ (leftOfDot, c.leftOfDot) << c.dotX << ", " << c.dotY;
        if (leftOfDot)
            EXPECT_EQ (box.getRight(), juce::roundToInt (c.dotX - 26.0f));
    }
}

TEST_F (PadPanelPaintTest, DotShowsTheHandAndTheVeilCoversAnOffPad)
{
    setAxis (0, 0.25f);
    setAxis (1, 0.25f);
    const auto dot = padPoint (0.25f, 0.25f);
    const auto empty = padPoint (0.4f, 0.9f); // no label, line or grid there

    auto image = snapshot();
    EXPECT_LE (distance (pixelAt (image, dot), panel->look.text), 2);
    EXPECT_LE (distance (pixelAt (image, empty), panel->look.well), 2);

    press (dot);
    EXPECT_LE (distance (pixelAt (snapshot(), dot), panel->look.accent), 2);
    release (dot);

    engine().set ("on", false);
    image = snapshot();
    const auto veiled = panel->look.well.overlaidWith (panel->look.background.withAlpha ((juce::uint8) 0xb2));
    EXPECT_LE (distance (pixelAt (image, empty), veiled), 2);
    EXPECT_NE (distance (pixelAt (image, empty), panel->look.well), 0);
}

namespace
{
// The first row of `area` that holds ink: a pixel away from the ground colour.
int firstInkRow (const juce::Image& image, juce::Rectangle<int> area, juce::Colour ground)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), ground) > 40)
                return y;
    return -1;
}

// Where the ink of a capital starts below the top of a line set at the top of its box.
int capitalTop (const juce::Font& font, juce::Colour ink, juce::Colour ground)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    g.fillAll (ground);
    g.setColour (ink);
    g.setFont (font);
    g.drawText ("E", image.getBounds(), juce::Justification::topLeft, false);
    return firstInkRow (image, image.getBounds(), ground);
}
} // namespace

// The hint line, the SIZE readout and the value readout sit at the top of their boxes. A small
// font shows where the text sits: centred, it would start several rows lower.
TEST_F (PadPanelPaintTest, HintSizeAndReadoutSitAtTheTopOfTheirBoxes)
{
    Style small;
    small.font = [] (float) { return juce::Font (6.0f); };
    openPanel (small);
    const auto& look = panel->look;
    const int w = panel->getWidth();

    for (const float x : {0.25f, 0.75f})
    {
        SCOPED_TRACE (x < 0.5f ? "readout right of the dot" : "readout left of the dot");
        setAxis (0, x);
        setAxis (1, 0.4f);
        const auto image = snapshot();
        const auto ground = image.getPixelAt (w / 2, 6);
        const int dimTop = capitalTop (look.makeFont (11.0f), look.dim, ground);

        const juce::Rectangle<int> hintBox (64, 12, w - 150, 24);
        EXPECT_NEAR (firstInkRow (image, hintBox, ground), hintBox.getY() + dimTop, 1) << "hint line";

        const auto slider = panel->sizeSlider.getBounds();
        const auto sizeBox = slider.withY (slider.getY() - 16).withHeight (14);
        EXPECT_NEAR (firstInkRow (image, sizeBox, ground), sizeBox.getY() + dimTop, 1) << "SIZE readout";

        const auto area = panel->padArea.toFloat();
        const juce::Rectangle<float> square (area.getX() + 8.0f, area.getY() + 8.0f, area.getWidth() - 16.0f,
                                             area.getHeight() - 16.0f);
        bool leftOfDot = false;
        // Within the square: the pad's outline must not count as ink.
        const auto readout =
            Panel::readoutBox (padPoint (x, 0.4f), square, leftOfDot).getIntersection (square.toNearestInt());
        const auto well = image.getPixelAt (panel->padArea.getX() + 3, panel->padArea.getBottom() - 3);
        EXPECT_NEAR (firstInkRow (image, readout, well),
                     readout.getY() + capitalTop (look.makeFont (10.5f), look.text, well), 1)
            << "value readout";
    }
}

//==============================================================================
// Pictures of both modes in both skins, kept in the build folder for a look by eye.

TEST_F (PadPanelPaintTest, PicturesOfBothModesInBothSkins)
{
    osm::LookAndFeel lookAndFeel;
    lookAndFeel.makeDefault();
    const auto skinBefore = osm::currentSkin;

    for (auto skin : {osm::Skin::vrix, osm::Skin::space})
    {
        osm::currentSkin = skin;
        lookAndFeel.applyColours();
        const juce::String skinName = skin == osm::Skin::vrix ? "vrix" : "space";

        for (bool corners : {false, true})
        {
            engine().applyTemplate (engine().templates[corners ? 9 : 0], false);
            engine().setDrive (!corners);
            engine().set ("shape", corners ? 0 : 1);
            openPanel (styleOf (skin));

            // A short stroke leaves a trail behind the dot.
            for (int i = 0; i <= 12; ++i)
            {
                setAxis (0, 0.35f + 0.02f * (float) i);
                setAxis (1, 0.3f + 0.025f * (float) i);
                panel->timerCallback();
            }
            setAxis (2, 0.5f);
            setAxis (3, 0.25f);
            const auto image = snapshot();
            keep (image, "pad-panel-" + skinName + (corners ? "-corners" : "-axes"));
            EXPECT_LE (distance (pixelAt (image, padPoint (0.59f, 0.6f)), panel->look.text), 2);
        }

        engine().set ("on", false);
        panel->refresh();
        keep (snapshot(), "pad-panel-" + skinName + "-off");
        engine().set ("on", true);
    }

    osm::currentSkin = skinBefore;
    panel.reset();
    lookAndFeel.releaseDefault();
}
