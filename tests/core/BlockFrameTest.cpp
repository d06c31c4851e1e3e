/*
 * Tests the processor's block frame through ProcessorFixture. It covers how preparation sizes
 * latency, ring and fade from the sample rate, and how MIX 0 gives back the input delayed by the
 * latency. It also covers how the engine turns play head tempo, position and signature, or its own
 * clock in the standalone build, into grid values. Each test prepares, sets parameters with
 * setParam, renders through the fake play head and then reads fields of processor->engine. The
 * latency is a tenth of a second, so at 48 kHz every output is compared with the input 4800
 * samples earlier.
 */
#include "../ProcessorFixture.h"
#include "core/UserFolder.h"

#include <cmath>

using namespace vrix::osmere;
using namespace vrix::osmere::test;

namespace
{
class BlockFrame : public ProcessorFixture
{
protected:
    // MIX 0: the output is the untouched track.
    void dryOnly() { setParam (idx::mix, 0.0f); }
};

// Gives 0.001 up to 1.0 and repeats every 1000 samples (i 0 gives 0.001, 999 gives 1.0, 1000 gives
// 0.001 again). It is never zero, so a shifted or cleared sample shows as a different value.
float ramp (int, int i) { return (float) ((i % 1000) + 1) * 1.0e-3f; }
} // namespace

TEST_F (BlockFrame, PreparationFollowsTheSampleRate)
{
    struct Case
    {
        double rate;
        int latency, ring, fade;
    };
    // Latency is rate / 10 (44100 gives 4410) and the fade is about 3 ms (44100 × 0.003 = 132.3
    // gives 132). The ring is 1048576 up to 48 kHz and doubles at 96 kHz. A rate of 0 or NaN is
    // prepared as 48 kHz.
    const Case cases[] = { { 44100.0, 4410, 1048576, 132 }, { 48000.0, 4800, 1048576, 144 }, { 96000.0, 9600, 2097152, 288 },
                           { 0.0, 4800, 1048576, 144 },     { std::nan (""), 4800, 1048576, 144 } };
    for (const auto& c : cases)
    {
        // Every case prepares the same processor again, so each also checks that a new preparation
        // replaces the previous rate's values.
        prepare (c.rate);
        EXPECT_EQ (processor->engine.latencySamples, c.latency) << c.rate;
        EXPECT_EQ (processor->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ (processor->engine.ringLength, c.ring) << c.rate;
        EXPECT_EQ (processor->engine.fadeLength, c.fade) << c.rate;
    }
}

TEST_F (BlockFrame, MixZeroIsTheInputDelayedByTheLatency)
{
    prepare();
    dryOnly();
    // Channel 1 is the negated ramp, so swapped or merged channels would not match.
    const auto input = makeSignal (2, 20000, [] (int c, int i) { return ramp (c, i) * (c == 0 ? 1.0f : -1.0f); });

    // Sizes from 1 to 4096, including 480, which does not divide the stream evenly: the delayed
    // output must not depend on how the host splits blocks.
    for (int blockSize : { 1, 64, 480, 512, 4096 })
    {
        // Prepares again before each size, so the first 4800 outputs must be silence rather than
        // the previous run's tail.
        prepare();
        auto buffer = input;
        render (buffer, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Exact equality: MIX 0 must return the input bit for bit, not a recomputed mix
                // that could round.
                const float want = i < 4800 ? 0.0f : input.getSample (c, i - 4800);
                ASSERT_EQ (buffer.getSample (c, i), want) << "block " << blockSize << " channel " << c << " sample " << i;
            }
    }
}

TEST_F (BlockFrame, MonoIsProcessedAsTwoEqualSides)
{
    // Sets one input and one output channel before preparing, so the engine's two sides are fed
    // from the single channel.
    processor->setPlayConfigDetails (1, 1, 48000.0, 512);
    prepare();
    dryOnly();
    auto buffer = makeSignal (1, 6000, ramp);
    render (buffer);
    // Sample 4799 is still the delay's silence, and sample 4800 is input sample 0.
    EXPECT_EQ (buffer.getSample (0, 4799), 0.0f);
    for (int i = 4800; i < 6000; ++i)
        ASSERT_EQ (buffer.getSample (0, i), ramp (0, i - 4800)) << i;
}

TEST_F (BlockFrame, NonFiniteInputBecomesSilence)
{
    prepare();
    dryOnly();
    auto buffer = makeSignal (2, 6000, [] (int, int i) {
        // NaN, +inf and −inf at samples 10 to 12 on both channels.
        if (i == 10) return std::numeric_limits<float>::quiet_NaN();
        if (i == 11) return std::numeric_limits<float>::infinity();
        if (i == 12) return -std::numeric_limits<float>::infinity();
        return 0.5f;
    });
    render (buffer);
    for (int i = 4800; i < 6000; ++i)
    {
        // The bad samples come out 4800 later as 0 while their neighbours keep 0.5, so only they
        // are replaced.
        const float want = (i >= 4810 && i <= 4812) ? 0.0f : 0.5f;
        ASSERT_EQ (buffer.getSample (0, i), want) << i;
        ASSERT_EQ (buffer.getSample (1, i), want) << i;
    }
    EXPECT_TRUE (processor->inputSeen.load());
}

TEST_F (BlockFrame, EmptyOrUnpreparedBlocksPassThroughAndClearMidi)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);

    // A buffer with no channels and no samples, before any preparation: the MIDI still has to be
    // cleared.
    juce::AudioBuffer<float> none (0, 0);
    processor->processBlock (none, midi);
    EXPECT_TRUE (midi.isEmpty());

    // Before prepareToPlay the input passes through unchanged.
    auto buffer = makeSignal (2, 256, ramp);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (1, i), ramp (1, i));

    prepare();
    // After preparing, a block of zero samples must not move the write position.
    juce::AudioBuffer<float> noSamples (2, 0);
    processor->processBlock (noSamples, midi);
    EXPECT_EQ (processor->engine.writePosition, 0);

    // A block far larger than announced is fine: nothing in the frame depends on the block size.
    dryOnly();
    // 40000 samples in one block against the 512 announced: the last output is input sample 39999
    // − 4800.
    auto big = makeSignal (2, 40000, ramp);
    juce::AudioBuffer<float> bigCopy (big);
    processor->processBlock (big, midi);
    EXPECT_EQ (big.getSample (0, 39999), bigCopy.getSample (0, 39999 - 4800));
}

TEST_F (BlockFrame, SilenceDoesNotCountAsInput)
{
    prepare();
    // A constant 1e-5 (−100 dBFS) stays below what inputSeen counts as audible.
    auto quiet = makeSignal (2, 512, [] (int, int) { return 1.0e-5f; });
    render (quiet);
    EXPECT_FALSE (processor->inputSeen.load());
}

TEST_F (BlockFrame, GridRowsFollowTheLatencyShiftedPosition)
{
    prepare();
    playHead.bpm = 120.0; // 24000 samples per beat at 48 kHz
    playHead.ppq = 0.0;
    auto& e = processor->engine;

    auto buffer = makeSignal (2, 512, ramp);
    render (buffer);
    // 4800 samples of latency at 120 BPM is 0.2 beat: the first rows are before the song.
    EXPECT_DOUBLE_EQ (e.blockPpq, -0.2);
    // Row −1: with the default 1-beat row, −0.2 beats lies in the row before the song.
    EXPECT_EQ (e.lastRow, -1);
    EXPECT_EQ (e.stepsPerRow, 4);

    // The row line falls on the output sample that was input at the line.
    juce::AudioBuffer<float> more (2, 4800 - 512 + 2);
    more.clear();
    render (more, 1);
    EXPECT_EQ (e.lastRow, 0);
    EXPECT_NEAR (e.rowStart, 0.0, 1.0e-6);
}

TEST_F (BlockFrame, GridBlockValues)
{
    prepare();
    auto& e = processor->engine;
    struct Case
    {
        double bpm;
        int numerator;
        int rate, row;
        double wantBpm, wantRowBeats;
        int wantBeatsPerBar, wantSteps;
    };
    // rate is a step choice (0 gives 1/8, 1 gives 1/16, 2 gives 1/32) and row a length choice (0
    // gives 1/8, 1 a beat, 3 a bar). Examples: 10 BPM is raised to 20 and 1000 lowered to 400. A
    // 7-beat bar at 1/32 would be 7 × 8 = 56 steps, but stepsPerRow stops at 32.
    const Case cases[] = {
        { 10.0, 4, 1, 1, 20.0, 1.0, 4, 4 },     // tempo clamped for the grid
        { 1000.0, 4, 0, 0, 400.0, 0.5, 4, 1 },  // 1/8 steps in a 1/8 row
        { 120.0, 4, 2, 3, 120.0, 4.0, 4, 32 },  // 1/32 in a bar of 4
        { 120.0, 7, 2, 3, 120.0, 7.0, 7, 32 },  // 1/32 in a bar of 7: at most 32
        { 120.0, 0, 1, 3, 120.0, 1.0, 1, 4 },   // numerator 0 counts as 1 beat per bar
    };
    // The cases run in order on one processor, and each renders 64 samples so the engine reads the
    // new play head and parameter values.
    for (const auto& c : cases)
    {
        playHead.bpm = c.bpm;
        playHead.numerator = c.numerator;
        setParam (idx::rate, (float) c.rate);
        setParam (idx::row, (float) c.row);
        auto buffer = makeSignal (2, 64, ramp);
        render (buffer, 64);
        EXPECT_EQ (e.bpm, c.wantBpm) << c.bpm;
        EXPECT_EQ (e.rowBeats, c.wantRowBeats) << c.bpm;
        EXPECT_EQ (e.beatsPerBar, c.wantBeatsPerBar) << c.bpm;
        EXPECT_EQ (e.stepsPerRow, c.wantSteps) << c.bpm;
    }
}

TEST_F (BlockFrame, MissingOrNonFinitePlayHeadValuesFallBack)
{
    prepare();
    auto& e = processor->engine;
    auto buffer = makeSignal (2, 64, ramp);

    // With no play head the engine falls back to 120 BPM, stopped, and no row at all.
    processor->setPlayHead (nullptr);
    render (buffer, 64);
    EXPECT_EQ (e.bpm, 120.0);
    EXPECT_FALSE (e.playing);
    EXPECT_EQ (e.lastRow, Engine::noRow);

    processor->setPlayHead (&playHead);
    // A NaN tempo falls back to 120 and an infinite position to 0, so blockPpq is 0 − 4800 / 24000
    // = −0.2.
    playHead.bpm = std::numeric_limits<double>::quiet_NaN();
    playHead.ppq = std::numeric_limits<double>::infinity();
    render (buffer, 64);
    EXPECT_EQ (e.bpm, 120.0);
    EXPECT_DOUBLE_EQ (e.blockPpq, -0.2);

    // Without a signature the bar falls back to 4 beats, while the finite tempo of 90 is still
    // taken.
    playHead.hasSignature = false;
    playHead.bpm = 90.0;
    playHead.ppq = 8.0;
    render (buffer, 64);
    EXPECT_EQ (e.beatsPerBar, 4);
    EXPECT_EQ (e.bpm, 90.0);
}

TEST_F (BlockFrame, StandaloneRunsItsOwnClock)
{
    // The standalone wrapper type with no play head makes the engine play at the TEMPO parameter
    // from its own clock.
    makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    processor->setPlayHead (nullptr);
    prepare();
    setParam (idx::tempo, 120.0f);
    auto& e = processor->engine;

    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (e.playing);
    // 480 samples at 120 BPM and 48 kHz advance the clock by 480 × 2 / 48000 = 0.02 beat.
    EXPECT_NEAR (e.ownClock, 480 * 120.0 / 60.0 / 48000.0, 1.0e-12);
    // The first block is placed at clock 0 minus the 0.2-beat latency, and the second at 0.02 −
    // 0.2.
    EXPECT_NEAR (e.blockPpq, -0.2, 1.0e-6);
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (e.blockPpq, 0.02 - 0.2, 1.0e-6);

    // A new preparation starts the clock at 0 again.
    prepare();
    processor->processBlock (buffer, midi);
    EXPECT_NEAR (e.blockPpq, -0.2, 1.0e-6);
}

TEST_F (BlockFrame, RowChangeRestartsTheRowAtOnce)
{
    prepare();
    playHead.bpm = 120.0;
    // 10.3 − 0.2 latency = 10.1 beats, which lies in 1-beat row 10.
    playHead.ppq = 10.3;
    auto& e = processor->engine;
    auto buffer = makeSignal (2, 64, ramp);
    render (buffer, 64);
    EXPECT_EQ (e.lastRow, 10);

    setParam (idx::row, 0.0f); // 1/8 row: row index 20 of half-beat rows
    render (buffer, 64);
    EXPECT_EQ (e.lastRow, 20);
    // The half-beat length takes effect in the very next block, not at the end of 1-beat row 10.
    EXPECT_EQ (e.lastRowBeats, 0.5);
}

TEST_F (BlockFrame, FixedAnswers)
{
    EXPECT_EQ (processor->getName(), "VRIX OSMERE");
    // The tail is reported as a fixed 0.3 second.
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.3);
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());

    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    // Mismatched input and output counts and 5.1 are refused: of these layouts, only mono to mono
    // and stereo to stereo pass.
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    // The user preset folder is a "Presets" folder directly inside userFolder().
    EXPECT_TRUE (VrixOsmereProcessor::getUserPresetFolder().getFullPathName().endsWith ("Presets"));
    EXPECT_EQ (VrixOsmereProcessor::getUserPresetFolder().getParentDirectory(), userFolder());
}
