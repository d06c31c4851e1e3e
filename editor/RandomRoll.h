#pragma once

#include "core/ParameterTable.h"

#include <juce_core/juce_core.h>

namespace vrix::osmere
{
// The tooltip of a RANDOM / RESET chip; an unknown key is its own tooltip.
juce::String partTip (const juce::String& key);

// New values for the ticked groups (keys in chip order), drawn from `random` in a fixed
// order so that a seeded generator gives a repeatable roll. `amount` is 0..1.
ValueSet rollValues (const ValueSet& current, const juce::StringArray& keys, float amount, juce::Random& random);

// "Two always stay on": switches on STICK, SKIP, ... until two drawable faults play.
void keepTwoFaultsOn (ValueSet& values);

// Every parameter of the ticked groups back to its table default.
ValueSet resetValues (const ValueSet& current, const juce::StringArray& keys);
} // namespace vrix::osmere
