#pragma once

#include <juce_core/juce_core.h>

namespace vrix::osmere
{
// The standalone app's own settings file (audio device, the plug-in's last state), which the
// framework's standalone wrapper reads with the framework's parser as the app starts.
juce::File standaloneSettingsFile();

// Checks that file with the bounded reader before the wrapper reads it. One that does not read
// well is kept aside as every other unreadable user file is, so the app starts with defaults
// rather than crashing or stalling every time it is opened. Returns the kept file, or none.
juce::File keepUnreadableStandaloneSettings();
} // namespace vrix::osmere
