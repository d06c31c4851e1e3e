#pragma once

#include "core/DisplayBlock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vrix::osmere::ui
{
// THE PAD: the two-axis field the machine is played on. Centre the grid, right the roll (up RUSH,
// down DRAG), left the wear (up DIGITAL, down TAPE). It turns presses and drags inside the pad area
// into positions in [-1, 1] x [-1, 1] and hands them to the callbacks; it changes nothing itself.
class PadView : public juce::Component, public juce::SettableTooltipClient
{
public:
    PadView();
    ~PadView() override;

    std::function<juce::Point<float>()> getPosition;     // the hand (x right, y up), read at every paint
    std::function<std::vector<float>()> getHandLoop;     // 512 floats, (x, y) pairs, NaN = empty slot
    std::function<void (juce::Point<float>)> onMove;     // a new position from a press or a drag
    std::function<void()> onDown;                        // a press inside the pad area begins
    std::function<void()> onUp;                          // that press ends
    std::function<void()> onDoubleClick;                 // a double click inside the pad area
    std::function<void (juce::Point<int>)> onRightClick; // a popup click anywhere, in view coordinates

    DisplayBlock display;
    static constexpr int trailLength = 30;
    std::array<juce::Point<float>, trailLength> trail{};
    int trailIndex = 0;
    bool dragging = false;
    std::vector<float> handLoop;
    int handLoopTick = 0;

    // What the editor's timer does each tick: take the new display copy, add the machine position to
    // the trail, re-read the hand loop every sixth tick, repaint.
    void tick (const DisplayBlock& copy);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The pad area and its mapping, shared by the mouse and the paint.
    struct Geometry
    {
        float sx = 0.0f, sy = 0.0f; // pad area size, at (left, top)
        float hx = 0.0f, hy = 0.0f; // half sizes
        float cx = 0.0f, cy = 0.0f; // centre

        static constexpr float left = 40.0f, top = 44.0f;

        juce::Rectangle<float> area() const { return {left, top, sx, sy}; }
        juce::Rectangle<float> hitArea() const { return area().expanded (14.0f); }
        // View point to pad coordinates, each limited to [-1, 1].
        juce::Point<float> toPad (juce::Point<float> viewPoint) const;
        juce::Point<float> fromPad (juce::Point<float> padPoint) const;
    };

    static Geometry geometry (float width, float height);
    Geometry geometry() const { return geometry ((float) getWidth(), (float) getHeight()); }

    // The roll's torn strips and the wear's dust: counts and the i-th value for the song step.
    struct Strip
    {
        float y = 0.0f;      // top, as a fraction of the pad height
        float length = 0.0f; // 0..0.99, times 0.3 hx past the catch line
        float shift = 0.0f;  // -1..0.99, times 18 x roll px
        float height = 0.0f; // 2..8 px
    };
    static int stripCount (float roll) noexcept;
    static int speckCount (float wear) noexcept;
    static int64_t textureStep (double ppq, double stepBeats) noexcept;
    static Strip strip (int64_t step, int i) noexcept;
    // A dust speck: x as a fraction of the half width, y as a fraction of the height.
    static juce::Point<float> speck (int64_t step, int i) noexcept;

    // "ROLL 0  Y 0", "WEAR 35  Y -20": the machine position.
    static juce::String readoutText (float machineX, float machineY);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadView)
};
} // namespace vrix::osmere::ui
