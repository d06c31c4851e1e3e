#pragma once

#include "core/DisplayBlock.h"
#include "tests/look/LookTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace viewstest
{
using vrix::osmere::DisplayBlock;

// A display block of a song that has played `bars` whole bars of 4/4 at STEP 1/16 and is now on the
// last step of the last one: every step measured, the faults cycling through every mark.
inline DisplayBlock fullDisplay (int bars = 12, int stepsPerBar = 16)
{
    DisplayBlock d;
    d.beatsPerBar = 4;
    d.stepBeats = 4.0 / stepsPerBar;
    const int64_t last = (int64_t) bars * stepsPerBar - 1;
    d.ppq = ((double) last + 0.5) * d.stepBeats;
    for (int64_t s = 0; s <= last; ++s)
    {
        auto& e = d.steps[(size_t) (s % DisplayBlock::numSteps)];
        e.step = s;
        e.level = (float) ((s * 37) % 101) / 100.0f;
        const int bar = (int) (s / stepsPerBar), k = (int) (s % stepsPerBar);
        // Each bar shows a run of one mark after four plain steps, so every mark has a row of its own.
        static constexpr uint8_t marks[12] = {0xff, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12};
        e.fault = k < 4 ? (uint8_t) 0xff : marks[bar % 12];
    }
    d.roll = 0.73f;
    d.wear = 0.0f;
    d.fault = 1;
    d.row = 4;
    d.playing = true;
    return d;
}

// One view of `width` x `height` under the installed look.
template <typename View, int width, int height>
class ViewFixture : public looktest::LookFixture
{
protected:
    void SetUp() override
    {
        LookFixture::SetUp();
        view.setSize (width, height);
    }

    View view;
};

// The component painted on its own into an image of its size at `scale`.
inline juce::Image paintAt (juce::Component& c, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                       juce::roundToInt ((float) c.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (vrix::osmere::palette()[0]);
    g.addTransform (juce::AffineTransform::scale (scale));
    c.paintEntireComponent (g, false);
    return image;
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace viewstest
