#include "core/UserFolder.h"

#include "core/XmlReader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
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

// What a save finds where it is to write, links followed.
struct Found
{
    enum class What
    {
        nothing,
        writableFile,
        readOnlyFile, // see isReadOnlyFile()
        notWritable   // anything else: no regular file, or one this user may not write
    };
    What what = What::nothing;
    mode_t mode = 0; // a writable file's permission bits
};

// A save renames its new file over the old one, which the folder's permissions alone allow: so the
// system is asked whether this user may write the file itself, with the ids an open would use.
// The mode bits cannot tell: another user's file in the user's own folder has write bits, and so
// has one whose owner bits forbid its owner (0020). Only a regular file is ever replaced; a named
// pipe, socket or device stays, and stat() never waits on a pipe as an open would.
Found whatIsAt (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info
    {
    };
    if (::stat (path, &info) != 0)
        return {errno == ENOENT ? Found::What::nothing : Found::What::notWritable};
    if (!S_ISREG (info.st_mode))
        return {Found::What::notWritable};
    if ((info.st_mode & anyWriteBit) == 0)
        return {Found::What::readOnlyFile};
    if (::faccessat (AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
        return {Found::What::notWritable};
    return {Found::What::writableFile, info.st_mode & 0777};
}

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

// A stem for the temporary files of a save of `target`: a hash of its name, so that the temporary
// name stays short whatever the name's length, and the same in every build, so that a later save
// still finds what one that died left behind.
std::string temporaryStemOf (const std::string& target)
{
    // FNV-1a, 64 bits.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const auto c : target)
        hash = (hash ^ (unsigned char) c) * 0x100000001b3u;
    char stem[17];
    std::snprintf (stem, sizeof (stem), "%016llx", (unsigned long long) hash);
    return stem;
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

// `start`, then the 8 hex digits and the suffix that a save ends its temporary file's name with.
bool isNamedWithDigits (std::string_view name, std::string_view start)
{
    const std::string_view suffix (temporarySuffix);
    if (!startsWith (name, start))
        return false;
    const auto rest = name.substr (start.size());
    return rest.size() == 8 + suffix.size() && hexDigitsAtStart (rest) == 8 && rest.substr (8) == suffix;
}

// A temporary file of a save of `target`: ".<stem>.<8 hex digits>.saving" as replaceFileWith()
// names it (see temporaryStemOf()), ".<target>.<8 hex digits>.saving" as earlier builds named it,
// or "..<target>.<hex>_temp<hex>.saving", the framework's own beside such a file, which builds
// before those wrote through. Nothing else is ours to remove, whatever its name looks like.
bool isTemporaryFileOf (std::string_view name, const std::string& target)
{
    const std::string_view suffix (temporarySuffix);
    const auto ours = "." + target + ".";
    if (isNamedWithDigits (name, "." + temporaryStemOf (target) + ".") || isNamedWithDigits (name, ours))
        return true;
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

// The file a write of `file` must replace, found as the system finds it when it opens the path:
// through a symlink (a dotfiles setup), the file it points to, so that the link stays a link. A
// relative link is read from the real folder it sits in, not from the path it was reached by, so a
// `..` in it after a folder link goes where every reader goes. None where no file can be written:
// a link into a folder that is not there, a loop, a link to a folder.
std::optional<juce::File> writtenFile (const juce::File& file)
{
    auto path = file.getFullPathName().toStdString();
    // As many links as the system follows in one path.
    for (int hop = 0; hop <= 40; ++hop)
    {
        const auto slash = path.rfind ('/');
        const auto name = path.substr (slash + 1);
        if (name.empty() || name == "." || name == "..")
            return std::nullopt;
        char folder[PATH_MAX];
        if (::realpath (slash == 0 ? "/" : path.substr (0, slash).c_str(), folder) == nullptr)
            // A first save into a user folder that is not there yet makes it; a link's target never.
            return hop == 0 ? std::optional (file) : std::nullopt;

        auto real = std::string (folder);
        if (real.back() != '/')
            real += '/';
        const auto folderLength = real.size();
        real += name;
        char target[PATH_MAX];
        const auto n = ::readlink (real.c_str(), target, sizeof (target));
        if (n < 0)
            return hop == 0 ? file : juce::File (juce::String::fromUTF8 (real.data(), (int) real.size()));
        if ((std::size_t) n == sizeof (target))
            return std::nullopt;
        path = target[0] == '/' ? std::string (target, (std::size_t) n)
                                : real.substr (0, folderLength) + std::string (target, (std::size_t) n);
    }
    return std::nullopt;
}

// replaceFileWith() of a file found through its links (see writtenFile()). A file it replaces keeps
// its permission bits where the file system allows it; a new one takes `newFileMode` when given (a
// damaged file's, kept aside in its place) and is otherwise made as any new file is.
bool replaceFoundFile (const juce::File& file, const juce::String& text, std::optional<mode_t> newFileMode = {})
{
    const auto folder = file.getParentDirectory();
    if (!folder.createDirectory())
        return false;

    const auto found = whatIsAt (file);
    if (found.what == Found::What::readOnlyFile || found.what == Found::What::notWritable)
        return false;
    const auto mode = found.what == Found::What::writableFile ? std::optional<mode_t> (found.mode) : newFileMode;
    removeAbandonedTemporaryFiles (file);

    // Written with plain calls, not the framework's text writer: that one makes a hidden temporary
    // file of its own beside this one, whose longer name fails for names an earlier build saved.
    // This one's name is short whatever the target's length.
    const auto stem = juce::String ("." + temporaryStemOf (file.getFileName().toStdString()) + ".");
    juce::String temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt)
    {
        const auto hex = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
        temporary = folder.getChildFile (stem + hex + temporarySuffix).getFullPathName();
        // Private at first, and never open to more than the file it takes the place of.
        fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     mode.has_value() ? *mode & 0600 : 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;

    // The bits are set on the open file, which the umask does not touch. Some network and FUSE
    // mounts refuse it: the text is saved all the same, and the file stays private.
    if (mode.has_value())
        ::fchmod (fd, *mode);
    // A full disk or a file size limit shows in any of these; the original is replaced only when
    // the whole text is on the disk.
    const bool written = writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8()) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;
    if (written && closed && ::rename (temporary.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;
    ::unlink (temporary.toRawUTF8());
    return false;
}
} // namespace

bool replaceFileWith (const juce::File& link, const juce::String& text)
{
    const auto file = writtenFile (link);
    return file.has_value() && replaceFoundFile (*file, text);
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
    return whatIsAt (file).what == Found::What::readOnlyFile;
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
    // What this user may not write is left as it is, whatever it holds: before anything is kept aside.
    UserFileWrite write;
    const auto target = writtenFile (file);
    const auto found = target.has_value() ? whatIsAt (*target) : Found{Found::What::notWritable};
    if (found.what == Found::What::readOnlyFile || found.what == Found::What::notWritable)
    {
        write.readOnly = found.what == Found::What::readOnlyFile;
        return write;
    }
    // What could not be read may be a good file that a passing fault hid: it is not written over.
    if (read.couldNotRead)
    {
        write.couldNotRead = true;
        return write;
    }
    // A damaged file is written over only once it is safe beside it, and the new one is as private
    // as it was.
    std::optional<mode_t> keptMode;
    if (read.unreadable)
    {
        write.kept = keepAside (*target);
        if (write.kept == juce::File())
            return write;
        struct stat kept
        {
        };
        if (::stat (write.kept.getFullPathName().toRawUTF8(), &kept) == 0)
            keptMode = kept.st_mode & 0777;
    }
    write.written = replaceFoundFile (*target, text, keptMode);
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
