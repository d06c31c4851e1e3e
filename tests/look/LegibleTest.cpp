/*
 * Tests the legible helpers: contrast, the ratio of two colours' relative luminances, and reach,
 * which returns an opaque colour meeting a wanted contrast against a background. reach keeps a
 * colour that already passes, lightens it on backgrounds below luminance 0.18 and darkens it from
 * 0.18 up, and returns where the search ends when no step is enough.
 */
#include "look/Legible.h"

#include <gtest/gtest.h>

using vrix::legible::contrast;
using vrix::legible::luminance;
using vrix::legible::reach;

namespace
{
const juce::Colour white (0xffffffff), black (0xff000000);
// The nearest sRGB colours on either side of luminance 0.18, where the search turns from lightening
// to darkening.
const juce::Colour justAbove018 (0xff2d8465); // 0.18000002
const juce::Colour justBelow018 (0xff308712); // 0.17999997
const juce::Colour grey017 (0xff737373);      // 0.1714
} // namespace

TEST (Legible, ContrastIsTheWcagRatio)
{
    // The ratio is (L1 + 0.05) / (L2 + 0.05) with the lighter first, so order does not matter and
    // white on black is 1.05 / 0.05 = 21.
    EXPECT_NEAR (contrast (white, black), 21.0, 1e-9);
    EXPECT_NEAR (contrast (black, white), 21.0, 1e-9);
    EXPECT_NEAR (contrast (white, white), 1.0, 1e-9);
    // Alpha is ignored.
    EXPECT_NEAR (contrast (white.withAlpha (0.1f), black), 21.0, 1e-9);
    EXPECT_GT (luminance (justAbove018), 0.18);
    EXPECT_LT (luminance (justBelow018), 0.18);
}

TEST (Legible, AlreadyReadableColourComesBackOpaqueAndUnchanged)
{
    const juce::Colour faint (0x40e4e2da);
    // Already above 5:1 on black, so only the alpha changes: 0x40 becomes 0xff and the colour
    // channels stay.
    EXPECT_EQ (reach (faint, black, 5.0f).getARGB(), 0xffe4e2daU);
}

TEST (Legible, LightensOnDarkAndDarkensFromLuminance018)
{
    const juce::Colour grey (0xff808080);
    // The same grey moves opposite ways on the two sides of 0.18, and both results reach 2:1.
    const auto onBelow = reach (grey, justBelow018, 2.0f);
    const auto onAbove = reach (grey, justAbove018, 2.0f);
    EXPECT_GT (luminance (onBelow), luminance (grey));
    EXPECT_LT (luminance (onAbove), luminance (grey));
    EXPECT_GE (contrast (onBelow, justBelow018), 2.0);
    EXPECT_GE (contrast (onAbove, justAbove018), 2.0);
    EXPECT_TRUE (onBelow.isOpaque() && onAbove.isOpaque());
}

TEST (Legible, WhiteOnWhiteDarkensToTheFirstReadableGrey)
{
    const auto result = reach (white, white, 5.0f);
    EXPECT_EQ (result.getRed(), result.getGreen());
    EXPECT_EQ (result.getGreen(), result.getBlue());
    EXPECT_GE (contrast (result, white), 5.0);

    // The step before it (one hundredth lighter) is not yet readable.
    const int step = juce::roundToInt ((1.0f - result.getLightness()) * 100.0f);
    ASSERT_GT (step, 1);
    const auto before = juce::Colour::fromHSL (0.0f, 0.0f, 1.0f - (float) (step - 1) / 100.0f, 1.0f);
    EXPECT_LT (contrast (before, white), 5.0);
}

TEST (Legible, UnreachableRatioGivesTheEndOfTheSearch)
{
    // Around luminance 0.18 neither black nor white reaches 5.
    EXPECT_LT (contrast (white, justAbove018), 5.0);
    EXPECT_LT (contrast (black, justAbove018), 5.0);

    const juce::Colour fg (0xff7a796f);
    // No step reaches 5, so the result is the search's last colour: black when darkening from just
    // above 0.18, white when lightening below it.
    EXPECT_EQ (reach (fg, justAbove018, 5.0f).getARGB(), 0xff000000U);
    EXPECT_EQ (reach (fg, justBelow018, 5.0f).getARGB(), 0xffffffffU);
    EXPECT_EQ (reach (fg, grey017, 5.0f).getARGB(), 0xffffffffU);
}
