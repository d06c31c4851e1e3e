// What a read of text from outside costs at worst: every reader (a user preset, the pad
// templates, the MIDI map, the editor's settings, a host's saved state, the standalone app's own
// settings) fed the hostile families that once stalled it, each grown to just within the
// reader's size cap. Every read must stay well under a second on one core; so must
// getStateInformation after the largest state that is accepted (well under 50 ms).
#include "core/MidiMap.h"
#include "core/OsmereProcessor.h"
#include "core/UserFolder.h"
#include "editor/SettingsFile.h"
#include "editor/StandaloneSettings.h"
#include "editor/UserPresetFile.h"
#include "pad/PadEngine.h"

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
    entries     // settings entries of distinct names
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
} // namespace

BENCHMARK_CAPTURE (read, Names, Family::names)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Attributes, Family::attributes)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, References, Family::references)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Elements, Family::elements)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Deep, Family::deep)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Largest, Family::largest)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Wrapped, Family::wrapped)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (read, Entries, Family::entries)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK (saveAfterLargestState)->Unit (benchmark::kMillisecond);
BENCHMARK (saveFullState)->Unit (benchmark::kMillisecond);
