#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace vrix::osmere::ui
{
// THE CARD: sixteen cells, one per card row (0 AUTO, 1 CLEAN, 2 BREAK), with a frame round the row
// playing now. It holds no settings: cells are read through getCell and gestures reported through
// the callbacks. A click steps a cell, a drag copies the clicked cell's new setting onto every cell
// it crosses, a popup click asks for the card menu.
class CardStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    CardStrip();
    ~CardStrip() override;

    std::function<int (int)> getCell;
    std::function<void (int)> onClick;
    std::function<void (int, int)> onDrag;
    std::function<void (int, juce::Point<int>)> onMenu;

    int rowNow = -1;    // the row playing now, -1 for none
    int dragValue = -1; // the setting a drag copies, -1 when no drag is under way
    int dragRow = -1;   // the row the drag was over last

    static constexpr int numRows = 16;

    // The row under x in this strip's coordinates, limited to 0..15.
    int rowAt (int x) const;

    // Repaints when a cell no longer holds what was painted last, whatever changed it.
    void refresh();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::array<int, numRows> painted{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardStrip)
};
} // namespace vrix::osmere::ui
