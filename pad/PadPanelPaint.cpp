/*
 * Paints the pad panel from the engine's current state: background and frame, hint and size texts,
 * the pad well with its quarter grid, the fading trail and the drive outline. It then draws either
 * the four corner pulls or the X/Y crosshair with the Z and W gauges and a value readout, and
 * finally the dot. Pad coordinates run 0..1 with y upward, and pointOf turns them into pixels
 * inside the well, inset by 8 on each side. Later drawing covers earlier drawing, so the dimming
 * overlay for a pad that is off comes last.
 */
#include "pad/PadPanel.h"

#include <cmath>

namespace vrix::pad
{
namespace
{
constexpr float gaugeRadius = 16.0f;
constexpr float zStart = 2.6703539f;     // 0.85 pi: the Z arc lies right of the dot, filling upward
constexpr float wStart = 3.6128316f;     // 1.15 pi: the W arc lies left of it
constexpr float gaugeSweep = 2.1991148f; // 0.7 pi

// Draws one gauge around the dot: a faint full track of `sweep` radians from `start`, a thicker
// arc over the part `value` fills, and the letter 25 pixels out on the side the sign of `sweep`
// picks (negative, as for Z, puts it right; positive, as for W, puts it left). value is clamped to
// 0..1, so with the 0.7 pi sweep a value of 0.5 fills 0.35 pi.
void drawGauge (juce::Graphics& g, juce::Point<float> centre, float start, float sweep, float value,
                const juce::String& letter, juce::Colour text)
{
    juce::Path track;
    track.addCentredArc (centre.x, centre.y, gaugeRadius, gaugeRadius, 0.0f, start, start + sweep, true);
    g.setColour (text.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (track, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const float filled = juce::jlimit (0.0f, 1.0f, value) * sweep;
    g.setColour (text);
    // A zero fill would give an empty arc path, so no arc is drawn at 0.
    if (filled != 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, gaugeRadius, gaugeRadius, 0.0f, start, start + filled, true);
        g.strokePath (arc, juce::PathStrokeType (3.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    const float side = sweep < 0.0f ? 25.0f : -25.0f;
    g.drawText (letter, juce::Rectangle<float> (centre.x + side - 5.0f, centre.y - 6.0f, 10.0f, 12.0f),
                juce::Justification::centred, false);
}
} // namespace

// The template name, when there is one, leads the key hints with three spaces before them.
juce::String Panel::hintText() const
{
    const auto name = engine.templateName();
    return (name.isNotEmpty() ? name + "   " : juce::String()) +
           "DRAG X / Y   OPTION-DRAG Z   SHIFT-DRAG W   RIGHT-CLICK: MIDI LEARN";
}

juce::String Panel::sizeText() const
{
    // driveSize is a 0..1 fraction shown as a whole percent: 0.456 rounds to 46%.
    return "SIZE  " + juce::String ((int) std::lround (100.0f * engine.driveSize())) + "%";
}

// Bilinear weight of corner `corner` for the dot at (x, y), with y up: 0 top-left, 1 top-right, 2
// bottom-left, 3 bottom-right, so the four weights sum to 1. Each returned value grows linearly
// with the weight, in the order CornerPull declares its fields: 1..3, 0.08..0.68 and 0.4..1.0. At
// the centre every weight is 0.25, giving 1.5, 0.23 and 0.55. An index outside 0..3 is clamped.
Panel::CornerPull Panel::cornerPull (float x, float y, int corner)
{
    const std::array<float, 4> weight{(1.0f - x) * y, x * y, (1.0f - x) * (1.0f - y), x * (1.0f - y)};
    const float w = weight[(size_t) juce::jlimit (0, 3, corner)];
    return {1.0f + 2.0f * w, 0.08f + 0.6f * w, 0.4f + 0.6f * w};
}

// Places the 236 by 12 readout box on the side of the dot that faces the pad's middle, with a
// 26-pixel gap either way (dot.x - 262 + 236 = dot.x - 26). Its top sits 34 above the dot but is
// held between 14 below the square's top and 30 above its bottom, so a dot 20 below the top gives
// a top of s.getY() + 14. leftOfDot tells the caller to right-justify the text.
juce::Rectangle<int> Panel::readoutBox (juce::Point<float> dot, juce::Rectangle<float> s, bool& leftOfDot)
{
    const float top = std::max (s.getY() + 14.0f, std::min (dot.y - 34.0f, s.getBottom() - 30.0f));
    leftOfDot = dot.x > s.getX() + s.getWidth() / 2.0f;
    const float left = leftOfDot ? dot.x - 262.0f : dot.x + 26.0f;
    return {juce::roundToInt (left), juce::roundToInt (top), 236, 12};
}

void Panel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth();

    g.setColour (look.background.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (bounds, 3.0f);

    if (look.frame)
    {
        look.frame (g, bounds, look.title);
    }
    else
    {
        g.setColour (look.line);
        g.drawRoundedRectangle (bounds.reduced (0.5f), 3.0f, 1.0f);
        g.setColour (look.text);
        g.setFont (look.makeFont (14.0f));
        g.drawText (look.title, juce::Rectangle<float> (14.0f, 12.0f, 200.0f, 24.0f), juce::Justification::centredLeft,
                    false);
    }

    g.setColour (look.dim);
    g.setFont (look.makeFont (11.0f));
    // The hint may wrap within its 24-pixel row; it starts at x 64 and stops 86 short of the right
    // edge.
    g.drawText (hintText(), juce::Rectangle<float> (64.0f, 12.0f, w - 150.0f, 24.0f), juce::Justification::topLeft,
                true);
    const auto sliderBounds = sizeSlider.getBounds();
    // The size caption sits in a 14-pixel strip just above the slider.
    g.drawText (sizeText(), sliderBounds.withY (sliderBounds.getY() - 16).withHeight (14), juce::Justification::topLeft,
                false);

    const auto area = padArea.toFloat();
    g.setColour (look.well);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (look.line);
    // Width and height are held at 0 or more, so a tiny pad never gives a negative rectangle.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, std::max (0.0f, area.getWidth() - 1.0f),
                            std::max (0.0f, area.getHeight() - 1.0f), 3.0f, 1.0f);

    // The square the mouse maps to 0..1, with y growing upward.
    const float x0 = area.getX() + 8.0f, y0 = area.getY() + 8.0f;
    const float sw = std::max (0.0f, area.getWidth() - 16.0f), sh = std::max (0.0f, area.getHeight() - 16.0f);
    auto pointOf = [&] (float px, float py) { return juce::Point<float> (x0 + px * sw, y0 + sh - py * sh); };

    g.setColour (look.line.withAlpha ((juce::uint8) 0x80));
    // Three lines each way split the square into quarters; the cast to int puts each 1-pixel line
    // on a whole pixel, and an empty square gets no lines.
    for (int q = 1; q <= 3; ++q)
    {
        if (sh > 0.0f)
            g.fillRect (juce::Rectangle<float> ((float) (int) (x0 + (float) q * sw / 4.0f), y0, 1.0f, sh));
        if (sw > 0.0f)
            g.fillRect (juce::Rectangle<float> (x0, (float) (int) (y0 + (float) q * sh / 4.0f), sw, 1.0f));
    }

    for (const auto& point : trail)
    {
        // Trail points fade linearly from 0.35 alpha at age 0 and are skipped once their age
        // reaches 1.
        if (point.age >= 1.0f)
            continue;
        g.setColour (look.accent.withAlpha (0.35f * (1.0f - point.age)));
        const auto c = pointOf (point.x, point.y);
        g.fillEllipse (c.x - 2.5f, c.y - 2.5f, 5.0f, 5.0f);
    }

    if (engine.isDriveOn())
    {
        // DRIFT wanders and has no fixed outline: its reach is shown as the circle.
        const int shape = engine.driveShape() == drift ? circle : engine.driveShape();
        const float size = engine.driveSize();
        juce::Path outline;
        // 97 samples from phase 0/96 through 96/96 are taken in pad coordinates and mapped to
        // pixels.
        for (int i = 0; i <= 96; ++i)
        {
            const auto p = drivePoint (shape, (double) i / 96.0, size, engine.driveCentre[0], engine.driveCentre[1]);
            const auto c = pointOf (p.x, p.y);
            if (i == 0)
                outline.startNewSubPath (c);
            else
                outline.lineTo (c);
        }
        g.setColour (look.accent.withAlpha ((juce::uint8) 0x40));
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }

    const float x = engine.axisValue (0), y = engine.axisValue (1);
    const auto dot = pointOf (x, y);
    // Labels sit in the square inset by a further 4 pixels; each corner label is justified into
    // its own corner of this one box.
    const juce::Rectangle<int> labels (juce::roundToInt (x0 + 4.0f), juce::roundToInt (y0 + 4.0f),
                                       juce::roundToInt (std::max (0.0f, sw - 8.0f)),
                                       juce::roundToInt (std::max (0.0f, sh - 8.0f)));
    g.setFont (look.makeFont (10.5f));

    if (engine.isCorners())
    {
        // Corner pixel positions in the order cornerPull weighs them: top-left, top-right,
        // bottom-left, bottom-right.
        const std::array<juce::Point<float>, 4> corner{
            juce::Point<float> (x0, y0), {x0 + sw, y0}, {x0, y0 + sh}, {x0 + sw, y0 + sh}};
        const std::array<juce::Justification, 4> place{juce::Justification::topLeft, juce::Justification::topRight,
                                                       juce::Justification::bottomLeft,
                                                       juce::Justification::bottomRight};
        for (int k = 0; k < 4; ++k)
        {
            const auto pull = cornerPull (x, y, k);
            g.setColour (look.accent.withAlpha (pull.lineAlpha));
            g.drawLine (juce::Line<float> (dot, corner[(size_t) k]), pull.thickness);
            g.setColour (look.text.withAlpha (pull.labelAlpha));
            // Each label reads its letter, then " - " when that corner pulls its target down or "
            // + " otherwise, then the target's name.
            g.drawText (juce::String (cornerLetter[(size_t) k]) + (engine.cornerDown (k) ? " - " : " + ") +
                            targetName (engine.cornerTarget (k)),
                        labels, place[(size_t) k], true);
        }
    }
    else
    {
        g.setColour (look.text.withAlpha ((juce::uint8) 0x2e));
        // Crosshair lines through the dot span the whole square, each snapped to a whole pixel.
        if (sh > 0.0f)
            g.fillRect (juce::Rectangle<float> ((float) (int) dot.x, y0, 1.0f, sh));
        if (sw > 0.0f)
            g.fillRect (juce::Rectangle<float> (x0, (float) (int) dot.y, sw, 1.0f));

        const int t0 = engine.axisTarget (0), t1 = engine.axisTarget (1);
        g.setColour (look.dim);
        g.drawText ("X  " + targetName (t0), labels, juce::Justification::bottomRight, true);
        g.drawText ("Y  " + targetName (t1), labels, juce::Justification::topLeft, true);

        drawGauge (g, dot, zStart, -gaugeSweep, engine.axisValue (2), "Z", look.text);
        drawGauge (g, dot, wStart, gaugeSweep, engine.axisValue (3), "W", look.text);

        // Text for one target: its name and the engine's text for its current value, or for 0 when
        // there is no parameter object.
        auto part = [&] (int t)
        {
            auto* p = engine.targets[(size_t) t];
            return targetName (t) + " " + engine.valueText (t, p != nullptr ? p->getValue() : 0.0f);
        };
        juce::String readout;
        // A negative target index means the axis has none, so its part is left out; the
        // three-space gap still comes before the Y part when X has none.
        if (t0 >= 0)
            readout << part (t0);
        if (t1 >= 0)
            readout << "   " << part (t1);

        bool leftOfDot = false;
        const auto box = readoutBox (dot, {x0, y0, sw, sh}, leftOfDot);
        g.setColour (look.text);
        g.drawText (readout, box, leftOfDot ? juce::Justification::topRight : juce::Justification::topLeft, false);
    }

    // The dot turns the accent colour while it is being dragged.
    g.setColour (engine.dragging ? look.accent : look.text);
    g.fillEllipse (dot.x - 6.0f, dot.y - 6.0f, 12.0f, 12.0f);

    if (!engine.isOn())
    {
        // The overlay covers the whole well, dot included, before the message is centred on it.
        g.setColour (look.background.withAlpha ((juce::uint8) 0xb2));
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (look.dim);
        g.setFont (look.makeFont (14.0f));
        g.drawText ("PAD OFF  |  press ON", padArea, juce::Justification::centred, false);
    }
}
} // namespace vrix::pad
