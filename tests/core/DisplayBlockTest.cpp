/*
 * Tests the DisplayBlock that the processor publishes under displayLock for the editor. The block
 * holds one entry per step, with its number, level and fault, plus a header of transport, grid,
 * pad, roll, wear and peak values. The fixture's tempo makes a 1/16 step exactly 8192 samples and
 * a 1-beat row 32768, so step and row edges fall on whole samples. copy() takes the lock as the
 * editor would and returns the block by value, so each check sees one consistent snapshot.
 */
#include "tests/core/MachineFixture.h"

using namespace vrix::osmere;
using namespace vrix::osmere::test;

namespace
{
// 87.890625 BPM: 1/16 steps of exactly 8192 samples, 1-beat rows of 32768.
class DisplayAudio : public ExactStepFixture
{
protected:
    DisplayBlock copy()
    {
        const juce::SpinLock::ScopedLockType lock (processor->displayLock);
        return processor->display;
    }

    void renderConstant (int samples, float value, int block = 512)
    {
        renderSignal (samples, [value] (int, int) { return value; }, block);
    }
};
} // namespace

TEST_F (DisplayAudio, AfterPreparingTheBlockIsEmpty)
{
    // Four steps of signal are rendered first, so the checks below show that preparing clears what
    // they wrote.
    renderConstant (4 * stepLength, 0.5f);
    prepare();
    const auto d = copy();
    for (const auto& s : d.steps)
        ASSERT_TRUE (s.step == -1 && s.level == 0.0f && s.fault == 0xff);
    EXPECT_FALSE (d.playing);
    EXPECT_EQ (d.bpm, 120.0);
    EXPECT_EQ (d.stepBeats, 0.25);
    EXPECT_EQ (d.rowBeats, 1.0);
    EXPECT_EQ (d.fault, -1);
    EXPECT_EQ (d.peak, 0.0f);
}

TEST_F (DisplayAudio, StepLevelsAreTwoAndAHalfTimesTheRms)
{
    setParam (idx::mix, 0.0f);
    struct Case
    {
        std::function<float (int, int)> signal;
        float level;
    };
    // A step's level is 2.5 × the RMS over both channels, clamped to 1. A constant 0.2 gives 0.5,
    // and opposite signs give the same. One side 0.2 and one silent gives RMS 0.2 × √0.5 ≈ 0.141,
    // so 0.354. The sine's RMS of 0.707 would give 1.77 and is clamped to 1.
    const Case cases[] = {
        { [] (int c, int i) { return (float) std::sin (0.05 * i + c); }, 1.0f }, // RMS 0.707, clamped
        { [] (int, int) { return 0.2f; }, 0.5f },
        { [] (int c, int) { return c == 0 ? 0.2f : -0.2f; }, 0.5f },
        { [] (int c, int) { return c == 0 ? 0.2f : 0.0f; }, 0.5f * std::sqrt (0.5f) },
    };
    for (const auto& c : cases)
    {
        // Each case calls SetUp() again, so levels and positions from the previous signal do not
        // carry over.
        SetUp();
        setParam (idx::mix, 0.0f);
        auto b = makeSignal (2, 6 * stepLength, c.signal);
        render (b);
        const auto d = copy();
        for (int s = 1; s < 5; ++s)
        {
            EXPECT_EQ (d.steps[(size_t) s].step, s);
            EXPECT_NEAR (d.steps[(size_t) s].level, c.level, 2e-3) << "step " << s;
            EXPECT_EQ (d.steps[(size_t) s].fault, 0xff);
        }
        EXPECT_EQ (d.steps[5].step, -1); // the step being measured is not written yet
    }
}

TEST_F (DisplayAudio, TheHeaderDescribesTheBlocksEnd)
{
    setParam (idx::padX, 0.6f);
    setParam (idx::padY, -0.4f);
    renderConstant (3 * stepLength + 100, 0.25f, 100);
    const auto d = copy();
    EXPECT_TRUE (d.playing);
    // The end of the block is 3 × 8192 + 100 samples in, at 32768 samples a beat.
    EXPECT_DOUBLE_EQ (d.ppq, (3 * stepLength + 100) / 32768.0);
    EXPECT_EQ (d.row, 0);
    // 48000 × 60 / 32768 = 87.890625 BPM.
    EXPECT_DOUBLE_EQ (d.bpm, 48000.0 * 60.0 / 32768.0);
    EXPECT_EQ (d.beatsPerBar, 4);
    EXPECT_FLOAT_EQ (d.pad[0], 0.6f);
    EXPECT_FLOAT_EQ (d.pad[1], -0.4f);
    EXPECT_FLOAT_EQ (d.roll, 0.6f);
    EXPECT_EQ (d.wear, 0.0f);
    // The peak is the level of the constant 0.25 that was played.
    EXPECT_FLOAT_EQ (d.peak, 0.25f);
}

TEST_F (DisplayAudio, StoppedTheHeaderStillUpdatesAndThePeakDecays)
{
    renderConstant (4 * stepLength, 0.8f);
    playHead.playing = false;
    // 8192 more samples, more than the 4800 of latency, so the delayed 0.8 has left the output.
    renderConstant (8192, 0.0f); // the delayed input plays out
    const auto before = copy();
    EXPECT_FALSE (before.playing);
    EXPECT_EQ (before.fault, -1);
    renderConstant (512, 0.0f);
    const auto after = copy();
    // One 512-sample block of silence scales the peak by 0.8: it decays but does not drop to zero.
    EXPECT_FLOAT_EQ (after.peak, 0.8f * before.peak);
    EXPECT_GT (after.peak, 0.0f);

    // Stopped, no step is measured: the step in measure when stopping is written by the first
    // playing sample of another step.
    EXPECT_EQ (after.steps[3].step, -1);
    playHead.playing = true;
    renderConstant (512, 0.0f);
    EXPECT_EQ (copy().steps[3].step, 3);
    EXPECT_NEAR (copy().steps[3].level, 1.0f, 1e-6); // 2.5 x 0.8, clamped
}

TEST_F (DisplayAudio, StepsThreeHundredAndTwentyApartShareAnEntry)
{
    // 400 BPM, 1/32 steps: 900 samples a step.
    playHead.bpm = 400.0;
    // At 400 BPM a beat is 7200 samples and a 1/32 step 900.
    startAtSongStart();
    setParam (idx::rate, 2.0f);
    // 322 steps in 450-sample blocks, so every step edge falls on a block edge. Step 320 lands in
    // entry 320 mod 320 = 0, over step 0, while entry 1 still holds step 1.
    renderConstant (900 * 322, 0.2f, 450);
    const auto d = copy();
    EXPECT_EQ (d.steps[0].step, 320);
    EXPECT_EQ (d.steps[1].step, 1);
    // 2.5 × 0.2.
    EXPECT_NEAR (d.steps[0].level, 0.5f, 1e-4);
}

TEST_F (DisplayAudio, ABusyLockCostsTheEntryAndTheHeader)
{
    renderConstant (4 * stepLength + 256, 0.2f, 256); // steps 0..3 written, step 4 in measure
    const auto before = copy();
    {
        const juce::SpinLock::ScopedLockType editorCopying (processor->displayLock);
        renderConstant (stepLength, 0.2f, 256); // crosses into step 5 while the lock is held
    }
    auto d = copy();
    EXPECT_EQ (d.steps[4].step, -1); // lost
    EXPECT_DOUBLE_EQ (d.ppq, before.ppq); // header not published either
    // A step's entry is written only when that step ends. Once the lock is free, step 5 and the
    // header are published again, but step 4 is not.
    renderConstant (stepLength, 0.2f, 256);
    d = copy();
    EXPECT_EQ (d.steps[4].step, -1); // stays lost
    EXPECT_EQ (d.steps[5].step, 5);
    EXPECT_GT (d.ppq, before.ppq);
}

TEST_F (DisplayAudio, ATearRowMarksOnlyItsTornSteps)
{
    onlyFault (tear, 0.4f);
    renderConstant (5 * 32768 + 512, 0.5f);
    const auto d = copy();
    for (int row = 1; row < 5; ++row)
    {
        // tornSteps gives the row's torn steps as bits 0 to 3, one bit per step k, so entry 4 ×
        // row + k has to carry tear exactly where its bit is set.
        const uint32_t mask = tornSteps (row, 0.4f);
        for (int k = 0; k < 4; ++k)
        {
            const auto& e = d.steps[(size_t) (4 * row + k)];
            EXPECT_EQ (e.step, 4 * row + k);
            EXPECT_EQ ((int) e.fault, ((mask >> k) & 1u) ? (int) tear : 0xff) << "row " << row << " step " << k;
            if ((mask >> k) & 1u)
            {
                // A torn step of the 0.5 input measures under 0.1 rather than the 1.0 an untouched
                // step would give.
                EXPECT_LT (e.level, 0.1f);
            }
        }
    }
}

TEST_F (DisplayAudio, OtherFaultsMarkEveryStepOfTheirRow)
{
    // Rows 0 to 2 are rendered, so all 12 of their steps and the header carry rewind.
    onlyFault (Fault::rewind, 0.4f);
    renderConstant (3 * 32768 + 512, 0.5f);
    const auto d = copy();
    for (int s = 0; s < 12; ++s)
        EXPECT_EQ ((int) d.steps[(size_t) s].fault, (int) Fault::rewind) << "step " << s;
    EXPECT_EQ (d.fault, (int) Fault::rewind);
}
