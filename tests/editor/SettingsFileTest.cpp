#include "editor/SettingsFile.h"

#include "tests/NoFileDescriptors.h"
#include "tests/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vrix::osmere;

namespace
{
struct SettingsFileTest : ::testing::Test
{
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::Array<juce::File> keptFiles() const
    {
        return folder.findChildFiles (juce::File::findFiles, false, "VRIX OSMERE (unreadable *).settings");
    }

    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("osmere-settings", "");
    juce::File file = folder.getChildFile ("VRIX OSMERE.settings");
};

juce::String entries (int count)
{
    juce::MemoryOutputStream text;
    text << "<PROPERTIES>";
    for (int i = 0; i < count; ++i)
        text << "<VALUE name=\"" << i << "\"/>";
    text << "</PROPERTIES>";
    return text.toString();
}
} // namespace

TEST_F (SettingsFileTest, ReadsEntriesInTheirOrderALaterOneOfTheSameNameWinning)
{
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"skin\" val=\"1\"/><VALUE name=\"scale\" val=\"2\"/>"
                                       "<VALUE name=\"skin\" val=\"0\"/></PROPERTIES>"));
    SettingsFile settings (file);
    EXPECT_EQ (settings.getAllProperties().getAllKeys(), juce::StringArray ({"skin", "scale"}));
    EXPECT_EQ (settings.getAllProperties().getAllValues(), juce::StringArray ({"0", "2"}));
}

// A flood of entries under the size cap: the framework's way of reading them takes seconds. How long
// the read takes is measured by the readers' benchmark (Entries).
TEST_F (SettingsFileTest, AFileOfMoreEntriesThanAnyOfOursReadsNothing)
{
    ASSERT_TRUE (file.replaceWithText (entries (mostSettingsEntries)));
    EXPECT_EQ (SettingsFile (file).getAllProperties().size(), mostSettingsEntries);

    ASSERT_TRUE (file.replaceWithText (entries (40000)));
    EXPECT_EQ (SettingsFile (file).getAllProperties().size(), 0);
}

// A file that could not be read may hold every setting the user has: nothing is written over it
// while it still cannot be read, not even as the settings go. Once it reads, the values set since go
// over its own and its other keys stay, in the order a file read well from the start would have.
TEST_F (SettingsFileTest, AFileThatCouldNotBeReadIsReadAgainBeforeASave)
{
    const juce::String users = "<PROPERTIES><VALUE name=\"skin\" val=\"0\"/><VALUE name=\"random\" val=\"40|a b\"/>"
                               "<VALUE name=\"reset\" val=\"mix\"/></PROPERTIES>";
    ASSERT_TRUE (file.replaceWithText (users));
    const auto openUnread = [this]
    {
        test::NoFileDescriptors none;
        return std::make_unique<SettingsFile> (file);
    };
    {
        auto settings = openUnread();
        EXPECT_EQ (settings->getAllProperties().size(), 0);
        settings->setValue ("scale", 1.5);
        test::NoFileDescriptors none;
        EXPECT_FALSE (settings->saveIfNeeded());
        settings.reset();
    }
    EXPECT_EQ (file.loadFileAsString(), users);

    auto settings = openUnread();
    settings->setValue ("scale", 1.5);
    settings->setValue ("skin", 1);
    {
        test::NoFileDescriptors none;
        EXPECT_FALSE (settings->saveIfNeeded());
    }
    EXPECT_EQ (file.loadFileAsString(), users);
    EXPECT_TRUE (settings->saveIfNeeded());
    EXPECT_EQ (settings->getValue ("random"), "40|a b") << "the file's keys are this object's too";

    SettingsFile readWell (folder.getChildFile ("read well.settings"));
    ASSERT_TRUE (readWell.getAllProperties().size() == 0);
    const std::pair<const char*, const char*> session[] = {
        {"skin", "0"}, {"random", "40|a b"}, {"reset", "mix"}, {"scale", "1.5"}, {"skin", "1"}};
    for (const auto& [key, value] : session)
        readWell.setValue (key, value);
    ASSERT_TRUE (readWell.saveIfNeeded());
    EXPECT_EQ (file.loadFileAsString(), folder.getChildFile ("read well.settings").loadFileAsString());
    EXPECT_TRUE (keptFiles().isEmpty());
}

// What the reader refuses is the user's all the same: it is kept aside, byte for byte, before the
// first change writes a new file, and only once.
TEST_F (SettingsFileTest, AFileThatDoesNotReadIsKeptAsideBeforeAChangeIsWritten)
{
    const std::pair<const char*, juce::String> cases[] = {
        {"damaged", "<PROPERTIES><VALUE name=\"skin\" val=\"0\"/>"},
        {"another root", "<SETTINGS><VALUE name=\"skin\" val=\"0\"/></SETTINGS>"},
        {"one entry too many", entries (mostSettingsEntries + 1)},
        {"over the size cap", "<PROPERTIES>" + juce::String::repeatedString (" ", 1024 * 1024) + "</PROPERTIES>"},
    };
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (file.replaceWithText (text));
        {
            SettingsFile settings (file);
            EXPECT_EQ (settings.getAllProperties().size(), 0);
            settings.setValue ("scale", 2);
            EXPECT_TRUE (settings.saveIfNeeded());
            settings.setValue ("skin", 1);
            EXPECT_TRUE (settings.saveIfNeeded());
        }
        const auto kept = keptFiles();
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (kept[0].loadFileAsString() == text);
        const auto saved = SettingsFile (file).getAllProperties();
        EXPECT_EQ (saved.getAllKeys(), juce::StringArray ({"scale", "skin"}));
        kept[0].deleteFile();
    }
}

// A save writes only where the system lets this user write: over another user's file, one the
// user's own mode forbids or what is no file, the settings are not saved and all stays as it was.
TEST (SettingsFileAsAnOrdinaryUser, ASaveLeavesWhatThisUserMayNotWrite)
{
    const test::OrdinaryUsersFolder user;
    const auto file = user.folder.getChildFile ("VRIX OSMERE.settings");
    const juce::String users = "<PROPERTIES><VALUE name=\"skin\" val=\"0\"/></PROPERTIES>";
    const auto changeAndSave = [&]
    {
        SettingsFile settings (file);
        settings.setValue ("scale", 2);
        return settings.saveIfNeeded();
    };
    if (!test::eachNotWritable (file, users, [&] (test::NotWritable) { EXPECT_FALSE (changeAndSave()); }))
        GTEST_SKIP() << "no ordinary user to run as";

    ASSERT_TRUE (test::placeOwnFile (file, users, 0600));
    EXPECT_EQ (test::inChildProcess ([&] { EXPECT_TRUE (changeAndSave()); }, true), test::ChildRun::passed);
    EXPECT_EQ (SettingsFile (file).getAllProperties().getAllKeys(), juce::StringArray ({"skin", "scale"}));
    struct stat info
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (info.st_uid, test::ordinaryUserId());
}
