#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace vrix::osmere
{
constexpr int numParams = 75;
constexpr int numAllParams = 79; // the table, then the four WXYZ axes

using ValueSet = std::array<float, numParams>;

// One automatable parameter of the machine.
struct ParamSpec
{
    juce::String id;
    juce::String name;
    juce::String suffix;
    int kind = 0; // 0 real, 1 integer, 2 boolean, 3 choice
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float skewCentre = 0.0f;
    juce::StringArray choices;
};

namespace kind
{
constexpr int real = 0, integer = 1, boolean = 2, choice = 3;
}

// Table indices the machine reads by name.
namespace idx
{
constexpr int padX = 0, padY = 1, rollOn = 2, rate = 3, row = 4, seed = 5, vary = 6, mix = 7;
constexpr int faultBase = 8;  // switch of fault i at 8 + 2i, amount at 9 + 2i
constexpr int cardBase = 34;  // card row r at 34 + r
constexpr int takeover = 50, takeoverTo = 51, takeoverBars = 52, driveOn = 53, driveDepth = 54,
              driveBars = 55, tempo = 56, wearOn = 57;
constexpr int wearBase = 58;  // switch of wear i at 58 + 2i, amount at 59 + 2i
constexpr int driveShape = 68, handLoop = 69, handBars = 70, spring = 71, snap = 72, holdX = 73,
              holdY = 74;
} // namespace idx

enum Fault
{
    exact, stick, skip, tear, rewind, jam, teeth, impossible, scatter, bounce, warp, buzz, flip,
    numFaults
};

enum Wear
{
    crush, dropout, dust, wow, dull, numWears
};

constexpr int faultSwitch (int fault) { return idx::faultBase + 2 * fault; }
constexpr int faultAmount (int fault) { return idx::faultBase + 2 * fault + 1; }
constexpr int wearSwitch (int wear) { return idx::wearBase + 2 * wear; }
constexpr int wearAmount (int wear) { return idx::wearBase + 2 * wear + 1; }
constexpr int cardIndex (int row) { return idx::cardBase + row; }

extern const char* const faultNames[numFaults];
extern const char* const wearNames[numWears];

// The six parameter groups, in the order the RANDOM and RESET chips show them.
extern const std::array<const char*, 6> groupNames;

// Entry `index`, clamped to 0..74. The first call anywhere builds the table.
const ParamSpec& getParamSpec (int index);

// The group of a table index; empty for no group and for every index outside 0..74.
juce::String partOf (int index);

// The table defaults as a value set.
ValueSet defaultValues();

// Plain value to text for the real parameters, and back (a host's typed-in value).
juce::String realValueText (const ParamSpec& spec, float value);
float realValueFromText (const ParamSpec& spec, const juce::String& text);

// "vrixPad": the WXYZ axis IDs are this prefix followed by X, Y, Z or W.
extern const juce::String kPadPrefix;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Time-grid lookups; the argument is truncated and clamped to the table.
double getRateBeats (int rateChoice);
double getRowBeats (int rowChoice, int beatsPerBar);
int getBars (int takeoverBarsChoice);
} // namespace vrix::osmere
