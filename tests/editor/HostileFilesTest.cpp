#include "tests/editor/EditorFixture.h"

#include "core/MidiMap.h"
#include "pad/PadEngine.h"

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;

namespace
{
// Every reader of text that comes from outside the program (a user preset, the user's pad
// templates, the MIDI map, the editor's settings, a host's saved state) meets the same hostile
// inputs: each is refused as a whole, quickly, applies nothing and says nothing.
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

    static juce::MemoryBlock stateWrapper (const juce::MemoryBlock& text, juce::uint32 claimedLength)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) claimedLength);
        out.write (text.getData(), text.getSize());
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
                "0.25", [this, presetFile] { editor->loadUserPreset (presetFile); }),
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

    static std::vector<Case> cases()
    {
        const auto nested =
            juce::String::repeatedString ("<a>", 200000) + juce::String::repeatedString ("</a>", 200000);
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

            // Whatever the input, a read is over at once: no entity is expanded over and over,
            // and no read waits for a writer that never comes.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            if (c.namedPipe)
            {
                reader.file.getParentDirectory().createDirectory();
                ASSERT_EQ (::mkfifo (reader.file.getFullPathName().toRawUTF8(), 0600), 0);
                reader.reread();
            }
            else
            {
                reader.read (c.make (reader));
            }
            const auto after = observe();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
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
