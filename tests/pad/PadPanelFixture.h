/*
 * Builds a processor whose pad engine runs on a hand-moved clock, plus a 700×300 Panel on that
 * engine with its own timer stopped, so every tick and panel update happens only when a test calls
 * it. The panel's requests for a MIDI menu are recorded in midiCalls and the text it says goes
 * into said. Helpers apply an AXES or CORNERS template and refresh the panel, map normalised pad
 * coordinates to panel pixels, and send mouse events straight to the panel's handlers. The panel
 * is always reset before the processor, because it was built on that processor's engine.
 */
#pragma once

#include "PadControls.h"
#include "core/OsmereProcessor.h"
#include "pad/PadPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vrix::pad::testing
{
// A processor, its pad engine on a clock the test moves (ticks are direct calls) and an open
// panel of the editor's size whose own timer is stopped too.
class PanelFixture : public ::testing::Test, protected vrix::pad::test::PadControls
{
protected:
    VrixOsmereProcessor& padProcessor() override { return *processor; }

    struct MidiCall
    {
        std::vector<int> axes;
        juce::String title;
        juce::Component* at = nullptr;
    };

    void SetUp() override { build(); }

    void TearDown() override
    {
        panel.reset();
        processor.reset();
    }

    void build()
    {
        // The old panel goes before the processor is replaced, so no panel is left on a deleted
        // engine.
        panel.reset();
        processor = std::make_unique<VrixOsmereProcessor>();
        driveClock();
        openPanel();
    }

    void openPanel (Style style = {})
    {
        panel.reset();
        panel = std::make_unique<Panel> (
            engine(), std::move (style),
            [this] (std::vector<int> axes, const juce::String& title, juce::Component* at) {
                midiCalls.push_back ({std::move (axes), title, at});
            },
            [this] (const juce::String& text) { said.add (text); });
        // With its timer stopped, the panel shows engine changes only when a test calls refresh or
        // timerCallback.
        panel->stopTimer();
        panel->setBounds (0, 0, 700, 300);
    }

    void useAxes (std::array<const char*, 4> ids)
    {
        engine().applyTemplate (axesTemplate (ids), false);
        panel->refresh();
    }

    void useCorners (std::array<const char*, 4> ids, std::array<bool, 4> down = {})
    {
        engine().applyTemplate (cornersTemplate (ids, down), false);
        panel->refresh();
    }

    // The point of the pad square at normalised (x, y), y up.
    juce::Point<float> padPoint (float x, float y) const
    {
        const auto a = panel->padArea.toFloat();
        // The square is inset 8 px on each side and y is flipped: with padArea at (100, 20) and
        // 216 px wide and high, (0.5, 1) maps to (208, 28).
        return {a.getX() + 8.0f + x * (a.getWidth() - 16.0f), a.getY() + 8.0f + (1.0f - y) * (a.getHeight() - 16.0f)};
    }

    juce::MouseEvent mouse (juce::Point<float> at, juce::ModifierKeys mods = {}) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, panel.get(), panel.get(), now, at, now, 1, false);
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        panel->mouseDown (mouse (at, mods));
    }
    void drag (juce::Point<float> to, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        panel->mouseDrag (mouse (to, mods));
    }
    // A release carries no modifier keys, whatever the press used.
    void release (juce::Point<float> at) { panel->mouseUp (mouse (at)); }

    std::unique_ptr<VrixOsmereProcessor> processor;
    std::unique_ptr<Panel> panel;
    std::vector<MidiCall> midiCalls;
    juce::StringArray said;
};
} // namespace vrix::pad::testing
