/*
 * Tests the preset menu and preset files: stepping through factory presets, the menu's banks and
 * tick, loading user presets, and saving them with unusual names, failing writes and files this
 * user may not write. Each test runs against the fixture's own user folder. PresetMenu writes
 * preset XML into the user preset folder, and tickedIds rebuilds the menu from listUserPresets to
 * read back the ticked ids. Factory presets take ids index+1, and user presets take 1000 plus
 * their position in the list handed over. A result must therefore be given the same list the menu
 * was built from.
 */
#include "tests/editor/MenusFixture.h"

#include "core/FactoryPresets.h"
#include "editor/UserPresetFile.h"
#include "tests/NoFileDescriptors.h"
#include "tests/OrdinaryUser.h"

#include <optional>

#include <sys/stat.h>

using namespace vrix::osmere;
using vrix::osmere::test::itemsOf;
using vrix::osmere::test::MenusFixture;

namespace
{
class PresetMenu : public MenusFixture
{
public:
    juce::File presetFolder() const { return VrixOsmereProcessor::getUserPresetFolder(); }

    // Wraps the given PARAM children in a VRIX_OSMERE root whose presetName is "x" and factory is
    // 7, then adds an empty PAD. Loads take the name from the file name instead, which is why
    // "Mine.osmere" loads as "Mine".
    juce::File writePreset (const juce::String& name, const juce::String& children)
    {
        auto f = presetFolder().getChildFile (name);
        // The fixture's user folder starts empty, so the preset folder may not exist yet and
        // replaceWithText needs it in place.
        presetFolder().createDirectory();
        f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VRIX_OSMERE presetName=\"x\" factory=\"7\" "
                           "version=\"1.0.3\">" +
                           children + "<PAD/></VRIX_OSMERE>");
        return f;
    }

    std::vector<int> tickedIds (VrixOsmereEditor& e)
    {
        std::vector<int> ids;
        for (const auto& item : itemsOf (e.presetMenu (listUserPresets (presetFolder()))))
            if (item.ticked)
                ids.push_back (item.id);
        return ids;
    }
};

// Index of the last factory preset, so there are 53 in all, with ids 1 to 53.
const int lastPreset = 52;
} // namespace

TEST_F (PresetMenu, StepsWrapBothWaysAndStartFromTheFactoryIndex)
{
    auto& e = open();
    ASSERT_EQ ((int) getFactoryPresets().size(), lastPreset + 1);
    const auto& presets = getFactoryPresets();

    // One step back from index 0 wraps to 52. The next step forward wraps from 52 to 0.
    e.stepPreset (-1);
    EXPECT_EQ (processor->identity().factory, lastPreset);
    EXPECT_EQ (processor->identity().presetName, presets[(size_t) lastPreset].name);
    EXPECT_EQ (e.statusText,
               "PRESET  |  " + presets[(size_t) lastPreset].name.toUpperCase() + "  |  UNDO BRINGS BACK WHAT YOU HAD");
    e.stepPreset (1);
    EXPECT_EQ (processor->identity().factory, 0);
    e.stepPreset (1);
    e.stepPreset (1);
    EXPECT_EQ (processor->identity().factory, 2);

    // A user preset sets the index to 0, so ">" goes to the second factory preset.
    e.loadUserPreset (writePreset ("Mine.osmere", "<PARAM id=\"mix\" value=\"0.5\"/>"));
    ASSERT_EQ (processor->identity().presetName, "Mine");
    EXPECT_EQ (processor->identity().factory, 0);
    // Loading a user preset set the index to 0, so one step forward reaches index 1 rather than
    // staying on a user preset.
    e.stepPreset (1);
    EXPECT_EQ (processor->identity().factory, 1);
    EXPECT_EQ (processor->identity().presetName, presets[1].name);
}

TEST_F (PresetMenu, BanksFactoryItemsMyPresetsAndTheTickRule)
{
    auto& e = open();
    const auto& presets = getFactoryPresets();

    // An empty file list means the menu gets no MY PRESETS sub-menu, so every item that is not a
    // header is a factory preset.
    const auto items = itemsOf (e.presetMenu ({}));
    juce::StringArray headers;
    int factoryItems = 0;
    for (const auto& item : items)
    {
        if (item.header)
            headers.add (item.text);
        else
        {
            ASSERT_TRUE (item.subMenu == nullptr) << "no MY PRESETS without user presets";
            // Id 5 names presets[4]: ids are the factory index plus one.
            EXPECT_EQ (item.text, presets[(size_t) item.id - 1].name);
            EXPECT_TRUE (item.enabled);
            ++factoryItems;
        }
    }
    EXPECT_EQ (factoryItems, lastPreset + 1);
    EXPECT_EQ (headers,
               juce::StringArray ({"THE GRID", "STIFF", "BROKEN", "CARDS", "WARPED", "TAKEOVER", "WORN", "DRIVEN"}));
    // A fresh processor holds factory preset 0, so id 1 is ticked.
    EXPECT_EQ (tickedIds (e), std::vector<int>{1});

    e.presetMenuResult (5, {});
    EXPECT_EQ (processor->identity().factory, 4);
    EXPECT_EQ (e.statusText, "PRESET  |  " + presets[4].name.toUpperCase() + "  |  UNDO BRINGS BACK WHAT YOU HAD");
    EXPECT_EQ (tickedIds (e), std::vector<int>{5});

    // A SAVE keeps the index but changes the name: nothing is ticked.
    e.savePresetAs (presetFolder().getChildFile ("Keep"));
    EXPECT_EQ (processor->identity().factory, 4);
    EXPECT_TRUE (tickedIds (e).empty());

    writePreset ("Other.osmere", "");
    presetFolder().getChildFile ("notes.txt").replaceWithText ("not a preset");
    presetFolder().getChildFile ("deeper").createDirectory();
    // The text file and the preset one folder down are not listed, so MY PRESETS holds only Keep
    // and Other.
    presetFolder().getChildFile ("deeper").getChildFile ("Hidden Below.osmere").replaceWithText ("<VRIX_OSMERE/>");
    const auto files = listUserPresets (presetFolder());
    const auto withMine = itemsOf (e.presetMenu (files));
    const auto& last = withMine.back();
    EXPECT_EQ (last.text, "MY PRESETS");
    ASSERT_NE (last.subMenu, nullptr);
    juce::StringArray mine;
    int id = 1000;
    for (const auto& item : itemsOf (*last.subMenu))
    {
        EXPECT_EQ (item.id, id++);
        EXPECT_FALSE (item.ticked);
        mine.add (item.text);
    }
    // Sorted before comparing, since only the ids, and not the order of the names, are checked.
    mine.sort (false);
    EXPECT_EQ (mine, juce::StringArray ("Keep", "Other"));

    // Nothing for a dismissed menu or an id past the list.
    const auto before = processor->identity().presetName;
    // 0 is a dismissal and -1 is not an id. 54 follows the last factory id 53, 999 falls in the
    // gap, and 1000 + files.size() is one past the last user preset.
    for (int r : {0, -1, 54, 999, 1000 + files.size()})
        e.presetMenuResult (r, files);
    EXPECT_EQ (processor->identity().presetName, before);
}

// Loading a user preset keeps the current tempo and takeover. Every other parameter takes the
// file's value, or its default where the value is missing or not a number, and is clamped to its
// range. The whole load is one undo step.
TEST_F (PresetMenu, UserPresetKeepsTempoAndTakeoverDefaultsTheRestAndIsOneUndoStep)
{
    auto& e = open();
    setPlain (idx::tempo, 100.0f);
    setPlain (idx::takeover, 1.0f);
    setPlain (idx::mix, 0.3f);
    setPlain (idx::seed, 5.0f);
    processor->randomOriginal = processor->currentValues();
    processor->showingOriginal = true;
    processor->apvts.copyState();
    const auto before = processor->currentValues();

    // The preset asks for tempo 200 and takeover 0, which must be ignored, seed 77, padX nan,
    // which falls back to the default, and padY 9, which clamps to 1. Mix is missing, so it
    // returns to its default rather than keeping 0.3.
    const auto file =
        writePreset ("My Take.osmere", "<PARAM id=\"tempo\" value=\"200\"/><PARAM id=\"takeover\" value=\"0\"/>"
                                       "<PARAM id=\"seed\" value=\"77\"/><PARAM id=\"padX\" value=\"nan\"/>"
                                       "<PARAM id=\"padY\" value=\"9\"/><PARAM id=\"vrixPadX\" value=\"0.9\"/>"
                                       "<PARAM id=\"rate\"/>");
    const auto files = listUserPresets (presetFolder());
    ASSERT_EQ (files.size(), 1);
    e.presetMenuResult (1000, files);

    EXPECT_EQ (plain (idx::tempo), 100.0f);
    EXPECT_EQ (plain (idx::takeover), 1.0f);
    EXPECT_EQ (plain (idx::seed), 77.0f);
    EXPECT_EQ (plain (idx::mix), getParamSpec (idx::mix).defaultValue) << "missing: the default, not the current value";
    EXPECT_EQ (plain (idx::padX), getParamSpec (idx::padX).defaultValue) << "not a number: the default";
    EXPECT_EQ (plain (idx::padY), 1.0f) << "clamped to its range";
    EXPECT_EQ (processor->identity().presetName, "My Take");
    EXPECT_EQ (processor->identity().factory, 0);
    // Loading clears the kept random original and leaves the original view.
    EXPECT_FALSE (processor->randomOriginal.has_value());
    EXPECT_FALSE (processor->showingOriginal);
    EXPECT_EQ (e.statusText, "PRESET  |  MY TAKE");
    processor->apvts.copyState();
    // The label names the one step the load made. A single undo then brings back both the earlier
    // values and the INIT name.
    EXPECT_EQ (lastStep(), "PRESET  My Take");

    processor->undoManager.undo();
    EXPECT_EQ (processor->currentValues(), before);
    EXPECT_EQ (processor->identity().presetName, "INIT");
}

// A preset picked from the menu that cannot be read changes nothing and says so: whatever stood
// there when the menu was built (a file since gone, a damaged one, a folder) or a read that failed.
TEST_F (PresetMenu, UnreadableUserPresetsChangeNothingAndSaySo)
{
    // Each entry stands where the menu's list says a preset is, but cannot be read. Every pick
    // must leave the values, the INIT name and the undo transaction untouched.
    auto& e = open();
    setPlain (idx::mix, 0.3f);
    processor->apvts.copyState();
    const auto values = processor->currentValues();
    const int steps = processor->undoManager.getNumActionsInCurrentTransaction();

    presetFolder().createDirectory();
    ASSERT_TRUE (presetFolder().getChildFile ("A Folder.osmere").createDirectory());
    struct Case
    {
        juce::File file;
        bool noFileDescriptors = false;
    };
    // In order: a file that is missing, XML cut off mid-tag, a root other than VRIX_OSMERE, a
    // folder with the preset extension, and a good file read while test::NoFileDescriptors is
    // held.
    const Case cases[] = {
        {presetFolder().getChildFile ("Gone.osmere")},
        {writePreset ("Broken.osmere", "<PARAM id=\"mix\" value=\"0.5\"")},
        {[this]
         {
             auto f = presetFolder().getChildFile ("Other Root.osmere");
             f.replaceWithText ("<SOMETHING><PARAM id=\"mix\" value=\"0.5\"/></SOMETHING>");
             return f;
         }()},
        {presetFolder().getChildFile ("A Folder.osmere")},
        {writePreset ("Good But Out Of Reach.osmere", "<PARAM id=\"mix\" value=\"0.5\"/>"), true},
    };
    juce::Array<juce::File> files;
    for (const auto& c : cases)
        files.add (c.file);
    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].getFileName());
        e.statusText.clear();
        {
            // The optional holds the guard only for the flagged case. It ends at the block's
            // close, so the checks below run without it.
            std::optional<test::NoFileDescriptors> none;
            if (cases[i].noFileDescriptors)
                none.emplace();
            e.presetMenuResult (1000 + i, files);
        }
        EXPECT_EQ (processor->currentValues(), values);
        EXPECT_EQ (processor->identity().presetName, "INIT");
        // The message names the file without its extension.
        EXPECT_EQ (e.statusText, "PRESET  |  COULD NOT READ \"" + files[i].getFileNameWithoutExtension() + "\"");
        EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), steps);
    }
}

TEST_F (PresetMenu, SaveThenLoadRestoresTheValues)
{
    auto& e = open();
    setPlain (idx::mix, 0.4f);
    setPlain (idx::seed, 12.0f);
    setPlain (cardIndex (3), 2.0f);
    processor->apvts.copyState();
    const auto saved = processor->currentValues();

    // An empty File stands for the dialog being cancelled: nothing is written and the name stays
    // INIT.
    e.savePresetAs ({});
    EXPECT_FALSE (presetFolder().exists() && presetFolder().getNumberOfChildFiles (juce::File::findFiles) > 0)
        << "a cancelled dialog writes nothing";
    EXPECT_EQ (processor->identity().presetName, "INIT");

    // The chosen ".txt" is replaced by ".osmere", and no file by the chosen name is created.
    e.savePresetAs (presetFolder().getChildFile ("My Take.txt"));
    const auto file = presetFolder().getChildFile ("My Take.osmere");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (presetFolder().getChildFile ("My Take.txt").exists());
    EXPECT_EQ (processor->identity().presetName, "My Take");
    EXPECT_EQ (e.statusText, "SAVED  |  MY TAKE  |  MY PRESETS");
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VRIX_OSMERE");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Take");

    e.stepPreset (1);
    // Stepping must really change the values, or the load below would prove nothing.
    ASSERT_NE (processor->currentValues(), saved);
    const auto files = listUserPresets (presetFolder());
    ASSERT_EQ (files.size(), 1);
    e.presetMenuResult (1000, files);
    const auto loaded = processor->currentValues();
    // Compared one parameter at a time, so a failure names that parameter's id.
    for (int i = 0; i < numParams; ++i)
        EXPECT_FLOAT_EQ (loaded[(size_t) i], saved[(size_t) i]) << getParamSpec (i).id;
    EXPECT_EQ (processor->identity().presetName, "My Take");

    // Saving over it replaces it without asking.
    setPlain (idx::mix, 0.9f);
    e.savePresetAs (file);
    EXPECT_EQ (listUserPresets (presetFolder()).size(), 1);
    // A second save to the same file leaves one listed preset holding the new mix.
    EXPECT_FLOAT_EQ ((*readUserPreset (file, 96.0f, 0.0f))[idx::mix], 0.9f);
}

TEST_F (PresetMenu, NamesAsLongAsEarlierBuildsSavedStillSaveAndLoad)
{
    // Earlier builds saved names of up to 221 bytes. A folder takes names of up to 255 bytes, and
    // the temporary file's name beside the preset is longer than the preset's own.
    auto& e = open();
    // Each name is at most 221 bytes, so with ".osmere" the file name is at most 228 bytes. The é
    // string covers a name whose bytes outnumber its letters.
    const juce::String names[] = {
        juce::String::repeatedString ("A", 218), juce::String::repeatedString ("B", 221),
        juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 110) + "C", // 221 bytes, 111 letters
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE ((int) name.getNumBytesAsUTF8());
        // Factory preset 2 is loaded both before saving and before loading. The load must then
        // bring back both the name and mix 0.25.
        processor->loadFactoryPreset (2);
        setPlain (idx::mix, 0.25f);
        e.savePresetAs (presetFolder().getChildFile (name));
        EXPECT_EQ (e.statusText, "SAVED  |  " + name.toUpperCase() + "  |  MY PRESETS");
        EXPECT_EQ (processor->identity().presetName, name);

        processor->loadFactoryPreset (2);
        const auto files = listUserPresets (presetFolder());
        // The preset's position in the list gives its result id, 1000 + at.
        const auto at = files.indexOf (presetFolder().getChildFile (name + ".osmere"));
        ASSERT_GE (at, 0) << "listed in MY PRESETS";
        e.presetMenuResult (1000 + at, files);
        EXPECT_EQ (processor->identity().presetName, name);
        EXPECT_FLOAT_EQ (plain (idx::mix), 0.25f);
    }
}

TEST_F (PresetMenu, AFailedSaveSaysSoAndKeepsThePresetsName)
{
    auto& e = open();
    processor->loadFactoryPreset (4);
    const auto name = processor->identity().presetName;

    // A folder of that name, not empty, stands where the file would go; a plain file where the
    // folder would.
    ASSERT_TRUE (presetFolder().getChildFile ("Mine.osmere").createDirectory());
    ASSERT_TRUE (presetFolder().getChildFile ("Mine.osmere").getChildFile ("inside").replaceWithText ("x"));
    const auto blocker = presetFolder().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    for (const auto& chosen : {presetFolder().getChildFile ("Mine"), blocker.getChildFile ("Below.osmere")})
    {
        SCOPED_TRACE (chosen.getFullPathName());
        e.statusText = {};
        e.savePresetAs (chosen);
        EXPECT_EQ (e.statusText, "NOT SAVED  |  COULD NOT WRITE " + chosen.withFileExtension ("osmere").getFileName());
        EXPECT_EQ (processor->identity().presetName, name);
        EXPECT_EQ (tickedIds (e), std::vector<int>{5}) << "still the factory preset";
    }

    // A save to a free name still succeeds after the failures.
    e.savePresetAs (presetFolder().getChildFile ("Other"));
    EXPECT_EQ (e.statusText, "SAVED  |  OTHER  |  MY PRESETS");
    EXPECT_EQ (processor->identity().presetName, "Other");
    presetFolder().getChildFile ("Mine.osmere").deleteRecursively();
    blocker.deleteFile();
}

TEST_F (PresetMenu, ASaveOverAReadOnlyPresetLeavesItAndSaysSo)
{
    auto& e = open();
    e.savePresetAs (presetFolder().getChildFile ("Kept"));
    const auto file = presetFolder().getChildFile ("Kept.osmere");
    const auto before = file.loadFileAsString();
    // Mode 0444 makes the saved preset read-only for its owner.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    setPlain (idx::mix, 0.9f);
    // The name changes before the save, so the check below shows that a failed save does not take
    // the name "Kept".
    processor->loadFactoryPreset (4);
    e.savePresetAs (file);
    EXPECT_EQ (e.statusText, "NOT SAVED  |  READ-ONLY Kept.osmere");
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_NE (processor->identity().presetName, "Kept");
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    file.deleteFile();
}

// A save writes only where the system lets this user write: over another user's preset, one the
// user's own mode forbids or what is no file, the save says so and all stays as it was.
TEST_F (PresetMenu, ASaveLeavesAPresetThisUserMayNotWrite)
{
    // The preset folder is handed to an ordinary user, so the save below works on files that user
    // owns or may not write.
    const test::OrdinaryUsersFolder user;
    ASSERT_TRUE (presetFolder().createDirectory() && test::giveToOrdinaryUser (presetFolder()));
    auto& e = open();
    processor->loadFactoryPreset (4);
    const auto name = processor->identity().presetName;
    const auto file = presetFolder().getChildFile ("Theirs.osmere");
    const auto saveNothing = [&] (test::NotWritable)
    {
        e.savePresetAs (file);
        EXPECT_EQ (e.statusText, "NOT SAVED  |  COULD NOT WRITE Theirs.osmere");
        EXPECT_EQ (processor->identity().presetName, name);
    };
    // eachNotWritable calls saveNothing once for each way the file cannot be written. When no
    // ordinary user exists it returns false and the test is skipped.
    if (!test::eachNotWritable (file, "<VRIX_OSMERE/>", saveNothing))
        GTEST_SKIP() << "no ordinary user to run as";

    // Mode 0600 puts in place a file of this user's own that the user may write.
    ASSERT_TRUE (test::placeOwnFile (file, "<VRIX_OSMERE/>", 0600));
    // The save runs in a child process, which must report passed for the save and its status to
    // count.
    EXPECT_EQ (test::inChildProcess (
                   [&]
                   {
                       e.savePresetAs (file);
                       EXPECT_EQ (e.statusText, "SAVED  |  THEIRS  |  MY PRESETS");
                   },
                   true),
               test::ChildRun::passed);
    // Back in the test, the file written by the child reads as a valid preset.
    EXPECT_TRUE (readUserPreset (file, 96.0f, 0.0f).has_value());
}

// A preset's name comes from its file's name: one from a Latin-1 archive ("Gr\xfc\xdf" "e") decodes
// to control characters, which the name holds as U+FFFD; a preset file an earlier build saved with
// such a name in it loads; a name typed with one saves without it.
TEST_F (PresetMenu, NamesWithCharactersXmlForbidsLoadAndSaveWithTheReplacementCharacter)
{
    auto& e = open();
    // The name the loaded preset should hold: "Gr", two U+FFFD, then "e".
    const auto twoReplaced =
        juce::String ("Gr") + juce::String::charToString (0xFFFD) + juce::String::charToString (0xFFFD) + "e";

    const auto latin1 = writePreset (juce::String (juce::CharPointer_UTF8 ("Gr\xfc\xdf"
                                                                           "e.osmere")),
                                     "<PARAM id=\"mix\" value=\"0.37\"/>");
    ASSERT_TRUE (latin1.existsAsFile());
    e.loadUserPreset (latin1);
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.37f);
    EXPECT_EQ (processor->identity().presetName, twoReplaced);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // The saved state must not hold the control character as a character reference.
    EXPECT_FALSE (state.toString().contains ("&#12;"));

    auto earlier = writePreset ("Earlier.osmere", "<PARAM id=\"mix\" value=\"0.6\"/>");
    // presetName is rewritten to hold the character references &#12; and &#31;, which XML 1.0 does
    // not allow.
    ASSERT_TRUE (earlier.replaceWithText (
        earlier.loadFileAsString().replace ("presetName=\"x\"", "presetName=\"Gr&#12;&#31;e\"")));
    processor->loadFactoryPreset (2);
    e.loadUserPreset (earlier);
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.6f) << "picked, it loads";

    // The typed name holds U+0001. The preset's name, and the name in the written file, must hold
    // U+FFFD in its place.
    e.savePresetAs (presetFolder().getChildFile (juce::String ("My") + juce::String::charToString (0x01) + "Take"));
    const auto typed = juce::String ("My") + juce::String::charToString (0xFFFD) + "Take";
    EXPECT_EQ (processor->identity().presetName, typed);
    const auto files = listUserPresets (presetFolder());
    // The saved file is found by its "My" prefix, since its full name holds the replacement
    // character.
    const auto saved = std::find_if (files.begin(), files.end(),
                                     [] (const juce::File& f) { return f.getFileName().startsWith ("My"); });
    ASSERT_NE (saved, files.end());
    EXPECT_FALSE (saved->loadFileAsString().contains ("&#1;"));
    EXPECT_EQ (juce::XmlDocument::parse (*saved)->getStringAttribute ("presetName"), typed);
}
