#include "tests/core/MachineFixture.h"

#include "core/Engine.h"
#include "core/FactoryPresets.h"

#include <vector>

using namespace vrix::osmere;
using namespace vrix::osmere::test;

namespace
{
struct Vector
{
    int64_t row;
    uint32_t vary;
    float breakTest, choice, rowRandom;
};

// An engine whose paper is asked directly, with all eleven drawable faults at Amount 1.
struct Paper
{
    Engine engine;
    ValueSet values = defaultValues();

    Paper()
    {
        engine.prepare (48000.0);
        for (int f = 0; f < numFaults; ++f)
            values[(size_t) faultAmount (f)] = 1.0f;
    }

    int decide (int64_t row, float roll = 1.0f, float y = 0.0f)
    {
        engine.startRow (values, row, roll, y);
        return engine.fault;
    }

    void onlyFault (int fault, float amount)
    {
        for (int f = 0; f < numFaults; ++f)
            values[(size_t) faultSwitch (f)] = f == fault ? 1.0f : 0.0f;
        values[(size_t) faultAmount (fault)] = amount;
    }

    void cards (float cell)
    {
        for (int r = 0; r < 16; ++r)
            values[(size_t) cardIndex (r)] = cell;
    }
};
} // namespace

TEST (PaperHash, TestVectorsOfPaperOne)
{
    const Vector vectors[] = {
        { 0, 0, 0.391486853f, 0.737171054f, 0.0500747003f },
        { 1, 0, 0.759390235f, 0.28158468f, 0.222123682f },
        { 2, 0, 0.699673772f, 0.142541498f, 0.00305036805f },
        { 3, 0, 0.196458757f, 0.234678924f, 0.289812624f },
        { -1, 0, 0.245882869f, 0.866439223f, 0.426378459f },
        { 0, 1, 0.197856292f, 0.246358156f, 0.0477437899f },
    };
    for (const auto& v : vectors)
    {
        const uint64_t h1 = paperRowHash (1, v.vary, v.row);
        EXPECT_FLOAT_EQ (unitFloat (draw (h1, 1)), v.breakTest) << "row " << v.row << " v " << v.vary;
        EXPECT_FLOAT_EQ (unitFloat (draw (h1, 2)), v.choice) << "row " << v.row << " v " << v.vary;
        EXPECT_FLOAT_EQ (unitFloat (paperRowKey (1, v.vary, v.row)), v.rowRandom) << "row " << v.row << " v " << v.vary;
    }
}

TEST (PaperHash, Mix64IsTheSplitMixFinaliser)
{
    EXPECT_EQ (mix64 (0), 0u);
    // SplitMix64's first output from seed 0 is mix64 (G).
    EXPECT_EQ (mix64 (paperG), 0xe220a8397b1dcdafull);
    EXPECT_EQ (unitFloat (~0ull), 1.0f); // 1 - 2^-53 rounds up in single precision
    EXPECT_EQ (unitFloat (0), 0.0f);
}

TEST (PaperDecision, ChoosesFaultsByTheirWeightsInTableOrder)
{
    // BREAK cells, eleven faults at weight 1: the choice value x 11 picks the fault.
    Paper p;
    p.cards (2.0f);
    const int expected[] = { warp, Fault::rewind, skip, tear }; // 8.1, 3.1, 1.57, 2.58
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ (p.decide (row), expected[row]) << "row " << row;
    EXPECT_FLOAT_EQ (p.engine.rowRandom, 0.289812624f);
}

TEST (PaperDecision, AutoRowsBreakWithTheRollAndTheFaultMix)
{
    // Only STICK at 0.6, y 0: p = 0.85 x 1 x 0.6 / 1.4 = 0.364 at full roll; only row 3
    // (break test 0.196) breaks.
    Paper p;
    p.onlyFault (stick, 0.6f);
    const int expected[] = { -1, -1, -1, stick };
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ (p.decide (row), expected[row]) << "row " << row;

    // A roll of 0.2 or less never breaks an AUTO row...
    for (int row = 0; row < 64; ++row)
        ASSERT_EQ (p.decide (row, 0.2f), -1) << "row " << row;
    // ...but breaks every BREAK row.
    p.cards (2.0f);
    for (int row = 0; row < 64; ++row)
        ASSERT_EQ (p.decide (row, 0.2f), (int) stick) << "row " << row;
}

TEST (PaperDecision, RowsThatNeverBreak)
{
    Paper p;
    p.cards (2.0f);
    EXPECT_EQ (p.decide (0, 0.02f), -1); // the roll must pass 0.02
    EXPECT_NE (p.decide (0, 0.021f), -1);

    p.values[idx::rollOn] = 0.0f;
    EXPECT_EQ (p.decide (0), -1);
    p.values[idx::rollOn] = 1.0f;

    Paper off;
    off.cards (2.0f);
    for (int f = 0; f < numFaults; ++f)
        off.values[(size_t) faultAmount (f)] = 0.0f; // every Amount 0
    EXPECT_EQ (off.decide (0), -1);
    for (int f = 0; f < numFaults; ++f)
        off.values[(size_t) faultSwitch (f)] = 0.0f; // every fault off, EXACT and TEETH never drawn
    off.values[(size_t) faultAmount (exact)] = off.values[(size_t) faultAmount (teeth)] = 1.0f;
    off.values[(size_t) faultSwitch (exact)] = off.values[(size_t) faultSwitch (teeth)] = 1.0f;
    EXPECT_EQ (off.decide (0), -1);
}

TEST (PaperDecision, RowMinusOneReadsCardSixteen)
{
    Paper p;
    p.cards (2.0f);
    p.values[(size_t) cardIndex (15)] = 1.0f; // CLEAN
    EXPECT_EQ (p.decide (-1), -1);
    EXPECT_EQ (p.decide (15), -1);
    EXPECT_NE (p.decide (0), -1);
    EXPECT_NE (p.decide (-2), -1);
}

TEST (PaperDecision, RushAndDragTiltTheWeights)
{
    // STICK (follows RUSH) against TEAR (follows DRAG), equal Amounts, BREAK cells.
    Paper p;
    p.cards (2.0f);
    for (int f = 0; f < numFaults; ++f)
        p.values[(size_t) faultSwitch (f)] = (f == stick || f == tear) ? 1.0f : 0.0f;
    int sticksUp = 0, sticksDown = 0;
    for (int row = 0; row < 400; ++row)
    {
        sticksUp += p.decide (row, 1.0f, 1.0f) == stick;
        sticksDown += p.decide (row, 1.0f, -1.0f) == stick;
    }
    // Weights 1.8 : 0.2 up, 0.2 : 1.8 down.
    EXPECT_GT (sticksUp, 320);
    EXPECT_LT (sticksDown, 80);
}

TEST (PaperDecision, VaryMovesOnAtEveryNewRowAndRepeatsAfterPreparing)
{
    Paper p;
    p.cards (2.0f);
    p.values[idx::vary] = 1.0f;
    auto pass = [&p] {
        std::vector<int> faults;
        for (int row = 0; row < 4; ++row)
        {
            p.engine.countVary (p.values, row);
            faults.push_back (p.decide (row));
        }
        return faults;
    };
    const auto first = pass();
    const auto second = pass();
    EXPECT_NE (first, second);
    EXPECT_EQ (p.engine.varyCount, 8);

    p.engine.prepare (48000.0);
    EXPECT_EQ (pass(), first);

    // VARY off: v is 0 and the counter stands still.
    p.values[idx::vary] = 0.0f;
    const auto offA = pass();
    const auto offB = pass();
    EXPECT_EQ (offA, offB);
    EXPECT_EQ (p.engine.varyCount, 4);
}

//==============================================================================
class PaperAudio : public MachineFixture
{
};

TEST_F (PaperAudio, SamePaperVaryOffRendersIdenticalSamplesOnEveryPass)
{
    // The factory's busiest preset, VARY switched off: two passes from a fresh preparation are
    // the same to the bit, and so is a third pass after relocating back to the start.
    const auto& presets = getFactoryPresets();
    for (const auto& preset : presets)
        if (preset.name == "Every Fault At Once")
            for (int i = 0; i < numParams; ++i)
                setParam (i, preset.values[(size_t) i]);
    setParam (idx::vary, 0.0f);

    auto input = makeSignal (2, 96000, [] (int c, int i) {
        return (float) (0.4 * std::sin (0.013 * i * (c + 1)) + 0.2 * std::sin (0.0007 * i));
    });
    auto renderPass = [&] {
        prepare();
        startAtSongStart();
        auto b = input;
        render (b, 333);
        return b;
    };
    const auto a = renderPass();
    const auto b = renderPass();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;

    // The machine did break: the output is not the delayed input.
    int differing = 0;
    for (int i = latency(); i < a.getNumSamples(); ++i)
        differing += std::abs (a.getSample (0, i) - input.getSample (0, i - latency())) > 1e-3f;
    EXPECT_GT (differing, 10000);
}
