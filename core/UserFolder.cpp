#include "core/UserFolder.h"

#include "core/SafeXml.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrix::osmere
{
namespace
{
juce::File& overrideFolder()
{
    static juce::File folder;
    return folder;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

juce::File userFolder()
{
    if (overrideFolder() != juce::File())
        return overrideFolder();
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Vorel Science")
        .getChildFile ("VRIX OSMERE");
}

void setUserFolder (const juce::File& folder) { overrideFolder() = folder; }

bool replaceFileWith (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();
    if (!folder.createDirectory())
        return false;
    const auto hidden =
        "." + file.getFileName() + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    juce::TemporaryFile temp (file, folder.getNonexistentChildFile (hidden, ".saving", false));
    if (! temp.getFile().replaceWithText (text, false, false, nullptr))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}

std::optional<juce::String> readRegularFile (const juce::File& file, juce::int64 largestBytes)
{
    // Opened without waiting, then checked on the open file itself: a named pipe would block an
    // ordinary open until a writer came, and a check by name first could be overtaken.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct stat info
    {
    };
    juce::MemoryBlock bytes;
    bool whole = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= largestBytes;
    if (whole)
    {
        // The size may change while it is read: never more than the limit.
        bytes.setSize ((size_t) info.st_size);
        size_t got = 0;
        char spare = 0;
        while (whole)
        {
            const bool full = got == bytes.getSize();
            const auto n = full ? ::read (fd, &spare, 1)
                                : ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                break;
            if (n < 0 || full)
                whole = false;
            else
                got += (size_t) n;
        }
        bytes.setSize (got);
    }
    ::close (fd);

    if (!whole)
        return std::nullopt;
    juce::MemoryInputStream in (bytes, false);
    return in.readEntireStreamAsString();
}

UserXml readUserXml (const juce::File& file, const UserFileKind& kind)
{
    UserXml result;
    if (!file.exists())
        return result;

    if (const auto text = readRegularFile (file, kind.largestBytes))
        result.xml = parseXmlOfModestDepth (*text, 64, kind.maxElements);
    if (result.xml != nullptr && kind.rootTag.isNotEmpty() && !result.xml->hasTagName (kind.rootTag))
        result.xml.reset();
    result.unreadable = result.xml == nullptr;
    return result;
}

juce::File keepUnreadable (const juce::File& file, const UserFileKind& kind)
{
    if (!isRegularFile (file) || !readUserXml (file, kind).unreadable)
        return {};

    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M");
    const auto kept = file.getParentDirectory().getNonexistentChildFile (
        file.getFileNameWithoutExtension() + " (unreadable " + stamp + ")", file.getFileExtension(), true);
    return file.moveFileTo (kept) ? kept : juce::File();
}

juce::String keptFileText (const juce::File& kept)
{
    return kept == juce::File() ? juce::String() : "  |  UNREADABLE FILE KEPT AS \"" + kept.getFileName() + "\"";
}
} // namespace vrix::osmere
