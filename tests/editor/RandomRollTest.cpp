/*
 * Checks rollValues, keepTwoFaultsOn, resetValues and partTip as plain functions over value sets.
 * rollValues takes its draws from the juce::Random it is given, one after another in a fixed
 * order. Some tests replay that order with a second generator on the same seed and predict each
 * value exactly. Others roll hundreds of times and compare shares against their chances. Every
 * test builds its own generator, so no result depends on which tests ran before it.
 */
#include "editor/RandomRoll.h"

#include <gtest/gtest.h>

using namespace vrix::osmere;

namespace
{
// A twin of the roll's generator: the same seed draws the same numbers.
struct Twin
{
    explicit Twin (juce::int64 seed) : random (seed) {}
    // Each call uses up one draw, so the calls must come in the same order as the roll makes its
    // draws.
    float r() { return random.nextFloat(); }
    int pick (int n) { return random.nextInt (n); }
    juce::Random random;
};

// Shifts v by up to ±spread of the range, then clamps it to the range. Example: v 0.4, range
// -1..1, spread 0.5, r 0.75 gives 0.4 + 0.5·2·0.5 = 0.9.
float moved (float v, float min, float max, float spread, float r)
{
    return juce::jlimit (min, max, v + (2.0f * r - 1.0f) * (max - min) * spread);
}
} // namespace

TEST (RandomRoll, PadAndRollDrawInTheirOrder)
{
    for (juce::int64 seed : { 1, 2, 3, 42, 1234 })
        for (float a : { 0.0f, 0.5f, 1.0f })
        {
            auto start = defaultValues();
            start[idx::padX] = 0.4f;
            start[idx::padY] = -0.3f;
            juce::Random random (seed);
            const auto v = rollValues (start, { "PAD", "ROLL" }, a, random);

            Twin t (seed);
            // Spread s and pick chance p both rise in a line with the amount: at a 0, s is 0.15
            // and p is 0.35; at a 1, both are 1.
            const float s = 0.85f * a + 0.15f, p = 0.65f * a + 0.35f;
            // The first draw picks the side, left with chance 0.15 at a 0 and 0.4 at a 1. The size
            // that follows is held at least 0.25 away from zero.
            const bool left = t.r() < 0.25f * a + 0.15f;
            const float x = std::max (0.25f, std::abs (moved (0.4f, -1.0f, 1.0f, s, t.r())));
            EXPECT_FLOAT_EQ (v[idx::padX], left ? -x : x) << seed << " " << a;
            EXPECT_FLOAT_EQ (v[idx::padY], moved (-0.3f, -1.0f, 1.0f, s, t.r()));
            float rate = 1.0f, row = 1.0f;
            // A pick draw is made only when its chance draw passes, so the number of draws used
            // varies. That is why the seed check has to come after these two.
            if (t.r() <= p) rate = (float) t.pick (3);
            if (t.r() <= p) row = (float) t.pick (4);
            EXPECT_EQ (v[idx::rate], rate);
            EXPECT_EQ (v[idx::row], row);
            // The seed is the last draw, in 1..999.
            EXPECT_EQ (v[idx::seed], (float) (t.pick (999) + 1));
        }
}

TEST (RandomRoll, PadNeverNearTheGridAndRightWithWearOff)
{
    juce::Random random (7);
    auto start = defaultValues();
    start[idx::wearOn] = 0.0f;
    for (int k = 0; k < 500; ++k)
    {
        // (k % 11) / 10 steps the amount through 0.0, 0.1, … 1.0 again and again.
        const auto v = rollValues (start, { "PAD" }, (float) (k % 11) / 10.0f, random);
        ASSERT_GE (v[idx::padX], 0.25f);
    }
    start[idx::wearOn] = 1.0f;
    int leftCount = 0;
    for (int k = 0; k < 2000; ++k)
    {
        const auto v = rollValues (start, { "PAD" }, 0.0f, random);
        ASSERT_GE (std::abs (v[idx::padX]), 0.25f);
        leftCount += v[idx::padX] < 0.0f;
    }
    // At amount 0 the left chance is 0.15. Over 2000 rolls, ±0.03 leaves room for chance.
    EXPECT_NEAR (leftCount / 2000.0, 0.15, 0.03);
}

TEST (RandomRoll, NeverChangedParameters)
{
    juce::Random random (99);
    auto start = defaultValues();
    start[idx::handLoop] = 1.0f;
    start[idx::spring] = 1.0f;
    const auto v = rollValues (start, { "PAD", "ROLL", "FAULTS", "WEAR", "CARD", "MOTION" }, 1.0f, random);
    // Even with every group ticked at full amount, each of these comes back exactly as it was
    // given.
    for (int i : { idx::tempo, idx::rollOn, idx::mix, idx::takeover, idx::vary, idx::wearOn, idx::handLoop,
                   idx::handBars, idx::spring, idx::snap, idx::holdX, idx::holdY })
        EXPECT_EQ (v[(size_t) i], start[(size_t) i]) << getParamSpec (i).id;
}

TEST (RandomRoll, AmountZeroFlipsNoLightAndMovesLittle)
{
    juce::Random random (5);
    const auto start = defaultValues();
    for (int k = 0; k < 200; ++k)
    {
        const auto v = rollValues (start, { "FAULTS", "WEAR", "MOTION" }, 0.0f, random);
        for (int f = 0; f < numFaults; ++f)
        {
            ASSERT_EQ (v[(size_t) faultSwitch (f)], 1.0f);
            // The limit is the 0.15 spread at amount 0, plus a little room for float error.
            ASSERT_LE (std::abs (v[(size_t) faultAmount (f)] - start[(size_t) faultAmount (f)]), 0.15f + 1.0e-6f);
        }
        for (int w = 0; w < numWears; ++w)
            ASSERT_EQ (v[(size_t) wearSwitch (w)], 1.0f);
        ASSERT_EQ (v[idx::driveOn], 0.0f);
    }
}

TEST (RandomRoll, FaultFixUpKeepsTwoDrawableFaultsOn)
{
    ValueSet v = defaultValues();
    for (int f = 0; f < numFaults; ++f)
        v[(size_t) faultSwitch (f)] = 0.0f;
    v[(size_t) faultAmount (stick)] = 0.1f;
    keepTwoFaultsOn (v);
    EXPECT_EQ (v[(size_t) faultSwitch (stick)], 1.0f);
    // With every fault off, the fix-up turns on stick and skip. Stick's quiet 0.1 is raised to 0.3
    // and skip's amount is set to 0.4, while tear and exact stay off.
    EXPECT_FLOAT_EQ (v[(size_t) faultAmount (stick)], 0.3f);
    EXPECT_EQ (v[(size_t) faultSwitch (skip)], 1.0f);
    EXPECT_FLOAT_EQ (v[(size_t) faultAmount (skip)], 0.4f);
    EXPECT_EQ (v[(size_t) faultSwitch (tear)], 0.0f);
    EXPECT_EQ (v[(size_t) faultSwitch (exact)], 0.0f) << "EXACT is never switched on by the fix-up";

    // EXACT and TEETH on do not count; a quiet fault (amount 0.05) does not count either.
    v = defaultValues();
    for (int f = 0; f < numFaults; ++f)
        v[(size_t) faultSwitch (f)] = (f == exact || f == teeth || f == jam) ? 1.0f : 0.0f;
    // JAM is on but quiet at 0.05, so none of the three switched on counts, and stick and skip
    // come on again.
    v[(size_t) faultAmount (jam)] = 0.05f;
    keepTwoFaultsOn (v);
    EXPECT_EQ (v[(size_t) faultSwitch (stick)], 1.0f);
    EXPECT_EQ (v[(size_t) faultSwitch (skip)], 1.0f);
    EXPECT_EQ (v[(size_t) faultSwitch (tear)], 0.0f);
}

TEST (RandomRoll, CardRowsFollowTheirChances)
{
    juce::Random random (11);
    int counts[3] {};
    for (int k = 0; k < 400; ++k)
    {
        const auto v = rollValues (defaultValues(), { "CARD" }, 1.0f, random);
        for (int r = 0; r < 16; ++r)
            ++counts[(int) v[(size_t) cardIndex (r)]];
    }
    const double n = 400.0 * 16.0;
    // Over 6400 rows, values 1 and 2 should each come up about a quarter of the time.
    EXPECT_NEAR (counts[1] / n, 0.25, 0.02);
    EXPECT_NEAR (counts[2] / n, 0.25, 0.02);
}

TEST (RandomRoll, ResetPutsTheTickedGroupsBack)
{
    auto start = defaultValues();
    for (int i = 0; i < numParams; ++i)
        start[(size_t) i] = getParamSpec (i).maxValue;

    const auto v = resetValues (start, { "PAD", "ROLL" });
    // PAD and ROLL together cover these, MIX included, even though a roll never changes MIX.
    for (int i : { idx::padX, idx::padY, idx::handLoop, idx::handBars, idx::spring, idx::snap, idx::holdX, idx::holdY,
                   idx::rate, idx::row, idx::seed, idx::mix })
        EXPECT_EQ (v[(size_t) i], getParamSpec (i).defaultValue) << getParamSpec (i).id;
    // FAULTS is not ticked, so stick's amount stays at its maximum of 1.
    EXPECT_EQ (v[(size_t) faultAmount (stick)], 1.0f);

    const auto all = resetValues (start, { "PAD", "ROLL", "FAULTS", "WEAR", "CARD", "MOTION" });
    for (int i : { idx::rollOn, idx::vary, idx::takeover, idx::tempo, idx::wearOn })
        EXPECT_EQ (all[(size_t) i], start[(size_t) i]) << getParamSpec (i).id;
}

TEST (RandomRoll, ChipTips)
{
    EXPECT_EQ (partTip ("ROLL"), "ROLL: STEP, ROW and a new PAPER (the faults' seed). MIX stays");
    // An unknown key gives back its own text.
    EXPECT_EQ (partTip ("OTHER"), "OTHER");
}
