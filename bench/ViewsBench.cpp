// Paint times of the roll and pad views: the editor repaints both whole about 30 times a second,
// so each paint has to stay well inside a frame's share of the message thread.
#include "core/DisplayBlock.h"
#include "look/LookAndFeel.h"
#include "look/PadView.h"
#include "look/RollView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

namespace
{
using vrix::osmere::DisplayBlock;

bool lookReady = false;

// The framework and the look. This file's main makes them; under another main they are made on
// first use and deliberately kept to the end, as tearing the framework down at exit is unsafe.
void ensureLook()
{
    if (lookReady)
        return;
    new juce::ScopedJuceInitialiser_GUI();
    (new vrix::osmere::LookAndFeel())->makeDefault();
    lookReady = true;
}

// Every shown row full, each row with a run of one mark so that every mark is painted.
DisplayBlock fullDisplay (int beatsPerBar, double stepBeats)
{
    DisplayBlock d;
    d.beatsPerBar = beatsPerBar;
    d.stepBeats = stepBeats;
    const int spb = vrix::osmere::ui::RollView::stepsPerBar (beatsPerBar, stepBeats);
    const int bars = vrix::osmere::ui::RollView::barsShown (spb);
    const int64_t last = (int64_t) bars * spb - 1;
    d.ppq = ((double) last + 0.5) * stepBeats;
    static constexpr uint8_t marks[13] = {0xff, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 0};
    for (int64_t s = 0; s <= last; ++s)
    {
        auto& e = d.steps[(size_t) (s % DisplayBlock::numSteps)];
        e.step = s;
        e.level = (float) ((s * 37) % 101) / 100.0f;
        e.fault = marks[(s / spb + s) % 13];
    }
    d.roll = 1.0f;
    d.wear = 1.0f;
    d.pad[0] = 0.8f;
    d.pad[1] = 0.35f;
    d.fault = 1;
    d.handPlaying = true;
    d.playing = true;
    return d;
}

void paintInto (benchmark::State& state, juce::Component& view, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) view.getWidth() * scale),
                       juce::roundToInt ((float) view.getHeight() * scale), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}

void rollView (benchmark::State& state, int beatsPerBar, double stepBeats)
{
    ensureLook();
    vrix::osmere::ui::RollView view;
    view.setSize (560, 394);
    view.display = fullDisplay (beatsPerBar, stepBeats);
    paintInto (state, view, (float) state.range (0) / 100.0f);
}

void rollView16 (benchmark::State& state)
{
    rollView (state, 4, 0.25);
} // 12 bars x 16 steps
void rollView24 (benchmark::State& state)
{
    rollView (state, 6, 0.25);
} // 12 bars x 24: the most marks
void rollView64 (benchmark::State& state)
{
    rollView (state, 16, 0.25);
} // 4 bars x 64

void padView (benchmark::State& state)
{
    ensureLook();
    vrix::osmere::ui::PadView view;
    view.setSize (380, 394);
    view.display = fullDisplay (4, 0.25);
    view.getPosition = [] { return juce::Point<float> (0.55f, 0.6f); };
    view.handLoop.assign (512, std::numeric_limits<float>::quiet_NaN());
    for (int j = 0; j < 256; ++j)
    {
        const float a = (float) j / 256.0f * juce::MathConstants<float>::twoPi;
        view.handLoop[(size_t) (2 * j)] = 0.5f * std::cos (a);
        view.handLoop[(size_t) (2 * j + 1)] = 0.4f * std::sin (2.0f * a);
    }
    for (int i = 0; i < vrix::osmere::ui::PadView::trailLength; ++i)
        view.trail[(size_t) i] = {-0.9f + 1.7f * (float) i / 29.0f, 0.3f};
    paintInto (state, view, (float) state.range (0) / 100.0f);
}
} // namespace

BENCHMARK (rollView16)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);
BENCHMARK (rollView24)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);
BENCHMARK (rollView64)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);
BENCHMARK (padView)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);

// Another benchmark file may bring the program's main; this one then steps aside.
__attribute__ ((weak)) int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    vrix::osmere::LookAndFeel look;
    look.makeDefault();
    lookReady = true;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    look.releaseDefault();
    return 0;
}
