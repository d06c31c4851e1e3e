#pragma once

#include <juce_core/juce_core.h>

namespace vrix::osmere
{
// The user folder: Music / "Vorel Science" / "VRIX OSMERE". Tests point it elsewhere so
// they never touch the real home folder.
juce::File userFolder();
void setUserFolder (const juce::File& folder);

// Writes `text` to `file` as a whole: a temporary file beside it, then a rename, so a crash
// mid-write never leaves a torn file. Creates the folder first. Returns false on failure.
bool replaceFileWith (const juce::File& file, const juce::String& text);
} // namespace vrix::osmere
