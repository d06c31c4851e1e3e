#include "core/UserFolder.h"

#include "core/XmlReader.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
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

// A file's bytes for the parser: a file that a text editor saved as UTF-16 (it starts with its byte
// order mark) is turned into UTF-8 first, a character beyond U+FFFF from its two halves; a half
// without its pair makes a sequence the parser refuses. Other bytes are handed over as they are.
std::string asUtf8 (std::string bytes)
{
    const bool little = bytes.size() >= 2 && bytes[0] == '\xff' && bytes[1] == '\xfe';
    const bool big = bytes.size() >= 2 && bytes[0] == '\xfe' && bytes[1] == '\xff';
    if (!little && !big)
        return bytes;

    const auto unit = [&bytes, little] (std::size_t i) -> juce::uint32
    {
        const auto first = (juce::uint32) (unsigned char) bytes[i],
                   second = (juce::uint32) (unsigned char) bytes[i + 1];
        return little ? first | second << 8 : first << 8 | second;
    };
    std::string utf8;
    utf8.reserve (bytes.size() * 3 / 2);
    // An odd last byte is no character, as the framework has always read such a file.
    const auto end = bytes.size() & ~(std::size_t) 1;
    for (std::size_t i = 2; i < end; i += 2)
    {
        auto c = unit (i);
        if (c >= 0xD800 && c < 0xDC00 && i + 2 < end && unit (i + 2) >= 0xDC00 && unit (i + 2) < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit (i + 2) - 0xDC00);
            i += 2;
        }
        char encoded[4];
        const auto length = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
        juce::CharPointer_UTF8 (encoded).write ((juce::juce_wchar) c);
        utf8.append (encoded, length);
    }
    return utf8;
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

namespace
{
// Our temporary files, and the framework's of earlier builds, are hidden and end in this.
const char* const temporarySuffix = ".saving";

bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (std::size_t) n;
    }
    return true;
}

// A save that died leaves its temporary file behind. One untouched for ten minutes is abandoned;
// a younger one may be another instance's save under way, so it stays.
void removeAbandonedTemporaryFiles (const juce::File& folder)
{
    auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return;
    const auto abandonedBefore = ::time (nullptr) - 10 * 60;
    const auto suffixLength = std::strlen (temporarySuffix);
    while (const auto* entry = ::readdir (dir))
    {
        const std::string_view name (entry->d_name);
        if (name.size() <= suffixLength || name.front() != '.' ||
            name.substr (name.size() - suffixLength) != temporarySuffix)
            continue;
        struct stat info
        {
        };
        if (::fstatat (::dirfd (dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode) &&
            info.st_mtime < abandonedBefore)
            ::unlinkat (::dirfd (dir), entry->d_name, 0);
    }
    ::closedir (dir);
}
} // namespace

bool replaceFileWith (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();
    if (!folder.createDirectory())
        return false;
    removeAbandonedTemporaryFiles (folder);

    // Written with plain calls, not the framework's text writer: that one makes a hidden temporary
    // file of its own beside this one, whose longer name fails for names an earlier build saved.
    juce::String temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt)
    {
        const auto hex = juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        temporary = folder.getChildFile ("." + file.getFileName() + "." + hex + temporarySuffix).getFullPathName();
        fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;

    // A full disk or a file size limit shows in any of these; the original is replaced only when
    // the whole text is on the disk.
    const bool written = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;
    if (written && closed && ::rename (temporary.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;
    ::unlink (temporary.toRawUTF8());
    return false;
}

std::optional<std::string> readRegularFile (const juce::File& file, juce::int64 largestBytes)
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
    std::string bytes;
    if (whole)
        bytes.reserve ((size_t) info.st_size);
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
        whole = (juce::int64) bytes.size() + n <= largestBytes;
        if (whole)
            bytes.append (chunk, (size_t) n);
    }
    ::close (fd);

    if (!whole)
        return std::nullopt;
    return bytes;
}

UserXml readUserXml (const juce::File& file, const UserFileKind& kind)
{
    UserXml result;
    const auto bytes = readRegularFile (file, kind.largestBytes);
    // An empty file holds nothing to lose: it reads as no file at all.
    if (bytes.has_value() && bytes->empty())
        return result;

    if (bytes.has_value())
    {
        XmlLimits limits;
        limits.largestBytes = (std::size_t) kind.largestBytes;
        limits.maxElements = kind.maxElements;
        limits.instructionsInsideElements = kind.instructionsInsideElements;
        limits.rootTag = kind.rootTag.toStdString();
        result.xml = parseOutsideXml (asUtf8 (*bytes), limits);
    }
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

UserFileWrite replaceUserFile (const juce::File& file, const UserFileKind& kind, const juce::String& text)
{
    UserFileWrite write;
    write.kept = keepUnreadable (file, kind);
    write.written = replaceFileWith (file, text);
    return write;
}

juce::String writeReportText (const UserFileWrite& write, const juce::File& file)
{
    return keptFileText (write.kept) +
           (write.written ? juce::String() : "  |  NOT SAVED: COULD NOT WRITE \"" + file.getFileName() + "\"");
}
} // namespace vrix::osmere
