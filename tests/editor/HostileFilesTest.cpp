#include "tests/editor/EditorFixture.h"

#include "core/MidiMap.h"
#include "core/XmlReader.h"
#include "editor/SettingsFile.h"
#include "editor/UserPresetFile.h"
#include "pad/PadEngine.h"
#include "tests/core/XmlTrees.h"

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <regex>
#include <vector>

using namespace vrix::osmere;
using vrix::osmere::test::describeTree;
using vrix::osmere::test::EditorFixture;
using vrix::osmere::test::Fold;

namespace
{
// A read that takes this long counts as one that never ends. How long the reads take is measured by
// the readers' benchmark.
constexpr double hangGuardMs = 30000.0;

// Every reader of text that comes from outside the program (a user preset, the user's pad
// templates, the MIDI map, the editor's settings, a host's saved state) meets the same hostile
// inputs: each is refused as a whole, applies nothing and says nothing (but that a picked preset
// could not be read).
class HostileFiles : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        vrix::MidiMap::defaultFile().deleteFile();
        open();
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        vrix::MidiMap::defaultFile().deleteFile();
    }

    struct Reader
    {
        const char* what;
        // The document element of a file of this kind that would visibly change something;
        // `value` is the text that carries the change, `inner` more content inside the root.
        std::function<juce::String (const juce::String& value, const juce::String& inner)> document;
        juce::String value;
        // The file or the state as the reader meets it, from its raw text.
        std::function<juce::MemoryBlock (const juce::MemoryBlock& text)> package;
        // A package too large for the reader to take.
        std::function<juce::MemoryBlock()> oversized;
        // Hands the package to the reader the way the program does.
        std::function<void (const juce::MemoryBlock&)> read;
        // Reads whatever is at `file` now, as the program would next read it.
        std::function<void()> reread = [] {};
        juce::File file; // where the package goes; none for the state
    };

    // What any of the readers could change, as one comparable text.
    juce::String observe()
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        juce::String seen;
        seen << state.toBase64Encoding() << "\nstatus: " << editor->statusText
             << "\nundo: " << processor->undoManager.getUndoDescriptions().joinIntoString ("|");
        for (const auto& t : processor->padEngine->userTemplates())
            seen << "\ntemplate: " << t.name;
        VrixOsmereProcessor fresh; // reads "MIDI Map.xml" as it starts
        for (const auto& link : fresh.midiMap->getLinks())
            seen << "\nlink: " << link.channel << " " << link.cc << " " << link.target;
        seen << "\nskin: " << (int) currentSkin << "\nwidth: " << editor->getWidth();
        return seen;
    }

    static juce::MemoryBlock textBlock (const juce::String& text)
    {
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // A host's state as the framework wraps it: magic, length, text and, unless told otherwise,
    // the zero the framework writes after the text.
    static juce::MemoryBlock stateWrapper (const juce::MemoryBlock& text, juce::uint32 claimedLength,
                                           bool endsInZero = true)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) claimedLength);
        out.write (text.getData(), text.getSize());
        if (endsInZero)
            out.writeByte (0);
        out.flush();
        return block;
    }

    static juce::String declaration() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"; }

    std::vector<Reader> readers()
    {
        // Just beyond the largest size any of the files may have.
        const auto padding = "<!--" + juce::String::repeatedString ("x", 17 * 1024 * 1024) + "-->";

        auto fileReader = [padding] (const char* what, const juce::File& file, auto document, const juce::String& value,
                                     std::function<void()> read)
        {
            Reader r;
            r.what = what;
            r.document = document;
            r.value = value;
            r.package = [] (const juce::MemoryBlock& text) { return text; };
            r.oversized = [document, value, padding] { return textBlock (declaration() + document (value, padding)); };
            r.read = [file, read] (const juce::MemoryBlock& bytes)
            {
                file.getParentDirectory().createDirectory();
                file.replaceWithData (bytes.getData(), bytes.getSize());
                read();
            };
            r.reread = read;
            r.file = file;
            return r;
        };

        const auto presetFile = VrixOsmereProcessor::getUserPresetFolder().getChildFile ("Hostile.osmere");
        std::vector<Reader> list{
            fileReader (
                "user preset", presetFile,
                [] (const juce::String& value, const juce::String& inner)
                {
                    return "<VRIX_OSMERE presetName=\"x\" factory=\"0\" version=\"1.0.3\"><PARAM id=\"mix\" value=\"" +
                           value + "\"/>" + inner + "</VRIX_OSMERE>";
                },
                "0.25",
                [this, presetFile]
                {
                    // Picked, a preset that is refused says that and nothing else.
                    editor->loadUserPreset (presetFile);
                    if (editor->statusText == "PRESET  |  COULD NOT READ \"Hostile\"")
                        editor->statusText = {};
                }),
            fileReader (
                "Pad Templates.xml", processor->padEngine->userTemplateFile,
                [] (const juce::String& value, const juce::String& inner)
                { return "<PADTEMPLATES><TEMPLATE name=\"" + value + "\" t0=\"mix\"/>" + inner + "</PADTEMPLATES>"; },
                "MINE", [] {}), // read when observed, as the TEMPLATES menu reads it when it opens
            fileReader (
                "MIDI Map.xml", vrix::MidiMap::defaultFile(),
                [] (const juce::String& value, const juce::String& inner)
                { return "<MIDI_MAP><LINK channel=\"2\" cc=\"3\" param=\"" + value + "\"/>" + inner + "</MIDI_MAP>"; },
                "mix", [] {}), // read by the processor observed next
            fileReader (
                "settings", VrixOsmereEditor::settingsFile(),
                [] (const juce::String& value, const juce::String& inner)
                { return "<PROPERTIES><VALUE name=\"skin\" val=\"" + value + "\"/>" + inner + "</PROPERTIES>"; },
                "0",
                [this]
                {
                    editor.reset();
                    open();
                }),
        };

        Reader state;
        state.what = "saved state";
        state.document = [] (const juce::String& value, const juce::String& inner)
        {
            return "<VRIX_OSMERE presetName=\"" + value +
                   "\" factory=\"3\" version=\"1.0.3\"><PARAM id=\"mix\" value=\"0.25\"/>" + inner + "</VRIX_OSMERE>";
        };
        state.value = "Hostile";
        state.package = [] (const juce::MemoryBlock& text)
        { return stateWrapper (text, (juce::uint32) text.getSize()); };
        // A host's state lies in memory already; too large for it is a length no block can hold.
        state.oversized = [document = state.document]
        {
            const auto text = textBlock (declaration() + document ("Hostile", {}));
            return stateWrapper (text, 0xFFFFFFFFu);
        };
        state.read = [this] (const juce::MemoryBlock& bytes)
        { processor->setStateInformation (bytes.getData(), (int) bytes.getSize()); };
        list.push_back (state);
        return list;
    }

    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock (const Reader&)> make;
        bool applies;
        bool namedPipe = false; // a named pipe at the reader's file, not the package
    };

    static juce::MemoryBlock withEntities (const Reader& r, const juce::String& entities, const juce::String& value,
                                           const juce::String& inner = {})
    {
        return r.package (
            textBlock (declaration() + "<!DOCTYPE ROOT [" + entities + "]>\r\n" + r.document (value, inner)));
    }

    // The well-formed document of the reader's kind with `inner` inside its root.
    static juce::MemoryBlock hiding (const Reader& r, const juce::String& inner)
    {
        return r.package (textBlock (declaration() + r.document (r.value, inner)));
    }

    static std::vector<Case> cases()
    {
        const auto nested =
            juce::String::repeatedString ("<a>", 200000) + juce::String::repeatedString ("</a>", 200000);
        const auto deep = nested;
        return {
            {"well-formed (the observation sees it apply)",
             [] (const Reader& r) { return r.package (textBlock (declaration() + r.document (r.value, {}))); }, true},
            {"nested 200,000 deep",
             [nested] (const Reader& r)
             { return r.package (textBlock (declaration() + r.document (r.value, nested))); },
             false},
            {"oversized", [] (const Reader& r) { return r.oversized(); }, false},
            {"external entity",
             [] (const Reader& r)
             {
                 // If the document could pull in files, the value would arrive from the one beside it.
                 if (r.file != juce::File())
                     r.file.getSiblingFile ("outside.dtd").replaceWithText ("<!ENTITY v \"" + r.value + "\">");
                 return r.package (
                     textBlock (declaration() + "<!DOCTYPE ROOT SYSTEM \"outside.dtd\">\r\n" + r.document ("&v;", {})));
             },
             false},
            {"binary",
             [] (const Reader& r)
             {
                 juce::MemoryBlock junk (4096);
                 juce::Random rng (14);
                 for (size_t i = 0; i < junk.getSize(); ++i)
                     junk[i] = (char) rng.nextInt (256);
                 junk[0] = '<';
                 return r.package (junk);
             },
             false},
            {"empty", [] (const Reader& r) { return r.package ({}); }, false},
            {"entity that names itself",
             [] (const Reader& r) { return withEntities (r, "<!ENTITY a \"x&a;\">", "&a;"); }, false},
            {"large entity used 500 times",
             [] (const Reader& r)
             {
                 const auto large = "<!ENTITY a \"" + juce::String::repeatedString ("x", 64 * 1024) + "\">";
                 return withEntities (r, large, r.value, juce::String::repeatedString ("<e>&a;</e>", 500));
             },
             false},
            {"harmless internal entity",
             [] (const Reader& r) { return withEntities (r, "<!ENTITY v \"" + r.value + "\">", "&v;"); }, false},
            {"named pipe", [] (const Reader& r) { return r.package ({}); }, false, true},

            // Markup a look over the text could read otherwise than the framework's parser does,
            // each hiding deep nesting, elements or a document type.
            {"comment inside a tag", [deep] (const Reader& r) { return hiding (r, "<i <!-- ' -->>" + deep + "</i>"); },
             false},
            {"instruction inside a tag",
             [deep] (const Reader& r) { return hiding (r, "<i <?x ' ?>>" + deep + "</i>"); }, false},
            {"< inside a closing tag", [deep] (const Reader& r) { return hiding (r, "<i></i <!-- >" + deep + "-->"); },
             false},
            {"comment opener that closes at once",
             [] (const Reader& r) { return hiding (r, juce::String::repeatedString ("<a><!--></a>-->", 200000)); },
             false},
            {"instruction opener that closes at once",
             [] (const Reader& r) { return hiding (r, juce::String::repeatedString ("<a><?></a>?>", 200000)); }, false},
            {"character reference that swallows its quote",
             [] (const Reader& r) { return hiding (r, juce::String::repeatedString ("<a x=\"&#1\"/>;\">", 200000)); },
             false},
            {"document type behind an instruction",
             [] (const Reader& r)
             {
                 // An instruction opener that a look closes at once, so that the comment after it
                 // seems to cover the document type the framework's parser goes on to read.
                 return r.package (textBlock (declaration() + "<?><!--?><!DOCTYPE ROOT [<!ENTITY a \"x&a;\">]>\r\n" +
                                              r.document ("&a;", {}) + "-->"));
             },
             false},
            // The framework's parser never ends on this well-formed text.
            {"instruction followed by text", [] (const Reader& r) { return hiding (r, "<t><?x?>text</t>"); }, true},

            // Floods within the size caps, each of which took seconds or more to read.
            {"330,000 distinct element names",
             [] (const Reader& r)
             {
                 juce::MemoryOutputStream inner;
                 for (int i = 0; i < 330000; ++i)
                     inner << "<n" << i << "/>";
                 return hiding (r, inner.toString());
             },
             false},
            {"100,000 attributes on one element",
             [] (const Reader& r)
             {
                 juce::MemoryOutputStream inner;
                 inner << "<t";
                 for (int i = 0; i < 100000; ++i)
                     inner << " a" << i << "=\"\"";
                 return hiding (r, inner.toString() + "/>");
             },
             false},
            {"values packed with references",
             [] (const Reader& r)
             {
                 return hiding (r, "<t v=\"" + juce::String::repeatedString ("&amp;&#38;&#x26;", 12000) + "\">" +
                                       juce::String::repeatedString ("&lt;&#60;", 5000) + "</t>");
             },
             true},
            {"4 million empty elements",
             [] (const Reader& r) { return hiding (r, juce::String::repeatedString ("<a/>", 4000000)); }, false},
            {"cut inside a UTF-8 sequence, with no zero after it",
             [] (const Reader& r)
             {
                 // Inside the root: what follows its end is not read.
                 const auto document = r.document (r.value, {});
                 auto text = textBlock (declaration() + document.upToLastOccurrenceOf ("</", false, false) + "<!--");
                 text.append ("\xe2\x82", 2);
                 if (r.file != juce::File())
                     return text;
                 // Exactly as long as its content: nothing after the cut sequence.
                 return stateWrapper (text, (juce::uint32) text.getSize(), false);
             },
             false},
        };
    }
};
} // namespace

TEST_F (HostileFiles, AreRefusedWholeWithNothingAppliedAndNothingSaid)
{
    for (const auto& reader : readers())
    {
        for (const auto& c : cases())
        {
            SCOPED_TRACE (juce::String (reader.what) + ": " + c.what);
            if (c.namedPipe && reader.file == juce::File())
                continue; // a host hands its state over in memory

            // Each case starts from what a missing file gives.
            if (reader.file != juce::File())
                reader.reread();
            processor->undoManager.clearUndoHistory();
            editor->statusText = {};
            const auto before = observe();

            // Whatever the input, a read ends: no entity is expanded over and over, and no read
            // waits for a writer that never comes.
            const auto input = c.namedPipe ? juce::MemoryBlock() : c.make (reader);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            if (c.namedPipe)
            {
                reader.file.getParentDirectory().createDirectory();
                ASSERT_EQ (::mkfifo (reader.file.getFullPathName().toRawUTF8(), 0600), 0);
                reader.reread();
            }
            else
            {
                reader.read (input);
            }
            const auto after = observe();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, hangGuardMs);
            if (c.applies)
                EXPECT_TRUE (after != before);
            else
                EXPECT_TRUE (after == before);

            if (reader.file != juce::File())
            {
                reader.file.deleteFile();
                reader.file.getSiblingFile ("outside.dtd").deleteFile();
            }
        }
    }
}

//==============================================================================
namespace
{
// One edit of the kind a damaged disk, a careless hand or an attacker makes.
std::string mutated (std::string text, juce::Random& rng)
{
    static const char* const pieces[] = {
        "<",     ">",         "/",        "&",
        "&amp;", "&#",        "&#x",      ";",
        "\"",    "'",         "<!--",     "-->",
        "<?",    "?>",        "</",       "=",
        " ",     "\r\n",      "<a>",      "</a>",
        "\t",    "<![CDATA[", "]]>",      "<!",
        "\0",    "\xc3",      "\xe2\x82", "\xef\xbf\xbf",
        "&lt;",  "&#10;",     "<b/>",     "<!DOCTYPE a>",
    };
    const int edits = 1 + rng.nextInt (4);
    for (int e = 0; e < edits && !text.empty(); ++e)
    {
        const auto at = (size_t) rng.nextInt ((int) text.size());
        switch (rng.nextInt (5))
        {
            case 0:
                text[at] = (char) rng.nextInt (256);
                break;
            case 1:
            {
                const std::string piece = pieces[rng.nextInt ((int) std::size (pieces))];
                text.insert (at, piece.empty() ? std::string (1, '\0') : piece);
                break;
            }
            case 2:
                text.erase (at, (size_t) rng.nextInt (40));
                break;
            case 3:
                text.insert (at, text.substr (at, (size_t) rng.nextInt (200)));
                break;
            default:
                text.insert (at, std::string (1, (char) (32 + rng.nextInt (95))));
                break;
        }
    }
    return text;
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string ((const char*) block.getData(), block.getSize());
}
} // namespace

// Files this program wrote, damaged a few bytes at a time, through every reader: none crashes or
// hangs, and whatever the parser accepts is the very tree the framework's parser builds for
// it, so no file that reads well there is refused or read differently here.
TEST_F (HostileFiles, DamagedFilesOfOursReadAsTheFrameworkReadsThem)
{
    // What the program writes, with something in every part of it: names holding every character
    // XML forbids too, as earlier builds wrote them.
    juce::String forbidden;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            forbidden += juce::String::charToString (c);
    forbidden += juce::String::charToString (0xFFFE) + juce::String::charToString (0xFFFF);
    processor->loadFactoryPreset (15);
    processor->setIdentity ({"Gr" + forbidden + "e", processor->identity().factory});
    processor->handLoop[0] = 0.5f;
    processor->midiMap->links[(size_t) vrix::MidiMap::slotOf (2, 7)].store (idx::mix + 1);
    processor->midiMap->links[(size_t) vrix::MidiMap::slotOf (1, 20)].store (idx::seed + 1);
    processor->midiMap->saveDefault();
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const auto presetFile = VrixOsmereProcessor::getUserPresetFolder().getChildFile ("Damaged.osmere");
    ASSERT_TRUE (writeUserPreset (presetFile, processor->makeStateTree()));
    processor->padEngine->saveUserTemplate (processor->padEngine->currentAsTemplate ("ONE"));
    processor->padEngine->saveUserTemplate (processor->padEngine->currentAsTemplate ("TWO & <THREE>"));
    processor->padEngine->saveUserTemplate (processor->padEngine->currentAsTemplate ("FOUR " + forbidden));
    const auto settingsFile = VrixOsmereEditor::settingsFile().getSiblingFile ("Damaged.settings");
    {
        SettingsFile settings (settingsFile);
        settings.setValue ("skin", 1);
        settings.setValue ("name", "a \"quoted\" & <marked> value\r\n");
        settings.setValue ("setup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"x\"/>");
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    struct Kind
    {
        const char* what;
        std::string text;
        std::function<void (const std::string&)> read;
    };
    auto throughFile = [] (const juce::File& file, std::function<void()> read)
    {
        return [file, read] (const std::string& text)
        {
            file.replaceWithData (text.data(), text.size());
            read();
        };
    };
    const auto stateText = std::string ((const char*) state.getData() + 8, state.getSize() - 9);
    const std::vector<Kind> kinds{
        {"saved state", stateText,
         [this] (const std::string& text)
         {
             const auto block = stateWrapper (juce::MemoryBlock (text.data(), text.size()), (juce::uint32) text.size());
             processor->setStateInformation (block.getData(), (int) block.getSize());
         }},
        {"user preset", bytesOf (presetFile),
         throughFile (presetFile, [presetFile] { readUserPreset (presetFile, 120.0f, 0.0f); })},
        {"Pad Templates.xml", bytesOf (processor->padEngine->userTemplateFile),
         throughFile (processor->padEngine->userTemplateFile, [this] { processor->padEngine->userTemplates(); })},
        {"MIDI Map.xml", bytesOf (vrix::MidiMap::defaultFile()),
         throughFile (vrix::MidiMap::defaultFile(), [this] { processor->midiMap->loadDefault(); })},
        {"settings", bytesOf (settingsFile),
         throughFile (settingsFile, [settingsFile] { SettingsFile s (settingsFile); })},
    };

    juce::Random rng (20261216);
    int accepted = 0, compared = 0;
    for (const auto& kind : kinds)
    {
        ASSERT_FALSE (kind.text.empty()) << kind.what;
        ASSERT_NE (parseOutsideXml (kind.text, {}), nullptr) << kind.what;
        for (int i = 0; i < 1000; ++i)
        {
            const auto text = mutated (kind.text, rng);
            SCOPED_TRACE (juce::String (kind.what) + " #" + juce::String (i));

            const auto start = juce::Time::getMillisecondCounterHiRes();
            kind.read (text);
            const auto ours = parseOutsideXml (text, {});
            ASSERT_LT (juce::Time::getMillisecondCounterHiRes() - start, hangGuardMs);
            if (ours == nullptr)
                continue;
            ++accepted;

            // The framework's parser never ends on an instruction followed by text; it is not run
            // on one.
            if (text.find ("<?", 5) != std::string::npos)
                continue;
            // A reference to character 0 it drops; ours reads U+FFFD for it as for any other
            // character XML forbids.
            if (std::regex_search (text, std::regex ("&#x?0+;")))
                continue;
            juce::XmlDocument document (juce::String::createStringFromData (text.data(), (int) text.size()));
            const auto theirs = document.getDocumentElement();
            ASSERT_NE (theirs, nullptr) << text;
            // The framework's parser keeps a character XML forbids; ours reads U+FFFD for it.
            EXPECT_EQ (describeTree (*ours, Fold::standardWhiteSpace),
                       withoutForbiddenXmlCharacters (describeTree (*theirs, Fold::standardWhiteSpace)))
                << text;
            ++compared;
        }
    }
    // Enough of the damaged files still read to make the comparison mean something.
    EXPECT_GT (compared, 500) << accepted;
}
