/*
 * Computes the relative luminance of colours and the contrast ratio between two colours, and finds
 * the least lightness change of a colour, keeping hue and saturation, that reaches a wanted
 * contrast against a background.
 */
#include "look/Legible.h"

#include <algorithm>
#include <cmath>

namespace vrix::legible
{
namespace
{
double linear (juce::uint8 byte)
{
    const double c = byte / 255.0;
    // Converts an sRGB byte to linear light: a straight scale below the threshold and a power
    // curve above it.
    return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}
} // namespace

double luminance (juce::Colour c)
{
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a), lb = luminance (b);
    // The 0.05 offset keeps the ratio finite. White against black gives 1.05 / 0.05 = 21.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

juce::Colour reach (juce::Colour fg, juce::Colour bg, float ratio)
{
    if (contrast (fg, bg) >= ratio)
        return fg.withAlpha ((juce::uint8) 0xff);

    const float hue = fg.getHue(), saturation = fg.getSaturation(), lightness = fg.getLightness();

    // Move lightness only, one hundredth of the way at a time, so the colour changes as little as it can.
    const bool lighten = luminance (bg) < 0.18;
    for (int i = 1; i <= 100; ++i)
    {
        const float step = (float) i / 100.0f;
        // Example: lightness 0.4 at step 0.5 becomes 0.7 when lightening and 0.2 when darkening.
        const float l = lighten ? lightness + (1.0f - lightness) * step : lightness * (1.0f - step);
        const auto tryColour = juce::Colour::fromHSL (hue, saturation, l, 1.0f);
        if (contrast (tryColour, bg) >= ratio)
            return tryColour;
    }
    // If no step reaches the ratio, the result is the extreme in that direction.
    return lighten ? juce::Colour (0xffffffff) : juce::Colour (0xff000000);
}
} // namespace vrix::legible
