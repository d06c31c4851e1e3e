#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vrix::legible
{
// Relative luminance of the sRGB bytes (alpha ignored), 0 for black to 1 for white.
double luminance (juce::Colour c);

// The WCAG 2.0 contrast ratio of two colours, 1 to 21.
double contrast (juce::Colour a, juce::Colour b);

// fg itself (made opaque) when it already reaches `ratio` against bg; otherwise the least lighter
// (on a dark bg) or darker (on a light bg) colour of fg's hue that does, else opaque white or black.
juce::Colour reach (juce::Colour fg, juce::Colour bg, float ratio);
} // namespace vrix::legible
