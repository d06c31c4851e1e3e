// What the program's own file writes cost, on the disk the user folder is on: a host's restore of
// a session with every MIDI slot linked (the map file follows each restore), and a pad template
// save into a long list an earlier build could write.
#include "core/MidiMap.h"
#include "core/OsmereProcessor.h"
#include "core/UserFolder.h"
#include "pad/PadEngine.h"
#include "pad/PadTemplates.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
using namespace vrix::osmere;

// A user folder of its own on the temporary folder's disk, and a processor that reads it.
VrixOsmereProcessor& processorWithOwnFolder()
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);
    static const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("osmere-files-bench-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)))
            .getChildFile ("user");
    setUserFolder (folder);
    folder.createDirectory();
    static auto* p = new VrixOsmereProcessor();
    return *p;
}

// A state with every one of the 2,048 MIDI slots linked, `shift` choosing which target each takes.
juce::MemoryBlock stateWithEveryLink (VrixOsmereProcessor& p, int shift)
{
    const auto targets = (int) p.midiMap->targets.size();
    for (int slot = 0; slot < vrix::MidiMap::numSlots; ++slot)
        p.midiMap->links[(size_t) slot].store ((slot + shift) % targets + 1);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

// The same session restored again and again, as a host reopens it or undoes in it.
void restoreTheSameLinks (benchmark::State& state)
{
    auto& p = processorWithOwnFolder();
    const auto saved = stateWithEveryLink (p, 0);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    for (auto _ : state)
        p.setStateInformation (saved.getData(), (int) saved.getSize());
}

// Two sessions in turn: every restore changes the map file.
void restoreOtherLinks (benchmark::State& state)
{
    auto& p = processorWithOwnFolder();
    const juce::MemoryBlock saved[] = {stateWithEveryLink (p, 0), stateWithEveryLink (p, 1)};
    int which = 0;
    for (auto _ : state)
    {
        p.setStateInformation (saved[which].getData(), (int) saved[which].getSize());
        which = 1 - which;
    }
}

// A save into a list of 22,000 templates, replacing one of its names, so the list stays as long.
void saveIntoALongTemplateList (benchmark::State& state)
{
    auto& engine = *processorWithOwnFolder().padEngine;
    std::vector<vrix::pad::Template> list (22000);
    for (size_t i = 0; i < list.size(); ++i)
    {
        list[i].name = "T" + juce::String ((int) i);
        list[i].axisIds[0] = "mix";
    }
    engine.writeUserTemplates (list);
    for (auto _ : state)
        benchmark::DoNotOptimize (engine.saveUserTemplate (list.back()).written);
}
} // namespace

BENCHMARK (restoreTheSameLinks)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreOtherLinks)->Unit (benchmark::kMillisecond);
BENCHMARK (saveIntoALongTemplateList)->Unit (benchmark::kMillisecond);
