#pragma once

#include "editor/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace vrix::osmere
{
// The standalone app's own settings (audio device, the plug-in's last state), as the framework's
// standalone wrapper keeps them and reads them with the framework's parser as the app starts.
juce::PropertiesFile::Options standaloneSettingsOptions();
juce::File standaloneSettingsFile();

// Checks that file before the wrapper reads it: with the bounded reader, then with the wrapper's
// own loader, and every value the wrapper parses as XML (the audio setup as the app starts, every
// value that looks like XML as it saves) with the bounded reader again. A file that fails any of
// these, or something at that path that is not a regular file, is kept aside as every other
// unreadable user file is, so the app starts with defaults rather than crashing or stalling every
// time it is opened, and never writes over what the user had. Returns the kept file, or none.
juce::File keepUnreadableStandaloneSettings();

// The settings the app gives the wrapper to keep in that file, in place of the framework's own
// PropertiesFile, in its format and to the byte as it writes them: read and saved as every other
// user file (see SettingsFile), so that a file that could not be read is never written over at quit,
// a link stays a link and the file keeps its mode. Like the framework's own, it saves a few seconds
// after a change and whenever it is asked to.
class StandaloneAppSettings : public SettingsFile, private juce::Timer
{
public:
    StandaloneAppSettings();
    ~StandaloneAppSettings() override;

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;
};
} // namespace vrix::osmere
