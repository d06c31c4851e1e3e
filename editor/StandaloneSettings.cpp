#include "editor/StandaloneSettings.h"

#include "core/UserFolder.h"

#include <juce_data_structures/juce_data_structures.h>

namespace vrix::osmere
{
juce::File standaloneSettingsFile()
{
    // Where the framework's standalone wrapper keeps it.
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options.getDefaultFile();
}

juce::File keepUnreadableStandaloneSettings()
{
    // The device setup and the plug-in's state in Base64: a few hundred kilobytes at the very most.
    // The framework's wrapper reads what passes with the framework's parser.
    return keepUnreadable (standaloneSettingsFile(), {1024 * 1024, "PROPERTIES", XmlLimits().maxElements, false});
}
} // namespace vrix::osmere
