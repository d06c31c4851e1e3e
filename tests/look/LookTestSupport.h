#pragma once

#include "look/LookAndFeel.h"
#include "look/Palette.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace looktest
{
using vrix::osmere::Skin;

// Sets the current skin for one test and puts the previous one back.
struct SkinScope
{
    explicit SkinScope (Skin s) : saved (vrix::osmere::currentSkin) { vrix::osmere::currentSkin = s; }
    ~SkinScope() { vrix::osmere::currentSkin = saved; }
    Skin saved;
};

// A look installed as the framework's default for the test, as the editor installs it.
class LookFixture : public ::testing::Test
{
protected:
    void SetUp() override { look.makeDefault(); }
    void TearDown() override { look.releaseDefault(); }

    vrix::osmere::LookAndFeel look;
};

inline const char* skinName (Skin s)
{
    return s == Skin::space ? "space" : "vrix";
}

// A mouse event on `c` as the framework would deliver it from the main mouse.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                                    juce::Point<float> downPosition, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, 1, dragged);
}

inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods)
{
    return mouseEvent (c, position, mods, position);
}

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys ctrlLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

// Largest difference of the colour channels, alpha included.
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
}

inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

// An opaque image of the window background, drawn at `scale` so that strokes cover whole pixels.
inline juce::Image canvas (int width, int height, int scale = 1)
{
    juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
    juce::Graphics g (image);
    g.fillAll (vrix::osmere::palette()[0]);
    return image;
}

// Keeps a picture for a person to look at; it is never compared.
inline void savePicture (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (OSMERE_PICTURE_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace looktest
