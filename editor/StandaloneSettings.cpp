#include "editor/StandaloneSettings.h"

#include "core/UserFolder.h"

namespace vrix::osmere
{
juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}

juce::File standaloneSettingsFile()
{
    return standaloneSettingsOptions().getDefaultFile();
}

juce::File keepUnreadableStandaloneSettings()
{
    // The device setup and the plug-in's state in Base64: a few hundred kilobytes at the very most.
    // The framework's wrapper reads what passes with the framework's parser.
    return keepUnreadable (standaloneSettingsFile(), {1024 * 1024, "PROPERTIES", XmlLimits().maxElements, false});
}
} // namespace vrix::osmere
