#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace vrix::osmere
{
// A settings file holds a few dozen values; one of more entries does not read. The framework's own
// loader of this format searches all the keys for each entry it reads.
constexpr int mostSettingsEntries = 1024;

// Settings kept as keys and values in the framework's XML properties format, read and saved as every
// other user file: through the same bounded reader, so that no damaged or hostile file can stall or
// crash what opens it, and through the same save, which keeps a link a link and a file's mode. A file
// that could not be read (an I/O error, no file descriptor to spare) may hold all of the user's
// settings: it gives none here and is never written over while it cannot be read. A save reads it
// again, and once it reads, the values set since go over its own keys and its other keys stay. A
// damaged one, or one of more entries than any of ours, gives none and is kept aside before the
// next save.
class SettingsFile : public juce::PropertySet
{
public:
    explicit SettingsFile (const juce::File& file);
    ~SettingsFile() override;

    // Writes the whole file when a value changed since it was read or written; false when that
    // write failed or the file could not be read.
    bool saveIfNeeded();

protected:
    void propertyChanged() override;

private:
    // The names and values of a file's entries, in its order.
    static std::vector<std::pair<juce::String, juce::String>> entriesOf (const juce::XmlElement& xml);
    // Puts these entries in place of all the keys.
    void setAll (const std::vector<std::pair<juce::String, juce::String>>& entries);

    const juce::File file;
    bool needsWriting = false;
    bool couldNotRead = false;
};
} // namespace vrix::osmere
