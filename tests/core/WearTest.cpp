/*
 * Checks the wear and fault stages by rendering test signals through the fixture and comparing
 * each output sample with a reference built here: the dry input delayed by the latency, held and
 * quantised samples, filter gains, per-step dropout draws, the wow delay and the dust sequence.
 * Tests that try several settings call SetUp() again before each one, so that one case's
 * parameters and engine state do not carry over into the next. The last tests drive an Engine
 * directly, without the fixture.
 */
#include "tests/core/MachineFixture.h"

#include "core/Engine.h"

#include <cstdlib>

using namespace vrix::osmere;
using namespace vrix::osmere::test;

namespace
{
// 87.890625 BPM: a beat is 2^15 samples at 48 kHz, a 1/16 step 8192, so step phases are exact.
class WearAudio : public ExactStepFixture
{
protected:
    // The input sample that the dry path of output sample i plays.
    template <typename F>
    static double dryOf (F&& input, int i, int lat) { return i < lat ? 0.0 : (double) input (0, i - lat); }
};

// Sine at a 48 kHz rate. For example, hz 300 at i = 40 is a quarter cycle, so it returns the full
// amplitude.
float sineAt (int i, double hz, double amplitude)
{
    return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz / 48000.0 * i));
}
} // namespace

TEST_F (WearAudio, MixZeroIsTheDryInputAndAtTheCentreNothingActs)
{
    // Every fault and wear on at the default amounts, BREAK rows, the pad at the centre: the
    // wet signal is the dry one. MIX 0 with the pad far out gives the dry input exactly too.
    for (int f = 0; f < numFaults; ++f)
        setParam (faultSwitch (f), 1.0f);
    for (int w = 0; w < numWears; ++w)
        setParam (wearSwitch (w), 1.0f);
    setParam (idx::wearOn, 1.0f);
    for (int r = 0; r < 16; ++r)
        setParam (cardIndex (r), 2.0f);
    // The channels get different frequencies (300 and 500 Hz), so a swap or a blend of channels
    // would fail the match.
    auto in = [] (int c, int i) { return sineAt (i, 300.0 + 200.0 * c, 0.6); };
    // Four beats of 32768 samples, every step of the bar several times over.
    auto out = renderSignal (4 * 32768, in);
    const int lat = latency();
    // A tolerance of 0.0 asks for bit-exact samples, not just close ones.
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (samplesMatch (out, c, 0, out.getNumSamples(),
                                   [&] (int i) { return i < lat ? 0.0 : (double) in (c, i - lat); }, 0.0));

    for (float x : { 1.0f, -1.0f })
    {
        // Resets the fixture. The lambda `in` and `lat` from the first render are reused, so the
        // latency must not depend on these settings.
        SetUp();
        for (int f = 0; f < numFaults; ++f)
            setParam (faultSwitch (f), 1.0f);
        for (int w = 0; w < numWears; ++w)
            setParam (wearSwitch (w), 1.0f);
        setParam (idx::wearOn, 1.0f);
        setParam (idx::padX, x);
        setParam (idx::mix, 0.0f);
        auto dry = renderSignal (2 * 32768, in);
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (samplesMatch (dry, c, 0, dry.getNumSamples(),
                                       [&] (int i) { return i < lat ? 0.0 : (double) in (c, i - lat); }, 0.0))
                << "pad x " << x;
    }
}

TEST_F (WearAudio, WearOffMeansNoWearAnywhereButWowKeepsTurning)
{
    for (int w = 0; w < numWears; ++w)
        onlyWear (w, 1.0f, -1.0f, -1.0f);
    // Turns off the global wear switch while every single wear stays set on.
    setParam (idx::wearOn, 0.0f);
    auto in = [] (int, int i) { return sineAt (i, 1000.0, 0.5); };
    auto out = renderSignal (32768, in);
    const int lat = latency();
    EXPECT_TRUE (samplesMatch (out, 0, 0, out.getNumSamples(), [&] (int i) { return dryOf (in, i, lat); }, 0.0));
    // The output is dry, yet the wow phase has still advanced during the render.
    EXPECT_GT (processor->engine.wowPhase[0], 0.0);
}

TEST_F (WearAudio, ExactSilencesEachStepAfterFortyPercentAtRollOneThird)
{
    setParam (faultSwitch (exact), 1.0f);
    setParam (faultAmount (exact), 1.0f);
    setParam (idx::padX, 1.0f / 3.0f);
    auto out = renderSignal (6 * stepLength, [] (int, int) { return 0.5f; });
    // The level normaliser settles at 0.7 on a steady level; the tail gain closes after 0.4.
    for (int k = 1; k < 6; ++k)
    {
        // Starts at k = 1: step 0 is skipped while the normaliser settles.
        const int s = k * stepLength;
        // 0.5 × 0.7 = 0.35. The window starts 1000 samples in, past the onset, and ends where the
        // tail begins.
        EXPECT_TRUE (samplesMatch (out, 0, s + 1000, s + (int) (0.4 * stepLength), [] (int) { return 0.35; }, 1e-3))
            << "step " << k;
        // The gap from 40 % to 55 % of the step leaves room for the tail gain to close.
        EXPECT_TRUE (samplesMatch (out, 0, s + (int) (0.55 * stepLength), s + stepLength, [] (int) { return 0.0; }, 1e-5))
            << "step " << k;
    }
}

TEST_F (WearAudio, ExactBeginsAtTheSmallestRoll)
{
    // Roll 0.1, Amount 0.8: e = 0.24, the tail keeps 0.76 after 1 - 0.6 e = 85.6 % of the step.
    setParam (faultSwitch (exact), 1.0f);
    setParam (faultAmount (exact), 0.8f);
    setParam (idx::padX, 0.1f);
    auto out = renderSignal (4 * stepLength, [] (int, int) { return 0.5f; });
    const int s = 3 * stepLength;
    const float head = out.getSample (0, s + 4000);
    // 0.7^0.24 ≈ 0.918, so the head is about 0.459.
    EXPECT_NEAR (head, 0.5 * std::pow (0.7, 0.24), 1e-3);
    // Sample 8150 of 8192 lies well past the tail start at 0.856 × 8192 ≈ 7012.
    EXPECT_NEAR (out.getSample (0, s + 8150) / head, 0.76, 1e-3);
    EXPECT_NEAR (out.getSample (0, s + 6900), head, 1e-6); // 84 %: before the tail
}

TEST_F (WearAudio, TeethHoldsEveryThirteenthSampleOnSixteenLevels)
{
    setParam (faultSwitch (teeth), 1.0f);
    setParam (faultAmount (teeth), 1.0f);
    setParam (idx::padX, 1.0f);
    auto in = [] (int, int i) { return sineAt (i, 50.0, 0.9); };
    auto out = renderSignal (3 * stepLength, in);
    const int lat = latency();
    // The counter samples at 12, 25, 38, ... from the first block.
    for (int i = 12; i < out.getNumSamples(); ++i)
    {
        // Snaps back to the last hold point. For example, i = 30 gives 30 − (18 % 13) = 25.
        const int held = i - ((i - 12) % 13);
        // Rounds to sixteenths, so 0.53 becomes 8/16 = 0.5. The dry value taken is the one at the
        // held index.
        const double expected = std::round (dryOf (in, held, lat) * 16.0) / 16.0;
        ASSERT_NEAR (out.getSample (0, i), expected, 1e-7) << "sample " << i;
    }
}

TEST_F (WearAudio, TeethDoesNothingBelowRollPointThreeFive)
{
    setParam (faultSwitch (teeth), 1.0f);
    setParam (faultAmount (teeth), 1.0f);
    // Exactly 0.35 must still leave the signal bit-exact.
    setParam (idx::padX, 0.35f);
    auto in = [] (int, int i) { return sineAt (i, 50.0, 0.9); };
    auto out = renderSignal (stepLength, in);
    const int lat = latency();
    EXPECT_TRUE (samplesMatch (out, 0, 0, out.getNumSamples(), [&] (int i) { return dryOf (in, i, lat); }, 0.0));
}

TEST_F (WearAudio, CrushHoldsAndQuantisesByItsLevel)
{
    struct Case
    {
        float amount;
        int hold;
        double levels, mix;
    };
    // A hold of 14 repeats each value over 15 samples. A hold of 7 repeats it over 8 samples and
    // is blended in at 0.8.
    for (const auto c : { Case { 1.0f, 14, 8.0, 1.0 }, Case { 0.5f, 7, 256.0, 0.8 } })
    {
        SetUp();
        onlyWear (crush, c.amount, -1.0f, 1.0f); // fUp = 1 at the top: the level is the amount
        auto in = [] (int, int i) { return sineAt (i, 60.0, 0.8); };
        auto out = renderSignal (stepLength, in);
        const int lat = latency();
        for (int i = c.hold; i < out.getNumSamples(); ++i)
        {
            // For a hold of 7 at i = 20: 20 − (13 % 8) = 15.
            const int held = i - ((i - c.hold) % (c.hold + 1));
            const double v = dryOf (in, i, lat);
            const double q = std::round (dryOf (in, held, lat) * c.levels) / c.levels;
            // Crossfades from the dry value v toward the quantised value q by the case's mix.
            ASSERT_NEAR (out.getSample (0, i), v + (q - v) * c.mix, 2e-7) << "amount " << c.amount << " sample " << i;
        }
    }
}

TEST_F (WearAudio, DullCutsAtSixHundredHertzAtLevelOne)
{
    // Each call resets the fixture and measures the peak over the second half second, after the
    // filters settle.
    auto gainAt = [this] (double hz, float amount) {
        SetUp();
        onlyWear (dull, amount, -1.0f, -1.0f); // fDown = 1 at the bottom
        auto out = renderSignal (48000, [hz] (int, int i) { return sineAt (i, hz, 0.1); });
        float peak = 0.0f;
        for (int i = 24000; i < 48000; ++i)
            peak = std::max (peak, std::abs (out.getSample (0, i)));
        return peak / 0.1f;
    };
    EXPECT_GT (gainAt (100.0, 1.0f), 0.9f);
    const float atCutoff = gainAt (600.0, 1.0f); // two one-poles at the cutoff: about -6 dB
    EXPECT_NEAR (atCutoff, 0.5f, 0.06f);
    // At ten times the cutoff, the two poles leave less than 2 %.
    EXPECT_LT (gainAt (6000.0, 1.0f), 0.02f);

    // A level of 0.0005 leaves the signal untouched although the filters run.
    SetUp();
    onlyWear (dull, 0.0005f, -1.0f, -1.0f);
    auto in = [] (int, int i) { return sineAt (i, 6000.0, 0.5); };
    auto out = renderSignal (16384, in);
    const int lat = latency();
    EXPECT_TRUE (samplesMatch (out, 0, 0, out.getNumSamples(), [&] (int i) { return dryOf (in, i, lat); }, 0.0));
}

TEST_F (WearAudio, DropoutDropsTheSameStepsOnEveryPass)
{
    onlyWear (dropout, 1.0f, -1.0f, 1.0f); // fDrop = 0.8125: level 0.8125
    const int steps = 40;
    auto out = renderSignal (steps * stepLength, [] (int, int) { return 0.5f; });
    const int lat = latency();
    int dropped = 0, kept = 0;
    for (int s = 1; s < steps; ++s)
    {
        // Recomputes the engine's per-step hash, so the expected drops follow the same draws 21
        // and 22.
        const uint64_t hD = dropoutStepHash (1, s);
        const int start = s * stepLength;
        // Skips steps whose probe point still falls inside the latency, where the output is
        // silent.
        if (start + 0.2 * stepLength < lat)
            continue;
        // The drop chance is 0.55 × 0.8125 ≈ 0.447 per step.
        if (0.55f * 0.8125f > unitFloat (draw (hD, 21)))
        {
            // The cut point lies between 0.3 and 1.0 of the step.
            const double cut = 0.3 + 0.7 * unitFloat (draw (hD, 22));
            // A dropped step plays at 3 % of the input: 0.015.
            EXPECT_NEAR (out.getSample (0, start + (int) (0.2 * stepLength)), 0.5 * 0.03, 1e-3) << "step " << s;
            if (cut < 0.8)
            {
                // Probes halfway between the cut and the step's end. For cut 0.5 that is 0.75 ×
                // 8192 = 6144.
                EXPECT_NEAR (out.getSample (0, start + (int) ((cut + 1.0) / 2.0 * stepLength)), 0.5, 1e-3) << "step " << s;
            }
            ++dropped;
        }
        else
        {
            EXPECT_NEAR (out.getSample (0, start + (int) (0.2 * stepLength)), 0.5, 1e-3) << "step " << s;
            ++kept;
        }
    }
    // Over 39 steps, both outcomes must occur, so the draw is neither always true nor always
    // false.
    EXPECT_GT (dropped, 5);
    EXPECT_GT (kept, 5);
}

TEST_F (WearAudio, WowDelaysByUpToSevenMilliseconds)
{
    onlyWear (wow, 1.0f, -1.0f, -1.0f);
    auto out = renderRamp (96000);
    const int lat = latency();
    double least = 1e9, most = -1e9;
    // Skips 400 samples after the latency so the delay line has filled.
    for (int i = lat + 400; i < out.getNumSamples(); ++i)
    {
        // positionOf maps a ramp value back to the input position, so the difference is the delay
        // in samples.
        const double delay = (i - lat) - positionOf (out.getSample (0, i));
        least = std::min (least, delay);
        most = std::max (most, delay);
    }
    EXPECT_GE (least, -0.05);
    // 7 ms at 48 kHz is 336 samples. The small slack allows for interpolation error.
    EXPECT_LE (most, 336.05);
    // A spread above 150 samples shows the delay actually sweeps.
    EXPECT_GT (most - least, 150.0);
}

TEST (DustGenerator, IsTheDrand48Sequence)
{
    Engine engine;
    unsigned short state[3] = { 11, 0, 0 }; // 48-bit state 11, low word first
    for (int i = 0; i < 1000; ++i)
    {
        const double reference = erand48 (state);
        // Truncates to a 32-bit fraction and clamps, because the float conversion could round up
        // to 1.0.
        const float expected = std::min (0.99999988f, (float) std::floor (reference * 0x1.0p32) * 0x1.0p-32f);
        ASSERT_EQ (engine.nextDustDraw(), expected) << "draw " << i;
    }
    // Packs the three 16-bit words low first, to compare with the engine's 48-bit state.
    EXPECT_EQ (engine.dustState, (uint64_t) state[0] | ((uint64_t) state[1] << 16) | ((uint64_t) state[2] << 32));
}

TEST_F (WearAudio, DustAtLevelZeroAddsNothingAndAtLevelOneCrackles)
{
    onlyWear (dust, 0.0f);
    auto in = [] (int, int i) { return sineAt (i, 200.0, 0.3); };
    auto out = renderSignal (16384, in);
    const int lat = latency();
    EXPECT_TRUE (samplesMatch (out, 0, 0, out.getNumSamples(), [&] (int i) { return dryOf (in, i, lat); }, 0.0));

    SetUp();
    onlyWear (dust, 1.0f);
    // Silent input, so every nonzero sample is dust.
    auto silent = renderSignal (48000, [] (int, int) { return 0.0f; });
    int clicks = 0;
    float loudest = 0.0f;
    for (int i = 1; i < silent.getNumSamples(); ++i)
    {
        loudest = std::max (loudest, std::abs (silent.getSample (0, i)));
        // Counts a click when the magnitude rises by more than 0.01 over one sample.
        clicks += std::abs (silent.getSample (0, i)) - std::abs (silent.getSample (0, i - 1)) > 0.01f;
    }
    EXPECT_LE (loudest, 0.3f + 0.003f);
    EXPECT_GT (clicks, 10); // about 35 a second
    EXPECT_LT (clicks, 70);
}

TEST (MixClamp, ValuesOutsideTheRangeAreClamped)
{
    // A fresh engine at 48 kHz processes 16 blocks of 512 samples in place, 8192 samples in all.
    auto renderWith = [] (float mix) {
        Engine engine;
        engine.prepare (48000.0);
        ValueSet values = defaultValues();
        values[idx::mix] = mix;
        values[idx::padX] = 1.0f;
        std::vector<float> left (8192), right (8192);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (float) std::sin (0.01 * (double) i);
        float* channels[] = { left.data(), right.data() };
        BlockInput in;
        in.values = &values;
        in.playing = true;
        for (int b = 0; b < 16; ++b)
            engine.process (channels, 2, 512, in), channels[0] += 512, channels[1] += 512;
        return left;
    };
    // A mix above 1 must give the same bits as 1, and one below 0 the same bits as 0.
    EXPECT_EQ (renderWith (3.0f), renderWith (1.0f));
    EXPECT_EQ (renderWith (-2.0f), renderWith (0.0f));
}
