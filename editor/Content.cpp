/*
 * Paints the editor's content component behind its child controls: the grid background, the corner
 * marks, the title and its glitch, the status line, the well behind the preset button, the three
 * module panels, the hint, the card's texts, the knob captions and the takeover ramp. It draws
 * only from state the editor already holds: the display copy the timer takes, the status and hint
 * texts, the layout rectangles and the bounds of the child controls, so a moved control carries
 * its caption and well with it. Most other positions are fixed pixel offsets matched to the
 * timer's repaint areas for the status strip and the title.
 */
#include "editor/OsmereEditor.h"

#include "core/Paper.h"
#include "look/Legible.h"
#include "look/Palette.h"

#include <cmath>

using namespace vrix::osmere;

void VrixOsmereEditor::Content::paint (juce::Graphics& g)
{
    const auto& pal = palette();
    const int w = getWidth(), h = getHeight();
    auto& e = editor;

    // Background and grid.
    g.fillAll (pal[0]);
    // Lines run every 16 pixels, and each one at a multiple of 64 is drawn with 0x09 instead of
    // 0x04, marking every fourth line.
    for (int x = 0; x < w; x += 16)
    {
        g.setColour (pal.at (8, x % 64 == 0 ? 0x09 : 0x04));
        g.fillRect (x, 0, 1, h);
    }
    for (int y = 0; y < h; y += 16)
    {
        g.setColour (pal.at (8, y % 64 == 0 ? 0x09 : 0x04));
        g.fillRect (0, y, w, 1);
    }

    // Corner marks.
    const juce::Point<float> corners[] = {
        {10.0f, 10.0f}, {(float) w - 10.0f, 10.0f}, {10.0f, (float) h - 10.0f}, {(float) w - 10.0f, (float) h - 10.0f}};
    for (auto c : corners)
    {
        g.setColour (pal.at (7, 0x59));
        g.drawEllipse (c.x - 3.0f, c.y - 3.0f, 6.0f, 6.0f, 0.8f);
        g.drawLine (c.x - 6.0f, c.y, c.x + 6.0f, c.y, 0.8f);
        g.drawLine (c.x, c.y - 6.0f, c.x, c.y + 6.0f, 0.8f);
    }

    // Title words.
    const auto titleFont = LookAndFeel::heading (24.0f);
    const auto title = titleMetrics();
    // The second word starts at x 24 plus the measured width of VRIX plus the gap, so both title
    // words follow the font's metrics.
    const int second = 24 + title.vrixWidth + title.gap;
    g.setFont (titleFont);
    g.setColour (pal[7]);
    g.drawText ("VRIX", 24, 12, 120, 32, juce::Justification::centredLeft, true);
    g.setColour (pal[8]);
    g.drawText ("OSMERE", second, 12, 220, 32, juce::Justification::centredLeft, true);

    // The glitch: bands of the second word torn sideways, fixed for each step of the song.
    const auto& head = e.display;
    // Below a roll of 0.25 the title is drawn clean. The timer repaints the title area while the
    // roll is above 0.25 on either side of a tick, so the tears also disappear once the roll
    // drops.
    if (head.roll >= 0.25f)
    {
        // The step index is floor(ppq / stepBeats); stepBeats is floored at 0.01 so a zero step
        // cannot divide by zero. For example, ppq 5.3 with stepBeats 0.25 gives step 21, and every
        // paint within that step draws the same tears.
        const auto step = (int64_t) std::floor (head.ppq / std::max (head.stepBeats, 0.01));
        const uint64_t h0 = draw ((uint64_t) step, 0xDA7A);
        for (int i = 0; i < 3; ++i)
        {
            const uint64_t d = draw (h0, (uint64_t) i);
            // Each of the three bands is drawn only when d % 100 / 100 is at most the roll. At a
            // roll of 0.6, a band whose d % 100 is 0..60 shows, so a higher roll shows more bands.
            if ((float) (d % 100) / 100.0f > head.roll)
                continue;
            // The band sits at y 18..37 and is 2..5 pixels tall. The word inside it is blanked and
            // redrawn shifted by -8..+8 pixels in steps of 2, and the clip keeps the shifted copy
            // within the band; the first band uses pal[10].
            const juce::Rectangle<int> slice (second - 1, 18 + (int) ((d >> 10) % 20), 236, 2 + (int) ((d >> 20) & 3));
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (slice);
            g.setColour (pal[0]);
            g.fillRect (slice);
            g.setColour (i == 0 ? pal[10] : pal[8]);
            g.drawText ("OSMERE", second - 8 + 2 * (int) ((d >> 30) % 9), 12, 220, 32, juce::Justification::centredLeft,
                        true);
        }
    }

    // Status line.
    if (e.statusText.isNotEmpty())
    {
        g.setFont (LookAndFeel::font (11.0f));
        g.setColour (pal.at (8, 0xd9));
        // A single line, which may be squeezed to 0.7 of its width before the text is cut.
        g.drawFittedText (e.statusText, 200, 49, 600, 13, juce::Justification::centred, 1, 0.7f);
    }

    // The well behind the preset name and its keys.
    const auto b = e.presetButton.getBounds();
    // The well reaches 26 pixels beyond each side of the preset button to sit behind its keys;
    // std::max keeps a zero-sized button from giving a negative width.
    const juce::Rectangle<int> well (b.getX() - 26, b.getY(), std::max (0, b.getWidth() + 52),
                                     std::max (0, b.getHeight()));
    g.setColour (pal[3]);
    g.fillRect (well);
    g.setColour (pal[2]);
    g.drawRect (well, 1);

    // Module panels.
    LookAndFeel::drawPanel (g, e.faultsArea.toFloat(), "03  THE FAULTS");
    LookAndFeel::drawPanel (g, e.cardArea.toFloat(), "04  THE CARD");
    LookAndFeel::drawPanel (g, e.motionArea.toFloat(), "05  MOTION");

    // Hint line, in the title row of THE FAULTS.
    const auto f = e.faultsArea;
    if (e.hintText.isNotEmpty())
    {
        g.setFont (LookAndFeel::font (11.0f));
        g.setColour (pal[11]);
        g.drawText (e.hintText, f.getX() + 160, f.getY() + 9, f.getWidth() - 174, 14, juce::Justification::centredRight,
                    true);
    }

    // Card texts.
    auto cardInk = pal[7].withAlpha ((juce::uint8) 0xff).interpolatedWith (pal[1], 0.35f);
    // The card ink is mixed 35 % toward the panel colour and pushed back to a contrast of at least
    // 3 against it if the mix fell below that.
    if (vrix::legible::contrast (cardInk, pal[1]) < 3.0)
        cardInk = vrix::legible::reach (cardInk, pal[1], 3.0f);
    const auto card = e.cardArea;
    g.setFont (LookAndFeel::data (9.0f));
    g.setColour (cardInk);
    g.drawText ("CLICK A ROW:  AUTO > CLEAN > BREAK", card.getX() + 14, card.getBottom() - 24, card.getWidth() - 28, 12,
                juce::Justification::centredLeft, true);
    g.drawText ("ROW/16", card.getRight() - 90, card.getY() + 9, 78, 12, juce::Justification::centredRight, true);

    // Knob captions.
    g.setFont (LookAndFeel::font (10.5f));
    g.setColour (vrix::legible::reach (pal[7], pal[1], 5.0f));
    // A caption is drawn under its control, 14 pixels wider on each side, and a hidden or null
    // control takes its caption away with it.
    for (const auto& [control, caption] : e.captions)
    {
        if (control == nullptr || !control->isVisible())
            continue;
        const auto c = control->getBounds();
        g.drawText (caption, c.getX() - 14, c.getBottom(), c.getWidth() + 28, 15, juce::Justification::centred, true);
    }

    // Set at every paint, so the label follows the palette.
    e.depthLabel.setColour (juce::Label::textColourId, pal[7]);

    // The rule between the faults and the wears.
    g.setColour (pal[2]);
    // The rule is drawn only when the faults area is wider than 28 pixels, its two 14-pixel
    // margins.
    if (f.getRight() - 14 > f.getX() + 14)
        g.fillRect (f.getX() + 14, e.wearButton.getY() - 8, f.getWidth() - 28, 1);

    if (e.processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        const auto t = e.tempoKnob.getBounds();
        g.setFont (LookAndFeel::data (9.0f));
        g.drawText ("THE APP'S OWN CLOCK", t.getRight() + 10, t.getY() + 9, 160, 12, juce::Justification::centredLeft,
                    true);
    }

    // Takeover bar: the ramp under its switch.
    if (head.takeover > 0.0f || head.takeoverWaiting)
    {
        const auto k = e.takeoverButton.getBounds();
        g.setColour (pal.at (10, 0x40));
        g.fillRect ((float) k.getX(), (float) k.getBottom() + 2.0f, (float) k.getWidth(), 2.0f);
        g.setColour (pal[10]);
        g.fillRect ((float) k.getX(), (float) k.getBottom() + 2.0f, (float) k.getWidth() * head.takeover, 2.0f);
    }
}
