/*
 * Builds the plug-in's table of 75 parameter specs once, and turns it into the host parameter
 * layout. It also supplies the text shown for values and reads typed text back into values. The
 * last few functions map choice indices to lengths in beats or bars. Every lookup goes through
 * getParamSpec, so the table is built on first use and shared afterwards.
 */
#include "core/ParameterTable.h"

#include <cmath>

namespace vrix::osmere
{
const char* const faultNames[numFaults] = { "EXACT", "STICK", "SKIP", "TEAR", "REWIND", "JAM", "TEETH",
                                            "IMPOSSIBLE", "SCATTER", "BOUNCE", "WARP", "BUZZ", "FLIP" };
const char* const wearNames[numWears] = { "CRUSH", "DROPOUT", "DUST", "WOW", "DULL" };
const std::array<const char*, 6> groupNames { "PAD", "ROLL", "FAULTS", "WEAR", "CARD", "MOTION" };

const juce::String kPadPrefix { "vrixPad" };

namespace
{
// Plain float spec. A skewCentre of 0 requests no skew only when 0 lies outside the range; see the
// skew test in createParameterLayout.
ParamSpec real (const juce::String& id, const juce::String& name, float min, float max, float def,
                const juce::String& suffix = {}, float skewCentre = 0.0f)
{
    ParamSpec s;
    s.id = id;
    s.name = name;
    s.suffix = suffix;
    s.kind = kind::real;
    s.minValue = min;
    s.maxValue = max;
    s.defaultValue = def;
    s.skewCentre = skewCentre;
    return s;
}

ParamSpec toggle (const juce::String& id, const juce::String& name, bool on)
{
    ParamSpec s;
    s.id = id;
    s.name = name;
    s.kind = kind::boolean;
    s.defaultValue = on ? 1.0f : 0.0f;
    return s;
}

// The range runs from 0 to the last choice index, so three choices give 0..2.
ParamSpec choice (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                  int defaultIndex)
{
    ParamSpec s;
    s.id = id;
    s.name = name;
    s.kind = kind::choice;
    s.minValue = 0.0f;
    s.maxValue = (float) (choices.size() - 1);
    s.defaultValue = (float) defaultIndex;
    s.choices = choices;
    return s;
}

// Builds IDs from display names: "EXACT" becomes "exactOn" and "exactAmount".
juce::String lowerName (const char* name) { return juce::String (name).toLowerCase(); }

std::vector<ParamSpec> buildTable()
{
    // Listed in the same order as faultNames, so faultDefaults[f] becomes the default amount of
    // fault f; wearDefaults pairs with wearNames in the same way.
    static constexpr float faultDefaults[numFaults] = { 0.8f, 0.6f, 0.4f, 0.4f, 0.35f, 0.35f, 0.3f,
                                                        0.25f, 0.4f, 0.4f, 0.3f, 0.25f, 0.35f };
    static constexpr float wearDefaults[numWears] = { 0.6f, 0.4f, 0.4f, 0.5f, 0.6f };

    std::vector<ParamSpec> t (numParams);
    t[0] = real ("padX", "WEAR / ROLL", -1.0f, 1.0f, 0.0f);
    t[1] = real ("padY", "DRAG / RUSH", -1.0f, 1.0f, 0.0f);
    t[2] = toggle ("rollOn", "ROLL", true);
    t[3] = choice ("rate", "STEP", { "1/8", "1/16", "1/32" }, 1);
    t[4] = choice ("row", "ROW", { "1/8", "1/4", "1/2", "1 BAR" }, 1);
    // PAPER is the only integer parameter, and there is no helper for that kind, so its fields are
    // set here one by one.
    t[5].id = "seed";
    t[5].name = "PAPER";
    t[5].kind = kind::integer;
    t[5].minValue = 1.0f;
    t[5].maxValue = 999.0f;
    t[5].defaultValue = 1.0f;
    t[6] = toggle ("vary", "VARY", false);
    t[7] = real ("mix", "MIX", 0.0f, 1.0f, 1.0f);

    for (int f = 0; f < numFaults; ++f)
    {
        t[(size_t) faultSwitch (f)] = toggle (lowerName (faultNames[f]) + "On", faultNames[f], true);
        t[(size_t) faultAmount (f)] = real (lowerName (faultNames[f]) + "Amount",
                                            juce::String (faultNames[f]) + " AMOUNT", 0.0f, 1.0f, faultDefaults[f]);
    }

    // The sixteen cards get IDs "card1" to "card16" and all default to AUTO.
    for (int r = 0; r < 16; ++r)
        t[(size_t) cardIndex (r)] = choice ("card" + juce::String (r + 1), "CARD " + juce::String (r + 1),
                                            { "AUTO", "CLEAN", "BREAK" }, 0);

    t[50] = toggle ("takeover", "TAKEOVER", false);
    t[51] = choice ("takeoverTo", "TAKEOVER TO", { "THE MACHINE", "THE GRID" }, 0);
    t[52] = choice ("takeoverBars", "TAKEOVER BARS", { "2 BARS", "4 BARS", "8 BARS", "16 BARS", "32 BARS" }, 3);
    t[53] = toggle ("driveOn", "DRIVE", false);
    t[54] = real ("driveDepth", "DRIVE DEPTH", 0.0f, 1.0f, 0.35f);
    t[55] = choice ("driveBars", "DRIVE RATE",
                    { "1/4", "1/2", "1 BAR", "2 BARS", "4 BARS", "8 BARS", "16 BARS", "32 BARS" }, 4);
    t[56] = real ("tempo", "TEMPO", 40.0f, 240.0f, 96.0f, "BPM", 110.0f);
    t[57] = toggle ("wearOn", "WEAR", true);

    for (int w = 0; w < numWears; ++w)
    {
        t[(size_t) wearSwitch (w)] = toggle (lowerName (wearNames[w]) + "On", wearNames[w], true);
        t[(size_t) wearAmount (w)] = real (lowerName (wearNames[w]) + "Amount",
                                           juce::String (wearNames[w]) + " AMOUNT", 0.0f, 1.0f, wearDefaults[w]);
    }

    t[68] = choice ("driveShape", "DRIVE SHAPE", { "CIRCLE", "FIGURE 8", "SWEEP", "BOUNCE", "SQUARE", "DRIFT" }, 0);
    t[69] = toggle ("handLoop", "HAND LOOP", false);
    t[70] = choice ("handBars", "HAND LOOP BARS", { "1 BAR", "2 BARS", "4 BARS", "8 BARS" }, 1);
    t[71] = toggle ("spring", "SPRING", false);
    t[72] = toggle ("snap", "SNAP", false);
    t[73] = toggle ("holdX", "HOLD X", false);
    t[74] = toggle ("holdY", "HOLD Y", false);
    return t;
}
} // namespace

const ParamSpec& getParamSpec (int index)
{
    // A function-local static, so the table is built once on first call, even when that call comes
    // from several threads. Out-of-range indices are clamped and return the first or the last spec
    // instead of reading past the end.
    static const std::vector<ParamSpec> table = buildTable();
    return table[(size_t) juce::jlimit (0, numParams - 1, index)];
}

// Groups use fixed index ranges, not the table. Indices 2 (ROLL on), 6 (VARY), 50 (TAKEOVER), 56
// (TEMPO) and 57 (WEAR on) fall in no range and get an empty group.
juce::String partOf (int index)
{
    if (index == 0 || index == 1 || (index >= 69 && index <= 74)) return "PAD";
    if (index == 3 || index == 4 || index == 5 || index == 7) return "ROLL";
    if (index >= 8 && index <= 33) return "FAULTS";
    if (index >= 34 && index <= 49) return "CARD";
    if ((index >= 51 && index <= 55) || index == 68) return "MOTION";
    if (index >= 58 && index <= 67) return "WEAR";
    return {};
}

ValueSet defaultValues()
{
    ValueSet v {};
    for (int i = 0; i < numParams; ++i)
        v[(size_t) i] = getParamSpec (i).defaultValue;
    return v;
}

// Tempo is shown with one decimal ("96.0 BPM"). Bipolar ranges are shown as signed hundredths
// without a sign mark (-0.5 shows "-50"). All others are shown as percent (0.35 shows "35%").
juce::String realValueText (const ParamSpec& spec, float value)
{
    if (spec.suffix == "BPM")
        return juce::String (value, 1) + " BPM";
    if (spec.minValue < 0.0f)
        return juce::String (juce::roundToInt (value * 100.0f));
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

float realValueFromText (const ParamSpec& spec, const juce::String& text)
{
    // Texts are read in the units they are shown in: BPM as it stands, the rest in hundredths.
    const float shown = text.retainCharacters ("0123456789.-+eE").getFloatValue();
    const float value = spec.suffix == "BPM" ? shown : shown / 100.0f;
    // Out-of-range input is clamped, so "150%" gives 1.0. A non-finite result falls back to the
    // default.
    return std::isfinite (value) ? juce::jlimit (spec.minValue, spec.maxValue, value) : spec.defaultValue;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < numParams; ++i)
    {
        const auto& s = getParamSpec (i);
        // Every ID carries version 1.
        const juce::ParameterID pid { s.id, 1 };

        switch (s.kind)
        {
            case kind::real:
            {
                juce::NormalisableRange<float> range (s.minValue, s.maxValue);
                // Skew applies only when the centre lies strictly inside the range. For TEMPO, 110
                // within 40..240 bends the range. For padX and padY, the default centre 0 is
                // exactly the middle of -1..1, which leaves the mapping linear. For ranges
                // starting at 0, the default centre is excluded.
                if (s.minValue < s.skewCentre && s.skewCentre < s.maxValue)
                    range.setSkewForCentre (s.skewCentre);
                // The text functions capture only the index and look the spec up again when they
                // are called.
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withLabel (s.suffix)
                                      .withStringFromValueFunction ([i] (float v, int)
                                                                    { return realValueText (getParamSpec (i), v); })
                                      .withValueFromStringFunction ([i] (const juce::String& text)
                                                                    { return realValueFromText (getParamSpec (i), text); });
                layout.add (std::make_unique<juce::AudioParameterFloat> (pid, s.name, range, s.defaultValue, attributes));
                break;
            }
            case kind::integer:
                layout.add (std::make_unique<juce::AudioParameterInt> (
                    pid, s.name, (int) s.minValue, (int) s.maxValue, (int) s.defaultValue,
                    juce::AudioParameterIntAttributes().withLabel (s.suffix)));
                break;
            case kind::boolean:
                // A boolean's default is on when its stored default is at least 0.5.
                layout.add (std::make_unique<juce::AudioParameterBool> (pid, s.name, s.defaultValue >= 0.5f));
                break;
            // Any spec that is not real, integer or boolean becomes a choice parameter.
            default:
                layout.add (std::make_unique<juce::AudioParameterChoice> (pid, s.name, s.choices, (int) s.defaultValue));
                break;
        }
    }

    // Four extra 0..1 axes sit outside the 75-entry table, so the layout holds numParams + 4
    // parameters. Their IDs join kPadPrefix and a letter ("vrixPadX"). X and Y default to the
    // middle, Z and W to 0.
    static constexpr std::array<std::pair<char, float>, 4> axes { { { 'X', 0.5f }, { 'Y', 0.5f }, { 'Z', 0.0f }, { 'W', 0.0f } } };
    for (auto [letter, def] : axes)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { kPadPrefix + juce::String::charToString (letter), 1 },
                                                                 "WXYZ " + juce::String::charToString (letter),
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), def));
    return layout;
}

double getRateBeats (int rateChoice)
{
    // STEP choice 1 (1/16) is a quarter beat.
    static constexpr double beats[] = { 0.5, 0.25, 0.125 };
    return beats[juce::jlimit (0, 2, rateChoice)];
}

double getRowBeats (int rowChoice, int beatsPerBar)
{
    static constexpr double beats[] = { 0.5, 1.0, 2.0 };
    const int c = juce::jlimit (0, 3, rowChoice);
    // Choice 3 is a whole bar, so it follows the time signature: 3 beats in 3/4.
    return c == 3 ? (double) beatsPerBar : beats[c];
}

int getBars (int takeoverBarsChoice)
{
    static constexpr int bars[] = { 2, 4, 8, 16, 32 };
    // Out-of-range choices are clamped, so -1 gives 2 bars and 9 gives 32.
    return bars[juce::jlimit (0, 4, takeoverBarsChoice)];
}
} // namespace vrix::osmere
