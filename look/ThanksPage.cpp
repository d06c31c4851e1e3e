/*
 * Builds and shows the THANK YOU page. build lays out a list of entries as positioned text items;
 * paint draws them with timed fades and a drifting glow, and mouse and keys scroll or close the
 * page. showOver attaches the page to a host, resets scroll and the clock, and starts a 33 ms
 * timer whose ticks advance elapsed, which drives every animation. build shrinks the name size
 * until the content fits or the size reaches 11, then centres short content vertically. NameSpot
 * is a clickable area that reports a click through onClick.
 */
#include "look/ThanksPage.h"

#include "look/PopupClick.h"

#include <cmath>

namespace vrix::thanks
{
// The kind sets the layout: names are packed into rows, sections start a titled group, and opening
// and closing entries carry a second, smaller line.
const std::vector<Entry> entries{
    {Entry::opening, "For everyone who ever loved a broken machine",
     "For the tape that stretched, the disc that skipped and the roll that tore, and for the ears that "
     "heard music in it."},

    {Entry::section, "THE MACHINE"},
    {Entry::name, "The paper and its hash"},
    {Entry::name, "The read heads"},
    {Entry::name, "The ring buffer keeper"},
    {Entry::name, "The sprocket keepers"},
    {Entry::name, "The flutter tamers"},

    {Entry::section, "THE PAD AND THE VIEWS"},
    {Entry::name, "The two skins"},
    {Entry::name, "The roll drawer"},
    {Entry::name, "The crease finders"},
    {Entry::name, "The tape splicers"},
    {Entry::name, "The wow and flutter desk"},

    {Entry::section, "SOUND AND PRESETS"},
    {Entry::name, "The preset bankers"},
    {Entry::name, "The dropout hunters"},
    {Entry::name, "The buzz chasers"},
    {Entry::name, "The jam clearers"},

    {Entry::section, "TESTING AND LISTENING"},
    {Entry::name, "The night shift"},
    {Entry::name, "The first listeners"},
    {Entry::name, "The rewind crew"},
    {Entry::name, "The scatter sorters"},
    {Entry::name, "The stick menders"},

    {Entry::closing, "And for you", "Who pressed play and let the roll turn."},
};

namespace
{
// paint scales only the brightness of these colours; their hue and saturation pass through
// unchanged.
juce::Colour baseColour (Page::Style style)
{
    switch (style)
    {
        case Page::quiet:
            return juce::Colour (0xff8a877e);
        case Page::title:
            return juce::Colour (0xff56544e);
        case Page::dedication:
        case Page::person:
        default:
            return juce::Colour (0xffdcd8cc);
    }
}

// Used for the side rules beside titles and for the footer.
const juce::Colour ruleColour (0xff56544e);
} // namespace

Page::Page()
{
    // Focus is needed for the close and scroll keys in keyPressed.
    setWantsKeyboardFocus (true);
    setOpaque (true);
}

Page::~Page()
{
    // Stops the timer so no tick can reach a destroyed page.
    stopTimer();
}

juce::Font Page::engraved (float size, float kerning)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), size, juce::Font::plain)
        .withExtraKerningFactor (kerning);
}

void Page::showOver (juce::Component& host)
{
    // Adds itself only once, so a second call just re-shows the page and restarts its animation.
    if (getParentComponent() != &host)
        host.addChildComponent (this);
    // The default close hides the page; an onClose already set is kept.
    if (!onClose)
        onClose = [this]
        {
            stopTimer();
            setVisible (false);
        };
    // Covers the host. A size change here reruns build through resized.
    setBounds (0, 0, host.getWidth(), host.getHeight());
    setVisible (true);
    scroll = 0.0f;
    elapsed = 0.0f;
    // About 30 frames a second; timerCallback later halves the rate.
    startTimer (33);
    toFront (true);
    grabKeyboardFocus();
}

void Page::build (float W, float H)
{
    // A zero or negative size leaves the previous layout untouched.
    if (W <= 0.0f || H <= 0.0f)
        return;

    // V is the height the content may fill; the bottom 30 px are kept for the footer.
    const float V = H - 30.0f;
    visibleHeight = V;
    // The column is at most 1100 px wide with at least 40 px on each side; L is its left edge.
    const float C = juce::jmax (0.0f, juce::jmin (1100.0f, W - 80.0f));
    const float L = (W - C) / 2.0f;
    float N = 17.0f;

    // Each pass lays out everything at name size N, with spacing scaled by s. If the content
    // overflows V, N drops by 0.5 and the pass repeats, stopping at 11 even if still too tall.
    // Example: N = 14 gives s ≈ 0.82 and a 28 px top margin.
    for (;;)
    {
        const float s = N / 17.0f;
        items.clear();
        float y = 34.0f * s;
        float order = 0.0f;

        const auto add =
            [&] (const juce::String& text, const juce::Font& font, Style style, float height, float maxWidth)
        {
            // maxWidth applies only when it is positive and within the column; the item is centred
            // on the whole width W.
            const float width = (maxWidth > 0.0f && maxWidth <= C) ? maxWidth : C;
            // order numbers the items for paint's staggered fade.
            items.push_back ({text, font, {(W - width) / 2.0f, y, width, height}, style, order});
            order += 1.0f;
            y += height;
        };

        add ("THANK YOU", engraved (12.0f, 0.5f), title, 18.0f, 0.0f);
        add (product + " exists because of these people.", engraved (11.5f, 0.05f), quiet, 18.0f, 0.0f);
        y += 22.0f * s;

        const auto namesFont = engraved (N, 0.1f);
        // G is the gap between names and R the height of a name row.
        const float G = 30.0f * s, R = 1.75f * N;
        std::vector<std::pair<juce::String, float>> row;
        float rowWidth = 0.0f;

        const auto flush = [&]
        {
            // Centres the pending names within the column, widens each box by 2 px on both sides,
            // then advances y by one row.
            if (row.empty())
                return;
            float total = G * (float) (row.size() - 1);
            for (const auto& [text, width] : row)
                total += width;
            float x = L + (C - total) / 2.0f;
            for (const auto& [text, width] : row)
            {
                items.push_back ({text, namesFont, {x - 2.0f, y, width + 4.0f, R}, person, order});
                order += 1.0f;
                x += width + G;
            }
            y += R;
            row.clear();
        };

        for (const auto& entry : content)
        {
            // A null text or second line is taken as empty.
            const auto text = juce::String::fromUTF8 (entry.text != nullptr ? entry.text : "");
            const auto second = juce::String::fromUTF8 (entry.second != nullptr ? entry.second : "");

            if (entry.kind == Entry::name)
            {
                const auto upper = text.toUpperCase();
                const float width = namesFont.getStringWidthFloat (upper);
                // A new row starts when the gap plus this name would pass C. A lone name wider
                // than C still gets a row of its own.
                if (!row.empty() && C < rowWidth + G + width)
                {
                    flush();
                    rowWidth = 0.0f;
                }
                rowWidth += row.empty() ? width : G + width;
                row.emplace_back (upper, width);
                continue;
            }

            // Any entry other than a name ends the pending row of names.
            flush();
            if (entry.kind == Entry::section)
            {
                y += 18.0f * s;
                add (text, engraved (10.5f, 0.6f), title, 20.0f, 0.0f);
                y += 8.0f * s;
            }
            else if (entry.kind == Entry::opening)
            {
                add (text.toUpperCase(), engraved (2.1f * N, 0.22f), dedication, 2.6f * N, 0.0f);
                // A second line of 91 characters or more gets 38 px instead of 20, room for a
                // wrapped second line within 600 px.
                add (second, engraved (13.0f, 0.0f), quiet, second.length() < 91 ? 20.0f : 38.0f, 600.0f);
            }
            else
            {
                y += 34.0f * s;
                add (text.toUpperCase(), engraved (1.15f * N, 0.16f), dedication, 1.9f * N, 0.0f);
                add (second, engraved (13.0f, 0.0f), quiet, 20.0f, 600.0f);
            }
            // flush empties the row but not rowWidth, so it is reset here as it is at the wrap
            // above.
            rowWidth = 0.0f;
        }

        flush();
        // 24 px (scaled) of space below the last item.
        contentHeight = y + 24.0f * s;
        nameSize = N;
        if (N <= 11.0f || contentHeight <= V)
            break;
        N -= 0.5f;
    }

    // Content shorter than V is centred vertically; taller content stays at the top and scrolls.
    if (const float centring = juce::jmax (0.0f, (V - contentHeight) / 2.0f); centring > 0.0f)
        for (auto& item : items)
            item.area.translate (0.0f, centring);

    // A new size can lower maxScroll, so the old scroll is clamped again.
    scroll = juce::jlimit (0.0f, maxScroll(), scroll);
}

float Page::maxScroll() const
{
    return juce::jmax (0.0f, contentHeight - visibleHeight);
}

juce::String Page::footerText() const
{
    return contentHeight > visibleHeight ? "SCROLL = MOVE   CLICK OR ESC = CLOSE" : "CLICK OR ESC = CLOSE";
}

void Page::resized()
{
    build ((float) getWidth(), (float) getHeight());
}

void Page::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight(), t = elapsed;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff161615), 0.0f, juce::Colour (0xff0c0c0b), H));
    g.fillAll();

    // The glow's centre swings between 8% and 92% of the width, one sweep about every 90 s.
    const float gx = W * (0.5f + 0.42f * std::sin (0.07f * t));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x12fff4dc), gx, 0.35f * H, juce::Colour (0x00fff4dc),
                                             gx + 0.55f * W, 0.35f * H, true));
    g.fillAll();

    // Three dividers, each a dark line with a faint light one beside it.
    for (const float column : {W / 4.0f, W / 2.0f, 3.0f * W / 4.0f})
    {
        const float x = std::round (column);
        g.setColour (juce::Colour (0x59000000));
        g.fillRect (x, 0.0f, 1.0f, H);
        g.setColour (juce::Colour (0x06ffffff));
        g.fillRect (x + 1.0f, 0.0f, 1.0f, H);
    }

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto area = item.area.translated (0.0f, -scroll);
        // Items scrolled fully off the page are skipped.
        if (area.getBottom() < 0.0f || area.getY() > H)
            continue;

        // Each item fades in over 0.6 s, starting at 0.25 s plus 18 ms per step of order. Item 10,
        // for example, starts at 0.43 s and is full at 1.03 s.
        const float a = juce::jmin (1.0f, (t - 0.25f - 0.018f * item.order) / 0.6f);
        if (a <= 0.0f)
            continue;

        // 1 when the item's centre is under the glow, falling to 0 half a width away.
        const float p = juce::jmax (0.0f, 1.0f - std::abs (area.getCentreX() - gx) / (0.5f * W));
        const auto base = baseColour (item.style);
        // A hovered name brightens by 1.25; other items range from 0.86 to 1.06 with the glow.
        const float lift = (item.style == person && (int) i == hover) ? 1.25f : 0.86f + 0.2f * p;
        const auto colour = juce::Colour::fromHSV (base.getHue(), base.getSaturation(),
                                                   juce::jmin (1.0f, base.getBrightness() * lift), 1.0f);

        const auto box = area.toNearestInt();
        g.setFont (item.font);
        // A dark copy 1 px up and a faint light copy 1 px down give the text an engraved edge.
        g.setColour (juce::Colours::black.withAlpha (0.75f * a));
        g.drawFittedText (item.text, box.translated (0, -1), juce::Justification::centred, 3, 0.9f);
        g.setColour (juce::Colours::white.withAlpha (0.05f * a));
        g.drawFittedText (item.text, box.translated (0, 1), juce::Justification::centred, 3, 0.9f);
        g.setColour (colour.withAlpha (a));
        g.drawFittedText (item.text, box, juce::Justification::centred, 3, 0.9f);

        if (item.style == title)
        {
            const float w = item.font.getStringWidthFloat (item.text);
            const float cx = area.getCentreX(), cy = area.getCentreY();
            g.setColour (ruleColour.withAlpha (0.6f * a));
            // 56 px rules sit 18 px beyond each end of the title text.
            g.fillRect (cx - w / 2.0f - 74.0f, cy, 56.0f, 1.0f);
            g.fillRect (cx + w / 2.0f + 18.0f, cy, 56.0f, 1.0f);
        }
    }

    // The footer starts at 1.5 s and reaches its full 0.8 alpha at 2.3 s.
    if (const float footer = juce::jmin (0.8f, juce::jmax (0.0f, t - 1.5f)); footer > 0.0f)
    {
        g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::plain));
        g.setColour (ruleColour.withAlpha (footer));
        g.drawText (footerText(), juce::Rectangle<float> (0.0f, H - 24.0f, W, 16.0f), juce::Justification::centred,
                    false);
    }
}

void Page::timerCallback()
{
    // Advances by the interval, not the wall clock, so a late tick counts as one interval.
    elapsed += (float) getTimerInterval() / 1000.0f;
    // Three seconds in, every fade is done: the glow's drift needs only half the frame rate.
    if (elapsed > 3.0f && getTimerInterval() <= 59)
        startTimer (66);
    repaint();
}

void Page::scrollTo (float position)
{
    // Clamped to 0..maxScroll; content that fits never scrolls.
    scroll = juce::jlimit (0.0f, maxScroll(), position);
    repaint();
}

void Page::close()
{
    stopTimer();
    if (onClose)
        onClose();
}

void Page::mouseMove (const juce::MouseEvent& e)
{
    int found = -1;
    // Only person items are tested, in scrolled coordinates; if boxes overlap, the last one wins.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].style == person && items[i].area.translated (0.0f, -scroll).contains (e.position))
            found = (int) i;
    // Repaints only when the hovered item changes.
    if (found != hover)
    {
        hover = found;
        repaint();
    }
}

void Page::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void Page::mouseUp (const juce::MouseEvent&)
{
    // Any click closes the page, even one on a name.
    close();
}

void Page::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // 160 px per wheel unit; a positive deltaY moves towards the top.
    scrollTo (scroll - 160.0f * wheel.deltaY);
}

bool Page::keyPressed (const juce::KeyPress& key)
{
    // Keys held with a modifier are left unhandled so shortcuts still reach other components.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey || code == juce::KeyPress::spaceKey)
    {
        close();
        return true;
    }

    // Arrow keys scroll 120 px and page keys 500 px; other keys are left unhandled.
    float step = 0.0f;
    if (code == juce::KeyPress::upKey)
        step = -120.0f;
    else if (code == juce::KeyPress::downKey)
        step = 120.0f;
    else if (code == juce::KeyPress::pageUpKey)
        step = -500.0f;
    else if (code == juce::KeyPress::pageDownKey)
        step = 500.0f;
    else
        return false;

    scrollTo (scroll + step);
    return true;
}

NameSpot::NameSpot()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("THANK YOU: the people behind this");
}

NameSpot::~NameSpot() = default;

void NameSpot::mouseUp (const juce::MouseEvent& e)
{
    // A click that isPopupClick accepts does nothing here.
    if (vrix::osmere::ui::isPopupClick (e))
        return;
    // Only a release inside the bounds counts, so dragging off the spot cancels the click.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}
} // namespace vrix::thanks
