// What a read of text from outside costs at worst: every reader (a user preset, the pad
// templates, the MIDI map, the editor's settings, a host's saved state, the standalone app's own
// settings) fed the hostile families that once stalled it, and the entities and misleading markup
// that the hostile-files test has each refuse, each grown to just within the reader's size cap. Every read must stay
// well under a second on one core; so must getStateInformation after the largest state that is accepted (well under 50
// ms).
#include "core/MidiMap.h"
#include "core/OsmereProcessor.h"
#include "core/UserFolder.h"
#include "core/XmlReader.h"
#include "editor/SettingsFile.h"
#include "editor/StandaloneSettings.h"
#include "editor/UserPresetFile.h"
#include "pad/PadEngine.h"
#include "pad/PadTemplates.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace
{
using namespace vrix::osmere;

void ensureFramework()
{
    // Kept to the program's end on purpose: tearing the framework down at exit is unsafe.
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
}

juce::File scratch()
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("osmere-bench-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
        f.createDirectory();
        setUserFolder (f.getChildFile ("user"));
        return f;
    }();
    return folder;
}

VrixOsmereProcessor& processor()
{
    ensureFramework();
    scratch();
    static auto* p = new VrixOsmereProcessor();
    return *p;
}

enum class Family
{
    names,      // distinct element names
    attributes, // distinct attributes on one element
    references, // an attribute value and a text packed with entity and character references
    elements,   // empty elements
    deep,       // nesting far past the bound
    largest,    // the largest document of many elements that is still accepted
    wrapped,    // the same, all inside one child of the root, which a state keeps whole
    entries,    // settings entries of distinct names
    entities,   // a document type whose entity of 64 KiB the document uses over and over
    markup      // comment and instruction openers that close at once, and references that swallow
                // their quotes: markup that a look over the text could read otherwise
};

// The document `head` + inner + `tail`, its inner part of the family grown to `bytes` in all.
std::string hostile (Family family, const std::string& head, const std::string& tail, std::size_t bytes,
                     std::size_t elements)
{
    const auto room = bytes - head.size() - tail.size() - 64;
    std::string inner;
    inner.reserve (room + 64);
    switch (family)
    {
        case Family::names:
            for (int i = 0; inner.size() < room; ++i)
                inner += "<n" + std::to_string (i) + "/>";
            break;
        case Family::attributes:
            inner = "<t";
            for (int i = 0; inner.size() < room; ++i)
                inner += " a" + std::to_string (i) + "=\"\"";
            inner += "/>";
            break;
        case Family::references:
            inner = "<t v=\"";
            while (inner.size() < room / 2)
                inner += "&amp;&#38;&#x26;";
            inner += "\">";
            while (inner.size() < room)
                inner += "&lt;&#60;";
            inner += "</t>";
            break;
        case Family::elements:
            while (inner.size() < room)
                inner += "<a/>";
            break;
        case Family::entries:
            for (int i = 0; inner.size() < room; ++i)
                inner += "<VALUE name=\"" + std::to_string (i) + "\"/>";
            break;
        case Family::deep:
            for (int i = 0; i < 200000 && inner.size() < room; ++i)
                inner += "<a>";
            break;
        case Family::entities:
        {
            // The document type goes after the declaration, before the root.
            const auto afterDeclaration = head.find ("?>") + 4;
            const std::string type = "<!DOCTYPE R [<!ENTITY a \"" + std::string (64 * 1024, 'x') + "\">]>\r\n";
            while (inner.size() + type.size() < room)
                inner += "<e>&a;</e>";
            return head.substr (0, afterDeclaration) + type + head.substr (afterDeclaration) + inner + tail;
        }
        case Family::markup:
        {
            const char* const pieces[] = {"<a><!--></a>-->", "<a><?></a>?>", "<a x=\"&#1\"/>;\">"};
            for (std::size_t p = 0; p < 3; ++p)
                while (inner.size() < room * (p + 1) / 3)
                    inner += pieces[p];
            break;
        }
        case Family::largest:
        case Family::wrapped:
        {
            // As many elements as the reader takes, each with as many attributes as fit.
            const auto count = elements - 8;
            std::string element = "<x";
            for (int a = 0; a < 60 && element.size() + 12 < room / count; ++a)
                element += " a" + std::to_string (a) + "=\"" + std::to_string (a) + "\"";
            element += "/>";
            for (std::size_t i = 0; i < count && inner.size() + element.size() < room; ++i)
                inner += element;
            if (family == Family::wrapped)
                inner = "<f>" + inner + "</f>";
            break;
        }
    }
    return head + inner + tail;
}

struct Reader
{
    const char* name;
    std::size_t cap, elements;
    std::string head, tail;
    std::function<void (const std::string&)> read;
};

void toFile (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (text.data(), text.size());
}

Reader reader (int which)
{
    auto& p = processor();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    switch (which)
    {
        case 0:
        {
            const auto file = VrixOsmereProcessor::getUserPresetFolder().getChildFile ("Bench.osmere");
            return {"preset",
                    1u << 20,
                    65536,
                    declaration + "<VRIX_OSMERE><PARAM id=\"mix\" value=\"0.5\"/>",
                    "</VRIX_OSMERE>",
                    [file] (const std::string& t)
                    {
                        toFile (file, t);
                        benchmark::DoNotOptimize (readUserPreset (file, 120.0f, 0.0f));
                    }};
        }
        case 1:
            return {"templates",
                    4u << 20,
                    33826,
                    declaration + "<PADTEMPLATES><TEMPLATE name=\"A\" t0=\"mix\"/>",
                    "</PADTEMPLATES>",
                    [&p] (const std::string& t)
                    {
                        toFile (p.padEngine->userTemplateFile, t);
                        benchmark::DoNotOptimize (p.padEngine->userTemplates());
                    }};
        case 2:
            return {"midi map",
                    1u << 20,
                    65536,
                    declaration + "<MIDI_MAP><LINK channel=\"2\" cc=\"3\" param=\"mix\"/>",
                    "</MIDI_MAP>",
                    [&p] (const std::string& t)
                    {
                        toFile (vrix::MidiMap::defaultFile(), t);
                        p.midiMap->loadDefault();
                    }};
        case 3:
        {
            const auto file = scratch().getChildFile ("Bench.settings");
            return {"settings",
                    1u << 20,
                    65536,
                    declaration + "<PROPERTIES><VALUE name=\"skin\" val=\"1\"/>",
                    "</PROPERTIES>",
                    [file] (const std::string& t)
                    {
                        toFile (file, t);
                        SettingsFile settings (file);
                        benchmark::DoNotOptimize (settings.getValue ("skin"));
                    }};
        }
        case 4:
            return {"state",
                    256u << 10,
                    8192,
                    declaration + "<VRIX_OSMERE presetName=\"B\"><PARAM id=\"mix\" value=\"0.5\"/>",
                    "</VRIX_OSMERE>",
                    [&p] (const std::string& t)
                    {
                        juce::MemoryBlock block;
                        block.append ("VC2!", 4);
                        const auto length = (juce::uint32) t.size();
                        block.append (&length, 4);
                        block.append (t.data(), t.size());
                        block.append ("", 1);
                        p.setStateInformation (block.getData(), (int) block.getSize());
                    }};
        default:
            // The standalone app's own file: checked by the bounded reader, then read by the
            // framework's wrapper with the framework's parser, as the app starts.
            return {"standalone settings",
                    1u << 20,
                    65536,
                    declaration + "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"1\"/>",
                    "</PROPERTIES>",
                    [] (const std::string& t)
                    {
                        ::setenv ("HOME", scratch().getFullPathName().toRawUTF8(), 1);
                        const auto file = standaloneSettingsFile();
                        toFile (file, t);
                        keepUnreadableStandaloneSettings();
                        juce::PropertiesFile settings (standaloneSettingsOptions());
                        benchmark::DoNotOptimize (settings.getValue ("shouldMuteInput"));
                    }};
    }
}

void read (benchmark::State& state, Family family)
{
    const auto r = reader ((int) state.range (0));
    const auto text = hostile (family, r.head, r.tail, r.cap, r.elements);
    state.SetLabel (r.name);
    for (auto _ : state)
        r.read (text);
}

// getStateInformation after the largest state a host can hand over and have accepted.
void saveAfterLargestState (benchmark::State& state)
{
    const auto r = reader (4);
    r.read (hostile (Family::wrapped, r.head, r.tail, r.cap, r.elements));
    auto& p = processor();
    for (auto _ : state)
    {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getSize());
    }
}
// getStateInformation of the largest state the program itself makes: every MIDI link there can be.
void saveFullState (benchmark::State& state)
{
    VrixOsmereProcessor p;
    for (int slot = 0; slot < vrix::MidiMap::numSlots; ++slot)
        p.midiMap->links[(size_t) slot].store (1 + slot % 20);
    juce::MemoryBlock saved;
    for (auto _ : state)
    {
        saved.reset();
        p.getStateInformation (saved);
    }
    state.counters["bytes"] = (double) saved.getSize();
}

// The program's own files at their largest usual size, read through each reader's parse and,
// on the very same text, through the framework's parser as builds before the bounded reader
// used it (the text decoded to a string, then parsed whole).
enum class OwnFile
{
    preset,    // a user preset, as SAVE writes it
    state,     // a host's state with every MIDI link there can be
    templates, // a templates file of as many templates as a save adds
    map        // the MIDI map file with every link
};

struct OwnText
{
    std::string text;
    XmlLimits limits;
};

OwnText ownText (OwnFile which)
{
    auto& p = processor();
    OwnText own;
    switch (which)
    {
        case OwnFile::preset:
        {
            const auto file = VrixOsmereProcessor::getUserPresetFolder().getChildFile ("Own.osmere");
            writeUserPreset (file, p.makeStateTree());
            own.text = file.loadFileAsString().toStdString();
            own.limits.largestBytes = 1u << 20;
            own.limits.rootTag = "VRIX_OSMERE";
            break;
        }
        case OwnFile::state:
        case OwnFile::map:
        {
            for (int slot = 0; slot < vrix::MidiMap::numSlots; ++slot)
                p.midiMap->links[(size_t) slot].store (1 + slot % 20);
            if (which == OwnFile::map)
            {
                p.midiMap->saveDefault();
                own.text = vrix::MidiMap::defaultFile().loadFileAsString().toStdString();
                own.limits.largestBytes = 1u << 20;
                own.limits.rootTag = "MIDI_MAP";
                break;
            }
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            own.text = std::string ((const char*) saved.getData() + 8, saved.getSize() - 9);
            own.limits.largestBytes = 256u << 10;
            own.limits.maxElements = 8192;
            own.limits.rootTag = "VRIX_OSMERE";
            break;
        }
        case OwnFile::templates:
        {
            std::vector<vrix::pad::Template> list;
            for (int i = 0; i < vrix::pad::Engine::maxUserTemplates; ++i)
                list.push_back (p.padEngine->currentAsTemplate ("TEMPLATE " + juce::String (i)));
            own.text = vrix::pad::userTemplatesText (list).toStdString();
            own.limits.largestBytes = 4u << 20;
            own.limits.maxElements = 33826;
            own.limits.rootTag = "PADTEMPLATES";
            break;
        }
    }
    return own;
}

const char* ownName (OwnFile which)
{
    switch (which)
    {
        case OwnFile::preset:
            return "preset";
        case OwnFile::state:
            return "state, 2048 links";
        case OwnFile::templates:
            return "1000 templates";
        default:
            return "full map";
    }
}

// A whole read of each file through its reader, as the program reads it.
void readOwnFile (benchmark::State& state, OwnFile which)
{
    auto& p = processor();
    const auto own = ownText (which);
    state.SetLabel (ownName (which));
    std::function<void()> read;
    switch (which)
    {
        case OwnFile::preset:
        {
            const auto file = VrixOsmereProcessor::getUserPresetFolder().getChildFile ("Own.osmere");
            toFile (file, own.text);
            read = [file] { benchmark::DoNotOptimize (readUserPreset (file, 120.0f, 0.0f)); };
            break;
        }
        case OwnFile::state:
        {
            juce::MemoryBlock block;
            block.append ("VC2!", 4);
            const auto length = (juce::uint32) own.text.size();
            block.append (&length, 4);
            block.append (own.text.data(), own.text.size());
            block.append ("", 1);
            read = [&p, block] { p.setStateInformation (block.getData(), (int) block.getSize()); };
            break;
        }
        case OwnFile::templates:
            toFile (p.padEngine->userTemplateFile, own.text);
            read = [&p] { benchmark::DoNotOptimize (p.padEngine->userTemplates()); };
            break;
        case OwnFile::map:
            toFile (vrix::MidiMap::defaultFile(), own.text);
            read = [&p] { p.midiMap->loadDefault(); };
            break;
    }
    for (auto _ : state)
        read();
}

// The parse alone, ours against the framework's parser as builds before this reader used it.
void parseOwn (benchmark::State& state, OwnFile which)
{
    const auto own = ownText (which);
    state.SetLabel (ownName (which));
    for (auto _ : state)
        benchmark::DoNotOptimize (parseOutsideXml (own.text, own.limits));
    state.counters["bytes"] = (double) own.text.size();
}

void parseOwnAsBefore (benchmark::State& state, OwnFile which)
{
    const auto own = ownText (which);
    state.SetLabel (ownName (which));
    for (auto _ : state)
    {
        juce::XmlDocument document (juce::String::createStringFromData (own.text.data(), (int) own.text.size()));
        benchmark::DoNotOptimize (document.getDocumentElement());
    }
}
} // namespace

BENCHMARK_CAPTURE (read, Names, Family::names)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Attributes, Family::attributes)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, References, Family::references)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Elements, Family::elements)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Deep, Family::deep)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Largest, Family::largest)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Wrapped, Family::wrapped)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Entries, Family::entries)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Entities, Family::entities)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Markup, Family::markup)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readOwnFile, Preset, OwnFile::preset)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwn, Preset, OwnFile::preset)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwnAsBefore, Preset, OwnFile::preset)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readOwnFile, State, OwnFile::state)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwn, State, OwnFile::state)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwnAsBefore, State, OwnFile::state)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readOwnFile, Templates, OwnFile::templates)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwn, Templates, OwnFile::templates)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwnAsBefore, Templates, OwnFile::templates)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readOwnFile, Map, OwnFile::map)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwn, Map, OwnFile::map)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (parseOwnAsBefore, Map, OwnFile::map)->Unit (benchmark::kMillisecond);
BENCHMARK (saveAfterLargestState)->Unit (benchmark::kMillisecond);
BENCHMARK (saveFullState)->Unit (benchmark::kMillisecond);
