#pragma once

#include "core/XmlReader.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vrix::osmere
{
// The user folder: Music / "Vorel Science" / "VRIX OSMERE". Tests point it elsewhere so
// they never touch the real home folder.
juce::File userFolder();
void setUserFolder (const juce::File& folder);

// Writes `text` to `file` as a whole: a temporary file beside it, then a rename, so a crash
// mid-write never leaves a torn file. The temporary file is hidden and ends in ".saving", so no
// listing of the folder's presets or maps ever shows it. Creates the folder first, and removes
// such temporary files there that a save which died left over ten minutes ago. Returns false, with
// `file` as it was and the temporary file gone, when any write, the sync or the rename failed.
bool replaceFileWith (const juce::File& file, const juce::String& text);

// The bytes of `file` when it is a regular file of at most `largestBytes`. Nothing for a missing
// file, a folder, a named pipe or a device (a read of which may never end), or a larger file.
std::optional<std::string> readRegularFile (const juce::File& file, juce::int64 largestBytes);

// What a user file of one kind must be to read well.
struct UserFileKind
{
    UserFileKind (juce::int64 largest, juce::String root = {}, std::size_t elements = XmlLimits().maxElements,
                  bool instructions = true)
        : largestBytes (largest), rootTag (std::move (root)), maxElements (elements),
          instructionsInsideElements (instructions)
    {
    }

    juce::int64 largestBytes;
    juce::String rootTag; // any root when empty
    std::size_t maxElements;
    bool instructionsInsideElements; // see XmlLimits
};

// A user's XML file as its reader meets it.
struct UserXml
{
    std::unique_ptr<juce::XmlElement> xml; // the document, when the file reads well
    bool unreadable = false;               // a regular file, but not one of this kind that reads well
};

// Reads `file` through readRegularFile() and the bounded parse of text from outside. An empty
// file reads as a missing one.
UserXml readUserXml (const juce::File& file, const UserFileKind& kind);

// Call before `file` is written over. When it is unreadable (see readUserXml()), it is renamed
// beside itself to "<name> (unreadable <date> <time>).<ext>", so what the user had there
// survives the write. Returns the kept file, or none.
juce::File keepUnreadable (const juce::File& file, const UserFileKind& kind);

// What the status line adds after a write that kept a file aside: nothing when none was kept.
juce::String keptFileText (const juce::File& kept);

// What a write over a user file did.
struct UserFileWrite
{
    bool written = false; // the file holds the new text
    juce::File kept;      // the unreadable file kept aside first (see keepUnreadable()), or none
};

// keepUnreadable(), then replaceFileWith().
UserFileWrite replaceUserFile (const juce::File& file, const UserFileKind& kind, const juce::String& text);

// What the status line adds after such a write of `file`: the kept file (see keptFileText()), and
// that the file could not be written when it was not.
juce::String writeReportText (const UserFileWrite& write, const juce::File& file);

// Renames whatever is at `file` beside itself, as keepUnreadable() names what it keeps, whatever it
// holds. Returns the kept file, or none when the rename failed.
juce::File keepAside (const juce::File& file);
} // namespace vrix::osmere
