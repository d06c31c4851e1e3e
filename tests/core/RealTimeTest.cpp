// The audio thread's rules, measured: no allocation in processBlock, and no output sample that
// is not a finite number whatever the input, the parameters and the play head.

#include "tests/core/MachineFixture.h"

#include "core/FactoryPresets.h"
#include "pad/PadEngine.h"
#include "tests/AllocationCounter.h"

#include <chrono>
#include <cstdlib>
#include <random>

using namespace vrix::osmere;
using namespace vrix::osmere::test;

namespace
{
// Fixture for real-time checks. It holds one 1024-sample stereo buffer and a MIDI buffer sized
// once, and reuses both for every block. SetUp may be called again inside a test to start a case
// over.
class RealTime : public MachineFixture
{
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        buffer.setSize (2, 1024);
        // Reserving MIDI space here means adding one controller event per block should not have to
        // grow the buffer later.
        midi.ensureSize (4096);
    }

    // Runs `blocks` blocks of `n` samples of a test signal, counting allocations inside
    // processBlock only. Returns the count.
    long run (int blocks, int n = 512, int channels = 2)
    {
        // Only the allocations made while processBlock runs are added up. Filling the buffer,
        // adding the MIDI event and building the view all happen outside the counter's scope.
        long total = 0;
        for (int b = 0; b < blocks; ++b)
        {
            // Channel c uses a rate of 0.01·(c+1), so the right channel runs at twice the left
            // one's frequency. `phase` carries on between blocks, so the signal stays continuous
            // across block edges.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, (float) std::sin (0.01 * (phase + i) * (c + 1)));
            phase += n;
            midi.clear();
            // The modulation wheel value is `b & 127`, which wraps every 128 blocks. For example,
            // block 130 sends 2, so the value always stays inside MIDI's 0..127 range.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b & 127), 0);
            // The view borrows the first `channels` channels and `n` samples of the fixture's
            // buffer. This gives mono and short blocks without new storage.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, n);
            {
                AllocationCounter counter;
                processor->processBlock (view, midi);
                total += counter.count();
            }
            // Moves the song position on by the block's length in beats. For example, 512 samples
            // at 120 bpm and 48000 Hz is 512·2/48000 ≈ 0.0213 beats.
            if (playHead.playing)
                playHead.ppq += n * playHead.bpm / 60.0 / sampleRate;
        }
        return total;
    }

    void setAll (const ValueSet& values)
    {
        for (int i = 0; i < numParams; ++i)
            setParam (i, values[(size_t) i]);
    }

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double phase = 0.0;
};
} // namespace

// Checks the counter itself. Without this, a counter that saw nothing would let every
// zero-allocation check below pass.
TEST_F (RealTime, TheCounterSeesAnAllocation)
{
#if !OSMERE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under the address sanitiser";
#endif
    long seen = 0;
    {
        AllocationCounter counter;
        // Kept in volatile places, so the compiler cannot leave out the pairs of calls.
        int* volatile p = new int (3);
        // One `new` and one `malloc` are made inside the counter's scope. They are read before
        // being freed, so exactly 2 are expected.
        void* volatile q = std::malloc (16);
        seen = counter.count();
        std::free (q);
        delete p;
    }
    EXPECT_EQ (seen, 2);
}

TEST_F (RealTime, ProcessBlockNeverAllocates)
{
#if !OSMERE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting is off under the address sanitiser";
#endif
    // Every factory preset, from its own start.
    for (const auto& preset : getFactoryPresets())
    {
        // Presets are applied one after another on the same processor, and each one runs for 24
        // blocks of 512 samples.
        setAll (preset.values);
        EXPECT_EQ (run (24), 0) << preset.name;
    }

    // Every fault alone and every wear alone.
    for (int f = 0; f < numFaults; ++f)
    {
        // The fixture's setup runs again before each fault, so no fault is measured on top of the
        // state left by the previous one.
        SetUp();
        // The sign alternates with the index: even faults get +0.7 and odd faults get −0.7.
        onlyFault (f, 1.0f, f % 2 == 0 ? 0.7f : -0.7f);
        EXPECT_EQ (run (200, 480), 0) << faultNames[f];
    }
    for (int w = 0; w < numWears; ++w)
    {
        SetUp();
        onlyWear (w, 1.0f, -1.0f, w % 2 == 0 ? 1.0f : -1.0f);
        EXPECT_EQ (run (100), 0) << wearNames[w];
    }

    // Transport, tempo, ROW, relocations, the reset request, the hand loop and the motion.
    SetUp();
    setAll (getFactoryPresets().back().values);
    setParam (idx::handLoop, 1.0f);
    setParam (idx::driveOn, 1.0f);
    setParam (idx::snap, 1.0f);
    setParam (idx::takeover, 1.0f);
    // Holding the hand on the pad records it into the hand loop. Letting go afterwards plays the
    // recording back, and each phase is counted separately.
    processor->handOnPad = true;
    EXPECT_EQ (run (40), 0) << "recording the hand";
    processor->handOnPad = false;
    EXPECT_EQ (run (40), 0) << "playing the hand back";
    playHead.playing = false;
    EXPECT_EQ (run (10), 0) << "stopped";
    playHead.playing = true;
    EXPECT_EQ (run (10), 0) << "started";
    playHead.bpm = 173.0;
    // Short 64-sample blocks right after the tempo jump.
    EXPECT_EQ (run (10, 64), 0) << "tempo";
    setParam (idx::row, 3.0f);
    playHead.numerator = 7;
    EXPECT_EQ (run (10, 1024), 0) << "ROW and time signature";
    playHead.ppq = 1000.0;
    EXPECT_EQ (run (5), 0) << "relocated forwards";
    // A negative song position, reached by jumping back from 1000 beats.
    playHead.ppq = -3.0;
    EXPECT_EQ (run (5), 0) << "relocated backwards";
    processor->resetRequest = true;
    EXPECT_EQ (run (5), 0) << "reset request";
    // One channel of 300 samples, so the processor gets a mono buffer.
    EXPECT_EQ (run (20, 300, 1), 0) << "mono";
    {
        // This thread holds the display lock while processBlock runs, just as an editor copying
        // display data would.
        const juce::SpinLock::ScopedLockType editorCopying (processor->displayLock);
        EXPECT_EQ (run (20), 0) << "display lock busy";
    }

    // The standalone application keeps its own clock.
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    prepare();
    setAll (getFactoryPresets().back().values);
    EXPECT_EQ (run (40), 0) << "standalone";
}

TEST_F (RealTime, NoOutputSampleIsEverNaNOrInfinite)
{
    // A fixed seed makes every random choice, and so any failure, repeat from run to run.
    std::mt19937 random (20261216);
    auto uniform = [&random] (double lo, double hi)
    { return std::uniform_real_distribution<double> (lo, hi) (random); };
    auto chance = [&random] (double p) { return std::bernoulli_distribution (p) (random); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (int round = 0; round < 6; ++round)
    {
        // Round 5 is standalone. Round 1 runs at 44100 Hz, round 2 at 96000 Hz, and the rest at
        // 48000 Hz.
        makeProcessor (round == 5 ? juce::AudioProcessor::wrapperType_Standalone
                                  : juce::AudioProcessor::wrapperType_Undefined);
        prepare (round == 1 ? 44100.0 : (round == 2 ? 96000.0 : 48000.0));
        // Hand loop slots are NaN about 20% of the time. Of the rest, about 5% are infinite and
        // the others fall in [−3, 3).
        for (auto& slot : processor->handLoop)
            slot.store (chance (0.2) ? nan : (chance (0.05) ? inf : (float) uniform (-3.0, 3.0)));

        for (int block = 0; block < 250; ++block)
        {
            // Every tenth block, starting at block 0, all parameters get random normalised values.
            if (block % 10 == 0)
                for (int i = 0; i < numParams; ++i)
                    processor->params[(size_t) i]->setValueNotifyingHost ((float) uniform (0.0, 1.0));
            if (chance (0.3))
                processor->params[idx::padX]->setValueNotifyingHost (chance (0.5) ? 0.0f : 1.0f);

            playHead.present = !chance (0.05);
            playHead.hasBpm = !chance (0.05);
            playHead.hasPpq = !chance (0.05);
            playHead.playing = !chance (0.2);
            // About 10% of numerators are huge, from 20 up to the largest int. The rest truncate
            // to −3..19, which includes zero and negatives.
            playHead.numerator = chance (0.1) ? (int) uniform (20.0, 2147483647.0) : (int) uniform (-3.0, 20.0);
            const double bpmChoices[] = {
                uniform (-50.0, 1000.0),           0.0, 1.0, 10.0, 1e9, (double) nan, (double) inf,
                std::numeric_limits<double>::max()};
            // `uniform (0.0, 7.99)` truncates to an index from 0 to 7, so each of the eight
            // extreme tempos can be chosen.
            playHead.bpm = chance (0.3) ? bpmChoices[(size_t) uniform (0.0, 7.99)] : uniform (40.0, 240.0);
            if (chance (0.1))
            {
                const double ppqChoices[] = {uniform (-1e6, 1e6), 1e15, -1e15, (double) nan, -(double) inf};
                playHead.ppq = ppqChoices[(size_t) uniform (0.0, 4.99)];
            }
            processor->handOnPad = chance (0.3);
            if (chance (0.02))
                processor->resetRequest = true;

            // Block lengths are exactly 1 about 10% of the time, and otherwise 1..1023 after
            // truncation.
            const int n = chance (0.1) ? 1 : (int) uniform (1.0, 1024.0);
            const int channels = chance (0.15) ? 1 : 2;
            juce::AudioBuffer<float> b (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    float v = (float) uniform (-1.0, 1.0);
                    // Rare samples are NaN or ±infinity, some are close to the float maximum, and
                    // about 1% are denormal.
                    if (chance (0.002))
                        v = chance (0.5) ? nan : (chance (0.5) ? inf : -inf);
                    else if (chance (0.002))
                        v = (float) uniform (-3e38, 3e38);
                    else if (chance (0.01))
                        v = 1e-40f; // denormal
                    b.setSample (c, i, v);
                }

            juce::MidiBuffer m;
            processor->processBlock (b, m);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (b.getSample (c, i)))
                        << "round " << round << " block " << block << " channel " << c << " sample " << i << ": "
                        << b.getSample (c, i);

            // The position only advances when both operands are finite, so a NaN tempo cannot
            // poison it.
            if (playHead.playing && std::isfinite (playHead.ppq) && std::isfinite (playHead.bpm))
                playHead.ppq += n * playHead.bpm / 60.0 / sampleRate;
            // A position that is not finite or lies beyond ±1e14 is put back into [−10, 100). This
            // keeps later blocks from getting stuck on one absurd value.
            if (!std::isfinite (playHead.ppq) || std::abs (playHead.ppq) > 1e14)
                playHead.ppq = uniform (-10.0, 100.0);
        }
    }
}

TEST_F (RealTime, AbsurdHostValuesNeitherStallNorBreakABlock)
{
    // Time signatures up to the largest int, tempos and song positions up to the largest double,
    // with ROW at 1 BAR, each fault alone at full roll on rows forced to BREAK, and DRIVE on SQUARE
    // in both the machine and the pad engine: every block ends soon, with finite output, and
    // the pad's dot stays on the pad.
    std::mt19937 random (20261217);
    // Returns one element of a fixed array, each with equal probability.
    auto pick = [&random] (const auto& list)
    { return list[std::uniform_int_distribution<size_t> (0, std::size (list) - 1) (random)]; };
    constexpr double most = std::numeric_limits<double>::max();
    const int numerators[] = {1, 4, 7, 64, 65, 1000, 1000000, 10000000, 1 << 30, 2147483647};
    const double tempos[] = {20.0, 120.0, 400.0, 1e6, 1e9, 1e300, most};
    const double positions[] = {0.0, 3.7, 1e6, 1e12, 1e15, 1e18, 1e300, -1e300, most, -most};
    // The phase step for a 100 Hz sine at 48000 Hz: 2π·100/48000 ≈ 0.0131 radians per sample.
    const double w = 2.0 * juce::MathConstants<double>::pi * 100.0 / 48000.0;

    for (int f = 0; f < numFaults; ++f)
    {
        SetUp();
        onlyFault (f, 1.0f, f % 2 == 0 ? 0.7f : -0.7f);
        setParam (idx::row, 3.0f); // 1 BAR
        setParam (idx::driveOn, 1.0f);
        setParam (idx::driveShape, 4.0f); // SQUARE
        auto& pad = *processor->padEngine;
        // With its timer stopped and a clock that this test supplies, the pad engine moves only
        // when timerCallback is called by hand below.
        pad.stopTimer();
        double clockMs = 10000.0;
        pad.setClock ([&clockMs] { return clockMs; });
        pad.set ("shape", (int) vrix::pad::square);
        pad.setDrive (true);

        for (int block = 0; block < 60; ++block)
        {
            playHead.numerator = pick (numerators);
            playHead.bpm = pick (tempos);
            // Every ninth block (8, 17, 26, …) has the transport stopped.
            playHead.playing = block % 9 != 8;
            // A new position is picked every fifth block, or as soon as the previous advance has
            // left it non-finite. A tempo of `most` makes that happen right away.
            if (block % 5 == 0 || !std::isfinite (playHead.ppq))
                playHead.ppq = pick (positions);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, (float) (0.5 * std::sin (w * (block * 512 + i))));
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, 512);
            midi.clear();

            const auto start = std::chrono::steady_clock::now();
            processor->processBlock (view, midi);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;

            const auto where = juce::String (faultNames[f]) + " block " + juce::String (block) + ": numerator " +
                               juce::String (playHead.numerator) + ", tempo " + juce::String (playHead.bpm) +
                               ", position " + juce::String (playHead.ppq);
            // The limit is 50 ms of wall time for a block that holds about 10.7 ms of audio at
            // 48000 Hz.
            ASSERT_LT (took.count(), 50.0) << where;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (view.getSample (c, i))) << where << ", sample " << i;

            if (playHead.playing)
                playHead.ppq += 512 * playHead.bpm / 60.0 / sampleRate;
            // Each block moves the injected clock on by 250 ms before the pad engine's tick.
            clockMs += 250.0;
            pad.timerCallback();
            for (int k = 0; k < 2; ++k)
            {
                // Both pad axes are normalised parameters, so the dot stays on the pad only while
                // each value is in [0, 1].
                const float a = pad.axisParams[(size_t) k]->getValue();
                ASSERT_TRUE (a >= 0.0f && a <= 1.0f) << where << ", pad axis " << k << " at " << a;
            }
        }
    }
}

// Drives Engine directly, with no processor, so the value set can hold numbers that no parameter
// would allow.
TEST (EngineFuzz, ValuesOutsideEveryRangeStayFinite)
{
    // The machine on its own, with values no parameter could hold.
    std::mt19937 random (7);
    auto uniform = [&random] (double lo, double hi)
    { return std::uniform_real_distribution<double> (lo, hi) (random); };
    Engine engine;
    engine.prepare (48000.0);
    ValueSet values{};
    std::vector<float> left (1024), right (1024);
    for (int block = 0; block < 400; ++block)
    {
        if (block % 20 == 0)
            for (auto& v : values)
                v = (float) (std::bernoulli_distribution (0.5) (random) ? uniform (-2.0, 3.0) : uniform (-1e4, 1e4));
        if (block % 20 == 10)
            values[(size_t) (uniform (0.0, 74.99))] = std::numeric_limits<float>::quiet_NaN();
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = (float) uniform (-1.0, 1.0);
            right[i] = (float) uniform (-1.0, 1.0);
        }
        BlockInput in;
        in.values = &values;
        in.tempo = uniform (1.0, 500.0);
        // The position moves 0.3 beats per block whatever the tempo, and block 0 starts at zero.
        in.position = block * 0.3;
        in.beatsPerBar = (int) uniform (1.0, 13.0);
        // The transport is stopped on every seventh block, block 0 included.
        in.playing = block % 7 != 0;
        float* channels[] = {left.data(), right.data()};
        engine.process (channels, 2, 1024, in);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]))
                << "block " << block << " sample " << i << ": " << left[i] << ", " << right[i];
    }
}
