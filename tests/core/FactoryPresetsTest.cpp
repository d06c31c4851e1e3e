/*
 * Checks the factory preset table: its size, its bank order and some names. For each preset, the
 * full value array is compared with the parameter defaults plus the changes listed by parameter
 * ID. The 16 card values sit at cardIndex(r) and hold 0, 1 or 2, shown as A, B and X. The expected
 * table is built from three helpers, one switching off every fault except the listed ones, one
 * doing the same for wears, and one laying further values over a map. The last test drives
 * Builder::punch directly.
 */
#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

#include <map>

using namespace vrix::osmere;

namespace
{
// Linear search of the parameter specs by ID. It returns −1 for an unknown ID, which the caller
// turns into a failure naming that ID.
int indexOfId (const juce::String& id)
{
    for (int i = 0; i < numParams; ++i)
        if (getParamSpec (i).id == id)
            return i;
    return -1;
}

// Turns the 16 card values into letters by their place in "ABX": values 1, 1, 1, 2 repeated give
// "BBBXBBBXBBBXBBBX".
juce::String cardOf (const Preset& p)
{
    juce::String s;
    for (int r = 0; r < 16; ++r)
        s << "ABX"[(int) p.values[(size_t) cardIndex (r)]];
    return s;
}
} // namespace

TEST (FactoryPresets, BanksInOrder)
{
    const auto& presets = getFactoryPresets();
    // 53 is the sum of the bank counts below: 1 + 5 + 20 + 7 + 4 + 5 + 6 + 5.
    ASSERT_EQ (presets.size(), 53u);

    // Each bank is one contiguous run in this order, and at walks all 53 presets. For example,
    // CARDS covers indexes 26 to 32 and DRIVEN covers 48 to 52.
    const std::pair<const char*, int> banks[] = { { "INIT", 1 },     { "STIFF", 5 },    { "BROKEN", 20 }, { "CARDS", 7 },
                                                  { "WARPED", 4 },   { "TAKEOVER", 5 }, { "WORN", 6 },    { "DRIVEN", 5 } };
    size_t at = 0;
    for (auto [bank, count] : banks)
        for (int k = 0; k < count; ++k, ++at)
            EXPECT_EQ (presets[at].bank, bank) << presets[at].name;

    EXPECT_EQ (presets[0].name, "INIT");
    EXPECT_EQ (presets[0].values, defaultValues());
    // 52 is the last preset of DRIVEN, and 32 below is the last of CARDS.
    EXPECT_EQ (presets[52].name, "Bouncing Needle");
    EXPECT_EQ (presets[32].name, "Two Clean, Two Wild");
}

// Every preset's values that differ from the table defaults, by ID ("faults"/"wears" list
// the switches that are on), and its card (A auto, B clean, X break).
TEST (FactoryPresets, EveryPresetDiffersOnlyWhereListed)
{
    // index is the preset's place in the table. values holds only the IDs that differ from the
    // defaults, and the card defaults to all A, the same as the default card slots.
    struct Expect
    {
        int index;
        const char* name;
        std::map<juce::String, float> values;
        const char* card = "AAAAAAAAAAAAAAAA";
    };

    // Maps every fault switch ID to 0 and then removes the listed ones. Those keep their default
    // value, so a preset listing exact and teeth must have every other fault off and these two as
    // in the defaults.
    const auto allFaultsOff = [] (std::initializer_list<Fault> on) {
        std::map<juce::String, float> m;
        for (int f = 0; f < numFaults; ++f)
            m[getParamSpec (faultSwitch (f)).id] = 0.0f;
        for (auto f : on)
            m.erase (getParamSpec (faultSwitch (f)).id);
        return m;
    };
    // The same for the wear switches, used by the presets in the WORN bank.
    const auto allWearsOff = [] (std::initializer_list<Wear> on) {
        std::map<juce::String, float> m;
        for (int w = 0; w < numWears; ++w)
            m[getParamSpec (wearSwitch (w)).id] = 0.0f;
        for (auto w : on)
            m.erase (getParamSpec (wearSwitch (w)).id);
        return m;
    };
    // Lays more over base, and a key present in both takes more's value. For example, "Punched
    // Card" is all faults off but exact and teeth, plus padX 0.33, seed 11 and teethAmount 0.6.
    const auto with = [] (std::map<juce::String, float> base, std::map<juce::String, float> more) {
        for (auto& [k, v] : more)
            base[k] = v;
        return base;
    };

    // Listed IDs must all exist, and those not listed must equal their defaults. Entries without a
    // helper, such as "Gears In Rain", change only the values given and leave every switch at its
    // default.
    const std::vector<Expect> expected = {
        { 0, "INIT", {} },
        { 1, "Too Perfect", with (allFaultsOff ({ exact }), { { "padX", 0.3f }, { "exactAmount", 1 } }) },
        { 2, "Punched Card", with (allFaultsOff ({ exact, teeth }), { { "padX", 0.33f }, { "seed", 11 }, { "teethAmount", 0.6f } }) },
        { 3, "Dust In The Felt", with (allFaultsOff ({ exact, tear, teeth }), { { "padX", 0.45f }, { "padY", -0.2f }, { "seed", 61 }, { "exactAmount", 0.3f }, { "tearAmount", 0.3f }, { "teethAmount", 0.9f } }) },
        { 4, "Cold Hands", with (allFaultsOff ({ exact }), { { "padX", 0.28f }, { "rate", 2 }, { "seed", 2 }, { "exactAmount", 0.7f } }) },
        { 5, "Copper Teeth", with (allFaultsOff ({ exact, teeth }), { { "padX", 0.6f }, { "exactAmount", 0.5f }, { "teethAmount", 1 } }) },
        { 6, "Wet Paper", with (allFaultsOff ({ exact, stick }), { { "padX", 0.6f }, { "padY", 0.5f }, { "seed", 3 }, { "exactAmount", 0.4f }, { "stickAmount", 0.9f } }) },
        { 7, "Torn Row", with (allFaultsOff ({ skip, tear }), { { "padX", 0.6f }, { "padY", -0.4f }, { "seed", 17 }, { "skipAmount", 0.3f }, { "tearAmount", 0.9f } }) },
        { 8, "Motor Dying", with (allFaultsOff ({ jam, teeth }), { { "padX", 0.7f }, { "padY", -0.9f }, { "row", 3 }, { "seed", 5 }, { "jamAmount", 1 } }) },
        { 9, "Rewind Room", with (allFaultsOff ({ skip, Fault::rewind }), { { "padX", 0.65f }, { "padY", -0.6f }, { "row", 2 }, { "seed", 21 }, { "rewindAmount", 0.9f } }) },
        { 10, "The Roll Skips", with (allFaultsOff ({ exact, skip }), { { "padX", 0.55f }, { "padY", 0.3f }, { "seed", 8 }, { "exactAmount", 0.5f }, { "skipAmount", 1 } }) },
        { 11, "Three Against Two", with (allFaultsOff ({ impossible }), { { "padX", 0.6f }, { "padY", 0.7f }, { "row", 2 }, { "seed", 32 }, { "impossibleAmount", 1 } }) },
        { 12, "Gears In Rain", { { "padX", 0.75f }, { "rate", 2 }, { "seed", 44 } } },
        { 13, "Copper Pins", with (allFaultsOff ({ stick, teeth, impossible }), { { "padX", 0.5f }, { "padY", 0.85f }, { "rate", 2 }, { "row", 0 }, { "seed", 9 }, { "stickAmount", 1 }, { "teethAmount", 0.4f }, { "impossibleAmount", 0.5f } }) },
        { 14, "Broken Hymn", with (allFaultsOff ({ tear, Fault::rewind, jam }), { { "padX", 0.85f }, { "padY", -0.3f }, { "rate", 0 }, { "row", 3 }, { "seed", 77 }, { "rewindAmount", 0.7f }, { "jamAmount", 0.6f } }) },
        { 15, "Sticky Keys", with (allFaultsOff ({ stick }), { { "padX", 0.5f }, { "padY", 0.6f }, { "row", 0 }, { "seed", 13 }, { "vary", 1 }, { "stickAmount", 0.7f } }) },
        { 16, "Every Fault At Once", { { "padX", 1 }, { "seed", 99 }, { "vary", 1 } } },
        { 17, "Pressure Drop", with (allFaultsOff ({ Fault::rewind, jam, teeth }), { { "padX", 0.9f }, { "padY", -1 }, { "row", 2 }, { "seed", 4 }, { "rewindAmount", 0.6f }, { "jamAmount", 0.9f }, { "teethAmount", 0.6f } }) },
        { 18, "Shuffled Deck", with (allFaultsOff ({ exact, scatter }), { { "padX", 0.7f }, { "padY", 0.2f }, { "row", 2 }, { "seed", 31 }, { "exactAmount", 0.4f }, { "scatterAmount", 1 } }) },
        { 19, "Dropped Spoon", with (allFaultsOff ({ bounce }), { { "padX", 0.65f }, { "padY", 0.6f }, { "seed", 12 }, { "bounceAmount", 1 } }) },
        { 20, "Marbles On Tin", with (allFaultsOff ({ teeth, bounce, buzz }), { { "padX", 0.8f }, { "padY", 0.9f }, { "rate", 2 }, { "seed", 66 }, { "teethAmount", 0.4f }, { "bounceAmount", 0.9f }, { "buzzAmount", 0.5f } }) },
        { 21, "Wasp In A Jar", with (allFaultsOff ({ stick, buzz }), { { "padX", 0.7f }, { "padY", 0.8f }, { "row", 0 }, { "seed", 50 }, { "stickAmount", 0.3f }, { "buzzAmount", 1 } }) },
        { 22, "Mirror Steps", with (allFaultsOff ({ exact, flip }), { { "padX", 0.6f }, { "padY", -0.7f }, { "seed", 14 }, { "exactAmount", 0.3f }, { "flipAmount", 1 } }) },
        { 23, "Backwards Choir", with (allFaultsOff ({ Fault::rewind, flip }), { { "padX", 0.75f }, { "padY", -0.5f }, { "rate", 0 }, { "row", 2 }, { "seed", 88 }, { "rewindAmount", 0.6f }, { "flipAmount", 0.8f } }) },
        { 24, "Fuse Box", with (allFaultsOff ({ tear, teeth, scatter, buzz }), { { "padX", 0.9f }, { "padY", 0.4f }, { "rate", 2 }, { "row", 0 }, { "seed", 7 }, { "vary", 1 }, { "tearAmount", 0.5f }, { "teethAmount", 0.5f }, { "scatterAmount", 0.7f }, { "buzzAmount", 0.8f } }) },
        { 25, "Half The Ghost", with (allFaultsOff ({ stick, scatter }), { { "padX", 0.55f }, { "seed", 19 }, { "mix", 0.5f }, { "stickAmount", 0.5f }, { "scatterAmount", 0.6f } }) },
        { 26, "Every Fourth Row", { { "padX", 0.5f }, { "padY", 0.3f }, { "seed", 22 } }, "BBBXBBBXBBBXBBBX" },
        { 27, "Clean Downbeats", { { "padX", 0.85f }, { "seed", 40 } }, "BAAABAAABAAABAAA" },
        { 28, "Break On The Two", with (allFaultsOff ({ stick, bounce }), { { "padX", 0.45f }, { "padY", 0.5f }, { "seed", 8 }, { "stickAmount", 0.8f }, { "bounceAmount", 0.6f } }), "BXBBBXBBBXBBBXBB" },
        { 29, "End Of The Phrase", with (allFaultsOff ({ Fault::rewind, jam }), { { "padX", 0.4f }, { "padY", -0.3f }, { "seed", 3 }, { "rewindAmount", 0.6f }, { "jamAmount", 1 } }), "BBBBBBBBBBBBBBBX" },
        { 30, "Morse", with (allFaultsOff ({ stick, buzz }), { { "padX", 0.6f }, { "padY", 0.6f }, { "rate", 2 }, { "row", 0 }, { "seed", 5 }, { "stickAmount", 0.8f }, { "buzzAmount", 0.8f } }), "XBXXBXBBXBXXBBBB" },
        { 31, "Fill Before The One", with (allFaultsOff ({ scatter, bounce }), { { "padX", 0.35f }, { "padY", 0.7f }, { "row", 0 }, { "seed", 77 }, { "scatterAmount", 0.7f }, { "bounceAmount", 0.9f } }), "BBBBBBXXBBBBBBXX" },
        { 32, "Two Clean, Two Wild", { { "padX", 1 }, { "padY", 0.2f }, { "seed", 51 }, { "vary", 1 } }, "BBXXBBXXBBXXBBXX" },
        { 33, "Slow Reel", with (allFaultsOff ({ warp }), { { "padX", 0.6f }, { "padY", -0.8f }, { "row", 2 }, { "seed", 4 }, { "warpAmount", 1 } }) },
        { 34, "Octave Up The Stairs", with (allFaultsOff ({ exact, warp }), { { "padX", 0.6f }, { "padY", 0.9f }, { "seed", 26 }, { "exactAmount", 0.3f }, { "warpAmount", 1 } }) },
        { 35, "Seasick", with (allFaultsOff ({ jam, warp }), { { "padX", 0.7f }, { "row", 2 }, { "seed", 60 }, { "vary", 1 }, { "jamAmount", 0.5f }, { "warpAmount", 0.9f } }) },
        { 36, "Fifths In The Wire", with (allFaultsOff ({ warp, buzz }), { { "padX", 0.75f }, { "padY", 0.4f }, { "seed", 34 }, { "warpAmount", 0.8f }, { "buzzAmount", 0.5f } }) },
        { 37, "The Machine Wins", { { "padX", 0.15f } } },
        { 38, "Wound Down", { { "padX", 0.8f }, { "padY", 0.4f }, { "takeoverTo", 1 }, { "takeoverBars", 2 } } },
        { 39, "Weather Front", { { "padX", 0.5f }, { "driveOn", 1 }, { "driveDepth", 0.9f }, { "driveBars", 6 }, { "driveShape", 1 } } },
        { 40, "Tide Of Gears", { { "padX", 0.45f }, { "seed", 23 }, { "driveOn", 1 }, { "driveDepth", 0.6f }, { "driveBars", 5 }, { "driveShape", 1 } } },
        { 41, "Slow Infection", { { "padX", 0.24f }, { "padY", 0.3f }, { "seed", 9 }, { "vary", 1 }, { "takeoverBars", 4 } }, "BAAXBAAXBAAXBAAX" },
        { 42, "Pawn Shop Sampler", with (allWearsOff ({ crush, dropout }), { { "padX", -0.6f }, { "padY", 0.7f }, { "crushAmount", 0.8f }, { "dropoutAmount", 0.3f } }) },
        { 43, "Cassette In The Sun", with (allWearsOff ({ dust, wow, dull }), { { "padX", -0.6f }, { "padY", -0.6f }, { "dustAmount", 0.3f }, { "wowAmount", 0.7f } }) },
        { 44, "Attic Record", with (allWearsOff ({ dust, wow, dull }), { { "padX", -0.7f }, { "padY", -0.2f }, { "dustAmount", 0.8f }, { "wowAmount", 0.3f }, { "dullAmount", 0.5f } }) },
        { 45, "Bad Signal", with (allWearsOff ({ crush, dropout }), { { "padX", -0.55f }, { "padY", 0.4f }, { "seed", 27 }, { "crushAmount", 0.4f }, { "dropoutAmount", 0.8f } }) },
        { 46, "Old Paper", with (allWearsOff ({ wow, dull }), { { "padX", -0.45f }, { "padY", -0.8f }, { "wowAmount", 0.2f }, { "dullAmount", 0.9f } }) },
        { 47, "Everything Wears Out", { { "padX", -1 } } },
        { 48, "Circling The Drain", { { "padX", 0.5f }, { "seed", 15 }, { "driveOn", 1 }, { "driveDepth", 0.6f } } },
        { 49, "Pendulum", { { "driveOn", 1 }, { "driveDepth", 1 }, { "driveBars", 5 }, { "driveShape", 2 } } },
        { 50, "Square Dance", { { "padX", 0.5f }, { "padY", 0.2f }, { "seed", 42 }, { "driveOn", 1 }, { "driveDepth", 0.7f }, { "driveBars", 3 }, { "driveShape", 4 } } },
        { 51, "Drifting Wreck", { { "padX", -0.3f }, { "driveOn", 1 }, { "driveDepth", 0.8f }, { "driveBars", 6 }, { "driveShape", 5 } } },
        { 52, "Bouncing Needle", { { "padX", -0.5f }, { "driveOn", 1 }, { "driveDepth", 0.6f }, { "driveBars", 3 }, { "driveShape", 3 } } },
    };

    const auto& presets = getFactoryPresets();
    // Equal counts together with one entry per index mean that no preset goes unchecked.
    ASSERT_EQ (expected.size(), presets.size());
    const auto defaults = defaultValues();

    for (const auto& e : expected)
    {
        const auto& p = presets[(size_t) e.index];
        SCOPED_TRACE (p.name);
        EXPECT_EQ (p.name, e.name);

        // Starts from the defaults, applies the listed IDs and then writes all 16 card slots from
        // the letters. The card is therefore set by e.card even if an ID in values named a card
        // slot.
        auto want = defaults;
        for (auto& [id, v] : e.values)
        {
            const int i = indexOfId (id);
            ASSERT_GE (i, 0) << id;
            want[(size_t) i] = v;
        }
        juce::String card;
        for (int r = 0; r < 16; ++r)
            want[(size_t) cardIndex (r)] = (float) juce::String ("ABX").indexOfChar (e.card[r]);

        // Every parameter is compared, so an unlisted change fails and names its ID.
        for (int i = 0; i < numParams; ++i)
            EXPECT_FLOAT_EQ (p.values[(size_t) i], want[(size_t) i]) << getParamSpec (i).id;
        // The card is compared again as a whole string, which shows a misplaced row at a glance.
        EXPECT_EQ (cardOf (p), e.card);

        // No preset changes TEMPO or TAKEOVER.
        EXPECT_EQ (p.values[idx::tempo], 96.0f);
        EXPECT_EQ (p.values[idx::takeover], 0.0f);
    }
}

TEST (FactoryPresets, PunchRepeatsThePatternAndIgnoresAnEmptyOne)
{
    // A new Builder starts from the defaults, and an empty pattern must leave them unchanged.
    Builder b ("x", "y");
    b.punch ("");
    EXPECT_EQ (b.preset.values, defaultValues());
    // A 2-letter pattern repeats over the 16 rows: even rows take 'X', stored as 2, and odd rows
    // take 'o', stored as 1.
    b.punch ("Xo");
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ (b.preset.values[(size_t) cardIndex (r)], r % 2 == 0 ? 2.0f : 1.0f);
}
