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
    bool whole = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= largestBytes;
    juce::MemoryOutputStream text;
    if (whole)
        text.preallocate ((size_t) info.st_size);
    // The file may grow while it is read: never more than the limit.
    char chunk[16384];
    while (whole)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            whole = n == 0;
            break;
        }
        whole = (juce::int64) text.getDataSize() + n <= largestBytes && text.write (chunk, (size_t) n);
    }
    ::close (fd);

    if (!whole)
        return std::nullopt;
    return text.toString();
}

UserXml readUserXml (const juce::File& file, const UserFileKind& kind)
{
    UserXml result;
    if (const auto text = readRegularFile (file, kind.largestBytes))
        result.xml = parseXmlOfModestDepth (*text, 64, kind.maxElements);
    if (result.xml != nullptr && kind.rootTag.isNotEmpty() && !result.xml->hasTagName (kind.rootTag))
        result.xml.reset();
    result.unreadable = result.xml == nullptr && isRegularFile (file);
    return result;
}

juce::File keepUnreadable (const juce::File& file, const UserFileKind& kind)
{
    if (!readUserXml (file, kind).unreadable)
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
