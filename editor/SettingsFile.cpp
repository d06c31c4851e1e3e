#include "editor/SettingsFile.h"

#include "core/UserFolder.h"
#include "core/XmlReader.h"

namespace vrix::osmere
{
namespace
{
const juce::String fileTag ("PROPERTIES"), valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");

// A settings file holds a handful of short values.
constexpr juce::int64 largestSettingsFile = 1024 * 1024;
} // namespace

SettingsFile::SettingsFile (const juce::File& f) : file (f)
{
    const auto read = readUserXml (file, {largestSettingsFile, fileTag});
    if (read.xml == nullptr)
        return;

    for (auto* e : read.xml->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isNotEmpty())
            getAllProperties().set (name, e->getFirstChildElement() != nullptr
                                              ? e->getFirstChildElement()->toString (
                                                    juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                              : e->getStringAttribute (valueAttribute));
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

    if (!replaceFileWith (file, doc.toString()))
        return false;
    needsWriting = false;
    return true;
}
} // namespace vrix::osmere
