#include "tests/editor/EditorFixture.h"

#include "core/ParameterTable.h"
#include "look/HistoryPanel.h"

#include <functional>
#include <thread>

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;
using vrix::osmere::ui::HistoryPanel;

namespace
{
class HostChanges : public EditorFixture
{
public:
    // A state a host keeps, named "Hosted", with MIX at 0.3 and the pad off the grid.
    static juce::MemoryBlock hostsState()
    {
        VrixOsmereProcessor other;
        for (const auto& [index, value] : {std::pair (idx::mix, 0.3f), std::pair (idx::padX, 0.5f)})
        {
            auto* p = other.params[(size_t) index];
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
        other.setIdentity ({"Hosted", 0});
        juce::MemoryBlock state;
        other.getStateInformation (state);
        return state;
    }

    void setFromAHost (const juce::MemoryBlock& state)
    {
        std::thread host ([&] { processor->setStateInformation (state.getData(), (int) state.getSize()); });
        host.join();
    }
};
} // namespace

// The user acts in the moment after a host set a state, before the message thread's tick: the user's
// step comes after the host's state, stands through the tick with its undo step, and its undo goes
// back to the host's state.
TEST_F (HostChanges, AUsersStepRightAfterAHostsStateStandsWithItsUndoStep)
{
    const auto state = hostsState();
    const auto presets = VrixOsmereProcessor::getUserPresetFolder();
    presets.createDirectory();
    const auto mine = presets.getChildFile ("Mine.osmere");
    ASSERT_TRUE (mine.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VRIX_OSMERE presetName=\"x\" "
                                       "factory=\"0\" version=\"1.0.3\"><PARAM id=\"mix\" value=\"0.6\"/><PAD/>"
                                       "</VRIX_OSMERE>"));

    const std::vector<std::tuple<const char*, std::function<void (VrixOsmereEditor&)>, juce::String>> cases{
        {"user preset", [&] (VrixOsmereEditor& e) { e.loadUserPreset (mine); }, "PRESET  Mine"},
        {"RANDOM", [] (VrixOsmereEditor& e) { e.rollRandom ({"PAD", "FAULTS"}, 1.0f); }, "RANDOM  PAD FAULTS"},
        {"back to the grid", [this] (VrixOsmereEditor&) { processor->centrePad(); }, "PAD  BACK TO THE GRID"},
    };
    for (const auto& [name, act, step] : cases)
    {
        SCOPED_TRACE (name);
        editor.reset();
        makeProcessor();
        auto& e = open();
        processor->setValues (processor->currentValues(), HistoryPanel::name ("EARLIER"));

        setFromAHost (state);
        act (e);
        const auto values = processor->currentValues();
        const auto identity = processor->identity();

        processor->applyHostChanges(); // the tick
        EXPECT_EQ (processor->currentValues(), values);
        EXPECT_EQ (processor->identity().presetName, identity.presetName);
        EXPECT_TRUE (HistoryPanel::labelOf (processor->undoManager.getUndoDescription()).startsWith (step));
        ASSERT_TRUE (processor->undo());
        EXPECT_FLOAT_EQ (plain (idx::mix), 0.3f);
        EXPECT_EQ (processor->identity().presetName, "Hosted");
        EXPECT_FALSE (processor->undoManager.canUndo()) << "the state's restore began the history";
    }
}

// An undo in that moment finds the history the host's state began, with nothing in it: the state holds.
TEST_F (HostChanges, AnUndoRightAfterAHostsStateLeavesTheStateAsItIs)
{
    auto& e = open();
    juce::ignoreUnused (e);
    auto values = processor->currentValues();
    values[idx::mix] = 0.8f;
    processor->setValues (values, HistoryPanel::name ("MIX"));

    setFromAHost (hostsState());
    EXPECT_FALSE (processor->undo());
    processor->applyHostChanges();
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.3f);
    EXPECT_EQ (processor->identity().presetName, "Hosted");
}
