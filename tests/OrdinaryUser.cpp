/*
 * Test helpers that check a save leaves untouched whatever unwritable thing stands at its path.
 * place() builds each kind of entry, and snapshot() records everything a save could change around
 * it. inChildProcess() runs the save in a forked child, dropped to the ordinary user when this
 * process is root, so its effects and crashes stay out of the test process. eachNotWritable()
 * joins these for each kind: clear the path, place, snapshot, run and compare. OrdinaryUsersFolder
 * points the user folder at a fresh folder that user owns and restores the old one when it goes.
 */
#include "tests/OrdinaryUser.h"

#include "core/UserFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vrix::osmere::test
{
namespace
{
// What a child that could not become the ordinary user exits with.
constexpr int couldNotDrop = 77;

// The names in `folder`, hidden ones included, in order.
std::set<std::string> namesIn (const juce::File& folder)
{
    // A folder that cannot be opened gives no names; the set keeps names sorted, so two snapshots
    // list them in the same order.
    std::set<std::string> names;
    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (dir))
            if (std::string_view (entry->d_name) != "." && std::string_view (entry->d_name) != "..")
                names.insert (entry->d_name);
        ::closedir (dir);
    }
    return names;
}

void describeEntry (std::ostream& out, const std::string& path)
{
    struct stat info
    {
    };
    out << path;
    // lstat describes a link itself, not what it leads to; a missing path is written as none, so
    // an entry that appears later shows up in a comparison.
    if (::lstat (path.c_str(), &info) != 0)
    {
        out << ": none\n";
        return;
    }
    // Mode, owner, inode, size and change time together catch a replacement as well as an edit in
    // place.
    out << ": mode " << std::oct << info.st_mode << std::dec << ", owner " << info.st_uid << ':' << info.st_gid
        << ", inode " << info.st_ino << ", size " << info.st_size << ", changed " << info.st_mtim.tv_sec << '.'
        << info.st_mtim.tv_nsec << '\n';
    if (S_ISLNK (info.st_mode))
    {
        char text[4096];
        // readlink does not end the text with a nul and returns -1 on failure, so the length comes
        // from n, held at 0 or more.
        const auto n = ::readlink (path.c_str(), text, sizeof (text));
        out << "  -> " << std::string (text, (size_t) std::max ((ssize_t) 0, n)) << '\n';
    }
    else if (S_ISREG (info.st_mode))
    {
        // Bytes are read only from a regular file; reading a pipe or a device here could block or
        // never end.
        std::ifstream in (path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out << "  " << (in ? bytes.str() : "(unread)") << '\n';
    }
}

juce::File elsewhereBeside (const juce::File& file)
{
    return file.getParentDirectory().getChildFile ("elsewhere");
}

bool ownedByOrdinaryUser (const juce::File& file)
{
    // lchown changes a link itself rather than its target.
    return ::lchown (file.getFullPathName().toRawUTF8(), ordinaryUserId(), ordinaryGroupId()) == 0;
}

void removeAt (const juce::File& file)
{
    ::unlink (file.getFullPathName().toRawUTF8());
    elsewhereBeside (file).deleteRecursively();
}
} // namespace

uid_t ordinaryUserId()
{
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

gid_t ordinaryGroupId()
{
    return ::geteuid() == 0 ? 65534 : ::getegid();
}

ChildRun inChildProcess (const std::function<void()>& checks, bool asOrdinaryUser)
{
    // Flushing both streams before fork keeps buffered output from being printed once by each
    // process.
    std::fflush (stdout);
    std::cout.flush();
    const pid_t child = ::fork();
    if (child < 0)
        return ChildRun::noOrdinaryUser;
    if (child == 0)
    {
        // Groups go first, then the group id, then the user id, because after setuid the child may
        // no longer change the others. A root child that cannot drop its ids exits with
        // couldNotDrop.
        if (asOrdinaryUser && ::geteuid() == 0 &&
            (::setgroups (0, nullptr) != 0 || ::setgid (ordinaryGroupId()) != 0 || ::setuid (ordinaryUserId()) != 0))
            ::_exit (couldNotDrop);
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        // The child has its own copy of the test's results, so only the parts its checks add, from
        // `before` on, decide its exit status, which is all the parent sees.
        const int before = result->total_part_count();
        checks();
        bool failed = false;
        for (int i = before; i < result->total_part_count(); ++i)
            failed = failed || result->GetTestPartResult (i).failed();
        // Output is flushed by hand because _exit runs no exit handlers or destructors.
        std::cout.flush();
        std::fflush (stdout);
        ::_exit (failed ? 1 : 0);
    }

    int status = 0;
    // Polls every 10 ms; after more than 60 s the child is killed and reaped.
    for (int waited = 0; ::waitpid (child, &status, WNOHANG) == 0; waited += 10)
    {
        if (waited > 60 * 1000)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            ADD_FAILURE() << "the child process hung";
            return ChildRun::failed;
        }
        ::usleep (10 * 1000);
    }
    // Exit 0 passes and couldNotDrop means nothing ran; any other exit, or death by a signal, is a
    // failure.
    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return ChildRun::passed;
    if (WIFEXITED (status) && WEXITSTATUS (status) == couldNotDrop)
        return ChildRun::noOrdinaryUser;
    ADD_FAILURE() << "the child process failed (see above), status " << status;
    return ChildRun::failed;
}

const char* describe (NotWritable what)
{
    switch (what)
    {
        case NotWritable::othersFile:
            return "another user's file";
        case NotWritable::othersFileThroughLink:
            return "another user's file at a link's end";
        case NotWritable::ownFileOwnerMayNotWrite:
            return "the user's own file at mode 0020";
        case NotWritable::pipe:
            return "a named pipe";
        case NotWritable::pipeThroughLink:
            return "a named pipe at a link's end";
        case NotWritable::socket:
            return "a socket";
        case NotWritable::device:
            return "a device";
    }
    return "?";
}

bool giveToOrdinaryUser (const juce::File& folder)
{
    return ownedByOrdinaryUser (folder);
}

bool placeOwnFile (const juce::File& file, const juce::String& text, mode_t mode)
{
    return file.replaceWithText (text) && ownedByOrdinaryUser (file) &&
           ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0;
}

bool place (NotWritable what, const juce::File& file, const juce::String& text)
{
    const bool root = ::geteuid() == 0;
    // Another user's file is root's here, and only root may make it or a device.
    if (!root &&
        (what == NotWritable::othersFile || what == NotWritable::othersFileThroughLink || what == NotWritable::device))
        return false;

    auto at = file;
    if (what == NotWritable::othersFileThroughLink || what == NotWritable::pipeThroughLink)
    {
        const auto elsewhere = elsewhereBeside (file);
        at = elsewhere.getChildFile (file.getFileName());
        // The link text is relative, so it resolves from the file's own folder into "elsewhere".
        const auto link = "elsewhere/" + file.getFileName();
        if (!elsewhere.createDirectory() || !giveToOrdinaryUser (elsewhere) ||
            ::symlink (link.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0 || !ownedByOrdinaryUser (file))
            return false;
    }
    const auto* path = at.getFullPathName().toRawUTF8();
    switch (what)
    {
        case NotWritable::othersFile:
        case NotWritable::othersFileThroughLink:
            // Owned by root with mode 0644, the file can be read but not written by the ordinary
            // user.
            return at.replaceWithText (text) && ::chown (path, 0, 0) == 0 && ::chmod (path, 0644) == 0;
        case NotWritable::ownFileOwnerMayNotWrite:
            // Mode 0020 grants write to the group only, so the file's owner may not write it.
            return placeOwnFile (at, text, 0020);
        case NotWritable::pipe:
        case NotWritable::pipeThroughLink:
            return ::mkfifo (path, 0666) == 0 && ownedByOrdinaryUser (at);
        case NotWritable::socket:
        {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path must hold the path and its nul, so a path of that length or longer cannot
            // be bound.
            if (std::strlen (path) >= sizeof (address.sun_path))
                return false;
            std::strcpy (address.sun_path, path);
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            // bind creates the socket file, and closing the descriptor leaves that file in place.
            const bool bound = fd >= 0 && ::bind (fd, (const sockaddr*) &address, sizeof (address)) == 0;
            if (fd >= 0)
                ::close (fd);
            return bound && ownedByOrdinaryUser (at);
        }
        case NotWritable::device:
            // What /dev/null is: anyone may write it.
            return ::mknod (path, S_IFCHR | 0666, ::makedev (1, 3)) == 0;
    }
    return false;
}

std::string snapshot (const juce::File& file)
{
    std::ostringstream out;
    for (const auto& folder : {file.getParentDirectory(), elsewhereBeside (file)})
        for (const auto& name : namesIn (folder))
            describeEntry (out, folder.getChildFile (name).getFullPathName().toStdString());
    return out.str();
}

bool eachNotWritable (const juce::File& file, const juce::String& text, const std::function<void (NotWritable)>& save,
                      std::initializer_list<NotWritable> kinds, bool asOrdinaryUser)
{
    for (const auto what : kinds)
    {
        SCOPED_TRACE (describe (what));
        // Each kind starts from an empty path and no "elsewhere" folder.
        removeAt (file);
        if (!place (what, file, text))
        {
            std::cout << "  left out: " << describe (what) << ", which this process cannot make\n";
            continue;
        }
        const auto before = snapshot (file);
        // A child that could not become the ordinary user ends the whole run with false, and the
        // remaining kinds are not tried.
        if (inChildProcess ([&] { save (what); }, asOrdinaryUser) == ChildRun::noOrdinaryUser)
            return false;
        EXPECT_EQ (snapshot (file), before);
    }
    removeAt (file);
    return true;
}

OrdinaryUsersFolder::OrdinaryUsersFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("osmere-ordinary-user-" +
                                 juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))),
      previous (userFolder())
{
    // The folder gets mode 0755 whatever the umask and then the ordinary user as owner before it
    // becomes the user folder; `previous` was read in the initialiser list, before this switch.
    folder.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    giveToOrdinaryUser (folder);
    setUserFolder (folder);
}

OrdinaryUsersFolder::~OrdinaryUsersFolder()
{
    // The old user folder is restored before this one is deleted.
    setUserFolder (previous);
    folder.deleteRecursively();
}
} // namespace vrix::osmere::test
