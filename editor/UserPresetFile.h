#pragma once

#include "core/ParameterTable.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace vrix::osmere
{
// Reads the 75 values of a user preset file. Missing, unreadable, oversized, malformed,
// too deeply nested or foreign files give nothing. A value that is missing or not a
// finite number takes its table default; every value is clamped to its parameter's
// range. TEMPO and TAKEOVER keep the given current values.
std::optional<ValueSet> readUserPreset (const juce::File& file, float currentTempo, float currentTakeover);

// The preset name a file's name gives: its name without the extension, read from the name's own
// bytes, with U+FFFD for each byte that is not UTF-8 (a name from a Latin-1 archive) and for each
// character XML forbids.
juce::String presetNameOf (const juce::File& file);

// Writes a state tree as a user preset file, replacing the file as a whole.
bool writeUserPreset (const juce::File& file, const juce::ValueTree& state);

// The user preset files directly in `folder`, as the directory listing gives them, hidden ones
// (names starting with a dot) left out.
juce::Array<juce::File> listUserPresets (const juce::File& folder);
} // namespace vrix::osmere
