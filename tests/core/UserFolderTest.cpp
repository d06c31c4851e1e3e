#include "tests/FullDisk.h"
#include "tests/NoFileDescriptors.h"
#include "tests/OrdinaryUser.h"
#include "tests/RefusedChmod.h"

#include "core/UserFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace vrix::osmere;

namespace
{
// A folder of the test's own in the user folder, removed afterwards.
class UserFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = userFolder().getChildFile ("writes-" +
                                            juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (UserFolderTest, AWriteThatCannotFinishLeavesTheOldBytesAndNoTemporaryFile)
{
    const auto file = folder.getChildFile ("Mine.osmere");
    ASSERT_TRUE (replaceFileWith (file, "the old bytes"));

    // Larger than any buffer on the way, so a write fails whatever buffers it.
    const auto text = juce::String::repeatedString ("<PARAM id=\"mix\" value=\"0.37\"/>\r\n", 4000);

    // Room for nothing, for part of the first write, for most of the text.
    for (const rlim_t room : {(rlim_t) 0, (rlim_t) 100, (rlim_t) 100000})
    {
        SCOPED_TRACE (juce::String ((juce::int64) room) + " bytes of room");
        bool saved = true;
        {
            vrix::osmere::test::FullDisk full (room);
            saved = replaceFileWith (file, text);
        }
        EXPECT_FALSE (saved);
        EXPECT_EQ (file.loadFileAsString(), "the old bytes");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file left";
    }

    // With room, the file holds exactly the text's bytes: its line ends and characters as given.
    const auto mixed = juce::String::fromUTF8 ("<A b=\"\xc3\xa9\"/>\r\nline\nend\r");
    ASSERT_TRUE (replaceFileWith (file, mixed));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock (mixed.toRawUTF8(), mixed.getNumBytesAsUTF8()));
}

TEST_F (UserFolderTest, ASaveRemovesOnlyItsOwnAbandonedTemporaryFiles)
{
    struct Row
    {
        const char* name;
        int minutesOld;
        bool removed;
    };
    const Row rows[] = {
        {".2ca5e330c9bdf171.1a2b3c4d.saving", 11, true},               // named for a hash of "Mine.osmere"
        {".Mine.osmere.1a2b3c4d.saving", 11, true},                    // as earlier builds named them
        {"..Mine.osmere.1a2b3c4d_temp5e6f7a8b.saving", 60 * 24, true}, // the framework's, from an earlier build
        {".2ca5e330c9bdf171.0000beef.saving", 9, false},               // another instance may be writing it
        {".Mine.osmere.0000beef.saving", 9, false},
        {".e3fbfc4d50dd34b0.1a2b3c4d.saving", 60, false}, // "Other.osmere"'s
        {".diary.saving", 60, false},                     // another program's, in a folder the user picked
        {".Other.osmere.1a2b3c4d.saving", 60, false},     // another file's
        {".Mine.osmere.notes.saving", 60, false},         // not the digits a save writes
        {"Mine.osmere.1a2b3c4d.saving", 60, false},       // not hidden
        {".Mine.osmere", 60, false},                      // hidden, but no temporary file
    };
    const auto now = juce::Time::getCurrentTime();
    for (const auto& row : rows)
    {
        const auto f = folder.getChildFile (row.name);
        ASSERT_TRUE (f.replaceWithText ("part of a save"));
        ASSERT_TRUE (f.setLastModificationTime (now - juce::RelativeTime::minutes (row.minutesOld)));
    }
    const auto oldFolder = folder.getChildFile (".Mine.osmere.abcdef01.saving");
    oldFolder.deleteFile();
    ASSERT_TRUE (oldFolder.createDirectory());
    ASSERT_TRUE (oldFolder.setLastModificationTime (now - juce::RelativeTime::hours (1)));

    ASSERT_TRUE (replaceFileWith (folder.getChildFile ("Mine.osmere"), "new"));

    for (const auto& row : rows)
        EXPECT_NE (folder.getChildFile (row.name).exists(), row.removed) << row.name;
    EXPECT_TRUE (oldFolder.isDirectory()) << "only files are removed";
}

namespace
{
mode_t modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
}
} // namespace

TEST_F (UserFolderTest, ASaveKeepsTheFilesModeAndLeavesAReadOnlyFileAsItIs)
{
    const auto file = folder.getChildFile ("Mine.xml");
    for (const mode_t mode : {(mode_t) 0600, (mode_t) 0640, (mode_t) 0664})
    {
        // A damaged file kept aside passes its mode on to the new one, as a good one does.
        for (const juce::String old : {"<OLD/>", "<DAMAGED"})
        {
            SCOPED_TRACE (juce::String::formatted ("mode %o, ", (unsigned) mode) + old);
            ASSERT_TRUE (file.replaceWithText (old));
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
            const auto write = replaceUserFile (file, {1000}, "<NEW/>");
            ASSERT_TRUE (write.written);
            EXPECT_EQ (file.loadFileAsString(), "<NEW/>");
            EXPECT_EQ (modeOf (file) & 0777, mode);
            if (write.kept != juce::File())
            {
                EXPECT_EQ (modeOf (write.kept) & 0777, mode);
                write.kept.deleteFile();
            }
        }
    }

    // No write bit at all: the user made it read-only, and both kinds of save leave it.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
    const auto write = replaceUserFile (file, {1000}, "<NEWER/>");
    EXPECT_FALSE (write.written);
    EXPECT_EQ (writeReportText (write, file), "  |  NOT SAVED: \"Mine.xml\" IS READ-ONLY");
    EXPECT_FALSE (replaceFileWith (file, "<NEWER/>"));
    EXPECT_EQ (file.loadFileAsString(), "<NEW/>");
    EXPECT_EQ (modeOf (file) & 0777, (mode_t) 0444);
}

TEST_F (UserFolderTest, ASaveOverASymlinkWritesTheFileItPointsToAndKeepsTheLink)
{
    const auto dotfiles = folder.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    const auto real = dotfiles.getChildFile ("MIDI Map.xml");
    ASSERT_TRUE (real.replaceWithText ("<MIDI_MAP/>"));

    // An absolute link, and a relative one through a second link.
    const auto absolute = folder.getChildFile ("Absolute.xml");
    const auto relative = folder.getChildFile ("Relative.xml");
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), absolute.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("Absolute.xml", relative.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (replaceFileWith (absolute, "<MIDI_MAP>1</MIDI_MAP>"));
    EXPECT_EQ (real.loadFileAsString(), "<MIDI_MAP>1</MIDI_MAP>");
    ASSERT_TRUE (replaceUserFile (relative, {1000, "MIDI_MAP"}, "<MIDI_MAP>2</MIDI_MAP>").written);
    EXPECT_EQ (real.loadFileAsString(), "<MIDI_MAP>2</MIDI_MAP>");

    // A damaged file behind the link is kept aside beside itself, and the link then names the new one.
    ASSERT_TRUE (real.replaceWithText ("<MIDI_MAP><broken"));
    const auto write = replaceUserFile (relative, {1000, "MIDI_MAP"}, "<MIDI_MAP>3</MIDI_MAP>");
    ASSERT_TRUE (write.written);
    EXPECT_EQ (write.kept.getParentDirectory(), dotfiles);
    EXPECT_EQ (write.kept.loadFileAsString(), "<MIDI_MAP><broken");
    EXPECT_EQ (real.loadFileAsString(), "<MIDI_MAP>3</MIDI_MAP>");

    EXPECT_TRUE (S_ISLNK (modeOf (absolute)));
    EXPECT_TRUE (S_ISLNK (modeOf (relative)));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file left";
}

namespace
{
// The two ways a file is saved: whole (presets), and as a user file that may be kept aside first.
struct Save
{
    const char* name;
    std::function<bool (const juce::File&, const juce::String&)> save;
};

const Save saves[] = {
    {"replaceFileWith", [] (const juce::File& file, const juce::String& text) { return replaceFileWith (file, text); }},
    {"replaceUserFile",
     [] (const juce::File& file, const juce::String& text) { return replaceUserFile (file, {1000}, text).written; }},
};

bool makeLink (const juce::File& at, const juce::String& text)
{
    return at.getParentDirectory().createDirectory() &&
           ::symlink (text.toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0;
}

// Everything in `folder`, hidden files and links that lead nowhere included.
std::set<std::string> namesIn (const juce::File& folder)
{
    std::set<std::string> names;
    if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (dir))
            names.insert (entry->d_name);
        ::closedir (dir);
    }
    return names;
}

// The text of the link at `file`, or empty when it is no link.
juce::String linkText (const juce::File& file)
{
    char text[4096];
    const auto n = ::readlink (file.getFullPathName().toRawUTF8(), text, sizeof (text));
    return n > 0 ? juce::String::fromUTF8 (text, (int) n) : juce::String();
}
} // namespace

// A relative link is read from the folder it really sits in, as the system reads it, not from the
// path it was reached by: `..` after a folder link, or in a folder reached through one.
TEST_F (UserFolderTest, ASaveThroughLinksWritesTheFileTheSystemReads)
{
    struct Row
    {
        const char* saved; // the path a save is given
        const char* real;  // the file the system reads there
        const char* wrong; // where the path joined to the link's text leads
        const char* links[2][2];
    };
    const Row rows[] = {
        {"presets/Mine.osmere",
         "disk/elsewhere/Mine.osmere",
         "presets/elsewhere",
         {{"presets/sub", "../disk/inner"}, {"presets/Mine.osmere", "sub/../elsewhere/Mine.osmere"}}},
        {"music/VRIX OSMERE/MIDI Map.xml",
         "disk2/shared/MIDI Map.xml",
         "music/shared",
         {{"music/VRIX OSMERE", "../disk2/osmere"}, {"disk2/osmere/MIDI Map.xml", "../shared/MIDI Map.xml"}}},
        // A link to a file not made yet, in a folder that is there: the save makes it.
        {"presets/New.osmere",
         "disk/elsewhere/New.osmere",
         nullptr,
         {{"presets/New.osmere", "../disk/elsewhere/New.osmere"}, {}}},
    };
    ASSERT_TRUE (folder.getChildFile ("disk/inner").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("disk/elsewhere").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("disk2/osmere").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("disk2/shared").createDirectory());
    for (const auto& row : rows)
        for (const auto& link : row.links)
            if (link[0] != nullptr)
                ASSERT_TRUE (makeLink (folder.getChildFile (link[0]), link[1])) << link[0];
    ASSERT_TRUE (folder.getChildFile ("disk/elsewhere/Mine.osmere").replaceWithText ("<OLD/>"));
    ASSERT_TRUE (folder.getChildFile ("disk2/shared/MIDI Map.xml").replaceWithText ("<OLD/>"));

    for (const auto& row : rows)
        for (const auto& save : saves)
        {
            SCOPED_TRACE (juce::String (row.saved) + " by " + save.name);
            const juce::String text = "<NEW by=\"" + juce::String (save.name) + "\"/>";
            EXPECT_TRUE (save.save (folder.getChildFile (row.saved), text));
            EXPECT_EQ (folder.getChildFile (row.real).loadFileAsString(), text);
            if (row.wrong != nullptr)
                EXPECT_FALSE (folder.getChildFile (row.wrong).exists());
            for (const auto& link : row.links)
                if (link[0] != nullptr)
                    EXPECT_EQ (linkText (folder.getChildFile (link[0])), juce::String (link[1]))
                        << "the link stays as it was";
        }
}

// A link that leads to no file that could be written: the save says so, and nothing is written or
// made anywhere else. A plain first save into a folder not there yet still makes the folder.
TEST_F (UserFolderTest, ASaveOverALinkThatLeadsNowhereWritesNothing)
{
    const std::pair<const char*, const char*> links[] = {
        {"Dangling.osmere", "missing/Dangling.osmere"}, // into a folder that is not there
        {"Loop.osmere", "Loop2.osmere"},                // a loop
        {"Loop2.osmere", "Loop.osmere"},
        {"Up.osmere", ".."}, // a folder
    };
    for (const auto& [name, text] : links)
        ASSERT_TRUE (makeLink (folder.getChildFile (name), text));
    const auto before = namesIn (folder), around = namesIn (folder.getParentDirectory());

    for (const auto& [name, text] : links)
        for (const auto& save : saves)
        {
            SCOPED_TRACE (juce::String (name) + " by " + save.name);
            const auto file = folder.getChildFile (name);
            EXPECT_FALSE (save.save (file, "<NEW/>"));
            EXPECT_EQ (linkText (file), juce::String (text));
        }
    const auto write = replaceUserFile (folder.getChildFile ("Dangling.osmere"), {1000}, "<NEW/>");
    EXPECT_EQ (writeReportText (write, folder.getChildFile ("Dangling.osmere")),
               "  |  NOT SAVED: COULD NOT WRITE \"Dangling.osmere\"");
    EXPECT_EQ (namesIn (folder), before);
    EXPECT_EQ (namesIn (folder.getParentDirectory()), around);

    EXPECT_TRUE (replaceFileWith (folder.getChildFile ("new folder/Mine.osmere"), "<NEW/>"));
    EXPECT_EQ (folder.getChildFile ("new folder/Mine.osmere").loadFileAsString(), "<NEW/>");
}

// A save writes only where the system lets this user write. Another user's file in the user's own
// folder, one whose owner bits forbid the user, and what is no file stay as they are, a damaged one
// is not kept aside either, and the save says it could not write; root too leaves what is no file.
TEST (UserFolderAsAnOrdinaryUser, ASaveLeavesWhatThisUserMayNotWrite)
{
    using vrix::osmere::test::NotWritable;
    const vrix::osmere::test::OrdinaryUsersFolder user;
    const auto file = user.folder.getChildFile ("MIDI Map.xml");
    const auto saveNothing = [&] (NotWritable)
    {
        for (const auto& save : saves)
            EXPECT_FALSE (save.save (file, "<MIDI_MAP>new</MIDI_MAP>")) << save.name;
        const auto write = replaceUserFile (file, {1000, "MIDI_MAP"}, "<MIDI_MAP>new</MIDI_MAP>");
        EXPECT_EQ (writeReportText (write, file), "  |  NOT SAVED: COULD NOT WRITE \"MIDI Map.xml\"");
    };
    for (const juce::String text : {"<MIDI_MAP/>", "<MIDI_MAP><damaged"})
    {
        SCOPED_TRACE (text);
        if (!vrix::osmere::test::eachNotWritable (
                file, text, saveNothing,
                {NotWritable::othersFile, NotWritable::othersFileThroughLink, NotWritable::ownFileOwnerMayNotWrite,
                 NotWritable::pipe, NotWritable::pipeThroughLink, NotWritable::socket, NotWritable::device}))
            GTEST_SKIP() << "no ordinary user to run as";
    }
    vrix::osmere::test::eachNotWritable (
        file, {}, saveNothing,
        {NotWritable::pipe, NotWritable::pipeThroughLink, NotWritable::socket, NotWritable::device}, false);

    // The user's own files save as before, their modes and owner kept.
    for (const mode_t mode : {(mode_t) 0644, (mode_t) 0600, (mode_t) 0660})
        for (const auto& save : saves)
        {
            SCOPED_TRACE (juce::String::formatted ("mode %o by ", (unsigned) mode) + save.name);
            ASSERT_TRUE (vrix::osmere::test::placeOwnFile (file, "<MIDI_MAP/>", mode));
            EXPECT_EQ (vrix::osmere::test::inChildProcess (
                           [&] { EXPECT_TRUE (save.save (file, "<MIDI_MAP>new</MIDI_MAP>")); }, true),
                       vrix::osmere::test::ChildRun::passed);
            EXPECT_EQ (file.loadFileAsString(), "<MIDI_MAP>new</MIDI_MAP>");
            struct stat info
            {
            };
            ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_EQ (info.st_mode & 0777, mode);
            EXPECT_EQ (info.st_uid, vrix::osmere::test::ordinaryUserId());
            EXPECT_EQ (user.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
                << "no temporary file left";
        }
}

// Some network and FUSE mounts refuse to change a file's mode: the save lands all the same, and
// the file is never open to more than it was.
TEST_F (UserFolderTest, AnOverwriteLandsWhereTheModeCannotBeKept)
{
    const auto file = folder.getChildFile ("Mine.osmere");
    for (const mode_t mode : {(mode_t) 0600, (mode_t) 0640, (mode_t) 0664, (mode_t) 0220})
        for (const auto& save : saves)
        {
            SCOPED_TRACE (juce::String::formatted ("mode %o by ", (unsigned) mode) + save.name);
            ASSERT_TRUE (file.replaceWithText ("<OLD/>"));
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
            bool saved = false;
            {
                vrix::osmere::test::RefusedChmod refused;
                saved = save.save (file, "<NEW/>");
                EXPECT_GT (refused.refusals(), 0) << "the shared code's fchmod() is not the test's";
            }
            EXPECT_TRUE (saved);
            EXPECT_EQ (modeOf (file) & 0777 & ~mode, 0u) << "wider than it was";
            EXPECT_EQ (file.loadFileAsString(), "<NEW/>");
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
        }
}

// The system takes a name of up to 255 bytes, and so does a save.
TEST_F (UserFolderTest, ANameAsLongAsTheSystemTakesSaves)
{
    const juce::String names[] = {
        juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3")), 78) + ".osmere",
        juce::String::repeatedString ("a", 248) + ".osmere",
    };
    for (const auto& name : names)
        for (const auto& save : saves)
        {
            SCOPED_TRACE (juce::String ((int) name.getNumBytesAsUTF8()) + " bytes by " + save.name);
            const auto file = folder.getChildFile (name);
            for (const juce::String text : {"<FIRST/>", "<SECOND/>"})
            {
                EXPECT_TRUE (save.save (file, text));
                EXPECT_EQ (file.loadFileAsString(), text);
            }
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
            file.deleteFile();
        }
}

TEST_F (UserFolderTest, AFileThatCouldNotBeReadIsNeitherKeptAsideNorWrittenOver)
{
    const auto file = folder.getChildFile ("MIDI Map.xml");
    const juce::String good = "<MIDI_MAP><LINK channel=\"1\" cc=\"7\" param=\"mix\"/></MIDI_MAP>";
    ASSERT_TRUE (file.replaceWithText (good));
    const UserFileKind kind{1000, "MIDI_MAP"};

    UserXml read;
    UserFileWrite write;
    juce::File kept;
    {
        vrix::osmere::test::NoFileDescriptors none;
        read = readUserXml (file, kind);
        kept = keepUnreadable (file, kind);
        write = replaceUserFile (file, kind, "<MIDI_MAP/>");
    }
    EXPECT_FALSE (read.unreadable);
    EXPECT_EQ (kept, juce::File());
    EXPECT_FALSE (write.written);
    EXPECT_EQ (write.kept, juce::File());
    EXPECT_EQ (writeReportText (write, file), "  |  NOT SAVED: COULD NOT READ \"MIDI Map.xml\"");
    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    // Read whole, a file is judged as before: a damaged or oversized one is kept aside.
    for (const juce::String damaged :
         {juce::String ("<MIDI_MAP><LINK"), "<MIDI_MAP>" + juce::String::repeatedString (" ", 1000) + "</MIDI_MAP>"})
    {
        ASSERT_TRUE (file.replaceWithText (damaged));
        EXPECT_TRUE (readUserXml (file, kind).unreadable);
        const auto over = replaceUserFile (file, kind, "<MIDI_MAP/>");
        EXPECT_TRUE (over.written);
        EXPECT_EQ (over.kept.loadFileAsString(), damaged);
        over.kept.deleteFile();
    }
}

TEST_F (UserFolderTest, ASaveOfTheTextTheFileHoldsWritesNothing)
{
    const auto file = folder.getChildFile ("MIDI Map.xml");
    ASSERT_TRUE (replaceUserFile (file, {1000}, "<MIDI_MAP/>").written);
    struct stat before
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);

    ASSERT_TRUE (replaceUserFile (file, {1000}, "<MIDI_MAP/>").written);
    struct stat after
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_EQ (after.st_ino, before.st_ino) << "the file was replaced";
}

// A file a text editor saved as UTF-16 reads whole, a character beyond U+FFFF included; a half of
// such a pair on its own is no character, and the file does not read.
TEST_F (UserFolderTest, UTF16FilesReadWithCharactersBeyondTheFirstPlane)
{
    const auto file = folder.getChildFile ("Wide.xml");
    auto asUtf16 = [] (const std::u16string& text, bool little)
    {
        std::string bytes = little ? "\xff\xfe" : "\xfe\xff";
        for (const auto unit : text)
        {
            const char low = (char) (unit & 0xff), high = (char) (unit >> 8);
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        return bytes;
    };
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<R n=\"a\U0001F600b\xe9\"/>\r\n";
    for (const bool little : {true, false})
    {
        const auto bytes = asUtf16 (text, little);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto read = readUserXml (file, {1024, "R"});
        ASSERT_NE (read.xml, nullptr) << little;
        EXPECT_EQ (read.xml->getStringAttribute ("n"), juce::String (juce::CharPointer_UTF8 ("a\xf0\x9f\x98\x80"
                                                                                             "b\xc3\xa9")));
    }

    const auto half = asUtf16 (u"<R n=\"a\xd83d"
                               u"b\"/>",
                               true);
    ASSERT_TRUE (file.replaceWithData (half.data(), half.size()));
    EXPECT_TRUE (readUserXml (file, {1024, "R"}).unreadable);
}
