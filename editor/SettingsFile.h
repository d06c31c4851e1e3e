#pragma once

#include <juce_core/juce_core.h>

namespace vrix::osmere
{
// A settings file holds a few dozen values; one of more entries does not read. The framework's own
// loader of this format searches all the keys for each entry it reads.
constexpr int mostSettingsEntries = 1024;

// The editor's settings: keys and values in the framework's XML properties format, read through
// the same bounded reader as every other file from outside, so that no damaged or hostile file
// can stall or crash the editor that opens it. A file that cannot be read gives no settings and
// is written over by the next change, as before.
class SettingsFile : public juce::PropertySet
{
public:
    explicit SettingsFile (const juce::File& file);
    ~SettingsFile() override;

    // Writes the whole file when a value changed since it was read or written; false when that
    // write failed.
    bool saveIfNeeded();

protected:
    void propertyChanged() override;

private:
    const juce::File file;
    bool needsWriting = false;
};
} // namespace vrix::osmere
