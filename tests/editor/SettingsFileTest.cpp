#include "editor/SettingsFile.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace vrix::osmere;

namespace
{
struct SettingsFileTest : ::testing::Test
{
    void TearDown() override { file.deleteFile(); }

    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("osmere-settings", ".settings", false);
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

// A flood of entries under the size cap: the framework's way of reading them takes seconds.
TEST_F (SettingsFileTest, AFileOfMoreEntriesThanAnyOfOursReadsNothingAndQuickly)
{
    ASSERT_TRUE (file.replaceWithText (entries (mostSettingsEntries)));
    EXPECT_EQ (SettingsFile (file).getAllProperties().size(), mostSettingsEntries);

    ASSERT_TRUE (file.replaceWithText (entries (40000)));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (SettingsFile (file).getAllProperties().size(), 0);
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (ms, 2000.0);
    std::cout << "read in " << ms << " ms\n";
}
