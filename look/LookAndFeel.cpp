/*
 * Supplies the plug-in's drawing for buttons, popup menus, combo boxes, sliders, tooltips and
 * titled panels, with every colour taken from palette(). Each look loads an embedded body typeface
 * and sets it as the default sans-serif face, so font(), which asks for the default sans-serif
 * name, draws in it. The heading typeface is one shared instance kept until shutdown. makeDefault
 * and releaseDefault keep a list of the looks that claimed the desktop default, so another takes
 * over when the default goes. Buttons choose how they are drawn by their "style" property, which
 * is "pill" when unset.
 */
#include "look/LookAndFeel.h"

#include "look/Legible.h"
#include "look/Palette.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vrix::osmere
{
namespace
{
juce::String styleOf (const juce::Component& c)
{
    // A button with no "style" property is drawn as a pill.
    return c.getProperties().getWithDefault ("style", "pill").toString();
}

// Made once and kept while the framework runs: fonts made from it may outlive any look. It
// goes when the framework shuts down, before the leak detector counts what is left when a
// host unloads the plug-in.
struct HeadingTypeface : juce::DeletedAtShutdown
{
    // This clears the singleton's stored pointer, so a later getInstance makes a new instance
    // instead of returning a deleted one.
    ~HeadingTypeface() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::SyncopateBold_ttf, (size_t) BinaryData::SyncopateBold_ttfSize);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (HeadingTypeface)
};

JUCE_IMPLEMENT_SINGLETON (HeadingTypeface)

juce::Typeface::Ptr headingTypeface()
{
    return HeadingTypeface::getInstance()->typeface;
}

// The looks that made themselves the default, oldest first (one per open editor). When the
// default one goes, the newest of the others takes over, so every editor still open keeps the
// body face whatever order they close in. Message thread only.
std::vector<LookAndFeel*>& defaultClaims()
{
    // A function-local static is made on its first use. It holds raw pointers, and each look
    // removes itself in its destructor.
    static std::vector<LookAndFeel*> claims;
    return claims;
}
} // namespace

LookAndFeel::LookAndFeel()
{
    bodyTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::SairaCondensedSemiBold_ttf,
                                                            (size_t) BinaryData::SairaCondensedSemiBold_ttfSize);
    setDefaultSansSerifTypeface (bodyTypeface);
    applyColours();
}

LookAndFeel::~LookAndFeel()
{
    releaseDefault();
}

void LookAndFeel::makeDefault()
{
    auto& claims = defaultClaims();
    // Removing first means a repeated call moves this look to the newest place instead of listing
    // it twice.
    claims.erase (std::remove (claims.begin(), claims.end(), this), claims.end());
    claims.push_back (this);
    juce::Desktop::getInstance().setDefaultLookAndFeel (this);
    // The typeface cache is cleared so fonts asked for by the default names are resolved again
    // through the new default look.
    juce::Typeface::clearTypefaceCache();
}

void LookAndFeel::releaseDefault()
{
    auto& claims = defaultClaims();
    claims.erase (std::remove (claims.begin(), claims.end(), this), claims.end());
    auto& desktop = juce::Desktop::getInstance();
    // A look that is not the default only leaves the list and changes nothing on the desktop.
    if (&desktop.getDefaultLookAndFeel() != this)
        return;
    // When nullptr is passed, the framework falls back to its own default look.
    desktop.setDefaultLookAndFeel (claims.empty() ? nullptr : claims.back());
    juce::Typeface::clearTypefaceCache();
}

void LookAndFeel::applyColours()
{
    const auto& p = palette();
    setColour (juce::ResizableWindow::backgroundColourId, p[0]);
    setColour (juce::PopupMenu::backgroundColourId, p[3]);
    setColour (juce::PopupMenu::textColourId, p[8]);
    setColour (juce::PopupMenu::headerTextColourId, p[7]);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.at (8, 0xd9));
    setColour (juce::PopupMenu::highlightedTextColourId, p[3]);
    setColour (juce::TooltipWindow::backgroundColourId, p[3]);
    setColour (juce::TooltipWindow::textColourId, p[8]);
    setColour (juce::AlertWindow::backgroundColourId, p[1]);
    setColour (juce::AlertWindow::textColourId, p[8]);
    setColour (juce::TextEditor::backgroundColourId, p[3]);
    setColour (juce::TextEditor::textColourId, p[8]);
    setColour (juce::TextEditor::outlineColourId, p[6]);
    setColour (juce::TextEditor::focusedOutlineColourId, p[8]);
    setColour (juce::TextButton::buttonColourId, p[4]);
    setColour (juce::TextButton::textColourOffId, p[8]);
    setColour (juce::BubbleComponent::backgroundColourId, p[3]);
    setColour (juce::BubbleComponent::outlineColourId, p[2]);
}

//==============================================================================
juce::Font LookAndFeel::font (float size)
{
    // Sizes below 14 are raised to 14, so font (12.0f) and font (13.5f) draw at the same height.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), juce::jmax (14.0f, size), juce::Font::plain)
        .withExtraKerningFactor (0.06f);
}

juce::Font LookAndFeel::heading (float size)
{
    if (!palette().headingFace)
        return font (size < 16.0f ? 1.3f * size : size);
    return juce::Font (headingTypeface())
        .withHeight (juce::jmax (8.658009f, 0.72f * size))
        .withExtraKerningFactor (0.2f);
}

juce::Font LookAndFeel::data (float size)
{
    // Monospaced text never drops below 10.
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), "Regular", juce::jmax (10.0f, size))
        .withExtraKerningFactor (0.04f);
}

void LookAndFeel::drawField (juce::Graphics& g, juce::Rectangle<float> area, bool hot)
{
    const auto& p = palette();
    // Hovered fields get a slightly brighter fill and a stronger outline.
    g.setColour (hot ? p[4].brighter (0.06f) : p[3]);
    g.fillRect (area);
    g.setColour (hot ? p.at (8, 0x73) : p[2]);
    g.drawRect (area, 1.0f);
}

void LookAndFeel::drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
{
    const auto& p = palette();
    g.setColour (p.at (1, 0xeb));
    g.fillRect (area);
    g.setColour (p[2]);
    g.drawRect (area, 1.0f);
    g.setColour (p.at (8, 0x0d));
    // A faint second outline, offset by 2 and 1 pixels, gives the panel edge depth.
    g.drawRect (area.translated (2.0f, 1.0f), 1.0f);

    if (title.isEmpty())
        return;

    // A leading all-digit word becomes a numbered badge: "3 LAYERS" gives "3" and "LAYERS".
    // "HISTORY" has no space, so the whole title is tested as the number, fails, and stays as the
    // words.
    auto number = title.upToFirstOccurrenceOf (" ", false, false);
    auto words = title.fromFirstOccurrenceOf (" ", false, false).trim();
    if (number.isEmpty() || !number.containsOnly ("0123456789"))
    {
        number = {};
        words = title;
    }

    const float ox = area.getX() + 12.0f, oy = area.getY() + 10.0f;
    float textX = ox;
    if (number.isNotEmpty())
    {
        const juce::Rectangle<float> box (ox, oy, 20.0f, 13.0f);
        g.setColour (p.at (8, 0xd1));
        g.fillRect (box);
        g.setColour (p[3]);
        g.setFont (data (10.0f));
        g.drawText (number, box, juce::Justification::centred, false);
        // The text moves past the 20-pixel badge plus a 6-pixel gap.
        textX += 26.0f;
    }

    g.setColour (p.at (8, 0xcc));
    g.setFont (heading (10.5f));
    g.drawText (words, juce::Rectangle<float> (textX, oy - 1.0f, 300.0f, 15.0f), juce::Justification::centredLeft,
                true);
}

juce::TextLayout LookAndFeel::tooltipLayout (const juce::String& text, float width)
{
    // Both getTooltipBounds and drawTooltip build the text through this method, so the measured
    // size matches what is drawn.
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font (13.5f), palette()[8]);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, width);
    return layout;
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                        bool down)
{
    const auto& p = palette();
    const auto style = styleOf (button);
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);

    // Preset buttons draw no background at all.
    if (style == "preset")
        return;

    if (style == "icon")
    {
        if (highlighted || down)
        {
            g.setColour (p.at (8, 0x14));
            g.fillRect (r);
        }
        return;
    }

    const bool roll = style == "roll", player = style == "player";
    // Roll and player buttons each have their own accent colour; every other style uses the ink
    // colour.
    const auto accent = roll ? p[10] : player ? p[9] : p[8];
    const bool on = button.getToggleState();
    if (on)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0xd9));
        g.fillRect (r);
    }
    else
    {
        drawField (g, r, highlighted);
    }

    if (roll || player)
    {
        g.setColour (on ? p[3] : accent.withAlpha ((juce::uint8) 0x73));
        // Roll and player buttons get a 4-pixel dot at the left, dark when on and faint accent
        // when off.
        g.fillEllipse (4.5f, (float) button.getHeight() * 0.5f - 2.0f, 4.0f, 4.0f);
    }
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    const auto& p = palette();
    const auto style = styleOf (button);
    const bool roll = style == "roll", player = style == "player";

    juce::Colour colour;
    // Text on a filled toggle uses the field colour so it stands out against the accent fill.
    // Off-state dim text is raised to 5:1 against the panel.
    if (style == "icon")
        colour = highlighted ? p[8] : legible::reach (p[7], p[1], 5.0f);
    else if (style == "preset")
        colour = highlighted ? p[8] : p.at (8, 0xe6);
    else if (button.getToggleState())
        colour = p[3];
    else
        colour = highlighted ? p[8] : legible::reach (p[7], p[1], 5.0f);

    if (!button.isEnabled())
    {
        // Disabled text is dim ink pulled toward the panel and then kept at 3:1 or more.
        colour = p[7].withAlpha ((juce::uint8) 0xff).interpolatedWith (p[1], 0.35f);
        if (legible::contrast (colour, p[1]) < 3.0)
            colour = legible::reach (colour, p[1], 3.0f);
    }

    g.setColour (colour);
    g.setFont (style == "preset" ? font (15.5f) : style == "icon" ? font (16.0f) : font (12.0f));

    auto area = button.getLocalBounds();
    if (roll || player)
        area.removeFromLeft (juce::jmin (6, area.getWidth()));
    // Text is kept to one line and may shrink to 75% of its width before it is cut.
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 0.75f);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& p = palette();
    g.fillAll (p[3]);
    g.setColour (p.at (8, 0x4c));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return font (15.0f);
}

int LookAndFeel::getPopupMenuBorderSize()
{
    return 4;
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto& p = palette();
    const juce::Rectangle<float> field (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    // isMouseOver (true) also counts the mouse over the box's child label as hovering.
    drawField (g, field, box.isMouseOver (true));

    const float cx = field.getRight() - 9.0f, cy = field.getCentreY();
    juce::Path arrow;
    // A small downward triangle is drawn 9 pixels in from the right edge.
    arrow.addTriangle (cx - 3.0f, cy - 1.5f, cx + 3.0f, cy - 1.5f, cx, cy + 2.0f);
    g.setColour (box.isEnabled() ? p.at (8, 0x99) : p.at (7, 0x66));
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return font (12.5f);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label stops 12 pixels short of the right edge, clear of the arrow.
    label.setBounds (4, 0, box.getWidth() - 16, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, palette()[8]);
    label.setJustificationType (juce::Justification::centredLeft);
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                    float, juce::Slider::SliderStyle, juce::Slider&)
{
    const auto& p = palette();
    const float cy = (float) y + (float) height * 0.5f;
    g.setColour (p[6]);
    g.fillRect (juce::Rectangle<float> ((float) x, cy - 0.5f, (float) width, 1.0f));
    g.setColour (p.at (8, 0xcc));
    // The thicker bar fills from the track start to the thumb, then the 2-pixel-wide thumb is
    // drawn at sliderPos.
    g.fillRect (juce::Rectangle<float> ((float) x, cy - 1.5f, juce::jmax (0.0f, sliderPos - (float) x), 3.0f));
    g.fillRect (juce::Rectangle<float> (sliderPos - 1.0f, cy - 5.5f, 2.0f, 11.0f));
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& p = palette();
    const bool enabled = slider.isEnabled();
    // Sliders whose "side" property is "roll" use the roll accent; others use ink.
    auto arcColour =
        slider.getProperties().getWithDefault ("side", "text").toString() == "roll" ? p[10] : p.at (8, 0xcc);
    if (!enabled)
        arcColour = p.at (7, 0x80);

    const auto box = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (2.0f);
    const float d = juce::jmin (box.getWidth(), box.getHeight());
    const float r = d * 0.5f;
    const auto centre = box.getCentre();
    const float a = startAngle + sliderPos * (endAngle - startAngle);

    // 0 points up and angles turn clockwise, as the framework's rotary parameters do.
    auto at = [centre] (float angle, float radius)
    { return centre + juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle)); };

    // Knobs wider than 44 pixels get 28 ticks instead of 20.
    const int n = d > 44.0f ? 28 : 20;
    for (int i = 0; i < n; ++i)
    {
        // Each tick sits at the centre of one of n equal parts of the sweep.
        const float t = startAngle + ((float) i + 0.5f) * (endAngle - startAngle) / (float) n;
        // The product is non-negative only when t lies between the start angle and the value
        // angle, whichever way the sweep turns. Example: start -2.4, end 2.4 and sliderPos 0.5
        // give a = 0; t = -1 is lit (1.4 × 1) and t = 1 is not (3.4 × -1).
        const bool lit = enabled && (t - startAngle) * (a - t) >= 0.0f;
        if (lit)
        {
            g.setColour (arcColour);
            g.drawLine (juce::Line<float> (at (t, r - 1.0f), at (t, r - 6.0f)), 2.0f);
        }
        else
        {
            g.setColour (p[6].brighter (0.3f));
            g.drawLine (juce::Line<float> (at (t, r - 1.0f), at (t, r - 3.5f)), 1.0f);
        }
    }

    const float r2 = r - 9.0f;
    // Knobs too small for a body skip it and keep only the ticks and the pointer.
    if (r2 > 0.0f)
    {
        const auto body = juce::Rectangle<float> (2.0f * r2, 2.0f * r2).withCentre (centre);
        g.setColour (p[3]);
        g.fillEllipse (body);
        g.setColour (slider.isMouseOverOrDragging() ? p.at (8, 0x99) : p[2].brighter (0.2f));
        g.drawEllipse (body, 1.0f);
    }

    g.setColour (p.at (8, enabled ? 0xf2 : 0x59));
    // The pointer runs from a quarter of the body radius to just inside its edge.
    g.drawLine (juce::Line<float> (at (a, 0.25f * r2), at (a, 0.92f * r2)), 1.6f);
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> mouse,
                                                    juce::Rectangle<int> area)
{
    const auto layout = tooltipLayout (text, 300.0f);
    const int w = (int) std::ceil (layout.getWidth()), h = (int) std::ceil (layout.getHeight());
    // The tip opens on the side of the mouse facing the area's centre. The extra 22 and 16 pixels
    // match the 11- and 8-pixel margins drawTooltip leaves on each side.
    const int x = mouse.x > area.getCentreX() ? mouse.x - (w + 34) : mouse.x + 16;
    const int y = mouse.y > area.getCentreY() ? mouse.y - (h + 24) : mouse.y + 20;
    return juce::Rectangle<int> (x, y, w + 22, h + 16).constrainedWithin (area);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& p = palette();
    g.fillAll (p[3]);
    g.setColour (p.at (8, 0x66));
    g.drawRect (0, 0, width, height, 1);
    // A 3-pixel bar marks the left edge in the outline colour.
    g.fillRect (0, 0, 3, height);

    // The text area is the window less those margins, never negative.
    const float w = juce::jmax (0.0f, (float) width - 22.0f), h = juce::jmax (0.0f, (float) height - 16.0f);
    tooltipLayout (text, w).draw (g, juce::Rectangle<float> (11.0f, 8.0f, w, h));
}
} // namespace vrix::osmere
