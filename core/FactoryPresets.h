#pragma once

#include "core/ParameterTable.h"

#include <initializer_list>
#include <vector>

namespace vrix::osmere
{
struct Preset
{
    juce::String name;
    juce::String bank;
    ValueSet values {};
};

// The 53 factory presets in bank order; a preset's position is its host program number.
const std::vector<Preset>& getFactoryPresets();

// Starts a preset from the table defaults and sets what differs.
class Builder
{
public:
    Builder (const juce::String& name, const juce::String& bank);

    Builder& set (const char* id, float value);
    Builder& set (const char* id, const char* choiceText);
    Builder& onlyFaults (std::initializer_list<Fault> on);
    Builder& onlyWears (std::initializer_list<Wear> on);

    // Card rows from a pattern, cyclically: "X" BREAK, "o" CLEAN, anything else AUTO.
    Builder& punch (const juce::String& pattern);

    Preset preset;
};
} // namespace vrix::osmere
