#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vrix::osmere
{
// The two skins; the value is what the settings file stores.
enum class Skin : int
{
    vrix = 0,
    space = 1
};

// The skin every painter reads at the start of each paint call. Only the editor writes it.
extern Skin currentSkin;

struct Palette
{
    // Roles: 0 window, 1 panel, 2 lines, 3 wells and ink on lit fills, 4 raised fill, 5 faint labels,
    // 6 tracks, 7 dim text, 8 ink, 9 green, 10 rust, 11 amber.
    std::array<juce::Colour, 12> colours;
    bool headingFace = false;

    juce::Colour operator[] (int index) const { return colours[(size_t) index]; }

    // Colour `index` with its alpha byte replaced, RGB kept.
    juce::Colour at (int index, juce::uint8 alpha) const { return colours[(size_t) index].withAlpha (alpha); }
};

// SPACE for skin 1, VRIX for anything else.
const Palette& getPalette (Skin skin);

// The palette of the current skin, looked up afresh on every call.
inline const Palette& palette()
{
    return getPalette (currentSkin);
}
} // namespace vrix::osmere
