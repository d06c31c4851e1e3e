/*
 * Times the editor's drawing and its timer tick against one fixed, playing scene. Window makes a
 * processor with a filled display block and an editor sized to a scale, keeping settings in a
 * temporary folder. fullRepaint paints the whole editor into one software image per iteration, and
 * timerTick times a single timer callback. Each benchmark makes its GUI initialiser before its
 * Window, so the Window is destroyed first.
 */
#include "core/OsmereProcessor.h"
#include "editor/OsmereEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
// One window with a roll that plays, its settings kept out of the home folder.
struct Window
{
    explicit Window (float scale)
    {
        folder.createDirectory();
        // Set before the processor and editor are made, so both see the temporary folder.
        VrixOsmereEditor::setSettingsFolder (folder);
        processor = std::make_unique<VrixOsmereProcessor>();
        auto& d = processor->display;
        d.playing = true;
        d.ppq = 47.3;
        d.row = 47;
        d.roll = 0.8f;
        d.pad[0] = 0.6f;
        d.pad[1] = 0.3f;
        d.takeover = 0.4f;
        const auto now = (int64_t) (d.ppq / d.stepBeats);
        // Fills the 191 steps ending at the current one, each at index s modulo numSteps; level
        // runs 0.3 to 0.9 as s % 11 goes 0 to 10, and s = 12 gives fault (12/4)%3 = 0, so 1, while
        // s = 4 gives 0xff.
        for (int64_t s = now - 190; s <= now; ++s)
        {
            auto& entry = d.steps[(size_t) (s % vrix::osmere::DisplayBlock::numSteps)];
            entry.step = s;
            entry.level = 0.3f + 0.06f * (float) (s % 11);
            entry.fault = (s / 4) % 3 == 0 ? (uint8_t) ((s / 12) % 13) : (uint8_t) 0xff;
        }
        processor->inputSeen = true;
        editor = std::make_unique<VrixOsmereEditor> (*processor);
        editor->setSize (juce::roundToInt (1000.0f * scale), juce::roundToInt (744.0f * scale));
        // One tick before any timing, so the first measured repaint follows a tick.
        editor->timerCallback();
        editor->say ("PRESET  |  CRACKED WAX  |  UNDO BRINGS BACK WHAT YOU HAD");
    }

    ~Window()
    {
        // The editor holds a reference to the processor, so it goes first.
        editor.reset();
        processor.reset();
        VrixOsmereEditor::setSettingsFolder ({});
        folder.deleteRecursively();
    }

    juce::File folder{juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("osmere-bench-" + juce::String (juce::Time::currentTimeMillis()))};
    std::unique_ptr<VrixOsmereProcessor> processor;
    std::unique_ptr<VrixOsmereEditor> editor;
};

void fullRepaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // An argument of 70 gives scale 0.7 and a 700 by 521 editor.
    const float scale = (float) state.range (0) / 100.0f;
    Window window (scale);
    auto& e = *window.editor;
    // Made once outside the loop; each iteration paints over it.
    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        e.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

void timerTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Window window (1.0f);
    for (auto _ : state)
        window.editor->timerCallback();
}
} // namespace

BENCHMARK (fullRepaint)->Arg (70)->Arg (100)->Arg (175)->Unit (benchmark::kMillisecond);
BENCHMARK (timerTick)->Unit (benchmark::kMicrosecond);
