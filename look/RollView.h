#pragma once

#include "core/DisplayBlock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace vrix::osmere::ui
{
// THE ROLL: the machine's recent steps as a punched roll, one row per bar, the bar playing now at the
// bottom. Passive: it draws only its own copy of the display block, which the editor's timer
// overwrites whole before repainting the view.
class RollView : public juce::Component
{
public:
    RollView();
    ~RollView() override;

    DisplayBlock display;

    void paint (juce::Graphics&) override;

    // Where things go for a view of a given size and a given display copy.
    struct Geometry
    {
        float aw = 0.0f, ah = 0.0f; // the grid area, at (gridLeft, gridTop)
        int spb = 1;                // steps per bar
        int bars = 1;               // bar rows shown
        float cw = 0.0f, rh = 0.0f; // cell width, row height
        float m = 0.0f;             // mark width
        int64_t now = 0;            // the step playing now
        int64_t barNow = 0;         // the bar playing now, -1 before the song start
    };

    static constexpr float gridLeft = 46.0f, gridTop = 34.0f;

    static Geometry geometry (const DisplayBlock&, float width, float height);
    static int stepsPerBar (int beatsPerBar, double stepBeats);
    static int barsShown (int stepsPerBar);
    static int64_t stepNow (double ppq, double stepBeats);

    // The three-letter code of a Fault index, "---" outside 0..12.
    static juce::String faultCode (int fault);
    // "OSM/16  ROLL 73  ROW 05  STK".
    static juce::String headerText (const DisplayBlock&);

    // The top 16 bits below the top byte as 0..1: the texture's unit.
    static float unit16 (uint64_t h) noexcept;
    static uint64_t barHash (int64_t bar) noexcept;
    static uint64_t stepHash (int64_t step) noexcept;
    // How far a bar's row is shaken sideways at a roll amount, in px (0 for most rows at low roll).
    static float rowShake (int64_t bar, float roll) noexcept;
    static bool rowCreased (int64_t bar, float roll) noexcept;
    // A SCATTER mark's offset from the plain mark: x as a fraction of the mark width, y in px.
    static juce::Point<float> scatterOffset (int64_t step) noexcept;

    // The entry to draw for step s, or nullptr when s has not played yet or its entry was overwritten.
    static const DisplayStep* entryToDraw (const DisplayBlock&, int64_t step, int64_t now) noexcept;

private:
    void drawMark (juce::Graphics&, int fault, float x, float y, float m, float bh, juce::Colour cell, uint64_t hs);

    juce::Path scratch; // reused for the few marks that are paths, so painting rarely allocates

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RollView)
};
} // namespace vrix::osmere::ui
