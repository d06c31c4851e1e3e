#include "core/Engine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vrix::osmere;

namespace
{
// An engine driven block by block with a silent input, the position given in the
// latency-shifted frame (the frame every pad rule speaks of).
struct PadRig
{
    Engine engine;
    ValueSet values = defaultValues();
    std::array<std::atomic<float>, 512> hand;
    bool handOnPad = false;
    bool playing = true;
    double bpm = 120.0;
    int beatsPerBar = 4;
    std::array<float, 8192> left {}, right {};

    PadRig()
    {
        engine.prepare (48000.0);
        clearHand();
    }

    void clearHand()
    {
        for (auto& s : hand)
            s.store (std::numeric_limits<float>::quiet_NaN());
    }

    // Runs one block of `n` samples whose first sample sits at `ppq` (latency-shifted).
    void block (double ppq, int n = 512, bool reset = false)
    {
        BlockInput in;
        in.values = &values;
        in.tempo = bpm;
        in.position = ppq + engine.latencySamples * (bpm / 60.0 / engine.sampleRate);
        in.beatsPerBar = beatsPerBar;
        in.playing = playing;
        in.resetRequested = reset;
        in.handOnPad = handOnPad;
        in.handLoop = hand.data();
        float* channels[] = { left.data(), right.data() };
        std::fill (left.begin(), left.begin() + n, 0.0f);
        std::fill (right.begin(), right.begin() + n, 0.0f);
        engine.process (channels, 2, n, in);
    }

    PadPoint target() const { return engine.padTarget; }
    float slot (int i, int axis) const { return hand[(size_t) (2 * i + axis)].load(); }
};

constexpr double pi = 3.14159265358979323846;
} // namespace

TEST (DriveShape, PointsAtKnownPhases)
{
    struct Case
    {
        int shape;
        double cycles;
        float x, y;
    };
    const Case cases[] = {
        { circle, 0.0, 1.0f, 0.0f },
        { circle, 0.25, 0.0f, 1.0f },
        { circle, 1.5, -1.0f, 0.0f },
        { figureEight, 0.125, (float) std::sin (pi / 4), 1.0f },
        { sweep, 0.75, -1.0f, 0.0f },
        { bounceShape, 0.5, 1.0f, -1.0f },
        { bounceShape, 0.0, -1.0f, -1.0f },
        { bounceShape, 0.125, -0.5f, 1.0f },
        { square, 0.0, -1.0f, -1.0f },
        { square, 0.125, 0.0f, -1.0f }, // halfway (eased) along the first side
        { square, 0.375, 1.0f, 0.0f },
        { square, 0.875, -1.0f, 0.0f },
        { drift, 0.0, (float) (0.6 * std::sin (0.3) + 0.4 * std::sin (1.3)),
          (float) (0.6 * std::sin (0.4) + 0.4 * std::sin (2.1)) },
    };
    for (const auto& c : cases)
    {
        const auto p = driveShapeAt (c.shape, c.cycles);
        EXPECT_NEAR (p.x, c.x, 1e-6) << "shape " << c.shape << " at " << c.cycles;
        EXPECT_NEAR (p.y, c.y, 1e-6) << "shape " << c.shape << " at " << c.cycles;
    }
    // DRIFT never repeats: one cycle on is elsewhere.
    EXPECT_GT (std::abs (driveShapeAt (drift, 1.0).x - driveShapeAt (drift, 0.0).x), 0.01f);
}

TEST (DriveShape, CycleLengths)
{
    EXPECT_EQ (driveCycleBeats (0, 4), 1.0);
    EXPECT_EQ (driveCycleBeats (1, 4), 2.0);
    EXPECT_EQ (driveCycleBeats (2, 7), 7.0); // 1 BAR in 7/8
    EXPECT_EQ (driveCycleBeats (4, 4), 16.0);
    EXPECT_EQ (driveCycleBeats (7, 4), 128.0);
}

TEST (PadMotion, DriveCircleAroundTheCentreAndTheTouchFade)
{
    PadRig rig;
    rig.values[idx::driveOn] = 1.0f;
    rig.values[idx::driveDepth] = 1.0f;
    rig.values[idx::driveBars] = 0.0f; // a cycle a beat

    rig.block (0.0);
    EXPECT_NEAR (rig.target().x, 0.5f, 1e-6);
    EXPECT_NEAR (rig.target().y, 0.0f, 1e-6);
    rig.block (0.25);
    EXPECT_NEAR (rig.target().x, 0.0f, 1e-6);
    EXPECT_NEAR (rig.target().y, 0.7f, 1e-6);
    rig.block (0.5);
    EXPECT_NEAR (rig.target().x, -0.5f, 1e-6);

    // The hand on the pad: the motion fades out, 512 / 7200 of the way per block of 512.
    rig.handOnPad = true;
    rig.block (0.0);
    const float expected = 1.0f - 512.0f / 7200.0f;
    EXPECT_NEAR (rig.engine.touchFade, expected, 1e-6);
    EXPECT_NEAR (rig.target().x, 0.5f * expected, 1e-6);
    for (int i = 0; i < 80; ++i)
        rig.block (0.0);
    EXPECT_LT (rig.target().x, 0.002f);
    rig.handOnPad = false;
    rig.block (0.0, 7200); // a whole 150 ms block comes all the way back
    EXPECT_FLOAT_EQ (rig.engine.touchFade, 1.0f);
}

TEST (PadMotion, HoldKeepsAnAxisLiveAndTheResultIsClamped)
{
    PadRig rig;
    rig.values[idx::padX] = 0.9f;
    rig.values[idx::padY] = -0.2f;
    rig.values[idx::driveOn] = 1.0f;
    rig.values[idx::driveDepth] = 1.0f;
    rig.values[idx::driveBars] = 0.0f;
    rig.values[idx::holdY] = 1.0f;
    rig.block (0.0);
    EXPECT_EQ (rig.target().x, 1.0f); // 0.9 + 0.5, clamped
    EXPECT_EQ (rig.target().y, -0.2f);
}

TEST (PadMotion, SnapLatchesOncePerBlockAtANewStep)
{
    PadRig rig;
    rig.values[idx::snap] = 1.0f;
    rig.values[idx::padX] = 0.1f;
    rig.block (0.01); // step 0 latches 0.1
    rig.values[idx::padX] = 0.5f;
    rig.block (0.1); // still step 0
    EXPECT_EQ (rig.target().x, 0.1f);
    rig.block (0.26); // step 1 latches 0.5
    EXPECT_EQ (rig.target().x, 0.5f);
    rig.values[idx::padX] = 0.7f;
    rig.block (0.3, 8192); // a block longer than a step latches only at its start
    EXPECT_EQ (rig.target().x, 0.5f);
    rig.block (0.51);
    EXPECT_EQ (rig.target().x, 0.7f);

    rig.playing = false; // stopped: live
    rig.values[idx::padX] = -0.3f;
    rig.block (0.5);
    EXPECT_EQ (rig.target().x, -0.3f);
}

TEST (PadMotion, TakeoverWaitsForTheNextBarLineThenRamps)
{
    struct Case
    {
        double switchedOnAt, start;
    };
    for (const auto c : { Case { 3.9, 4.0 }, Case { 4.0, 8.0 }, Case { -0.2, 0.0 } })
    {
        PadRig rig;
        rig.values[idx::takeover] = 1.0f;
        rig.values[idx::takeoverBars] = 0.0f; // 2 BARS: 8 beats
        rig.block (c.switchedOnAt, 16);
        EXPECT_TRUE (rig.engine.takeoverWaiting) << c.switchedOnAt;
        EXPECT_DOUBLE_EQ (rig.engine.takeoverStart, c.start) << c.switchedOnAt;
        rig.block (c.start + 4.0, 16);
        EXPECT_FALSE (rig.engine.takeoverWaiting);
        EXPECT_FLOAT_EQ (rig.engine.takeoverRamp, 0.5f);
        // Carried halfway to THE MACHINE (1, 0.15).
        EXPECT_FLOAT_EQ (rig.target().x, 0.5f);
        EXPECT_FLOAT_EQ (rig.target().y, 0.075f);
        rig.block (c.start + 8.0, 16);
        EXPECT_FLOAT_EQ (rig.engine.takeoverRamp, 1.0f);
        rig.block (c.start + 2.0, 16); // a relocation backwards never lowers the ramp
        EXPECT_FLOAT_EQ (rig.engine.takeoverRamp, 1.0f);
    }
}

TEST (PadMotion, TakeoverOffReturnsOverOneBar)
{
    PadRig rig;
    rig.values[idx::takeover] = 1.0f;
    rig.values[idx::takeoverTo] = 1.0f; // THE GRID
    rig.values[idx::padX] = -0.8f;
    rig.values[idx::takeoverBars] = 0.0f;
    rig.block (-0.5, 16);
    rig.block (8.0, 16);
    ASSERT_EQ (rig.engine.takeoverRamp, 1.0f);
    EXPECT_EQ (rig.target().x, 0.0f);

    // Off at 120 BPM in 4/4: one bar is 2 s, 187.5 blocks of 512, stopped or not.
    rig.values[idx::takeover] = 0.0f;
    rig.playing = false;
    for (int i = 0; i < 93; ++i)
        rig.block (8.0);
    EXPECT_NEAR (rig.engine.takeoverRamp, 1.0f - 93.0f * 512.0f / 96000.0f, 1e-4);
    for (int i = 0; i < 95; ++i)
        rig.block (8.0);
    EXPECT_EQ (rig.engine.takeoverRamp, 0.0f);
    EXPECT_EQ (rig.target().x, -0.8f);
}

TEST (PadMotion, ResetRequestEndsTheTakeoverAndJumpsThePad)
{
    PadRig rig;
    rig.values[idx::takeover] = 1.0f;
    rig.values[idx::takeoverBars] = 0.0f;
    rig.block (-0.5, 16);
    rig.block (8.0, 16);
    ASSERT_EQ (rig.engine.takeoverRamp, 1.0f);
    rig.values[idx::padX] = -0.5f;
    rig.block (8.0, 16, true);
    EXPECT_EQ (rig.engine.takeoverRamp, 0.0f);
    EXPECT_FALSE (rig.engine.takeoverWaiting);
    EXPECT_TRUE (rig.engine.takeoverWasOn); // still on: no new wait until it is switched again
    EXPECT_EQ (rig.engine.smoothedPad.x, -0.5f); // jumped, not smoothed
}

TEST (PadMotion, ThePadIsSmoothedOverFortyMilliseconds)
{
    PadRig rig;
    rig.block (0.0, 16); // the first block jumps to (0, 0)
    rig.values[idx::padX] = 1.0f;
    rig.block (0.0, 1920); // 40 ms: one time constant
    EXPECT_NEAR (rig.engine.smoothedPad.x, 1.0f - std::exp (-1.0f), 1e-3);
}

TEST (HandLoop, RecordsThirtyTwoSlotsPerBarAndPlaysThemBack)
{
    PadRig rig;
    rig.values[idx::handLoop] = 1.0f;
    rig.values[idx::handBars] = 0.0f; // 1 BAR in 4/4: 32 slots of 1/8 beat
    rig.handOnPad = true;
    for (int s = 0; s < 32; ++s)
    {
        rig.values[idx::padX] = s / 32.0f;
        rig.values[idx::padY] = -s / 64.0f;
        rig.block ((s + 0.5) * 0.125, 16);
        EXPECT_EQ (rig.target().x, s / 32.0f) << "recording shows the live pad";
    }
    for (int s = 0; s < 32; ++s)
        ASSERT_EQ (rig.slot (s, 0), s / 32.0f) << "slot " << s;
    EXPECT_TRUE (std::isnan (rig.slot (32, 0))); // beyond the loop

    // Playback in the next bar, interpolating between slots; the live pad is ignored.
    rig.handOnPad = false;
    rig.values[idx::padX] = -1.0f;
    rig.block (4.0 + 3.5 * 0.125, 16);
    EXPECT_TRUE (rig.engine.handPlaying);
    EXPECT_FLOAT_EQ (rig.target().x, 3.5f / 32.0f);
    EXPECT_FLOAT_EQ (rig.target().y, -3.5f / 64.0f);

    // HOLD X: x follows the hand, y the loop.
    rig.values[idx::holdX] = 1.0f;
    rig.block (4.0 + 2.25 * 0.125, 16);
    EXPECT_EQ (rig.target().x, -1.0f);
    EXPECT_FLOAT_EQ (rig.target().y, -2.25f / 64.0f);
}

TEST (HandLoop, FillsSkippedSlotsButARelocationWritesOnlyTheCurrentOne)
{
    PadRig rig;
    rig.values[idx::handLoop] = 1.0f;
    rig.values[idx::handBars] = 0.0f;
    rig.handOnPad = true;
    rig.values[idx::padX] = 0.25f;
    rig.block (0.01, 16);
    rig.block (0.51, 16); // slots 1..4 filled by the jump within the loop
    for (int s = 0; s <= 4; ++s)
        EXPECT_EQ (rig.slot (s, 0), 0.25f) << "slot " << s;

    rig.clearHand();
    rig.values[idx::padX] = 0.75f;
    rig.block (20.01, 16); // forward by more than the loop
    rig.block (1.01, 16);  // backwards
    for (int s = 0; s < 32; ++s)
    {
        const float v = rig.slot (s, 0);
        EXPECT_TRUE ((s == 0 || s == 8) ? v == 0.75f : std::isnan (v)) << "slot " << s << ": " << v;
    }
}

TEST (HandLoop, PartlyRecordedLoopsHoldOrFallBackToTheLivePad)
{
    PadRig rig;
    rig.values[idx::handLoop] = 1.0f;
    rig.values[idx::handBars] = 3.0f; // 8 BARS: 256 slots, the whole loop store
    rig.hand[10].store (0.5f);
    rig.hand[11].store (0.25f); // slot 5 filled, slot 6 empty
    rig.values[idx::padX] = -0.4f;

    rig.block (5.5 * 0.125, 16);
    EXPECT_TRUE (rig.engine.handPlaying);
    EXPECT_EQ (rig.target().x, 0.5f); // held, not interpolated towards an empty slot
    EXPECT_EQ (rig.target().y, 0.25f);

    rig.block (6.25 * 0.125, 16);
    EXPECT_FALSE (rig.engine.handPlaying);
    EXPECT_EQ (rig.target().x, -0.4f);

    // 256 slots: slot 5 comes round again after 32 bars.
    rig.block (128.0 + 5.25 * 0.125, 16);
    EXPECT_EQ (rig.target().x, 0.5f);

    // A pair seen half cleared plays nothing.
    rig.hand[11].store (std::numeric_limits<float>::quiet_NaN());
    rig.block (5.25 * 0.125, 16);
    EXPECT_FALSE (rig.engine.handPlaying);
}
