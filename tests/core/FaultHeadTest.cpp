#include "tests/core/MachineFixture.h"

#include "core/Engine.h"

using namespace vrix::osmere;
using namespace vrix::osmere::test;

namespace
{
// An engine at 48 kHz, 120 BPM, 1/16 steps in a 1-beat row: 6000 samples a step, 24000 a row.
struct RowSetup
{
    Engine engine;
    ValueSet values = defaultValues();

    RowSetup()
    {
        engine.prepare (48000.0);
        engine.stepSamples = 6000.0;
        engine.rowSamples = 24000.0;
        engine.stepsPerRow = 4;
    }

    Engine& setUp (int fault, float r, float amount, float padY = 0.0f, uint64_t key = 0)
    {
        values[(size_t) faultAmount (fault)] = amount;
        engine.fault = fault;
        engine.rowRandom = r;
        engine.rowKey = key;
        engine.setUpFault (values, padY);
        return engine;
    }
};

struct LengthCase
{
    int fault;
    float r, amount, padY;
    double expected;
};
} // namespace

TEST (FaultSetup, LoopLengthsFollowTheRowRandomAndRush)
{
    const LengthCase cases[] = {
        { stick, 0.0f, 0.8f, 0.0f, 6000.0 },       // k = 0: the whole first step
        { stick, 0.9f, 1.0f, 1.0f, 750.0 },        // k = floor (4.35) clamped to 3
        { stick, 0.5f, 0.0f, 0.0f, 3000.0 },       // k = floor (1.25) = 1: half a step
        { impossible, 0.1f, 0.5f, 0.0f, 24000.0 / 3.0 },
        { impossible, 0.3f, 0.5f, 0.0f, 24000.0 / 5.0 },
        { impossible, 0.6f, 0.5f, 0.0f, 24000.0 / 7.0 },
        { impossible, 0.8f, 0.5f, 0.0f, 24000.0 / 6.0 },
        { impossible, 0.99f, 0.5f, 0.0f, 24000.0 / 6.0 },
        { buzz, 0.99f, 1.0f, 1.0f, 144.0 },        // v clamped to 1: 3 ms
        { buzz, 0.0f, 0.0f, 0.0f, 1200.0 },        // v = 0: 25 ms
    };
    for (const auto& c : cases)
    {
        RowSetup s;
        EXPECT_DOUBLE_EQ (s.setUp (c.fault, c.r, c.amount, c.padY).slice, c.expected)
            << faultNames[c.fault] << " r " << c.r << " amount " << c.amount << " y " << c.padY;
    }
}

TEST (FaultSetup, ShortestLoopsAreClampedUp)
{
    RowSetup s;
    s.engine.stepSamples = 100.0; // a step of 100 samples / 8 would be 12.5
    EXPECT_DOUBLE_EQ (s.setUp (stick, 0.9f, 1.0f, 1.0f).slice, 32.0);

    RowSetup slow;
    slow.engine.prepare (8000.0); // 3 ms at 8 kHz is 24 samples
    EXPECT_DOUBLE_EQ (slow.setUp (buzz, 0.99f, 1.0f, 1.0f).slice, 48.0);
}

TEST (FaultSetup, SkipReachesOneOrTwoRowsBackAndCancelsWhenTheRingIsTooShort)
{
    RowSetup s;
    EXPECT_DOUBLE_EQ (s.setUp (skip, 0.69f, 0.4f).skipBack, 24000.0);
    EXPECT_EQ (s.engine.fault, (int) skip);
    EXPECT_DOUBLE_EQ (s.setUp (skip, 0.7f, 0.4f).skipBack, 48000.0);

    // A 7-beat bar at 20 BPM: 1,008,000 samples a row, far beyond the 21.8 s ring.
    RowSetup longRow;
    longRow.engine.rowSamples = 1008000.0;
    longRow.setUp (skip, 0.1f, 0.4f);
    EXPECT_EQ (longRow.engine.fault, -1);
}

TEST (FaultSetup, BounceRatioAndMinimum)
{
    RowSetup s;
    auto& e = s.setUp (bounce, 0.3f, 1.0f, 1.0f);
    EXPECT_NEAR (e.bounceRatio, 0.52, 1e-6);
    EXPECT_DOUBLE_EQ (e.bounceMinLength, 576.0); // 12 ms at 48 kHz
    EXPECT_DOUBLE_EQ (e.bounceLength, 6000.0);
    EXPECT_EQ (e.bounceCount, 0);

    auto& dragged = s.setUp (bounce, 0.3f, 0.0f, -0.6f);
    EXPECT_DOUBLE_EQ (dragged.bounceLength, 12000.0); // DRAG doubles the first bounce
    EXPECT_NEAR (dragged.bounceRatio, 0.78, 1e-6);

    RowSetup lowRate;
    lowRate.engine.prepare (4000.0);
    EXPECT_DOUBLE_EQ (lowRate.setUp (bounce, 0.3f, 1.0f).bounceMinLength, 64.0);
}

TEST (FaultSetup, WarpSpeedAndOffsetFollowThePad)
{
    struct Case
    {
        float r, padY;
        double speed, offset;
    };
    const Case cases[] = {
        { 0.6f, 0.0f, 1.5, -12000.0 },  // half a row in the past
        { 0.1f, 0.0f, 0.5, 0.0 },
        { 0.3f, 0.0f, 0.75, 0.0 },
        { 0.9f, 0.0f, 2.0, -24000.0 },
        { 0.6f, 0.5f, 2.0, -24000.0 },  // RUSH: the fast speeds
        { 0.2f, 0.5f, 1.5, -12000.0 },
        { 0.6f, -0.5f, 0.75, 0.0 },     // DRAG: the slow speeds
        { 0.2f, -0.5f, 0.5, 0.0 },
    };
    for (const auto& c : cases)
    {
        RowSetup s;
        auto& e = s.setUp (warp, c.r, 0.3f, c.padY);
        EXPECT_DOUBLE_EQ (e.warpSpeed, c.speed) << "r " << c.r << " y " << c.padY;
        EXPECT_DOUBLE_EQ (e.warpOffset, c.offset) << "r " << c.r << " y " << c.padY;
    }
}

TEST (FaultSetup, TearForcesOneStepWhenNoneTears)
{
    // Find a row key whose four draws all stay clear of the 0.3 threshold of amount 0.
    uint64_t key = 1;
    auto noneTear = [] (uint64_t k) {
        for (int j = 0; j < 4; ++j)
            if (unitFloat (draw (k, (uint64_t) (10 + j))) < 0.3f)
                return false;
        return true;
    };
    while (! noneTear (key))
        ++key;

    RowSetup s;
    EXPECT_EQ (s.setUp (tear, 0.6f, 0.0f, 0.0f, key).tearMask, 1u << 2); // integer part of 0.6 x 4

    // Otherwise each step tears by its own draw.
    uint64_t other = key + 1;
    while (noneTear (other))
        ++other;
    uint32_t expected = 0;
    for (int j = 0; j < 4; ++j)
        if (unitFloat (draw (other, (uint64_t) (10 + j))) < 0.3f)
            expected |= 1u << j;
    EXPECT_EQ (s.setUp (tear, 0.6f, 0.0f, 0.0f, other).tearMask, expected);
}

TEST (FaultSetup, ScatterReadsOneToTwoNMinusOneStepsBack)
{
    RowSetup s;
    for (uint64_t key = 1; key < 200; ++key)
    {
        auto& e = s.setUp (scatter, 0.5f, 0.4f, 0.0f, key);
        for (int j = 0; j < 4; ++j)
        {
            const int expected = 1 + (int) (unitFloat (draw (key, (uint64_t) (40 + j))) * 7.0f);
            ASSERT_EQ (e.scatterBack[(size_t) j], expected) << "key " << key << " step " << j;
            ASSERT_GE (e.scatterBack[(size_t) j], 1);
            ASSERT_LE (e.scatterBack[(size_t) j], 7);
        }
    }
}

//==============================================================================
// Rendered audio: a ramp through single faults. At 87.890625 BPM a beat is exactly 2^15
// samples at 48 kHz, so every row and step line falls on a whole sample: 1-beat rows of
// 32768 samples, 1/16 steps of 8192.
class FaultAudio : public ExactStepFixture
{
protected:
    static constexpr double tolerance = 0.05 * 0x1.0p-17; // a twentieth of a sample

    // Where the ring position `p` would be, as a ramp value.
    static std::function<double (int)> reads (std::function<double (int)> position)
    {
        return [position] (int i) { return (double) rampAt (position (i)); };
    }
};

TEST_F (FaultAudio, WithoutAFaultTheWetSignalIsTheDelayedInput)
{
    auto out = renderRamp (3 * rowLength);
    const int lat = latency();
    EXPECT_TRUE (samplesMatch (out, 0, lat, 3 * rowLength, reads ([lat] (int i) { return i - lat; }), 0.0));
    EXPECT_TRUE (samplesMatch (out, 1, 0, lat, [] (int) { return 0.0; }, 0.0));
}

TEST_F (FaultAudio, RewindReadsBackwardsFromTheRowLine)
{
    onlyFault (Fault::rewind, 1.0f);
    auto out = renderRamp (4 * rowLength);
    const int lat = latency();
    for (int row = 2; row < 4; ++row)
    {
        const int R = row * rowLength;
        EXPECT_TRUE (samplesMatch (out, 0, R + 145, R + rowLength,
                                   reads ([=] (int i) { return (R - lat) - (i - R); }), tolerance))
            << "row " << row;
    }
}

TEST_F (FaultAudio, SkipReplaysTheRowOneOrTwoRowsBack)
{
    onlyFault (skip, 1.0f);
    auto out = renderRamp (6 * rowLength);
    const int lat = latency();
    bool sawOne = false;
    for (int row = 3; row < 6; ++row)
    {
        const int R = row * rowLength;
        const int back = rowRandom (row) < 0.7f ? rowLength : 2 * rowLength;
        sawOne = sawOne || back == rowLength;
        EXPECT_TRUE (samplesMatch (out, 1, R + 145, R + rowLength, reads ([=] (int i) { return i - lat - back; }),
                                   tolerance))
            << "row " << row << " back " << back;
    }
    EXPECT_TRUE (sawOne);
}

TEST_F (FaultAudio, FlipReversesEachStepInPlace)
{
    onlyFault (flip, 1.0f);
    auto out = renderRamp (4 * rowLength);
    const int lat = latency();
    const int R = 2 * rowLength;
    for (int k = 0; k < 4; ++k)
    {
        const int stepStart = R + k * stepLength;
        EXPECT_TRUE (samplesMatch (out, 0, stepStart + 145, stepStart + stepLength,
                                   reads ([=] (int i) { return (stepStart - lat) - (i - stepStart); }), tolerance))
            << "step " << k;
    }
}

TEST_F (FaultAudio, StickRepeatsTheRowsFirstSlice)
{
    onlyFault (stick, 0.8f);
    auto out = renderRamp (5 * rowLength);
    const int lat = latency();
    for (int row = 2; row < 5; ++row)
    {
        const float r = rowRandom (row);
        const int k = juce::jlimit (0, 3, (int) std::floor (2.5f * r + 0.6f * 0.8f));
        const int L = stepLength >> k;
        const int R = row * rowLength;
        for (int m = 0; m * L < rowLength; ++m)
        {
            const int from = R + m * L + 145, to = R + (m + 1) * L;
            ASSERT_TRUE (samplesMatch (out, 0, from, to, reads ([=] (int i) { return (R - lat) + (i - R - m * L); }),
                                       tolerance))
                << "row " << row << " slice " << m << " of " << L;
        }
    }
}

TEST_F (FaultAudio, JamSlowsTheRowToAStopAndFadesToOneFifth)
{
    onlyFault (jam, 1.0f);
    auto out = renderRamp (4 * rowLength);
    const int lat = latency();
    const int R = 2 * rowLength;
    for (int t = 145; t < rowLength; ++t)
    {
        const double x = (double) t / rowLength;
        const double position = (R - lat) + t - rowLength * std::pow (x, 1.6) / 1.6;
        const auto xf = (float) x;
        const double expected = (1.0f - 0.8f * xf * xf) * rampAt (position);
        ASSERT_NEAR (out.getSample (0, R + t), expected, 3e-7) << "sample " << R + t;
    }
}

TEST_F (FaultAudio, ScatterPlaysEachStepFromEarlierSteps)
{
    onlyFault (scatter, 1.0f);
    auto out = renderRamp (6 * rowLength);
    const int lat = latency();
    for (int row = 3; row < 6; ++row)
    {
        const uint64_t key = paperRowKey (1, 0, row);
        for (int k = 0; k < 4; ++k)
        {
            const int back = 1 + (int) (unitFloat (draw (key, (uint64_t) (40 + k))) * 7.0f);
            const int from = row * rowLength + k * stepLength;
            EXPECT_TRUE (samplesMatch (out, 0, from + 145, from + stepLength,
                                       reads ([=] (int i) { return i - lat - back * stepLength; }), tolerance))
                << "row " << row << " step " << k << " back " << back;
        }
    }
}

TEST_F (FaultAudio, WarpReadsAtItsSpeedAndEndsAtThePresent)
{
    onlyFault (warp, 1.0f);
    auto out = renderRamp (6 * rowLength);
    const int lat = latency();
    for (int row = 2; row < 6; ++row)
    {
        const float r = rowRandom (row);
        const int i4 = juce::jlimit (0, 3, (int) (4.0f * r));
        const double speed = std::array<double, 4> { 0.5, 0.75, 1.5, 2.0 }[(size_t) i4];
        const double offset = i4 >= 2 ? (1.0 - speed) * rowLength : 0.0;
        const int R = row * rowLength;
        EXPECT_TRUE (samplesMatch (out, 0, R + 145, R + rowLength,
                                   reads ([=] (int i) { return (R - lat) + speed * (i - R) + offset; }), tolerance))
            << "row " << row << " speed " << speed;
    }
}

TEST_F (FaultAudio, TearMutesTheTornStepsWithoutACrossfade)
{
    onlyFault (tear, 0.4f);
    auto out = renderRamp (4 * rowLength);
    const int lat = latency();
    for (int row = 1; row < 4; ++row)
    {
        const uint32_t mask = tornSteps (row, 0.4f);

        for (int k = 0; k < 4; ++k)
        {
            // 1.5 ms gate: after 30 time constants the gate has settled as far as floats go.
            const int from = row * rowLength + k * stepLength + 2200, to = row * rowLength + (k + 1) * stepLength;
            const bool torn = ((mask >> k) & 1u) != 0;
            const auto expected = torn ? std::function<double (int)> ([] (int) { return 0.0; })
                                       : reads ([lat] (int i) { return i - lat; });
            EXPECT_TRUE (samplesMatch (out, 0, from, to, expected, torn ? 1e-6 : 1e-5))
                << "row " << row << " step " << k << (torn ? " (torn)" : "");
        }
    }
}

TEST_F (FaultAudio, BounceReplaysTheRowStartInShorterQuieterBounces)
{
    onlyFault (bounce, 1.0f, 1.0f); // ratio 0.52, first bounce one step, floor 12 ms
    auto out = renderRamp (3 * rowLength);
    const int lat = latency();
    const int R = 2 * rowLength;
    const double ratio = (double) (0.78f - 0.18f - 0.08f);
    double start = 0.0, length = stepLength;
    int count = 0;
    for (int t = 0; t < rowLength; ++t)
    {
        while (t >= start + length)
        {
            start += length;
            length = std::max (576.0, length * ratio);
            ++count;
        }
        if (t - start < 145)
            continue; // the crossfade into the bounce
        const float gain = std::max (0.45f, 1.0f - 0.035f * (float) count);
        const double expected = gain * rampAt (R - lat + t - start);
        ASSERT_NEAR (out.getSample (0, R + t), expected, 2e-7) << "sample " << R + t << " bounce " << count;
    }
    EXPECT_GE (count, 16); // the gain has bottomed out at 0.45
}

TEST_F (FaultAudio, CrossfadesRemoveTheClicksAtSegmentChanges)
{
    // A sine through short STICK slices, SCATTER steps and FLIP reversals: a hard splice would
    // jump by up to twice the amplitude; a crossfaded one never moves much faster than the sine.
    const double w = 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
    const double slope = 0.5 * w;
    for (int f : { (int) stick, (int) scatter, (int) flip, (int) buzz })
    {
        SetUp();
        onlyFault (f, 1.0f, f == flip ? -1.0f : 1.0f);
        auto out = makeSignal (2, 4 * rowLength, [w] (int, int i) { return (float) (0.5 * std::sin (w * i)); });
        render (out);
        for (int i = latency() + 1; i < out.getNumSamples(); ++i)
        {
            const double jump = std::abs (out.getSample (0, i) - out.getSample (0, i - 1));
            ASSERT_LT (jump, 2.5 * slope) << faultNames[f] << " sample " << i << ": from " << out.getSample (0, i - 1)
                                          << " to " << out.getSample (0, i);
        }
    }
}

TEST_F (FaultAudio, LoopCrossfadesAreShorterThanTheirLoop)
{
    // A 3 ms BUZZ loop (144 samples, where r >= 0.5 at full RUSH) crossfades over 57; a longer
    // loop over the full 3 ms.
    onlyFault (buzz, 1.0f, 1.0f);
    renderRamp (rowLength / 2);
    int shortest = 0;
    for (int row = 1; row < 12; ++row)
    {
        renderRamp (rowLength);
        const auto& e = processor->engine;
        ASSERT_EQ (e.fadeTotal, std::min (144, (int) (0.4 * e.slice))) << "row " << row << " slice " << e.slice;
        if (e.slice == 144.0)
        {
            EXPECT_EQ (e.fadeTotal, 57);
            ++shortest;
        }
    }
    EXPECT_GT (shortest, 0);
}

TEST_F (FaultAudio, ASegmentChangeInsideARunningCrossfadeDoesNotClick)
{
    // At 120 BPM the host's positions are not whole samples: a STICK row's last repetition can
    // begin one sample before the next row line, so two crossfades start a sample apart.
    playHead.bpm = 120.0;
    startAtSongStart();
    onlyFault (stick, 1.0f, 1.0f);
    const double w = 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
    auto out = makeSignal (2, 8 * 24000, [w] (int, int i) { return (float) (0.5 * std::sin (w * i)); });
    render (out);
    for (int i = latency() + 1; i < out.getNumSamples(); ++i)
    {
        const double jump = std::abs (out.getSample (0, i) - out.getSample (0, i - 1));
        ASSERT_LT (jump, 2.5 * 0.5 * w) << "sample " << i << ": from " << out.getSample (0, i - 1) << " to "
                                        << out.getSample (0, i);
    }
}

TEST_F (FaultAudio, StoppingMidRowCrossfadesToTheDrySignal)
{
    onlyFault (Fault::rewind, 1.0f);
    auto out = makeSignal (2, 3 * rowLength, [] (int, int i) { return rampAt (i); });
    const int stop = 2 * rowLength + 16384;
    juce::AudioBuffer<float> first (out.getArrayOfWritePointers(), 2, 0, stop);
    render (first);
    playHead.playing = false;
    juce::AudioBuffer<float> rest (out.getArrayOfWritePointers(), 2, stop, out.getNumSamples() - stop);
    render (rest);

    const int lat = latency();
    const int fade = processor->engine.fadeLength;
    // Before the stop the head is far behind the dry position; the change is spread over the fade.
    const double gap = std::abs (positionOf (out.getSample (0, stop - 1)) - (stop - 1 - lat));
    EXPECT_GT (gap, 30000.0);
    for (int i = stop; i < stop + fade; ++i)
        ASSERT_LT (std::abs (out.getSample (0, i) - out.getSample (0, i - 1)), rampAt (gap) / fade * 1.1) << "sample " << i;
    EXPECT_TRUE (samplesMatch (out, 0, stop + fade, out.getNumSamples(), reads ([lat] (int i) { return i - lat; }), 0.0));
    EXPECT_EQ (processor->engine.fault, -1);
}

TEST_F (FaultAudio, TheFirstCrossfadeAfterPreparingFadesInFromSilence)
{
    // Playing from the first sample: the head starts with a crossfade whose old side has never
    // played. The live input must not leak through it before the latency has passed.
    auto out = makeSignal (2, 8192, [] (int c, int i) { return (float) std::sin (0.05 * i + c); });
    render (out, 256);
    EXPECT_TRUE (samplesMatch (out, 0, 0, latency(), [] (int) { return 0.0; }, 0.0));
    EXPECT_TRUE (samplesMatch (out, 1, 0, latency(), [] (int) { return 0.0; }, 0.0));
}

TEST_F (FaultAudio, RowEndsNeverClickOnASlowSine)
{
    // A slow sine (100 Hz, amplitude 0.5): wherever a fault loops, jumps, turns or changes its
    // gain, and at every row line, the output never steps much further than the sine itself does
    // from one sample to the next. A row ending at another gain than the next one starts, or a
    // loop repetition that begins just before a row line, used to jump by up to 0.4.
    struct Case
    {
        int fault;
        float amount, padY;
        double bpm;
    };
    std::vector<Case> cases;
    for (int f = 0; f < numFaults; ++f)
        if (f != exact && f != teeth) // the stiff faults shape every step on purpose
            for (double bpm : {120.0, 97.3})
                cases.push_back ({f, 1.0f, 0.0f, bpm});
    for (float amount : {0.2f, 0.6f})
        cases.push_back ({bounce, amount, 1.0f, 120.0});
    cases.push_back ({bounce, 1.0f, -1.0f, 120.0}); // the first bounce doubled
    cases.push_back ({jam, 0.4f, -1.0f, 120.0});
    cases.push_back ({buzz, 1.0f, 1.0f, 97.3}); // the shortest loops

    const double w = 2.0 * juce::MathConstants<double>::pi * 100.0 / 48000.0;
    const double inputStep = 0.5 * w;
    for (const auto& c : cases)
    {
        SetUp();
        playHead.bpm = c.bpm;
        startAtSongStart();
        onlyFault (c.fault, c.amount, c.padY);
        auto out = makeSignal (2, 20 * 48000, [w] (int, int i) { return (float) (0.5 * std::sin (w * i)); });
        render (out);
        double most = 0.0;
        int at = 0;
        for (int i = latency() + 1; i < out.getNumSamples(); ++i)
        {
            const double jump = std::abs (out.getSample (0, i) - out.getSample (0, i - 1));
            if (jump > most)
            {
                most = jump;
                at = i;
            }
        }
        EXPECT_LT (most, 3.0 * inputStep) << faultNames[c.fault] << " amount " << c.amount << " y " << c.padY << " at "
                                          << c.bpm << " BPM: a step of " << most << " at sample " << at;
    }
}

TEST_F (FaultAudio, JamGainIsOneMinusFourFifthsOfXSquared)
{
    // Input 1 up to the middle of a JAM row and 0 from there: late in the row the slowed head
    // still reads the 1s while the dry side is 0, so each output sample is the gain itself.
    onlyFault (jam, 1.0f);
    const int lat = latency();
    const int R = 2 * rowLength;
    const int edge = R - lat + rowLength / 2;
    auto out = renderSignal (3 * rowLength, [edge] (int, int i) { return i < edge ? 1.0f : 0.0f; });
    for (int t = rowLength / 2 + 1024; t < rowLength; ++t)
    {
        const float x = (float) t / (float) rowLength;
        const float x2 = x * x;
        const float expected = 1.0f - 0.8f * x2;
        ASSERT_EQ (out.getSample (0, R + t), expected) << "x = " << x;
    }
    EXPECT_NEAR (out.getSample (0, R + rowLength - 1), 0.2f, 1e-4f);
}
