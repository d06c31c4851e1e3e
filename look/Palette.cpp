/*
 * Holds the two fixed twelve-colour palettes and the current skin, which starts as SPACE.
 */
#include "look/Palette.h"

namespace vrix::osmere
{
Skin currentSkin = Skin::space;

namespace
{
// Colours fill the roles in list order, and jassert checks in debug builds that all twelve are
// given.
Palette makePalette (std::initializer_list<juce::uint32> argb, bool headingFace)
{
    Palette p;
    size_t i = 0;
    for (auto c : argb)
        p.colours[i++] = juce::Colour (c);
    jassert (i == p.colours.size());
    p.headingFace = headingFace;
    return p;
}
} // namespace

const Palette& getPalette (Skin skin)
{
    // Function-local statics are built on the first call. They are returned by reference, so a
    // caller may keep the reference.
    static const Palette vrixPalette =
        makePalette ({0xff1a1917, 0xff1f1e1b, 0xff35342f, 0xff131211, 0xff242320, 0xff504f49, 0xff2e2d29, 0xff77756b,
                      0xffe4e2da, 0xff9aa88c, 0xffc46a45, 0xffc9a35a},
                     false);
    static const Palette spacePalette =
        makePalette ({0xff1c1d1b, 0xff20211f, 0xff3a3b36, 0xff151614, 0xff262724, 0xff4a4b45, 0xff2d2e2a, 0xff7a796f,
                      0xffc9c4b4, 0xff8ea394, 0xffae6a52, 0xffb3995c},
                     true);
    return skin == Skin::space ? spacePalette : vrixPalette;
}
} // namespace vrix::osmere
