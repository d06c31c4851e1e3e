/*
 * Draws the pad and turns mouse input on it into pad positions. tick() stores the latest
 * DisplayBlock, adds its machine position to a 30-slot ring trail and repaints. paint() then
 * draws, in order: the frame, the side bands and grid, the strip and speck texture, the hand loop,
 * the trail, the hand and machine marks, and the readout. The mouse handlers and paint() both
 * rebuild the pad mapping from the current size through geometry(), so a resize takes effect at
 * the next event or paint without any stored layout. Pad coordinates run from -1 to 1, with x to
 * the right and y upward.
 */
#include "look/PadView.h"

#include "core/Paper.h"
#include "look/Legible.h"
#include "look/LookAndFeel.h"
#include "look/Palette.h"
#include "look/PopupClick.h"

#include <cmath>

namespace vrix::osmere::ui
{
namespace
{
// Example: with hx = 160 and cx = 200, the catch line is at x = 200 + 0.2 * 160 = 232.
constexpr float catchX = 0.2f; // the pad x from which the paper catches

// Fills a size-by-size square centred on the point. The trail, the hand loop and the machine
// position all use it.
void dot (juce::Graphics& g, juce::Point<float> centre, float size)
{
    g.fillRect (centre.x - size / 2.0f, centre.y - size / 2.0f, size, size);
}
} // namespace

PadView::PadView() = default;

PadView::~PadView() = default;

juce::Point<float> PadView::Geometry::toPad (juce::Point<float> viewPoint) const
{
    // A zero half size maps every point to 0 on that axis, so an empty pad never divides by zero.
    // Example: with cx = 200 and hx = 160, view x 280 gives u = 0.5. The y term is flipped so that
    // up is positive.
    const float u = hx > 0.0f ? (viewPoint.x - cx) / hx : 0.0f;
    const float v = hy > 0.0f ? (cy - viewPoint.y) / hy : 0.0f;
    return {juce::jlimit (-1.0f, 1.0f, u), juce::jlimit (-1.0f, 1.0f, v)};
}

// This is the inverse of toPad, but it does no clamping, so values outside [-1, 1] land outside
// the area.
juce::Point<float> PadView::Geometry::fromPad (juce::Point<float> padPoint) const
{
    return {cx + padPoint.x * hx, cy - padPoint.y * hy};
}

PadView::Geometry PadView::geometry (float width, float height)
{
    // The pad leaves 40 px on each side and 44 px above. Below it leaves 106 px for the labels.
    // Example: a 400 x 300 view gives sx 320, sy 150, hx 160, hy 75 and centre (200, 119).
    Geometry r;
    r.sx = juce::jmax (0.0f, width - 80.0f);
    r.sy = juce::jmax (0.0f, height - 150.0f);
    r.hx = r.sx / 2.0f;
    r.hy = r.sy / 2.0f;
    r.cx = Geometry::left + r.hx;
    r.cy = Geometry::top + r.hy;
    return r;
}

int PadView::stripCount (float roll) noexcept
{
    // The test is strictly above 0.2, so roll 0.2 gives no strips. Roll 0.5 gives 4 strips and
    // roll 1 gives 8.
    return roll > 0.2f ? juce::jlimit (0, 8, (int) (8.0f * roll)) : 0;
}

int PadView::speckCount (float wear) noexcept
{
    // Wear at 0.15 or below gives no specks. Wear 0.5 gives 20 specks and wear 1 gives 40.
    return wear > 0.15f ? juce::jlimit (0, 40, (int) (40.0f * wear)) : 0;
}

int64_t PadView::textureStep (double ppq, double stepBeats) noexcept
{
    // The step length is held at 0.01 beats or more, so a zero step cannot divide by zero.
    // Example: ppq 10.3 with 0.25-beat steps gives step 41. The texture therefore changes only
    // when the song crosses a step.
    const double q = std::floor (ppq / juce::jmax (stepBeats, 0.01));
    if (!std::isfinite (q))
        return 0;
    // The clamp keeps the double inside int64 range before the cast. A NaN or infinite quotient
    // returns 0 just above.
    return (int64_t) juce::jlimit (-9.0e15, 9.0e15, q);
}

PadView::Strip PadView::strip (int64_t step, int i) noexcept
{
    // The value depends only on step and i. Each field reads a different bit range of it, so one
    // draw fills all four fields.
    const auto d = draw (draw ((uint64_t) step, 0x5A5Au), (uint64_t) i);
    Strip s;
    s.y = (float) ((d >> 8) % 1000u) / 1000.0f;
    s.length = (float) ((d >> 40) % 100u) / 100.0f;
    s.shift = (float) ((d >> 30) % 200u) / 100.0f - 1.0f;
    s.height = 2.0f + (float) ((d >> 20) % 7u);
    return s;
}

juce::Point<float> PadView::speck (int64_t step, int i) noexcept
{
    // This uses a different mixing constant from strip(), so specks do not line up with strips at
    // the same index.
    const auto d = draw (draw ((uint64_t) step, 0x77u), (uint64_t) i);
    return {(float) ((d >> 8) % 1000u) / 1000.0f, (float) ((d >> 24) % 1000u) / 1000.0f};
}

juce::String PadView::readoutText (float machineX, float machineY)
{
    // Round half to even in float, as the figures on the knobs do.
    const auto nx = (int) std::nearbyint (100.0f * machineX);
    const auto ny = (int) std::nearbyint (100.0f * machineY);
    // Negative x reads as WEAR and zero or positive x reads as ROLL. Example: x 0.125 gives 12.5,
    // which rounds to "ROLL 12".
    return (nx >= 0 ? "ROLL " + juce::String (nx) : "WEAR " + juce::String (-nx)) + "  Y " + juce::String (ny);
}

void PadView::tick (const DisplayBlock& copy)
{
    // The trail is a ring buffer. trailIndex always points at the oldest slot, and that slot is
    // overwritten next.
    display = copy;
    trail[(size_t) trailIndex] = {copy.pad[0], copy.pad[1]};
    trailIndex = (trailIndex + 1) % trailLength;

    if (getHandLoop)
    {
        // The loop changes rarely; every sixth tick (about 200 ms) is soon enough.
        if (handLoopTick++ >= 5)
        {
            handLoopTick = 0;
            handLoop = getHandLoop();
        }
    }
    repaint();
}

void PadView::mouseDown (const juce::MouseEvent& e)
{
    // Popup clicks are checked before the hit test. A right click or ctrl-click anywhere in the
    // view therefore goes to onRightClick and never starts a drag.
    if (isPopupClick (e))
    {
        if (onRightClick)
            onRightClick (e.getPosition());
        return;
    }

    const auto geo = geometry();
    // The hit area reaches 14 px past the pad. toPad clamps, so a press in that margin moves to
    // the nearest edge.
    if (!geo.hitArea().contains (e.position))
        return;

    // Setting this is what lets mouseDrag and mouseUp act. A press outside leaves it false, so
    // that gesture sends nothing.
    dragging = true;
    if (onDown)
        onDown();
    if (onMove)
        onMove (geo.toPad (e.position));
}

void PadView::mouseDrag (const juce::MouseEvent& e)
{
    // Geometry is recomputed on each drag event. A resize during a drag therefore maps with the
    // new size.
    if (dragging && onMove)
        onMove (geometry().toPad (e.position));
}

void PadView::mouseUp (const juce::MouseEvent&)
{
    // onUp fires only for a press that fired onDown, so the two calls always come in pairs.
    if (!dragging)
        return;
    dragging = false;
    if (onUp)
        onUp();
}

void PadView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!isPopupClick (e) && geometry().hitArea().contains (e.position) && onDoubleClick)
        onDoubleClick();
}

void PadView::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto geo = geometry (w, h);
    const float sx = geo.sx, sy = geo.sy, hx = geo.hx, hy = geo.hy, cx = geo.cx, cy = geo.cy;
    constexpr float left = Geometry::left, top = Geometry::top;
    const auto area = geo.area();
    const float catchLine = cx + catchX * hx;

    LookAndFeel::drawPanel (g, {0.0f, 0.0f, w, h}, "02  THE PAD");

    // Side bands: the roll's rust deepens to the right, the wear's green to the left.
    const float band = hx / 5.0f;
    // The alpha runs 3, 6, 9, 12, 15 from the centre band outward. Right bands start at cx and
    // left bands end at cx, so each side darkens toward its edge.
    for (int k = 0; k < 5; ++k)
    {
        const auto alpha = (juce::uint8) (3 * (k + 1));
        g.setColour (p.at (10, alpha));
        g.fillRect (cx + (float) k * band, top, band, sy);
        g.setColour (p.at (9, alpha));
        g.fillRect (cx - (float) (k + 1) * band, top, band, sy);
    }

    // Lines sit at every tenth of each half axis. Every fifth line, including the edges and
    // centre, is brighter. The vertical centre line is skipped because it is drawn later with a
    // stronger alpha.
    for (int i = -10; i <= 10; ++i)
    {
        g.setColour (p.at (8, i % 5 == 0 ? 0x17 : 0x09));
        if (sy > 0.0f && i != 0)
            g.fillRect (std::floor (cx + (float) i * hx / 10.0f), top, 1.0f, sy);
        if (sx > 0.0f)
            g.fillRect (left, std::floor (cy - (float) i * hy / 10.0f), sx, 1.0f);
    }

    {
        static constexpr float dashes[] = {2.0f, 4.0f};
        g.setColour (p.at (10, 0x73));
        g.drawDashedLine ({catchLine, top, catchLine, top + sy}, dashes, 2, 1.0f);
    }

    const auto& d = display;
    const auto step = textureStep (d.ppq, d.stepBeats);

    // Strips start past the catch line by up to 0.3 hx and are shifted by up to 18 × roll px.
    // Example: roll 0.5, hx 160, length 0.5 and shift 0.5 give x = 232 + 24 + 4.5 = 260.5. The
    // width is measured from the unshifted start, so the strip overhangs the right edge, and the
    // intersection clips it back to the area.
    if (const int strips = stripCount (d.roll); strips > 0)
    {
        g.setColour (p[10].withAlpha (0.1f + 0.08f * d.roll));
        for (int i = 0; i < strips; ++i)
        {
            const auto s = strip (step, i);
            const float length = s.length * 0.3f * hx;
            const juce::Rectangle<float> torn (catchLine + length + s.shift * 18.0f * d.roll, top + s.y * sy,
                                               (left + sx) - (catchLine + length), s.height);
            const auto shown = torn.getIntersection (area);
            if (!shown.isEmpty())
                g.fillRect (shown);
        }
    }

    if (const int specks = speckCount (d.wear); specks > 0)
    {
        g.setColour (p[9].withAlpha (0.12f + 0.2f * d.wear));
        for (int i = 0; i < specks; ++i)
        {
            const auto s = speck (step, i);
            // x is scaled by the half width from the left edge, so specks only fall on the wear
            // half.
            g.fillRect (left + s.x * hx, top + s.y * sy, 1.5f, 1.5f);
        }
    }

    g.setColour (p[2].brighter (0.2f));
    g.drawRect (area, 1.0f);

    if (sy > 0.0f)
    {
        g.setColour (p.at (8, 0x40));
        g.fillRect (std::floor (cx), top, 1.0f, sy);
    }

    g.setColour (p.at (8, 0x8c));
    g.drawEllipse (cx - 4.5f, cy - 4.5f, 9.0f, 9.0f, 0.8f);
    g.drawLine (cx - 9.0f, cy, cx + 9.0f, cy, 0.8f);
    g.drawLine (cx, cy - 9.0f, cx, cy + 9.0f, 0.8f);

    const int below = (int) std::floor (top + sy);
    g.setFont (LookAndFeel::heading (10.0f));
    g.setColour (p[9]);
    g.drawText ("WEAR", juce::Rectangle<int> ((int) left, below + 4, 120, 14), juce::Justification::centredLeft, true);
    g.setColour (p.at (8, 0xbf));
    g.drawText ("GRID", juce::Rectangle<int> ((int) cx - 40, below + 4, 80, 14), juce::Justification::centred, true);
    g.setColour (p[10]);
    g.drawText ("ROLL", juce::Rectangle<int> ((int) (left + sx) - 120, below + 4, 120, 14),
                juce::Justification::centredRight, true);

    const auto label = legible::reach (p[7], p[1], 5.0f);
    g.setFont (LookAndFeel::data (9.0f));
    g.setColour (label);
    g.drawText ("RUSH", juce::Rectangle<int> ((int) (cx + 0.5f * hx - 30.0f), 30, 60, 12), juce::Justification::centred,
                true);
    g.drawText ("DIGITAL", juce::Rectangle<int> ((int) (cx - 0.5f * hx - 40.0f), 30, 80, 12),
                juce::Justification::centred, true);
    g.drawText ("CATCHES", juce::Rectangle<int> ((int) (catchLine + 4.0f), 48, 70, 12),
                juce::Justification::centredLeft, true);
    g.drawText ("DRAG", juce::Rectangle<int> ((int) (cx + 0.5f * hx - 30.0f), below + 16, 60, 12),
                juce::Justification::centred, true);
    g.drawText ("TAPE", juce::Rectangle<int> ((int) (cx - 0.5f * hx - 30.0f), below + 16, 60, 12),
                juce::Justification::centred, true);

    // Four floats are needed for two points. Pairs with either coordinate NaN are empty slots and
    // are skipped. The dots brighten while the hand loop plays.
    if (handLoop.size() >= 4)
    {
        g.setColour (p.at (8, d.handPlaying ? 0x73 : 0x38));
        for (size_t j = 0; j + 1 < handLoop.size(); j += 2)
            if (!std::isnan (handLoop[j]) && !std::isnan (handLoop[j + 1]))
                dot (g, geo.fromPad ({handLoop[j], handLoop[j + 1]}), 2.0f);
    }

    // All 30 slots are drawn every paint. Slots not yet filled hold the zero point and show at the
    // centre. Colour follows the side of the pad, and opacity grows with |x|.
    for (const auto& t : trail)
    {
        g.setColour (p[t.x < 0.0f ? 9 : 10].withAlpha (0.12f + 0.2f * std::abs (t.x)));
        dot (g, geo.fromPad (t), 2.0f);
    }

    const juce::Point<float> machine (d.pad[0], d.pad[1]);
    // With no getPosition callback, the hand is drawn at the pad centre.
    const auto hand = geo.fromPad (getPosition ? getPosition() : juce::Point<float>());
    const auto dotM = geo.fromPad (machine);

    // The dashed link joins the hand to the machine position only when they are more than 2 px
    // apart.
    if (hand.getDistanceFrom (dotM) > 2.0f)
    {
        static constexpr float dashes[] = {2.0f, 3.0f};
        g.setColour (p.at (8, 0x4c));
        g.drawDashedLine ({hand, dotM}, dashes, 2, 1.0f);
    }

    g.setColour (p.at (8, 0xcc));
    g.drawRect (juce::Rectangle<float> (13.0f, 13.0f).withCentre (hand), 1.2f);

    // A dead zone of ±0.01 around x = 0 draws the machine dot in plain ink rather than green or
    // rust.
    g.setColour (machine.x < -0.01f ? p[9] : machine.x > 0.01f ? p[10] : p[8]);
    dot (g, dotM, 7.0f);

    g.setColour (p.at (8, 0x1f));
    if (sx > 0.0f)
        g.fillRect (left, std::floor (dotM.y), sx, 1.0f);
    if (sy > 0.0f)
        g.fillRect (std::floor (dotM.x), top, 1.0f, sy);

    g.setFont (LookAndFeel::data (9.5f));
    g.setColour (label);
    g.drawText (readoutText (machine.x, machine.y), juce::Rectangle<int> ((int) w - 140, 9, 128, 14),
                juce::Justification::centredRight, true);
}
} // namespace vrix::osmere::ui
