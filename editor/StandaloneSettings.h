#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vrix::osmere
{
// The standalone app's own settings (audio device, the plug-in's last state), as the framework's
// standalone wrapper keeps them and reads them with the framework's parser as the app starts.
juce::PropertiesFile::Options standaloneSettingsOptions();
juce::File standaloneSettingsFile();

// Checks that file with the bounded reader before the wrapper reads it. One that does not read
// well is kept aside as every other unreadable user file is, so the app starts with defaults
// rather than crashing or stalling every time it is opened. Returns the kept file, or none.
juce::File keepUnreadableStandaloneSettings();
} // namespace vrix::osmere
