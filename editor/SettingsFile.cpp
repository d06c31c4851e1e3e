#include "editor/SettingsFile.h"

#include "core/UserFolder.h"
#include "core/XmlReader.h"

#include <unordered_map>

namespace vrix::osmere
{
namespace
{
const juce::String fileTag ("PROPERTIES"), valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

// A settings file holds a handful of short values.
constexpr juce::int64 largestSettingsFile = 1024 * 1024;

// The file as its reader meets it. One of more entries than any of ours is no settings file: it
// reads as a damaged one.
UserXml readSettings (const juce::File& file)
{
    auto read = readUserXml (file, {largestSettingsFile, fileTag});
    if (read.xml != nullptr && read.xml->getNumChildElements() > mostSettingsEntries)
    {
        read.xml.reset();
        read.unreadable = true;
    }
    return read;
}
} // namespace

SettingsFile::SettingsFile (const juce::File& f) : file (f)
{
    const auto read = readSettings (file);
    couldNotRead = read.couldNotRead;
    if (read.xml != nullptr)
        setAll (entriesOf (*read.xml));
}

std::vector<std::pair<juce::String, juce::String>> SettingsFile::entriesOf (const juce::XmlElement& xml)
{
    std::vector<std::pair<juce::String, juce::String>> entries;
    for (auto* e : xml.getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;
        entries.emplace_back (name, e->getFirstChildElement() != nullptr
                                        ? e->getFirstChildElement()->toString (
                                              juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                        : e->getStringAttribute (valueAttribute));
    }
    return entries;
}

void SettingsFile::setAll (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    // The framework's set() searches every key for each new one, so the keys are added here with a
    // map beside them, in the given order: a later entry of the same name takes the first one's
    // place, as set() does.
    std::unordered_map<juce::String, int> places;
    auto& keys = const_cast<juce::StringArray&> (getAllProperties().getAllKeys());
    auto& values = const_cast<juce::StringArray&> (getAllProperties().getAllValues());
    keys.clear();
    values.clear();
    for (const auto& [name, value] : entries)
    {
        if (const auto [place, added] = places.emplace (name, keys.size()); added)
        {
            keys.add (name);
            values.add (value);
        }
        else
            values.set (place->second, value);
    }
}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

void SettingsFile::propertyChanged()
{
    const juce::ScopedLock sl (getLock());
    needsWriting = true;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    if (!needsWriting)
        return true;

    // Read again, so that what is kept aside is what is there now, not what was there at the start.
    const auto read = readSettings (file);
    if (read.couldNotRead)
        return false;
    // A file that could not be read at first but reads now holds the user's settings: the values set
    // since go over its own, and its other keys stay, as had it read well from the start.
    if (couldNotRead)
    {
        if (read.xml != nullptr)
        {
            auto entries = entriesOf (*read.xml);
            const auto& props = getAllProperties();
            for (int i = 0; i < props.size(); ++i)
                entries.emplace_back (props.getAllKeys()[i], props.getAllValues()[i]);
            setAll (entries);
        }
        couldNotRead = false;
    }

    juce::XmlElement doc (fileTag);
    const auto& props = getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, props.getAllKeys()[i]);

        // A value that is XML itself is kept as an element, as the framework's own format does.
        if (auto element = parseOutsideXml (props.getAllValues()[i].toStdString(), {}))
            e->addChildElement (element.release());
        else
            e->setAttribute (valueAttribute, props.getAllValues()[i]);
    }

    if (!replaceUserFile (file, read, doc.toString()).written)
        return false;
    needsWriting = false;
    return true;
}
} // namespace vrix::osmere
