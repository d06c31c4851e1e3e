/*
 * A strip of numRows cells that keeps no values of its own: it reads each cell through getCell and
 * reports gestures through onClick, onDrag and onMenu. paint records every value it draws in
 * painted, and refresh compares the current values against that record, so the strip repaints only
 * when something changed. mouseDown reports the click and then reads the clicked cell back, so a
 * drag copies the value the click has just set. mouseDrag writes that value over each row it
 * crosses, and mouseUp or a popup click ends the drag by setting dragValue to -1.
 */
#include "look/CardStrip.h"

#include "look/Palette.h"
#include "look/PopupClick.h"

namespace vrix::osmere::ui
{
CardStrip::CardStrip()
{
    // While painted holds -1, any real cell value counts as changed, so the first refresh repaints
    // until paint has recorded actual values.
    painted.fill (-1);
}

CardStrip::~CardStrip() = default;

int CardStrip::rowAt (int x) const
{
    const float cellWidth = (float) getWidth() / (float) numRows;
    // A zero or negative width would divide by zero below. Example: width 320 gives 20 per cell,
    // so x 45 falls in row 2, x 400 is limited to row 15 and x -10 truncates to row 0.
    if (cellWidth <= 0.0f)
        return 0;
    // Limited so a drag outside the strip keeps to its end rows.
    return juce::jlimit (0, numRows - 1, (int) ((float) x / cellWidth));
}

void CardStrip::refresh()
{
    for (int i = 0; i < numRows; ++i)
    {
        // An unset getCell reads as 0, the same value paint draws for it. The loop stops at the
        // first mismatch because one repaint covers every cell.
        if ((getCell ? getCell (i) : 0) != painted[(size_t) i])
        {
            repaint();
            return;
        }
    }
}

void CardStrip::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.x);
    if (isPopupClick (e))
    {
        // Cancelling the drag here makes the drags that follow a popup click copy nothing.
        dragValue = -1;
        if (onMenu)
            onMenu (row, {e.x, e.y});
        return;
    }

    if (onClick)
        onClick (row);
    // This reads the cell after onClick, so the drag carries the clicked cell's new value. Without
    // getCell, -1 keeps mouseDrag inert.
    dragValue = getCell ? getCell (row) : -1;
    dragRow = row;
}

void CardStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (dragValue < 0 || isPopupClick (e) || !onDrag || !getCell)
        return;

    const int row = rowAt (e.x);
    if (row == dragRow)
        return;

    // A fast mouse skips rows: fill every row between, and leave alone those already set so no
    // needless undo step is made for them.
    for (int i = juce::jmin (row, dragRow); i <= juce::jmax (row, dragRow); ++i)
        if (getCell (i) != dragValue)
            onDrag (i, dragValue);

    // The next drag event fills from this row, so every row between two events is covered.
    dragRow = row;
    repaint();
}

void CardStrip::mouseUp (const juce::MouseEvent&)
{
    dragValue = -1;
}

void CardStrip::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cw = w / (float) numRows;
    // There is a 3-pixel gap between cells. Example: width 320 gives cw 20 and bw 17, and each
    // cell starts 1.5 pixels into its slot.
    const float bw = juce::jmax (0.0f, cw - 3.0f), hh = juce::jmax (0.0f, h);
    const float ix = 0.22f * bw, iy = 0.22f * h;
    const float iw = juce::jmax (0.0f, bw - 2.0f * ix), ih = juce::jmax (0.0f, hh - 2.0f * iy);

    for (int i = 0; i < numRows; ++i)
    {
        const float x = (float) i * cw + 1.5f;
        const int v = getCell ? getCell (i) : 0;
        // refresh compares against this record.
        painted[(size_t) i] = v;

        const juce::Rectangle<float> cell (x, 0.0f, bw, hh);
        g.setColour (p[3]);
        g.fillRect (cell);
        g.setColour (p[2]);
        g.drawRect (cell, 1.0f);

        const juce::Rectangle<float> inner (x + ix, iy, iw, ih);
        if (v == 1)
        {
            g.setColour (p.at (8, 0x8c));
            g.drawRect (inner, 1.2f);
        }
        else if (v == 2)
        {
            g.setColour (p[10]);
            g.fillRect (inner);
        }
        else
        {
            g.setColour (p.at (7, 0x99));
            g.fillRect (juce::Rectangle<float> (x + ix + iw * 0.5f - 1.0f, iy + ih * 0.5f - 1.0f, 2.0f, 2.0f));
        }

        // Card rows 1, 5, 9 and 13: the downbeats the card menu can set CLEAN.
        if (i % 4 == 0)
        {
            g.setColour (p.at (8, 0x40));
            g.fillRect (juce::Rectangle<float> (x, h - 2.0f, 1.0f, 2.0f));
        }

        if (i == rowNow)
        {
            g.setColour (p[8]);
            g.drawRect (juce::Rectangle<float> (x - 1.0f, 0.0f, bw + 2.0f, hh), 1.0f);
        }
    }
}
} // namespace vrix::osmere::ui
