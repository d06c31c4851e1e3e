#include "core/UserFolder.h"

#include "core/XmlReader.h"

#include <cctype>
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
// Our temporary files are hidden and end in this.
const char* const temporarySuffix = ".saving";

// A file with none of these the user made read-only: a save leaves it as it is.
constexpr mode_t anyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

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

// How many hex digits `text` starts with.
std::size_t hexDigitsAtStart (std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && std::isxdigit ((unsigned char) text[n]))
        ++n;
    return n;
}

bool startsWith (std::string_view text, std::string_view start)
{
    return text.substr (0, start.size()) == start;
}

// A temporary file of a save of `target`: ".<target>.<8 hex digits>.saving" as replaceFileWith()
// names it, or "..<target>.<hex>_temp<hex>.saving", the framework's own beside such a file, which
// earlier builds wrote through. Nothing else is ours to remove, whatever its name looks like.
bool isTemporaryFileOf (std::string_view name, const std::string& target)
{
    const std::string_view suffix (temporarySuffix);
    const auto ours = "." + target + ".";
    if (startsWith (name, ours))
    {
        const auto rest = name.substr (ours.size());
        return rest.size() == 8 + suffix.size() && hexDigitsAtStart (rest) == 8 && rest.substr (8) == suffix;
    }
    if (startsWith (name, "." + ours))
    {
        auto rest = name.substr (ours.size() + 1);
        const auto first = hexDigitsAtStart (rest);
        if (first == 0 || first > 8 || !startsWith (rest.substr (first), "_temp"))
            return false;
        rest = rest.substr (first + 5);
        const auto second = hexDigitsAtStart (rest);
        return second > 0 && second <= 8 && rest.substr (second) == suffix;
    }
    return false;
}

// A save that died leaves its temporary file behind. One untouched for ten minutes is abandoned;
// a younger one may be another instance's save under way, so it stays. Only the temporary files of
// `target` are looked at: a save may write into any folder the user picks.
void removeAbandonedTemporaryFiles (const juce::File& target)
{
    auto* dir = ::opendir (target.getParentDirectory().getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return;
    const auto abandonedBefore = ::time (nullptr) - 10 * 60;
    const auto targetName = target.getFileName().toStdString();
    while (const auto* entry = ::readdir (dir))
    {
        if (!isTemporaryFileOf (entry->d_name, targetName))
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

// The file a write of `file` must replace: through a symlink (a dotfiles setup), the file it points
// to, so that the link stays a link. A chain of links is followed as the system follows it.
juce::File writtenFile (const juce::File& file)
{
    auto current = file;
    for (int hop = 0; hop < 40; ++hop)
    {
        char target[4096];
        const auto n = ::readlink (current.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (n <= 0)
            break;
        const auto linked = juce::String::fromUTF8 (target, (int) n);
        current = juce::File::isAbsolutePath (linked) ? juce::File (linked)
                                                      : current.getParentDirectory().getChildFile (linked);
    }
    return current;
}
} // namespace

bool replaceFileWith (const juce::File& link, const juce::String& text)
{
    const auto file = writtenFile (link);
    const auto folder = file.getParentDirectory();
    if (!folder.createDirectory())
        return false;

    struct stat existing
    {
    };
    const bool replacing = ::stat (file.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode);
    if (replacing && (existing.st_mode & anyWriteBit) == 0)
        return false;
    removeAbandonedTemporaryFiles (file);

    // Written with plain calls, not the framework's text writer: that one makes a hidden temporary
    // file of its own beside this one, whose longer name fails for names an earlier build saved.
    juce::String temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt)
    {
        const auto hex = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
        temporary = folder.getChildFile ("." + file.getFileName() + "." + hex + temporarySuffix).getFullPathName();
        fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;

    // A file it replaces keeps the access the user gave it (a preset at 0600 stays private); the
    // bits are set on the open file, which the umask does not touch.
    // A full disk or a file size limit shows in any of these; the original is replaced only when
    // the whole text is on the disk.
    const bool written = (!replacing || ::fchmod (fd, existing.st_mode & 0777) == 0) &&
                         writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;
    if (written && closed && ::rename (temporary.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;
    ::unlink (temporary.toRawUTF8());
    return false;
}

UserXml parseUserXml (const FileBytes& read, const UserFileKind& kind)
{
    UserXml result;
    result.couldNotRead = read.outcome == FileBytes::Outcome::failed;
    // An empty file holds nothing to lose: it reads as no file at all.
    if (read.outcome == FileBytes::Outcome::read && read.bytes.empty())
        return result;

    if (read.outcome == FileBytes::Outcome::read)
    {
        XmlLimits limits;
        limits.largestBytes = (std::size_t) kind.largestBytes;
        limits.maxElements = kind.maxElements;
        limits.instructionsInsideElements = kind.instructionsInsideElements;
        limits.rootTag = kind.rootTag.toStdString();
        result.xml = parseOutsideXmlFile (read.bytes, limits);
    }
    // Only a file read whole can be judged damaged; one that could not be read may be perfectly good.
    result.unreadable = result.xml == nullptr &&
                        (read.outcome == FileBytes::Outcome::read || read.outcome == FileBytes::Outcome::tooLarge);
    return result;
}

bool isReadOnlyFile (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & anyWriteBit) == 0;
}

FileBytes readRegularFile (const juce::File& file, juce::int64 largestBytes)
{
    FileBytes result;
    // Opened without waiting, then checked on the open file itself: a named pipe would block an
    // ordinary open until a writer came, and a check by name first could be overtaken.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        result.outcome = errno == ENOENT || errno == ENOTDIR ? FileBytes::Outcome::missing : FileBytes::Outcome::failed;
        return result;
    }

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0)
        result.outcome = FileBytes::Outcome::failed;
    else if (!S_ISREG (info.st_mode))
        result.outcome = FileBytes::Outcome::notRegular;
    else if (info.st_size > largestBytes)
        result.outcome = FileBytes::Outcome::tooLarge;
    else
        result.outcome = FileBytes::Outcome::read;

    auto& bytes = result.bytes;
    if (result.outcome == FileBytes::Outcome::read)
        bytes.reserve ((size_t) info.st_size);
    // The file may grow while it is read: never more than the limit.
    char chunk[16384];
    while (result.outcome == FileBytes::Outcome::read)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0)
            result.outcome = FileBytes::Outcome::failed;
        else if ((juce::int64) bytes.size() + n > largestBytes)
            result.outcome = FileBytes::Outcome::tooLarge;
        else
            bytes.append (chunk, (size_t) n);
    }
    ::close (fd);

    if (result.outcome != FileBytes::Outcome::read)
        bytes.clear();
    return result;
}

UserXml readUserXml (const juce::File& file, const UserFileKind& kind)
{
    return parseUserXml (readRegularFile (file, kind.largestBytes), kind);
}

juce::File keepUnreadable (const juce::File& file, const UserFileKind& kind)
{
    return readUserXml (file, kind).unreadable ? keepAside (file) : juce::File();
}

juce::String keptFileText (const juce::File& kept)
{
    return kept == juce::File() ? juce::String() : "  |  UNREADABLE FILE KEPT AS \"" + kept.getFileName() + "\"";
}

UserFileWrite replaceUserFile (const juce::File& file, const UserFileKind& kind, const juce::String& text)
{
    const auto read = readRegularFile (file, kind.largestBytes);
    // A file that holds the text already is left alone: a session restore rewrites the map each
    // time, and a sync to the disk costs far more than this read.
    if (read.outcome == FileBytes::Outcome::read && read.bytes.size() == text.getNumBytesAsUTF8() &&
        std::memcmp (read.bytes.data(), text.toRawUTF8(), read.bytes.size()) == 0)
        return UserFileWrite::done();
    return replaceUserFile (file, parseUserXml (read, kind), text);
}

UserFileWrite replaceUserFile (const juce::File& file, const UserXml& read, const juce::String& text)
{
    // What could not be read may be a good file that a passing fault hid: it is not written over.
    UserFileWrite write;
    if (read.couldNotRead)
    {
        write.couldNotRead = true;
        return write;
    }
    const auto target = writtenFile (file);
    if (isReadOnlyFile (target))
    {
        write.readOnly = true;
        return write;
    }
    // A damaged file is written over only once it is safe beside it.
    if (read.unreadable)
    {
        write.kept = keepAside (target);
        if (write.kept == juce::File())
            return write;
    }
    write.written = replaceFileWith (target, text);
    return write;
}

juce::String notWrittenText (const UserFileWrite& write, const juce::File& file)
{
    const auto name = "\"" + file.getFileName() + "\"";
    if (write.written)
        return {};
    if (write.couldNotRead)
        return "COULD NOT READ " + name;
    if (write.readOnly)
        return name + " IS READ-ONLY";
    return "COULD NOT WRITE " + name;
}

juce::String writeReportText (const UserFileWrite& write, const juce::File& file)
{
    return keptFileText (write.kept) +
           (write.written ? juce::String() : "  |  NOT SAVED: " + notWrittenText (write, file));
}

juce::File keepAside (const juce::File& file)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M");
    const auto kept = file.getParentDirectory().getNonexistentChildFile (
        file.getFileNameWithoutExtension() + " (unreadable " + stamp + ")", file.getFileExtension(), true);
    return file.moveFileTo (kept) ? kept : juce::File();
}
} // namespace vrix::osmere
