#include "editor/StandaloneSettings.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>

using namespace vrix::osmere;

namespace
{
// The standalone app's settings live in the home folder; each test gets a home of its own.
class StandaloneSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* home = std::getenv ("HOME"))
            oldHome = home;
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File keptFile() const
    {
        const auto kept = standaloneSettingsFile().getParentDirectory().findChildFiles (
            juce::File::findFiles, false, "VRIX OSMERE (unreadable *).settings");
        return kept.isEmpty() ? juce::File() : kept[0];
    }

    juce::String oldHome;
    juce::File home =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("osmere-home-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
};
} // namespace

TEST_F (StandaloneSettings, AnUnreadableFileIsKeptAsideBeforeTheWrapperReadsIt)
{
    const auto file = standaloneSettingsFile();
    EXPECT_EQ (file, home.getChildFile (".config/VRIX OSMERE.settings"));
    file.getParentDirectory().createDirectory();
    // An entity that names itself, and well-formed text on which the framework's parser never ends.
    const juce::String hostile[] = {"<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"x&a;\">]>"
                                    "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"&a;\"/></PROPERTIES>",
                                    "<PROPERTIES><VALUE name=\"lastStateFile\"><?x?>text</VALUE></PROPERTIES>"};
    for (const auto& text : hostile)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        const auto kept = keepUnreadableStandaloneSettings();
        EXPECT_EQ (kept, keptFile());
        EXPECT_EQ (kept.loadFileAsString(), text) << "the user's file, byte for byte";
        EXPECT_FALSE (file.exists());
        kept.deleteFile();
    }
}

TEST_F (StandaloneSettings, AGoodOrEmptyFileIsLeftAsItIs)
{
    // What the framework's wrapper writes.
    const auto options = standaloneSettingsOptions();
    {
        juce::PropertiesFile written (options);
        written.setValue ("shouldMuteInput", false);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        written.setValue ("audioSetup", &setup);
        written.setValue ("filterState", juce::String::repeatedString ("QUJD", 50000));
        ASSERT_TRUE (written.saveIfNeeded());
    }
    const auto file = standaloneSettingsFile();
    const auto bytes = file.loadFileAsString();

    EXPECT_EQ (keepUnreadableStandaloneSettings(), juce::File());
    EXPECT_EQ (file.loadFileAsString(), bytes);
    EXPECT_EQ (juce::PropertiesFile (options).getValue ("audioSetup").contains ("ALSA"), true);

    ASSERT_TRUE (file.deleteFile() && file.create().wasOk());
    EXPECT_EQ (keepUnreadableStandaloneSettings(), juce::File());
    EXPECT_TRUE (file.existsAsFile());
}
