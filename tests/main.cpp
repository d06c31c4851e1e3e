#include "TestFolders.h"
#include "core/UserFolder.h"
#include "editor/OsmereEditor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::File& settingsScratch()
{
    static juce::File folder;
    return folder;
}
} // namespace

juce::File vrix::osmere::test::scratchSettingsFolder() { return settingsScratch(); }

int main (int argc, char** argv)
{
    // Lets JUCE install its tolerant X error handler when a test opens a real window.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;

    // Every file the program writes goes to a scratch folder, never the real home folder.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("osmere-tests-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                            + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
    scratch.createDirectory();
    vrix::osmere::setUserFolder (scratch.getChildFile ("user"));
    settingsScratch() = scratch.getChildFile ("settings");
    VrixOsmereEditor::setSettingsFolder (settingsScratch());

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    scratch.deleteRecursively();
    return result;
}
