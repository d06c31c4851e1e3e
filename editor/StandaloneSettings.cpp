#include "editor/StandaloneSettings.h"

#include "core/UserFolder.h"
#include "core/XmlReader.h"

#include <algorithm>

namespace vrix::osmere
{
namespace
{
const juce::String fileTag ("PROPERTIES");

// The device setup and the plug-in's state in Base64: a few hundred kilobytes at the very most.
constexpr juce::int64 largestFile = 1024 * 1024;

// The framework's parser copies an attribute's whole text again for each reference in it, so its
// work grows with their number times the text's length. The wrapper's own values hold a few: in a
// device's name or in a path.
constexpr std::ptrdiff_t mostReferences = 256;

// A value the wrapper parses as XML: the audio setup is a few hundred bytes, a little more for
// each MIDI input.
constexpr std::size_t largestXmlValue = 32 * 1024;

// The framework's parser takes a value for XML when it starts with a tag after white space.
bool looksLikeXml (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
}

bool readsWellAsValue (const juce::String& value)
{
    XmlLimits limits;
    limits.largestBytes = largestXmlValue;
    limits.instructionsInsideElements = false;
    return parseOutsideXml (value.toStdString(), limits) != nullptr;
}

// What the wrapper does with a file that our reader read well: the framework's loader parses it
// twice (its first 8 kB for the root, then all of it), the wrapper parses the audio setup, and at
// quit every value again, of which only those that look like XML get past the first character.
bool wrapperReadsWell (const std::string& bytes, const juce::XmlElement& xml)
{
    if (xml.getNumChildElements() > mostSettingsEntries ||
        std::count (bytes.begin(), bytes.end(), '&') > mostReferences)
        return false;

    auto options = standaloneSettingsOptions();
    options.doNotSave = true;
    juce::PropertiesFile loaded (options);
    // A file this loader reads nothing from would give defaults, which the wrapper writes over it.
    if (!loaded.isValidFile())
        return false;
    const auto& values = loaded.getAllProperties().getAllValues();
    return std::all_of (values.begin(), values.end(),
                        [] (const juce::String& v) { return !looksLikeXml (v) || readsWellAsValue (v); });
}
} // namespace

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
    const auto file = standaloneSettingsFile();
    const auto bytes = readRegularFile (file, largestFile);
    // A named pipe there would hold the wrapper's read until something wrote to it.
    if (bytes.outcome == FileBytes::Outcome::notRegular)
        return keepAside (file);

    const auto read = parseUserXml (bytes, {largestFile, fileTag, XmlLimits().maxElements, false});
    if (read.unreadable || (read.xml != nullptr && !wrapperReadsWell (bytes.bytes, *read.xml)))
        return keepAside (file);
    return {};
}

StandaloneAppSettings::StandaloneAppSettings() : SettingsFile (standaloneSettingsFile()) {}

StandaloneAppSettings::~StandaloneAppSettings()
{
    stopTimer();
}

void StandaloneAppSettings::propertyChanged()
{
    SettingsFile::propertyChanged();
    // The framework's wait before it saves a change.
    startTimer (3000);
}

void StandaloneAppSettings::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}
} // namespace vrix::osmere
