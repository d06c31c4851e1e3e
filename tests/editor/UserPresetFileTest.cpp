/*
 * Tests reading, writing and listing user preset files in a folder under userFolder().
 * readUserPreset takes a file and two floats and returns an optional array of values indexed
 * through idx. The tests show that the two floats are what tempo and takeover get, whatever the
 * file holds. Unknown ids are ignored, and empty, non-XML, wrong-root or oversized files give no
 * value. writeUserPreset saves a ValueTree behind an XML header, and listUserPresets returns only
 * visible .osmere files, never a save still under way.
 */
#include "editor/UserPresetFile.h"
#include "core/UserFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <thread>

using namespace vrix::osmere;

namespace
{
class UserPresetFile : public ::testing::Test
{
protected:
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // Any earlier file of the same name is replaced, so a loop can reuse one name. Whether the
    // write succeeded is not checked.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText (text);
        return f;
    }

    // Wraps the given PARAM children in a VRIX_OSMERE root with a UTF-8 header and adds a trailing
    // PAD element, giving a file the reader accepts.
    static juce::String preset (const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VRIX_OSMERE presetName=\"x\" factory=\"0\" "
               "version=\"1.0.3\">" +
               children + "<PAD mode=\"0\"/></VRIX_OSMERE>";
    }

    // The folder lies under userFolder() and not the temp directory; TearDown removes it with
    // everything in it.
    juce::File folder = userFolder().getChildFile ("preset-file-test");
};
} // namespace

TEST_F (UserPresetFile, ReadsValuesAndKeepsTempoAndTakeover)
{
    const auto f =
        write ("My Take.osmere", preset ("<PARAM id=\"padX\" value=\"0.5\"/><PARAM id=\"tempo\" value=\"200\"/>"
                                         "<PARAM id=\"takeover\" value=\"1\"/><PARAM id=\"seed\" value=\"77\"/>"
                                         "<PARAM id=\"vrixPadX\" value=\"0.9\"/><PARAM id=\"nothing\" value=\"3\"/>"
                                         "<PARAM id=\"mix\"/>"));
    // The file says tempo 200 and takeover 1, yet the result holds the 120 and 0 passed in.
    // vrixPadX and nothing are dropped, and mix, which has no value, falls back to 1.
    const auto v = readUserPreset (f, 120.0f, 0.0f);
    ASSERT_TRUE (v.has_value());
    EXPECT_EQ ((*v)[idx::padX], 0.5f);
    EXPECT_EQ ((*v)[idx::seed], 77.0f);
    EXPECT_EQ ((*v)[idx::tempo], 120.0f);
    EXPECT_EQ ((*v)[idx::takeover], 0.0f);
    EXPECT_EQ ((*v)[idx::mix], 1.0f) << "a missing value is the table default";
}

TEST_F (UserPresetFile, BadValuesBecomeDefaultsOrAreClamped)
{
    struct Case
    {
        const char* text;
        float want;
    };
    // Text that is not a number, NaN, either infinity, empty text and 1e400 (beyond float range)
    // all give 0. Finite numbers are clamped to -1..1, so 7 becomes 1 and -9 becomes -1.
    const Case cases[] = {{"abc", 0.0f}, {"nan", 0.0f}, {"inf", 0.0f},   {"-inf", 0.0f}, {"", 0.0f},
                          {"7", 1.0f},   {"-9", -1.0f}, {"0.25", 0.25f}, {"1e400", 0.0f}};
    for (const auto& c : cases)
    {
        const auto f = write ("bad.osmere", preset ("<PARAM id=\"padX\" value=\"" + juce::String (c.text) + "\"/>"));
        const auto v = readUserPreset (f, 96.0f, 0.0f);
        ASSERT_TRUE (v.has_value()) << c.text;
        EXPECT_EQ ((*v)[idx::padX], c.want) << c.text;
    }
}

TEST_F (UserPresetFile, UnreadableFilesGiveNothing)
{
    EXPECT_FALSE (readUserPreset (folder.getChildFile ("missing.osmere"), 96.0f, 0.0f));
    EXPECT_FALSE (readUserPreset (write ("a.osmere", "not xml at all"), 96.0f, 0.0f));
    EXPECT_FALSE (readUserPreset (write ("b.osmere", "<OTHER><PARAM id=\"padX\" value=\"1\"/></OTHER>"), 96.0f, 0.0f));
    EXPECT_FALSE (readUserPreset (write ("c.osmere", ""), 96.0f, 0.0f));

    // The 16-character comment repeated 300000 times makes about 4.8 million characters after a
    // valid preset. The file is refused even though its XML is well formed.
    juce::String huge = preset ("");
    huge << juce::String::repeatedString ("<!-- padding -->", 300000);
    EXPECT_FALSE (readUserPreset (write ("d.osmere", huge), 96.0f, 0.0f));
}

TEST_F (UserPresetFile, WriteThenReadRoundTrips)
{
    juce::ValueTree state ("VRIX_OSMERE");
    state.setProperty ("presetName", "Round", nullptr);
    juce::ValueTree p ("PARAM");
    p.setProperty ("id", "stickAmount", nullptr);
    p.setProperty ("value", 0.125f, nullptr);
    state.appendChild (p, nullptr);

    const auto f = folder.getChildFile ("Round.osmere");
    ASSERT_TRUE (writeUserPreset (f, state));
    // The writer ends its lines with CR LF, as the header check requires.
    EXPECT_TRUE (f.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto v = readUserPreset (f, 96.0f, 0.0f);
    ASSERT_TRUE (v.has_value());
    // The id "stickAmount" is read into the slot faultAmount (stick).
    EXPECT_EQ ((*v)[(size_t) faultAmount (stick)], 0.125f);

    // Hidden files are no presets: "._Round.osmere" is what a copy from another desktop system
    // leaves beside the preset on a USB stick.
    write ("notes.txt", "x");
    write (".hidden.osmere", preset (""));
    write ("._Round.osmere", "Mac OS X resource fork");
    write ("Second.osmere", preset (""));
    juce::StringArray listed;
    for (const auto& f : listUserPresets (folder))
        listed.add (f.getFileName());
    // Sorting makes the check independent of the order the directory returns.
    listed.sort (false);
    EXPECT_EQ (listed.joinIntoString (", "), "Round.osmere, Second.osmere");
}

TEST_F (UserPresetFile, AFileBeingSavedIsNeverListed)
{
    // A save killed midway leaves its temporary file behind; the listing must never offer it.
    // Saves of a large file are watched from another thread while they run.
    juce::ValueTree state ("VRIX_OSMERE");
    state.setProperty ("presetName", "Mine", nullptr);
    // Eight megabytes of padding make each save slow enough for the watching loop to catch its
    // temporary file.
    state.setProperty ("padding", juce::String::repeatedString ("x", 8 * 1024 * 1024), nullptr);
    const auto target = folder.getChildFile ("Mine.osmere");

    // Atomic because the saver thread writes it while this thread reads it.
    std::atomic<bool> saving{true};
    std::thread saver (
        [&]
        {
            for (int i = 0; i < 20; ++i)
                writeUserPreset (target, state);
            saving = false;
        });

    int seenWhileSaving = 0;
    juce::StringArray listed;
    while (saving)
    {
        const auto all = folder.findChildFiles (juce::File::findFiles, false, "*");
        // A second file in the folder can only be a save's temporary file. Exactly two shows it
        // sits alone beside the preset.
        if (all.size() > 1)
        {
            ++seenWhileSaving;
            EXPECT_EQ (all.size(), 2) << "the temporary file sits beside the preset, for a rename that cannot tear";
        }
        // Every listing taken while saves run must name only the preset itself.
        for (const auto& f : listUserPresets (folder))
            listed.addIfNotAlreadyThere (f.getFileName());
    }
    saver.join();

    // Shows the race really happened; without it the listing check would prove nothing.
    EXPECT_GT (seenWhileSaving, 0) << "the watch saw a save under way";
    EXPECT_EQ (listed.joinIntoString (", "), "Mine.osmere");
    EXPECT_EQ (listUserPresets (folder).size(), 1);
}

// A host that follows the user's locale (as toolkits that call setlocale (LC_ALL, "") do) may run
// with a decimal comma; the numbers in a preset are written with a point and read the same there.
TEST_F (UserPresetFile, NumbersReadTheSameUnderADecimalCommaLocale)
{
    // The locale name is copied, because a later setlocale call may overwrite the string it
    // returned.
    const std::string before = std::setlocale (LC_ALL, nullptr);
    const char* found = nullptr;
    // Common names for decimal-comma locales are tried in turn, and the first one installed is
    // used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale (LC_ALL, name) != nullptr)
        {
            found = name;
            break;
        }
    if (found == nullptr)
        GTEST_SKIP() << "SKIPPED: no decimal-comma locale is installed here (scripts/setup.sh installs de_DE.UTF-8)";

    const auto f =
        write ("Comma.osmere", preset ("<PARAM id=\"mix\" value=\"0.37\"/><PARAM id=\"seed\" value=\"610\"/>"));
    // Read before the locale is restored, to confirm the reader really ran with a comma as the
    // decimal point.
    const bool comma = std::localeconv()->decimal_point[0] == ',';
    const auto values = readUserPreset (f, 120.0f, 0.0f);
    // The locale is restored before any ASSERT, so a failure cannot leave later tests running
    // under the comma locale.
    std::setlocale (LC_ALL, before.c_str());

    ASSERT_TRUE (comma) << found;
    ASSERT_TRUE (values.has_value());
    EXPECT_FLOAT_EQ ((*values)[idx::mix], 0.37f);
    EXPECT_FLOAT_EQ ((*values)[idx::seed], 610.0f);
}
