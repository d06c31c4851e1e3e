/*
 * Checks the standalone app's settings against the framework's own PropertiesFile. A hostile
 * entry, or one that is no file, at the settings path is moved aside under an "unreadable" name
 * before the wrapper reads it, and a good or empty file is left alone. Each test runs under a
 * temporary HOME that SetUp sets and TearDown restores, so standaloneSettingsFile resolves into
 * that home. keepUnreadableStandaloneSettings returns the moved file, or an empty File when
 * nothing was moved, and keptFile finds the same file by its name pattern so the two can be
 * compared. The last test requires StandaloneAppSettings to read and write exactly as
 * juce::PropertiesFile does with standaloneSettingsOptions.
 */
#include "editor/StandaloneSettings.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <sys/stat.h>
#include <utility>

using namespace vrix::osmere;

namespace
{
// The standalone app's settings live in the home folder; each test gets a home of its own.
class StandaloneSettings : public ::testing::Test
{
protected:
    // The caller's HOME is saved before it is pointed at the fresh folder, so TearDown can put it
    // back and later tests see the real environment.
    void SetUp() override
    {
        if (const char* home = std::getenv ("HOME"))
            oldHome = home;
        // The folder must exist before HOME names it; the final 1 given to setenv replaces any
        // value already set.
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        // Removing the home also removes its .config folder and any file kept aside there, so no
        // test meets another's leftovers.
        home.deleteRecursively();
    }

    // Searches the settings folder by name pattern, without relying on what
    // keepUnreadableStandaloneSettings returned, and gives an empty File when there is no match.
    // Only the first match is returned, so each case must delete its kept copy before the next one
    // runs.
    juce::File keptFile() const
    {
        const auto kept = standaloneSettingsFile().getParentDirectory().findChildFiles (
            juce::File::findFiles, false, "VRIX OSMERE (unreadable *).settings");
        return kept.isEmpty() ? juce::File() : kept[0];
    }

    juce::String oldHome;
    // The random suffix, below 2^30, gives each run its own home under the temp directory.
    juce::File home =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("osmere-home-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
};
} // namespace

TEST_F (StandaloneSettings, AnUnreadableFileIsKeptAsideBeforeTheWrapperReadsIt)
{
    const auto file = standaloneSettingsFile();
    // The settings path comes from HOME, as .config/VRIX OSMERE.settings beneath it, so SetUp's
    // setenv decides where every test reads and writes.
    EXPECT_EQ (file, home.getChildFile (".config/VRIX OSMERE.settings"));
    file.getParentDirectory().createDirectory();
    // The value is given already escaped, so the hostile XML comes into play only when the
    // audioSetup value is itself parsed as XML a second time.
    const auto inAudioSetup = [] (const juce::String& escapedXml)
    { return "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + escapedXml + "\"/></PROPERTIES>"; };
    const auto shortValue = "<VALUE name=\"shouldMuteInput\" val=\"0\"/>";
    juce::MemoryOutputStream entries;
    // Two thousand empty entries make up the flood of entries case.
    for (int i = 0; i < 2000; ++i)
        entries << "<VALUE name=\"" << i << "\"/>";

    // Files on which the framework's wrapper crashes, stalls or reads nothing and so writes over them.
    const std::pair<const char*, juce::String> hostile[] = {
        {"an entity that names itself", "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"x&a;\">]>"
                                        "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"&a;\"/></PROPERTIES>"},
        {"an instruction inside an element, then text",
         "<PROPERTIES><VALUE name=\"lastStateFile\"><?x?>text</VALUE></PROPERTIES>"},
        {"an entity that names itself, in the audio setup",
         inAudioSetup ("&lt;!DOCTYPE D [&lt;!ENTITY a &quot;x&amp;a;&quot;&gt;]&gt;&lt;D&gt;&amp;a;&lt;/D&gt;")},
        {"an instruction, then text, in the audio setup", inAudioSetup ("&lt;D&gt;&lt;?x?&gt;text&lt;/D&gt;")},
        {"deep nesting in a value", inAudioSetup (juce::String::repeatedString ("&lt;a&gt;", 100))},
        {"an XML value too long to be an audio setup",
         inAudioSetup ("&lt;D a=&quot;" + juce::String::repeatedString ("x", 40000) + "&quot;/&gt;")},
        {"a flood of references", inAudioSetup (juce::String::repeatedString ("&lt;", 1000))},
        {"a flood of entries", "<PROPERTIES>" + entries.toString() + "</PROPERTIES>"},
        {"a name the framework does not read",
         "<PROPERTIES>" + juce::String (shortValue) + juce::String::fromUTF8 ("<\xc3\x84/></PROPERTIES>")},
        {"a long comment first",
         "<!--" + juce::String::repeatedString ("x", 9000) + "--><PROPERTIES>" + shortValue + "</PROPERTIES>"},
        {"a long root attribute",
         "<PROPERTIES a=\"" + juce::String::repeatedString ("x", 9000) + "\">" + shortValue + "</PROPERTIES>"},
    };
    // For each case, write the text and run the keep-aside. Then check that the returned file is
    // the one found by name, that it holds the exact bytes, and that the settings path is empty,
    // so the wrapper starts fresh instead of reading the file.
    for (const auto& [what, text] : hostile)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (file.replaceWithText (text));
        const auto kept = keepUnreadableStandaloneSettings();
        EXPECT_EQ (kept, keptFile());
        EXPECT_TRUE (kept.loadFileAsString() == text) << "the user's file, byte for byte";
        EXPECT_FALSE (file.exists());
        // Deleting the copy leaves keptFile a single match to find in the next case.
        kept.deleteFile();
    }
}

TEST_F (StandaloneSettings, SomethingThereThatIsNoFileIsKeptAsideUnread)
{
    const auto file = standaloneSettingsFile();
    file.getParentDirectory().createDirectory();
    // A read of a named pipe waits for a writer.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    // This call returns at all only if the pipe is never opened for reading, since a read with no
    // writer would block.
    const auto kept = keepUnreadableStandaloneSettings();
    EXPECT_EQ (kept, keptFile());
    struct stat info
    {
    };
    // The kept entry is still a FIFO, so it was renamed as it stood and not copied into a regular
    // file.
    EXPECT_TRUE (::stat (kept.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode));
    EXPECT_FALSE (file.exists());
}

TEST_F (StandaloneSettings, AGoodOrEmptyFileIsLeftAsItIs)
{
    // What the framework's wrapper writes.
    const auto options = standaloneSettingsOptions();
    {
        // The file is written through the framework's own PropertiesFile with the same options, so
        // the bytes are exactly the wrapper's. The block scope saves and releases the file before
        // it is read.
        juce::PropertiesFile written (options);
        written.setValue ("shouldMuteInput", false);
        // As the framework's device manager writes it, with a dozen MIDI inputs.
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "HDA Intel PCH; Front output / input");
        setup.setAttribute ("audioInputDeviceName", "HDA Intel PCH; Front output / input");
        setup.setAttribute ("audioDeviceRate", 48000.0);
        setup.setAttribute ("audioDeviceBufferSize", 512);
        // MIDI input names holding '&' and '<' make the escaped audioSetup value long and full of
        // entities, though it is still valid.
        for (int i = 0; i < 12; ++i)
        {
            auto* midi = setup.createNewChildElement ("MIDIINPUT");
            midi->setAttribute ("name", "Keys & Pads <" + juce::String (i) + ">");
            midi->setAttribute ("identifier", "hw:" + juce::String (i) + ",0,0");
        }
        written.setValue ("audioSetup", &setup);
        // A value of 200000 characters (50000 repeats of four) checks that length alone does not
        // make a valid file count as hostile.
        written.setValue ("filterState", juce::String::repeatedString ("QUJD", 50000));
        written.setValue ("lastStateFile", "/home/me/Tom & Jerry's \"state\".xml");
        written.setValue ("windowX", 120);
        ASSERT_TRUE (written.saveIfNeeded());
    }
    const auto file = standaloneSettingsFile();
    const auto bytes = file.loadFileAsString();

    // An empty File means nothing was moved. The next line shows the bytes were not rewritten
    // either.
    EXPECT_EQ (keepUnreadableStandaloneSettings(), juce::File());
    EXPECT_EQ (file.loadFileAsString(), bytes);
    // The framework can still parse the device setup back out, so the file was left readable.
    EXPECT_EQ (juce::PropertiesFile (options).getValue ("audioSetup").contains ("ALSA"), true);

    // A zero-byte file is also left in place and is not kept aside.
    ASSERT_TRUE (file.deleteFile() && file.create().wasOk());
    EXPECT_EQ (keepUnreadableStandaloneSettings(), juce::File());
    EXPECT_TRUE (file.existsAsFile());
}

// The app's own settings read as the framework's reader reads that file, and a save of the same
// settings writes the bytes the framework's writer writes, so files of earlier builds and of this
// one are the same files.
TEST_F (StandaloneSettings, TheAppsSettingsReadAndWriteAsTheFrameworksOwn)
{
    // What the wrapper keeps, in the order it sets it.
    const auto setAll = [] (juce::PropertySet& settings)
    {
        // Quotes, an apostrophe, '&' and '<' in one value check that both writers escape
        // attributes the same way.
        settings.setValue ("lastStateFile", "/home/me/Tom & Jerry's \"state\" <1>.xml");
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "HDA Intel PCH; Front output / input");
        setup.setAttribute ("audioDeviceRate", 48000.0);
        auto* midi = setup.createNewChildElement ("MIDIINPUT");
        midi->setAttribute ("name", "Keys & Pads <2>");
        settings.setValue ("audioSetup", &setup);
        settings.setValue ("shouldMuteInput", true);
        // The trailing "==" puts different characters after 20000 repeated ones.
        settings.setValue ("filterState", juce::String::repeatedString ("QUJD", 5000) + "==");
        settings.setValue ("windowX", 120);
        // A negative integer checks that signs are written alike.
        settings.setValue ("windowY", -4);
    };
    const auto file = standaloneSettingsFile();
    {
        // The framework's writer saves first, and its bytes become the reference for the
        // comparison at the end.
        juce::PropertiesFile theirs (standaloneSettingsOptions());
        setAll (theirs);
        ASSERT_TRUE (theirs.saveIfNeeded());
    }
    juce::MemoryBlock theirBytes, ourBytes;
    ASSERT_TRUE (file.loadFileAsData (theirBytes));
    {
        // Both readers open the file the framework just wrote. Keys and values are compared as
        // ordered arrays, so order counts as well as content.
        StandaloneAppSettings ours;
        juce::PropertiesFile theirs (standaloneSettingsOptions());
        EXPECT_EQ (ours.getAllProperties().getAllKeys(), theirs.getAllProperties().getAllKeys());
        EXPECT_EQ (ours.getAllProperties().getAllValues(), theirs.getAllProperties().getAllValues());
    }

    // With the file gone, the next save starts from nothing, so its bytes come only from setAll
    // applied to ours.
    ASSERT_TRUE (file.deleteFile());
    {
        StandaloneAppSettings ours;
        setAll (ours);
        EXPECT_TRUE (ours.saveIfNeeded());
    }
    ASSERT_TRUE (file.loadFileAsData (ourBytes));
    // Compared byte for byte; on a mismatch both texts are printed so they can be diffed.
    EXPECT_TRUE (ourBytes == theirBytes) << ourBytes.toString() << "\n" << theirBytes.toString();
}
