/*
 * Checks the parameter table and the processor's parameter layout built from it. The first tests
 * read entries straight from getParamSpec and partOf, including the fault, wear and card families
 * whose indices come from faultSwitch, faultAmount, wearSwitch, wearAmount and cardIndex. The
 * fixture tests build a VrixOsmereProcessor and check that its parameters follow the table in
 * order, then four pad axes, and that each parameter's text reads back as the value it shows. The
 * time-grid lookups are checked on their own, including indices past their ends.
 */
#include "core/OsmereProcessor.h"
#include "core/ParameterTable.h"

#include <gtest/gtest.h>

using namespace vrix::osmere;

// Index 75 and beyond fall back to the last entry, holdY at 74, and negative indices fall back to
// the first, so a caller can never index past the table.
TEST (ParameterTable, IndicesClampToTheTable)
{
    EXPECT_EQ (getParamSpec (-1).id, "padX");
    EXPECT_EQ (getParamSpec (75).id, "holdY");
    EXPECT_EQ (getParamSpec (1000).id, "holdY");
}

TEST (ParameterTable, EntriesMatchTheTable)
{
    struct Row
    {
        int index;
        const char* id;
        const char* name;
        int kind;
        float min, max, def;
        const char* group;
    };
    // Rows cover the fixed entries plus the first and last of each family, e.g. card1 at 34 and
    // card16 at 49. The kind values are compared as ints, and an empty group means the entry sits
    // in no group.
    static const Row rows[] = {
        { 0, "padX", "WEAR / ROLL", kind::real, -1, 1, 0, "PAD" },
        { 1, "padY", "DRAG / RUSH", kind::real, -1, 1, 0, "PAD" },
        { 2, "rollOn", "ROLL", kind::boolean, 0, 1, 1, "" },
        { 3, "rate", "STEP", kind::choice, 0, 2, 1, "ROLL" },
        { 4, "row", "ROW", kind::choice, 0, 3, 1, "ROLL" },
        { 5, "seed", "PAPER", kind::integer, 1, 999, 1, "ROLL" },
        { 6, "vary", "VARY", kind::boolean, 0, 1, 0, "" },
        { 7, "mix", "MIX", kind::real, 0, 1, 1, "ROLL" },
        { 8, "exactOn", "EXACT", kind::boolean, 0, 1, 1, "FAULTS" },
        { 9, "exactAmount", "EXACT AMOUNT", kind::real, 0, 1, 0.8f, "FAULTS" },
        { 23, "impossibleAmount", "IMPOSSIBLE AMOUNT", kind::real, 0, 1, 0.25f, "FAULTS" },
        { 33, "flipAmount", "FLIP AMOUNT", kind::real, 0, 1, 0.35f, "FAULTS" },
        { 34, "card1", "CARD 1", kind::choice, 0, 2, 0, "CARD" },
        { 49, "card16", "CARD 16", kind::choice, 0, 2, 0, "CARD" },
        { 50, "takeover", "TAKEOVER", kind::boolean, 0, 1, 0, "" },
        { 51, "takeoverTo", "TAKEOVER TO", kind::choice, 0, 1, 0, "MOTION" },
        { 52, "takeoverBars", "TAKEOVER BARS", kind::choice, 0, 4, 3, "MOTION" },
        { 53, "driveOn", "DRIVE", kind::boolean, 0, 1, 0, "MOTION" },
        { 54, "driveDepth", "DRIVE DEPTH", kind::real, 0, 1, 0.35f, "MOTION" },
        { 55, "driveBars", "DRIVE RATE", kind::choice, 0, 7, 4, "MOTION" },
        { 56, "tempo", "TEMPO", kind::real, 40, 240, 96, "" },
        { 57, "wearOn", "WEAR", kind::boolean, 0, 1, 1, "" },
        { 60, "dropoutOn", "DROPOUT", kind::boolean, 0, 1, 1, "WEAR" },
        { 67, "dullAmount", "DULL AMOUNT", kind::real, 0, 1, 0.6f, "WEAR" },
        { 68, "driveShape", "DRIVE SHAPE", kind::choice, 0, 5, 0, "MOTION" },
        { 69, "handLoop", "HAND LOOP", kind::boolean, 0, 1, 0, "PAD" },
        { 70, "handBars", "HAND LOOP BARS", kind::choice, 0, 3, 1, "PAD" },
        { 74, "holdY", "HOLD Y", kind::boolean, 0, 1, 0, "PAD" },
    };

    for (const auto& r : rows)
    {
        // Tags a failure with the row's table index, since every row runs through the same EXPECT
        // lines.
        SCOPED_TRACE (r.index);
        const auto& s = getParamSpec (r.index);
        EXPECT_EQ (s.id, r.id);
        EXPECT_EQ (s.name, r.name);
        EXPECT_EQ (s.kind, r.kind);
        EXPECT_FLOAT_EQ (s.minValue, r.min);
        EXPECT_FLOAT_EQ (s.maxValue, r.max);
        EXPECT_FLOAT_EQ (s.defaultValue, r.def);
        EXPECT_EQ (partOf (r.index), r.group);
        // Tempo at index 56 is the only row expected to carry a unit suffix; every other row
        // expects an empty one.
        EXPECT_EQ (s.suffix, r.index == 56 ? "BPM" : "");
    }
}

TEST (ParameterTable, FamiliesFollowTheirOrders)
{
    // Amount defaults are listed in fault order. Each switch defaults on, and each id is the
    // lowercased fault name plus On or Amount, e.g. EXACT gives exactOn and exactAmount.
    static const float faultDefaults[] = { 0.8f, 0.6f, 0.4f, 0.4f, 0.35f, 0.35f, 0.3f, 0.25f, 0.4f, 0.4f, 0.3f, 0.25f, 0.35f };
    for (int f = 0; f < numFaults; ++f)
    {
        const juce::String name (faultNames[f]);
        EXPECT_EQ (getParamSpec (faultSwitch (f)).id, name.toLowerCase() + "On");
        EXPECT_EQ (getParamSpec (faultSwitch (f)).name, name);
        EXPECT_EQ (getParamSpec (faultSwitch (f)).defaultValue, 1.0f);
        EXPECT_EQ (getParamSpec (faultAmount (f)).id, name.toLowerCase() + "Amount");
        EXPECT_EQ (getParamSpec (faultAmount (f)).name, name + " AMOUNT");
        EXPECT_FLOAT_EQ (getParamSpec (faultAmount (f)).defaultValue, faultDefaults[f]);
    }

    // For wears, only the switch id and the amount default are checked, in wear order.
    static const float wearDefaults[] = { 0.6f, 0.4f, 0.4f, 0.5f, 0.6f };
    for (int w = 0; w < numWears; ++w)
    {
        EXPECT_EQ (getParamSpec (wearSwitch (w)).id, juce::String (wearNames[w]).toLowerCase() + "On");
        EXPECT_FLOAT_EQ (getParamSpec (wearAmount (w)).defaultValue, wearDefaults[w]);
    }

    // Card ids count from 1, so cardIndex (0) gives card1 and cardIndex (15) gives card16, each
    // with the same three choices.
    for (int r = 0; r < 16; ++r)
    {
        EXPECT_EQ (getParamSpec (cardIndex (r)).id, "card" + juce::String (r + 1));
        EXPECT_EQ (getParamSpec (cardIndex (r)).choices, juce::StringArray ({ "AUTO", "CLEAN", "BREAK" }));
    }
}

// Table entries with an empty group (rollOn, vary, takeover, tempo, wearOn) and indices outside
// 0..74 both give an empty string from partOf.
TEST (ParameterTable, IndicesOutsideTheTableHaveNoGroup)
{
    for (int i : { 2, 6, 50, 56, 57, -1, 75, 79 })
        EXPECT_EQ (partOf (i), "") << i;
}

// Builds a fresh processor for each test. param dereferences the lookup without a null check, so
// it must only be given ids that exist.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    VrixOsmereProcessor processor;

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.apvts.getParameter (id); }
};

TEST_F (ParameterLayoutTest, HoldsTheTableThenTheFourAxes)
{
    const auto& all = processor.getParameters();
    // The 75 table parameters plus the four pad axes make 79.
    ASSERT_EQ (all.size(), 79);
    for (int i = 0; i < 75; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), getParamSpec (i).id);
        EXPECT_EQ (p->getName (100), getParamSpec (i).name);
        // getDefaultValue is normalised, so it is converted back to the plain range before being
        // compared with the table's plain default.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), getParamSpec (i).defaultValue) << i;
    }

    const char* axes[] = { "X", "Y", "Z", "W" };
    // Unlike the table loop, these defaults are compared in normalised form: X and Y start
    // centred, Z and W at zero.
    const float defaults[] = { 0.5f, 0.5f, 0.0f, 0.0f };
    for (int a = 0; a < 4; ++a)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[75 + a]);
        EXPECT_EQ (p->getParameterID(), juce::String ("vrixPad") + axes[a]);
        EXPECT_EQ (p->getName (100), juce::String ("WXYZ ") + axes[a]);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), defaults[a]);
    }
}

TEST_F (ParameterLayoutTest, TempoIsSkewedAroundOneHundredAndTen)
{
    auto& tempo = param ("tempo");
    EXPECT_NEAR (tempo.convertFrom0to1 (0.5f), 110.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (tempo.convertFrom0to1 (0.0f), 40.0f);
    EXPECT_FLOAT_EQ (tempo.convertFrom0to1 (1.0f), 240.0f);
    // Tempo spans 40..240, so 110 lies at (110 - 40) / 200 = 0.35 of the range. With a skewed
    // range, normalised 0.5 maps to the proportion 0.5 raised to 1 / skew, which is 0.35 when skew
    // = log 0.5 / log 0.35.
    EXPECT_NEAR (tempo.getNormalisableRange().skew, std::log (0.5) / std::log (0.35), 1.0e-4);
    // The pad axes stay linear, with a skew of 1.
    EXPECT_EQ (param ("padX").getNormalisableRange().skew, 1.0f);
}

TEST_F (ParameterLayoutTest, ValueTexts)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };
    // padX shows as a signed whole percentage without a percent sign, while mix and the amounts
    // carry one. The cases expect 0.125 to show as 12% and 0.375 as 38%, so halves go to the even
    // percent. Choices show their labels.
    static const Case cases[] = {
        { "tempo", 96.0f, "96.0 BPM" }, { "tempo", 110.0f, "110.0 BPM" }, { "padX", -0.35f, "-35" },
        { "padX", 1.0f, "100" },        { "padX", -1.0f, "-100" },        { "padY", 0.0f, "0" },
        { "mix", 0.35f, "35%" },        { "mix", 0.125f, "12%" },         { "mix", 0.375f, "38%" },
        { "stickAmount", 1.0f, "100%" }, { "rate", 1.0f, "1/16" },         { "takeoverTo", 1.0f, "THE GRID" },
    };
    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        // getText takes a normalised value, so each plain value is normalised first.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.plain), 100), c.text) << c.id << " " << c.plain;
    }
}

TEST (TimeGrid, Lookups)
{
    // Rate index 9 is past the last rate and is expected to give the same 0.125 beats as index 2.
    EXPECT_EQ (getRateBeats (0), 0.5);
    EXPECT_EQ (getRateBeats (2), 0.125);
    EXPECT_EQ (getRateBeats (9), 0.125);
    EXPECT_EQ (getRowBeats (1, 4), 1.0);
    EXPECT_EQ (getRowBeats (3, 7), 7.0);
    // A negative row index is expected to give 0.5 beats rather than a zero or negative length.
    EXPECT_EQ (getRowBeats (-3, 4), 0.5);
    EXPECT_EQ (getBars (0), 2);
    EXPECT_EQ (getBars (4), 32);
    // Bars index 12 clamps to the 32 bars of index 4.
    EXPECT_EQ (getBars (12), 32);
}

TEST_F (ParameterLayoutTest, TypedTextsReadInTheUnitsTheyAreShownIn)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // Typed text is read in display units, so mix 35 means 0.35 with or without the percent sign,
    // and padX -50 means -0.5. Values past the range clamp (padX 250 to 1, tempo 5 to 40), and
    // unreadable text gives 0.
    static const Case cases[] = { { "mix", "35%", 0.35f },      { "mix", "35", 0.35f },    { "padX", "-50", -0.5f },
                                  { "padX", "250", 1.0f },      { "tempo", "120.0 BPM", 120.0f }, { "tempo", "5", 40.0f },
                                  { "stickAmount", "abc", 0.0f } };
    for (const auto& c : cases)
    {
        auto& p = param (c.id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.plain, 1.0e-4f) << c.id << " " << c.text;
    }
    // Every shown text reads back as the value it shows.
    for (int i = 0; i < 75; ++i)
    {
        // params holds the 75 table parameters in table order. The four samples cover both ends of
        // the normalised range and two points inside it.
        auto* p = processor.params[(size_t) i];
        for (float n : { 0.0f, 0.25f, 0.5f, 1.0f })
        {
            const auto text = p->getText (n, 100);
            // Comparing texts rather than values lets a rounded display pass, as long as reading
            // it back and showing it again gives the same text.
            EXPECT_EQ (p->getText (p->getValueForText (text), 100), text) << p->getParameterID();
        }
    }
}
