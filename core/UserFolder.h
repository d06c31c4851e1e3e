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
// mid-write never leaves a torn file. The temporary file is hidden and named
// ".<16 hex digits of the name's hash>.<8 hex digits>.saving", short whatever the name's length, so
// no listing of the folder's presets or maps ever shows it. Creates the folder first, and removes
// temporary files of this same name that a save which died left over ten minutes ago. Over a
// symlink it writes the file the system reads there, and leaves every link on the way as it was; a
// link that leads to no file that can be written (into a folder that is not there, a loop) is not
// saved through. Only a regular file that this user may write (as the system judges it, not by the
// mode bits) is replaced: another user's file, a named pipe, a socket or a device stays as it is. A
// file it replaces keeps its permission bits where the file system allows it, and is never open to
// more than it was; a file without any write bit is not replaced. Returns false, with the file as it
// was and the temporary file gone, when the file is read-only or not this user's to write, or any
// write, the sync or the rename failed.
bool replaceFileWith (const juce::File& file, const juce::String& text);

// True for an existing regular file that no one may write (no write bit at all): the user made it
// read-only, and a save leaves it as it is.
bool isReadOnlyFile (const juce::File& file);

// A read of a file's bytes.
struct FileBytes
{
    enum class Outcome
    {
        read,       // `bytes` hold the whole file
        missing,    // no file there
        notRegular, // a folder, a named pipe or a device (a read of which may never end)
        tooLarge,   // over the given size
        failed      // it could not be opened or read (no file descriptor to spare, an I/O error...)
    };
    Outcome outcome = Outcome::missing;
    std::string bytes;
};

// The bytes of `file` when it is a regular file of at most `largestBytes`, and otherwise why not.
FileBytes readRegularFile (const juce::File& file, juce::int64 largestBytes);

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
    // A regular file read whole, but not one of this kind that reads well (malformed, another root,
    // over its size cap): it may be kept aside before a write.
    bool unreadable = false;
    // Opening or reading it failed: what it holds is unknown, so nothing may be written over it.
    bool couldNotRead = false;
};

// The bounded parse of text from outside of what readRegularFile() gave. An empty file reads as a
// missing one.
UserXml parseUserXml (const FileBytes& read, const UserFileKind& kind);

// parseUserXml() of readRegularFile().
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
    bool written = false;      // the file holds the new text
    juce::File kept;           // the unreadable file kept aside first (see keepUnreadable()), or none
    bool couldNotRead = false; // not written: the file there could not be read (see UserXml)
    bool readOnly = false;     // not written: the file there is read-only (see isReadOnlyFile())

    // A write with nothing left to do: the file holds the text already.
    static UserFileWrite done()
    {
        UserFileWrite write;
        write.written = true;
        return write;
    }
};

// keepUnreadable(), then replaceFileWith(), through a symlink to the file it points to. What that
// would not replace is left as it is and nothing is kept aside; so is a file that could not be read,
// and one that holds the text already is not written again. The new file takes the mode of one kept
// aside.
UserFileWrite replaceUserFile (const juce::File& file, const UserFileKind& kind, const juce::String& text);

// The same, for a caller that has just read `file` as `read` (see readUserXml()) and so need not
// read it again.
UserFileWrite replaceUserFile (const juce::File& file, const UserXml& read, const juce::String& text);

// Why such a write did not happen: "COULD NOT READ \"<name>\"" and the like; empty when it did.
juce::String notWrittenText (const UserFileWrite& write, const juce::File& file);

// What the status line adds after such a write of `file`: the kept file (see keptFileText()), and
// why the file was not written when it was not.
juce::String writeReportText (const UserFileWrite& write, const juce::File& file);

// Renames whatever is at `file` beside itself, as keepUnreadable() names what it keeps, whatever it
// holds. Returns the kept file, or none when the rename failed.
juce::File keepAside (const juce::File& file);
} // namespace vrix::osmere
