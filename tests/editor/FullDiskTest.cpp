#include "tests/FullDisk.h"
#include "tests/editor/MenusFixture.h"

#include "core/MidiMap.h"
#include "editor/MidiMenus.h"
#include "editor/SettingsFile.h"
#include "pad/PadPanel.h"

#include <functional>

using namespace vrix::osmere;
using vrix::MidiMap;
using vrix::osmere::test::FullDisk;
using vrix::osmere::test::MenusFixture;

namespace
{
using FullDiskSaves = MenusFixture;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

int hiddenFilesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, ".*");
}
} // namespace

// Each save runs while no file can grow: it must say so, and the file it would have replaced must
// keep its bytes. Before, every one of them renamed an empty file over the old one and most said
// the save had worked.
TEST_F (FullDiskSaves, EverySaveSaysSoAndLeavesTheOldBytes)
{
    auto& e = open();
    e.togglePad();
    ASSERT_NE (e.padPanel, nullptr);
    auto& map = *processor->midiMap;
    const auto presetFile = VrixOsmereProcessor::getUserPresetFolder().getChildFile ("Mine.osmere");
    const auto templateFile = processor->padEngine->userTemplateFile;
    const auto mapFile = MidiMap::defaultFile();

    // The files as earlier saves left them.
    e.savePresetAs (presetFile);
    ASSERT_EQ (e.statusText, "SAVED  |  MINE  |  MY PRESETS");
    e.padPanel->saveTemplateAs ("first");
    ASSERT_EQ (e.statusText, "PAD  |  SAVED AS FIRST");
    map.links[(size_t) MidiMap::slotOf (1, 7)].store (idx::mix + 1);
    ASSERT_TRUE (map.saveDefault().written);
    processor->loadFactoryPreset (3);
    const auto presetName = processor->identity().presetName;

    const auto notSavedMap = "  |  NOT SAVED: COULD NOT WRITE \"MIDI Map.xml\"";
    struct Case
    {
        const char* what;
        juce::File file;
        std::function<void()> save;
        juce::String said;
    };
    const Case cases[] = {
        {"preset SAVE", presetFile, [&] { e.savePresetAs (presetFile); }, "NOT SAVED  |  COULD NOT WRITE Mine.osmere"},
        {"template save", templateFile, [&] { e.padPanel->saveTemplateAs ("second"); },
         "PAD  |  COULD NOT SAVE THE TEMPLATE"},
        {"template delete", templateFile,
         [&] { e.padPanel->templatesResult (2000, processor->padEngine->userTemplates()); },
         "PAD  |  COULD NOT DELETE THE TEMPLATE"},
        {"MIDI learn", mapFile,
         [&]
         {
             // What the audio thread leaves when a control change completes a learn.
             const int slot = MidiMap::slotOf (2, 9);
             map.links[(size_t) slot].store (idx::seed + 1);
             map.justLearned.store (slot + 1);
             processor->runMidi();
         },
         juce::String ("MIDI  |  PAPER  <  CC 9, CHANNEL 2") + notSavedMap},
        {"MIDI FORGET", mapFile, [&] { ui::midiMenuResult (*processor, idx::mix, 2, [&] (auto& t) { e.say (t); }); },
         juce::String ("MIDI  |  MIX  |  FORGOTTEN") + notSavedMap},
        {"FORGET ALL", mapFile, [&] { e.midiLinksResult (1); },
         juce::String ("MIDI LEARN  |  ALL LINKS FORGOTTEN") + notSavedMap},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = bytesOf (c.file);
        EXPECT_GT (before.getSize(), 0u);
        e.statusText = {};
        {
            FullDisk full;
            c.save();
        }
        EXPECT_EQ (e.statusText, c.said);
        EXPECT_EQ (bytesOf (c.file), before);
        EXPECT_EQ (hiddenFilesIn (c.file.getParentDirectory()), 0);
    }
    EXPECT_EQ (processor->identity().presetName, presetName) << "a preset not saved takes no new name";
    EXPECT_EQ (processor->padEngine->templateName(), "FIRST");

    // The settings: the save reports failure, and the editor goes on with the new value, which
    // the next save that can write puts in the file.
    const auto settingsFile = VrixOsmereEditor::settingsFile();
    e.settings->setValue ("skin", "1");
    ASSERT_TRUE (e.settings->saveIfNeeded());
    const auto before = bytesOf (settingsFile);
    e.settings->setValue ("skin", "0");
    bool saved = true;
    {
        FullDisk full;
        saved = e.settings->saveIfNeeded();
    }
    EXPECT_FALSE (saved);
    EXPECT_EQ (bytesOf (settingsFile), before);
    EXPECT_EQ (e.settings->getValue ("skin"), "0");
    EXPECT_TRUE (e.settings->saveIfNeeded());
    EXPECT_EQ (SettingsFile (settingsFile).getValue ("skin"), "0");

    // With room again, the same saves work and say so as before.
    e.savePresetAs (presetFile);
    EXPECT_EQ (e.statusText, "SAVED  |  MINE  |  MY PRESETS");
    e.midiLinksResult (1);
    EXPECT_EQ (e.statusText, "MIDI LEARN  |  ALL LINKS FORGOTTEN");
}
