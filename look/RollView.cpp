/*
 * Paints THE ROLL from the view's display copy. Each frame first turns that copy into a Geometry:
 * grid area, steps per bar, bar rows, cell and row sizes and the current step. It then fills the
 * panel and grid wash as opaque colours, draws the frame, and walks the shown bars from oldest at
 * the top to the current one at the bottom. For each played step, entryToDraw finds its ring entry
 * and drawMark draws a mark shaped by the step's fault. Per-bar hashes give rows a repeatable
 * sideways shake and an occasional crease, both growing with the roll amount.
 */
#include "look/RollView.h"

#include "core/Paper.h"
#include "look/Legible.h"
#include "look/LookAndFeel.h"
#include "look/Palette.h"

#include <cmath>

namespace vrix::osmere::ui
{
namespace
{
// 2^53 is also the edge of the range where a double holds every integer exactly, so stepNow's
// clamp casts back to int64 without loss. With at most 64 steps per bar, bar × steps stays below
// 2^59.
constexpr int64_t songLimit = int64_t (1) << 53; // far beyond any song; keeps bar x steps from overflowing

// A filled rectangle whose negative sizes count as 0.
void block (juce::Graphics& g, float x, float y, float w, float h)
{
    if (w > 0.0f && h > 0.0f)
        g.fillRect (x, y, w, h);
}

// The renderer sizes a path's coverage table by the clip, not by the path: clipping to the mark
// first keeps a small mark from costing a table as tall as the view.
void fillSmallPath (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType* stroke = nullptr)
{
    juce::Graphics::ScopedSaveState state (g);
    // Expanding by 2 px leaves room for antialiased edges and the 0.8 px outline stroke of TEAR.
    g.reduceClipRegion (path.getBounds().getSmallestIntegerContainer().expanded (2));
    if (stroke != nullptr)
        g.strokePath (path, *stroke);
    else
        g.fillPath (path);
}

// Pads to at least digits characters and keeps longer values whole, so padded (1234, 3) gives
// "1234".
juce::String padded (int64_t value, int digits)
{
    return juce::String (value).paddedLeft ('0', digits);
}

// Faint text: dim ink pulled towards the panel, kept readable at 3:1.
juce::Colour faintText (const Palette& p)
{
    // Starts from opaque p[7] with 35% of p[1] mixed in, then hands it to legible::reach for the
    // contrast floor against p[1].
    return legible::reach (p[7].withAlpha ((juce::uint8) 0xff).interpolatedWith (p[1], 0.35f), p[1], 3.0f);
}
// One colour that blends like `under` followed by `over`.
juce::Colour layered (juce::Colour under, juce::Colour over)
{
    // Source-over compositing: the result's transparency is the product of both transparencies,
    // and each channel is the mix weighted by alpha, divided back by the result alpha. Example: an
    // opaque under with over at 0.5 gives alpha 1 and channels halfway between them.
    const float a1 = under.getFloatAlpha(), a2 = over.getFloatAlpha();
    const float alpha = 1.0f - (1.0f - a1) * (1.0f - a2);
    // Both inputs fully transparent; returning early avoids dividing by zero.
    if (alpha <= 0.0f)
        return juce::Colours::transparentBlack;
    const auto channel = [&] (float c1, float c2) { return (c1 * a1 * (1.0f - a2) + c2 * a2) / alpha; };
    return juce::Colour::fromFloatRGBA (channel (under.getFloatRed(), over.getFloatRed()),
                                        channel (under.getFloatGreen(), over.getFloatGreen()),
                                        channel (under.getFloatBlue(), over.getFloatBlue()), alpha);
}
} // namespace

RollView::RollView()
{
    // Opaque because paint covers every pixel itself; clicks pass through to whatever lies under
    // the view.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

RollView::~RollView() = default;

int RollView::stepsPerBar (int beatsPerBar, double stepBeats)
{
    // Example: 4 beats at 0.25-beat steps gives 16, and 3 beats at 0.5 gives 6. A ratio below 1.5,
    // including a negative step length, ends as 1. A ratio of 64 or more, infinity or NaN ends as
    // 64.
    const double perBar = (double) juce::jmax (1, beatsPerBar) / stepBeats;
    if (!(perBar < 64.0)) // also catches a zero or invalid step length
        return 64;
    const auto spb = (int) std::round (perBar);
    return spb < 2 ? 1 : juce::jmin (64, spb);
}

int RollView::barsShown (int spb)
{
    // Keeps rows × steps near 320 cells, with at most 12 rows: 16 steps give min (13, 20) − 1 = 12
    // rows, and 64 steps give 5 − 1 = 4, so bars is never 0.
    return juce::jmin (13, 320 / juce::jmax (1, spb)) - 1;
}

int64_t RollView::stepNow (double ppq, double stepBeats)
{
    // Floor makes a position just short of a boundary count as the earlier step, and a negative
    // position gives a negative step. An infinite or NaN quotient, for example from a zero step
    // length, reads as step 0.
    const double q = std::floor (ppq / stepBeats);
    if (!std::isfinite (q))
        return 0;
    // Clamped before the cast, because converting an out-of-range double to int64 is undefined.
    return (int64_t) juce::jlimit (-(double) songLimit, (double) songLimit, q);
}

RollView::Geometry RollView::geometry (const DisplayBlock& d, float width, float height)
{
    Geometry r;
    // Clamped to 0 so a view smaller than its margins yields an empty grid rather than negative
    // sizes.
    r.aw = juce::jmax (0.0f, width - 92.0f);
    r.ah = juce::jmax (0.0f, height - 76.0f);
    r.spb = stepsPerBar (d.beatsPerBar, d.stepBeats);
    r.bars = barsShown (r.spb);
    r.cw = r.aw / (float) r.spb;
    r.rh = r.ah / (float) r.bars;
    // The mark is 64% of a cell, and paint offsets it by 18%, leaving 18% on each side.
    r.m = 0.64f * r.cw;
    r.now = stepNow (d.ppq, d.stepBeats);
    // Before the song start barNow is -1, so every row's bar index in paint is negative and every
    // row is skipped.
    r.barNow = r.now < 0 ? -1 : r.now / r.spb;
    return r;
}

juce::String RollView::faultCode (int fault)
{
    static constexpr const char* codes[13] = {"EXT", "STK", "SKP", "TRN", "RWD", "JAM", "TTH",
                                              "IMP", "SCT", "BNC", "WRP", "BZZ", "FLP"};
    return (fault >= 0 && fault < 13) ? juce::String (codes[fault]) : juce::String ("---");
}

juce::String RollView::headerText (const DisplayBlock& d)
{
    const auto spb = stepsPerBar (d.beatsPerBar, d.stepBeats);
    // Float product and round-half-to-even, so 0.725 reads 72 as it does on the knob.
    const auto amount =
        d.roll > 0.01f ? "ROLL " + juce::String ((int) std::nearbyint (100.0f * d.roll)) : juce::String ("GRID");
    // (row & 15) + 1 keeps the ROW field within 01..16 for any row value. GRID replaces the amount
    // whenever the roll is 0.01 or less.
    return "OSM/" + padded (spb, 2) + "  " + amount + "  ROW " + padded ((d.row & 15) + 1, 2) + "  " +
           faultCode (d.fault);
}

float RollView::unit16 (uint64_t h) noexcept
{
    // Callers that need further values from one hash pass it back through draw with another second
    // argument rather than reading other bits.
    return (float) ((h >> 40) & 0xFFFFu) / 65535.0f;
}

uint64_t RollView::barHash (int64_t bar) noexcept
{
    // Bars and steps put their index in opposite argument slots with different constants, so bar n
    // and step n never feed draw the same pair.
    return draw (0xD0A1u, (uint64_t) bar);
}

uint64_t RollView::stepHash (int64_t step) noexcept
{
    return draw ((uint64_t) step, 9u);
}

float RollView::rowShake (int64_t bar, float roll) noexcept
{
    const auto hb = barHash (bar);
    // A row moves only above roll 0.15 and only when its hash unit is below 0.7 × roll. The offset
    // lies within ±10 × roll px, so at roll 0.5 it is at most ±5 px.
    if (roll > 0.15f && unit16 (hb) < 0.7f * roll)
        return (2.0f * unit16 (draw (hb, 1u)) - 1.0f) * 10.0f * roll;
    return 0.0f;
}

bool RollView::rowCreased (int64_t bar, float roll) noexcept
{
    // No creases at or below roll 0.4. At roll 1 the threshold is 0.6 × 1.4 = 0.84 of the unit
    // range. Second argument 2 keeps this draw apart from the shake's 1.
    return roll > 0.4f && unit16 (draw (barHash (bar), 2u)) < (roll - 0.4f) * 1.4f;
}

juce::Point<float> RollView::scatterOffset (int64_t step) noexcept
{
    const auto hs = stepHash (step);
    // These are the same formulas drawMark's SCATTER case computes inline from the stepHash that
    // paint passes it.
    return {0.9f * (unit16 (hs) - 0.5f), 4.0f * (unit16 (draw (hs, 2u)) - 0.5f)};
}

const DisplayStep* RollView::entryToDraw (const DisplayBlock& d, int64_t step, int64_t now) noexcept
{
    // Steps not yet played, and steps before the song start, have nothing to draw.
    if (step > now || step < 0)
        return nullptr;
    // The steps live in a ring of numSteps entries indexed by step modulo its size. An entry
    // holding another step number belongs to another lap of the ring, so it is not drawn.
    const auto& e = d.steps[(size_t) (step % DisplayBlock::numSteps)];
    return e.step == step ? &e : nullptr;
}

void RollView::drawMark (juce::Graphics& g, int fault, float x, float y, float m, float bh, juce::Colour cell,
                         uint64_t hs)
{
    const auto& p = palette();
    // rust (a) is palette entry 10 at alpha a, used by every fault mark.
    const auto rust = [&p] (juce::uint8 alpha) { return p.at (10, alpha); };

    switch (fault)
    {
        case 1: // STICK: the step cut into repeated slices
        {
            g.setColour (rust (0xd9));
            // Slices are a third of the mark wide, never under 1 px, with 1 px gaps. The − 0.5
            // keeps a new slice from starting in the last half pixel.
            const float sw = juce::jmax (m / 3.0f, 1.0f);
            for (float bx = x; bx < x + m - 0.5f; bx += sw + 1.0f)
                block (g, bx, y, sw, bh);
            break;
        }
        case 2: // SKIP: a ghost of the step behind it
            g.setColour (rust (0x80));
            // The ghost goes first, 3 px left and 2 px up, so the plain cell drawn over it leaves
            // only the offset edge visible.
            block (g, x - 3.0f, y - 2.0f, m, bh);
            g.setColour (cell);
            block (g, x, y, m, bh);
            break;
        case 3: // TEAR: a hole in the paper with ragged edges
        {
            scratch.clear();
            // Zigzag top and bottom edges reach 2 px past the bar.
            scratch.startNewSubPath (x, y - 2.0f);
            scratch.lineTo (x + 0.25f * m, y + 1.0f);
            scratch.lineTo (x + 0.5f * m, y - 2.0f);
            scratch.lineTo (x + 0.75f * m, y + 1.0f);
            scratch.lineTo (x + m, y - 2.0f);
            scratch.lineTo (x + m, y + bh + 2.0f);
            scratch.lineTo (x + 0.75f * m, y + bh - 1.0f);
            scratch.lineTo (x + 0.5f * m, y + bh + 2.0f);
            scratch.lineTo (x + 0.25f * m, y + bh - 1.0f);
            scratch.lineTo (x, y + bh + 2.0f);
            scratch.closeSubPath();
            // Filled with p[0], the base colour the panel fill is layered on, so the mark reads as
            // a hole through the wash.
            g.setColour (p[0]);
            fillSmallPath (g, scratch);
            g.setColour (rust (0xb2));
            const juce::PathStrokeType outline (0.8f, juce::PathStrokeType::mitered);
            fillSmallPath (g, scratch, &outline);
            break;
        }
        case 4: // REWIND: points back
            scratch.clear();
            // Point at the left, flat side on the right.
            scratch.addTriangle (x + m, y, x + m, y + bh, x, y + bh / 2.0f);
            g.setColour (rust (0xcc));
            fillSmallPath (g, scratch);
            break;
        case 5: // JAM: a pile-up smearing right past its cell
        {
            static constexpr float heights[4] = {1.0f, 0.82f, 0.64f, 0.46f};
            static constexpr juce::uint8 alphas[4] = {0xb2, 0x8a, 0x61, 0x38};
            // Four copies step right by 0.45 m, each shorter and fainter, all top-aligned at y.
            // The last starts at 1.35 m, so the pile reaches 2.35 m, past the mark's own cell.
            for (int j = 0; j < 4; ++j)
            {
                g.setColour (rust (alphas[j]));
                block (g, x + 0.45f * m * (float) j, y, m, bh * heights[j]);
            }
            break;
        }
        case 7: // IMPOSSIBLE: a bar with a gap
            g.setColour (rust (0xcc));
            // Widths 0.66 m and 0.2 m with a 0.14 m gap span exactly the mark width.
            block (g, x, y, 0.66f * m, bh);
            block (g, x + 0.8f * m, y, 0.2f * m, bh);
            break;
        case 8: // SCATTER: a narrow block thrown aside
            g.setColour (rust (0xcc));
            block (g, x + 0.9f * m * (unit16 (hs) - 0.5f), y + 4.0f * (unit16 (draw (hs, 2u)) - 0.5f), 0.6f * m, bh);
            break;
        case 9: // BOUNCE: ever smaller repeats
        {
            g.setColour (rust (0xd9));
            float bx = x, bw = 0.45f * m;
            const float middle = y + bh / 2.0f;
            // Widths shrink by 0.6 each time (0.45 m, 0.27 m, 0.162 m) and heights by 20% of bh,
            // all centred on the bar's middle. Drawing stops after four blocks or once the next
            // would start past the mark.
            for (int j = 0; j < 4 && bx < x + m; ++j)
            {
                const float blockHeight = bh * (1.0f - 0.2f * (float) j);
                block (g, bx, middle - blockHeight / 2.0f, bw, blockHeight);
                bx += bw + 1.0f;
                bw *= 0.6f;
            }
            break;
        }
        case 10: // WARP: the mark leans
            scratch.clear();
            scratch.startNewSubPath (x, y + bh);
            scratch.lineTo (x + 0.35f * m, y);
            scratch.lineTo (x + m, y);
            scratch.lineTo (x + 0.65f * m, y + bh);
            scratch.closeSubPath();
            g.setColour (rust (0xcc));
            fillSmallPath (g, scratch);
            break;
        case 11: // BUZZ: fine teeth
            g.setColour (rust (0xe6));
            // 1 px teeth every 2 px: a mark 8 px wide gets four.
            for (float bx = x; bx < x + m; bx += 2.0f)
                block (g, bx, y, 1.0f, bh);
            break;
        case 12: // FLIP: played backwards twice over
            scratch.clear();
            scratch.addTriangle (x + m, y, x + m, y + bh, x + m / 2.0f, y + bh / 2.0f);
            scratch.addTriangle (x + m / 2.0f, y, x + m / 2.0f, y + bh, x, y + bh / 2.0f);
            g.setColour (rust (0xbf));
            fillSmallPath (g, scratch);
            break;
        default: // none, EXACT, TEETH and anything unknown: the plain level bar
            g.setColour (cell);
            block (g, x, y, m, bh);
            break;
    }
}

void RollView::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const auto& d = display;
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto geo = geometry (d, w, h);
    const float aw = geo.aw, ah = geo.ah, cw = geo.cw, rh = geo.rh, m = geo.m;
    const int spb = geo.spb, n = geo.bars;
    // The grid's right edge, rounded down to a pixel; the right border and the fault column are
    // placed from it.
    const float xr = std::floor (gridLeft + aw);

    // The view sits on the window's plain background, so the panel's fill and the grid's wash come
    // out as two known opaque colours. Filling them opaque is a fraction of the cost of blending two
    // translucent layers over the whole view, and lets the window skip painting behind the roll at
    // every tick. drawPanel then only draws where its frame and title are.
    const auto panelColour = layered (p[0], p.at (1, 0xeb));
    g.fillAll (panelColour);
    const juce::Rectangle<int> grid ((int) gridLeft, (int) gridTop, (int) aw, (int) ah);
    g.setColour (layered (panelColour, p.at (8, p.headingFace ? 0x09 : 0x08)));
    g.fillRect (grid);
    {
        juce::Graphics::ScopedSaveState frameOnly (g);
        const auto bounds = getLocalBounds();
        // The clip keeps the outer 4 px on the sides and bottom and the top 26 px, where the frame
        // and title go.
        juce::RectangleList<int> frame (bounds);
        frame.subtract (bounds.reduced (4).withTrimmedTop (22));
        g.reduceClipRegion (frame);
        LookAndFeel::drawPanel (g, {0.0f, 0.0f, w, h}, "01  THE ROLL");
    }

    if (ah > 0.0f)
    {
        g.setColour (p.at (8, 0x2e));
        // Border lines sit 1 px left of the grid (x 45) and at its right edge.
        g.fillRect (45.0f, gridTop, 1.0f, ah);
        g.fillRect (xr, gridTop, 1.0f, ah);

        // The loop runs to spb inclusive so the grid gets its closing line. Lines falling on a
        // whole beat are brighter: with 0.25-beat steps, every fourth one.
        for (int i = 0; i <= spb; ++i)
        {
            const double beats = (double) i * d.stepBeats;
            g.setColour (p.at (8, beats == std::floor (beats) ? 0x14 : 0x08));
            g.fillRect (std::floor (gridLeft + (float) i * cw), gridTop, 1.0f, ah);
        }
    }

    const auto numberColour = legible::reach (p[7], p[1], 5.0f);
    const auto faint = faintText (p);
    g.setFont (LookAndFeel::data (9.5f));

    for (int r = 0; r < n; ++r)
    {
        // The last row shows the current bar and each row above is one bar earlier. For example,
        // barNow 2 with 12 rows leaves the top nine rows empty.
        const int64_t b = geo.barNow - (n - 1 - r);
        if (b < 0)
            continue;

        const float yr = gridTop + (float) r * rh;
        const float shake = rowShake (b, d.roll);
        // Width 0 here; each drawText below sets its own x and width.
        const juce::Rectangle<int> band (0, (int) yr, 0, (int) rh);

        g.setColour (numberColour);
        g.drawText (padded (b + 1, 3), band.withX (10).withWidth (30), juce::Justification::centredLeft, false);

        // Ends as the fault of the last faulted step in the row, which the right column names; -1
        // leaves a dash.
        int rowFault = -1;
        for (int k = 0; k < spb; ++k)
        {
            const int64_t s = b * spb + k;
            const auto* e = entryToDraw (d, s, geo.now);
            if (e == nullptr)
                continue;

            // For levels 0..1 the height runs from 15% to 100% of the row less 6 px, never below 2
            // px.
            const float bh = juce::jmax (2.0f, (0.15f + 0.85f * e->level) * (rh - 6.0f));
            const float x = gridLeft + (float) k * cw + 0.18f * cw + shake;
            const float y = yr + (rh - bh) / 2.0f;
            // Alpha runs from 25% at level 0 to 90% at level 1, clamped to a byte.
            const auto alpha = juce::jlimit (0, 255, juce::roundToInt (255.0f * (0.25f + 0.65f * e->level)));
            drawMark (g, e->fault, x, y, m, bh, p[8].withAlpha ((juce::uint8) alpha), stepHash (s));
            // 0xff counts as no fault, so it does not set the row column.
            if (e->fault != 0xff)
                rowFault = e->fault;
        }

        if (rowCreased (b, d.roll))
        {
            g.setColour (p.at (10, 0x1f));
            // The crease spans the grid width from 3 px in and moves with the row's shake.
            block (g, gridLeft + shake + 3.0f, yr + 0.42f * rh, aw, 2.0f);
        }

        g.setColour (rowFault >= 0 ? p[10] : faint);
        g.drawText (rowFault >= 0 ? faultCode (rowFault) : juce::String ("-"), band.withX ((int) xr + 6).withWidth (34),
                    juce::Justification::centredLeft, false);
    }

    if (aw > 0.0f)
    {
        g.setColour (p.at (8, 0x59));
        g.fillRect (gridLeft, std::floor (gridTop + ah + 3.0f), aw, 1.0f);
    }

    if (d.playing)
    {
        // The playhead column is the step within its bar; a negative step pins it to column 0.
        const auto column = geo.now < 0 ? 0 : (int) (geo.now % spb);
        g.setColour (d.roll > 0.01f ? p[10] : p[8]);
        block (g, gridLeft + (float) column * cw + cw / 2.0f - 1.0f, gridTop + ah - rh, 2.0f, rh + 6.0f);
    }

    g.setColour (numberColour);
    // Right-aligned in a 300 px box ending 12 px before the right edge.
    g.drawText (headerText (d), juce::Rectangle<int> ((int) w - 312, 9, 300, 14), juce::Justification::centredRight,
                true);

    if (!d.playing)
    {
        g.setColour (p[11]);
        g.setFont (LookAndFeel::font (12.5f));
        // Centred over the grid; the marks already drawn stay under it.
        g.drawText ("STOPPED  |  THE TRACK PASSES UNTOUCHED  |  PRESS PLAY AND THE ROLL TURNS",
                    juce::Rectangle<int> ((int) gridLeft, (int) gridTop, juce::roundToInt (aw), juce::roundToInt (ah)),
                    juce::Justification::centred, true);
    }
}
} // namespace vrix::osmere::ui
