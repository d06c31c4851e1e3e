#include "tests/FullDisk.h"

#include "core/UserFolder.h"

#include <gtest/gtest.h>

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

TEST_F (UserFolderTest, ASaveRemovesTemporaryFilesOfSavesThatDiedAndLeavesFreshOnes)
{
    struct Row
    {
        const char* name;
        int minutesOld;
        bool removed;
    };
    const Row rows[] = {
        {".Mine.osmere.1a2b3c4d.saving", 11, true},
        {"..Mine.osmere.1a2b3c4d_temp5e6f7a8b.saving", 60 * 24, true}, // the framework's, from an earlier build
        {".MIDI Map.xml.77.saving", 9, false},                         // another instance may be writing it
        {"Mine.saving", 60, false},                                    // not hidden: not ours
        {".Mine.osmere", 60, false},                                   // hidden, but no temporary file
    };
    const auto now = juce::Time::getCurrentTime();
    for (const auto& row : rows)
    {
        const auto f = folder.getChildFile (row.name);
        ASSERT_TRUE (f.replaceWithText ("part of a save"));
        ASSERT_TRUE (f.setLastModificationTime (now - juce::RelativeTime::minutes (row.minutesOld)));
    }
    const auto oldFolder = folder.getChildFile (".Folder.saving");
    ASSERT_TRUE (oldFolder.createDirectory());
    ASSERT_TRUE (oldFolder.setLastModificationTime (now - juce::RelativeTime::hours (1)));

    ASSERT_TRUE (replaceFileWith (folder.getChildFile ("Other.osmere"), "new"));

    for (const auto& row : rows)
        EXPECT_NE (folder.getChildFile (row.name).exists(), row.removed) << row.name;
    EXPECT_TRUE (oldFolder.isDirectory()) << "only files are removed";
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
