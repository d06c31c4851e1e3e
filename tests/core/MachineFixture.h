#pragma once

#include "tests/ProcessorFixture.h"
#include "core/Paper.h"

#include <cmath>
#include <functional>

namespace vrix::osmere::test
{
// Ramp input: sample j of the input is j x 2^-17, exact in float, so an output value tells
// where in the ring it was read.
inline float rampAt (double position) { return (float) (position * 0x1.0p-17); }
inline double positionOf (float value) { return (double) value * 0x1.0p17; }

// Renders the processor with everything quiet but what a test switches on: no fault, no wear,
// MIX 1, the song's first row line on the first output sample.
class MachineFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        prepare();
        for (int f = 0; f < numFaults; ++f)
            setParam (faultSwitch (f), 0.0f);
        for (int w = 0; w < numWears; ++w)
            setParam (wearSwitch (w), 0.0f);
        setParam (idx::wearOn, 0.0f);
        setParam (idx::mix, 1.0f);
        startAtSongStart();
    }

    // Positions the play head so that output sample 0 is the song's position 0.
    void startAtSongStart (double songPpq = 0.0)
    {
        playHead.playing = true;
        playHead.ppq = songPpq + latency() * playHead.bpm / 60.0 / sampleRate;
    }

    int latency() const { return processor->engine.latencySamples; }

    // Every row breaks with `fault` alone at `amount`, the pad fully on the roll side.
    void onlyFault (int fault, float amount, float padY = 0.0f)
    {
        setParam (faultSwitch (fault), 1.0f);
        setParam (faultAmount (fault), amount);
        for (int r = 0; r < 16; ++r)
            setParam (cardIndex (r), 2.0f);
        setParam (idx::rollOn, 1.0f);
        setParam (idx::padX, 1.0f);
        setParam (idx::padY, padY);
    }

    // Every wear off but `wear`, the pad at (x, y) on the wear side.
    void onlyWear (int wear, float amount, float x = -1.0f, float y = 0.0f)
    {
        setParam (idx::wearOn, 1.0f);
        setParam (wearSwitch (wear), 1.0f);
        setParam (wearAmount (wear), amount);
        setParam (idx::padX, x);
        setParam (idx::padY, y);
    }

    juce::AudioBuffer<float> renderRamp (int samples, int block = 512)
    {
        auto b = makeSignal (2, samples, [] (int, int i) { return rampAt (i); });
        render (b, block);
        return b;
    }

    // The row random of PAPER 1, VARY off.
    static float rowRandom (int64_t row) { return unitFloat (paperRowKey (1, 0, row)); }
};

// At 87.890625 BPM a beat is exactly 2^15 samples at 48 kHz, so every row and step line falls on a
// whole sample: 1-beat rows of 32768 samples, 1/16 steps of 8192.
class ExactStepFixture : public MachineFixture
{
protected:
    static constexpr int rowLength = 32768;
    static constexpr int stepLength = 8192;

    void SetUp() override
    {
        MachineFixture::SetUp();
        playHead.bpm = 48000.0 * 60.0 / rowLength;
        startAtSongStart();
    }

    // Renders the input f (channel, sample) in blocks of `block`.
    juce::AudioBuffer<float> renderSignal (int samples, std::function<float (int, int)> f, int block = 512)
    {
        auto b = makeSignal (2, samples, f);
        render (b, block);
        return b;
    }
};

// The steps of `row` that a TEAR at `amount` tears (bit k for step k) on PAPER 1, VARY off.
inline uint32_t tornSteps (int64_t row, float amount)
{
    const uint64_t key = paperRowKey (1, 0, row);
    uint32_t mask = 0;
    for (int j = 0; j < 4; ++j)
        if (unitFloat (draw (key, (uint64_t) (10 + j))) < 0.5f * amount + 0.3f)
            mask |= 1u << j;
    if (mask == 0)
        mask = 1u << (int) (unitFloat (key) * 4.0f);
    return mask;
}

// Checks out[i] against expected(i) for i in [from, to), reporting the first failure.
inline ::testing::AssertionResult samplesMatch (const juce::AudioBuffer<float>& out, int channel, int from, int to,
                                                const std::function<double (int)>& expected, double tolerance)
{
    for (int i = from; i < to; ++i)
    {
        const double e = expected (i);
        const double a = out.getSample (channel, i);
        if (! (std::abs (a - e) <= tolerance))
            return ::testing::AssertionFailure() << "channel " << channel << " sample " << i << ": expected " << e
                                                 << ", actual " << a;
    }
    return ::testing::AssertionSuccess();
}
} // namespace vrix::osmere::test
