/*
 * Draws two top-bar keys as vector art. IconKey picks its ink from the palette by enabled, toggle
 * and hover state. While on or pressed it lays a rounded backing, then draws the icon its type
 * selects into a 14-pixel square centred in the button. SkinButton draws a 13-pixel square with
 * its left half filled.
 */
#include "look/Widgets.h"

#include "look/Palette.h"

#include <cmath>

namespace vrix::osmere::ui
{
IconKey::IconKey (const juce::String& name, int iconType) : juce::Button (name), type (iconType)
{
    setTooltip (name);
}

IconKey::~IconKey() = default;

void IconKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = palette();
    const bool on = getToggleState();

    juce::Colour ink;
    // Disabled wins over toggle and hover; an enabled key that is on uses entry 9 whether hovered
    // or not.
    if (!isEnabled())
        ink = p.at (7, 0x59);
    else
        ink = on ? p[9] : highlighted ? p[8] : p[7];

    if (on || down)
    {
        // Inset one pixel per side and clamped at zero, so a button under 2 pixels wide gets an
        // empty rectangle, not a negative one.
        const auto backing = juce::Rectangle<float> (1.0f, 1.0f, juce::jmax (0.0f, (float) getWidth() - 2.0f),
                                                     juce::jmax (0.0f, (float) getHeight() - 2.0f));
        // With headingFace the backing is a slightly rounded box; otherwise it is a pill whose
        // radius is half the height.
        if (p.headingFace)
        {
            g.setColour (p.at (9, 0x24));
            g.fillRoundedRectangle (backing, 3.0f);
        }
        else
        {
            g.setColour (p.at (9, 0x33));
            g.fillRoundedRectangle (backing, (float) getHeight() * 0.5f);
        }
    }

    g.setColour (ink);
    // o is the icon square's top-left: a 30 by 24 button gives o = (8, 5) and centre c = (15, 12).
    const juce::Point<float> o (((float) getWidth() - 14.0f) * 0.5f, ((float) getHeight() - 14.0f) * 0.5f);
    const auto c = o + juce::Point<float> (7.0f, 7.0f);
    // 0 points up and positive angles turn clockwise.
    auto polar = [] (juce::Point<float> centre, float angle, float distance)
    { return centre + juce::Point<float> (distance * std::sin (angle), -distance * std::cos (angle)); };
    auto dot = [&g] (juce::Point<float> centre, float diameter)
    { g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre)); };
    auto line = [&g] (juce::Point<float> from, juce::Point<float> to, float width)
    { g.drawLine (juce::Line<float> (from, to), width); };
    const juce::Rectangle<float> square (o.x, o.y, 14.0f, 14.0f);

    switch (type)
    {
        case die:
        {
            g.drawRoundedRectangle (square, 2.5f, 1.3f);
            // Pips at 0.28 and 0.72 of the 14-pixel square, plus the centre, give a die's five
            // face.
            for (auto pip : {juce::Point<float> (3.92f, 3.92f), juce::Point<float> (10.08f, 3.92f),
                             juce::Point<float> (7.0f, 7.0f), juce::Point<float> (3.92f, 10.08f),
                             juce::Point<float> (10.08f, 10.08f)})
                dot (o + pip, 2.4f);
            break;
        }
        case undoArrow:
        case redoArrow:
        {
            // The redo arrow is the undo arrow mirrored left to right.
            const float s = type == undoArrow ? 1.0f : -1.0f;
            const auto a = o + juce::Point<float> (7.0f, 8.5f);
            juce::Path arc;
            // The tip below uses the same end angle and radii, so the arrow head lands on the
            // arc's end; both measure angles clockwise from straight up.
            arc.addCentredArc (a.x, a.y, 5.5f, 5.0f, 0.0f, s * 1.2f, s * -1.9f, true);
            g.strokePath (arc,
                          juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            const auto tip = a + juce::Point<float> (5.5f * std::sin (s * -1.9f), -5.0f * std::cos (s * -1.9f));
            juce::Path head;
            head.addTriangle (tip + juce::Point<float> (s * -3.2f, -2.6f), tip + juce::Point<float> (s * 1.2f, 1.4f),
                              tip + juce::Point<float> (s * -3.4f, 2.4f));
            g.fillPath (head);
            break;
        }
        case clock:
            g.drawEllipse (square, 1.3f);
            // One hand straight up 4 pixels, the other to the right and slightly down.
            line (c, c + juce::Point<float> (0.0f, -4.0f), 1.3f);
            line (c, c + juce::Point<float> (3.5f, 1.5f), 1.3f);
            break;
        case knobDown:
            g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (c), 1.3f);
            // An angle of -2.4 points to the lower left; the dot at 7.4 sits outside the 5-pixel
            // ring.
            line (c, polar (c, -2.4f, 4.0f), 1.4f);
            dot (polar (c, -2.4f, 7.4f), 2.2f);
            break;
        case socket:
        {
            g.drawEllipse (square, 1.3f);
            const float pi = juce::MathConstants<float>::pi;
            // Five pins 1.1 apart on a 4-pixel radius, centred on pi at the bottom, with a notch
            // at the top edge.
            for (float angle : {pi - 2.2f, pi - 1.1f, pi, pi + 1.1f, pi + 2.2f})
                dot (polar (c, angle, 4.0f), 2.2f);
            g.fillRect (juce::Rectangle<float> (c.x - 1.3f, o.y + 0.6f, 2.6f, 2.0f));
            break;
        }
        case pad:
        {
            g.drawRoundedRectangle (juce::Rectangle<float> (o.x + 0.5f, o.y + 0.5f, 13.0f, 13.0f), 2.0f, 1.3f);
            const auto spot = o + juce::Point<float> (9.24f, 5.04f);
            line ({o.x + 2.0f, spot.y}, {o.x + 12.0f, spot.y}, 0.7f);
            line ({spot.x, o.y + 2.0f}, {spot.x, o.y + 12.0f}, 0.7f);
            dot (spot, 4.0f);
            break;
        }
        // Any other type, 6 among them, draws only the backing.
        default:
            break;
    }
}
} // namespace vrix::osmere::ui

SkinButton::SkinButton (const juce::String& name) : juce::Button (name)
{
    setTooltip ("SKIN (SPACE / VRIX) and SIZE (70 to 175 %). You can also drag the bottom-right corner.");
}

SkinButton::~SkinButton() = default;

void SkinButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& p = vrix::osmere::palette();
    g.setColour (highlighted ? p[8] : p[7]);
    // The filled left half is 6.5 pixels, half the square's width.
    const juce::Rectangle<float> square (((float) getWidth() - 13.0f) * 0.5f, ((float) getHeight() - 13.0f) * 0.5f,
                                         13.0f, 13.0f);
    g.drawRect (square, 1.2f);
    g.fillRect (square.withWidth (6.5f));
}
