/*
 * Checks that each user-facing action becomes one named undo step that undo and redo reverse, and
 * that an action changing nothing records no step. The actions covered are factory preset loads,
 * program changes, centring the pad, clearing or stepping the hand loop, and setting values in a
 * batch. The fixture reads values in plain units from currentValues, reads the top step's label
 * through HistoryPanel::labelOf, and calls flush before checking the history so that pending
 * parameter changes reach the undo manager. Hand loop slots are atomics, and NaN marks an empty
 * slot. The last test checks that saving state leaves the undo and redo lists untouched while
 * automation and held user changes arrive.
 */
#include "../ProcessorFixture.h"
#include "core/FactoryPresets.h"
#include "look/HistoryPanel.h"

#include <cmath>
#include <thread>

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;

namespace
{
class UndoSteps : public vrix::osmere::test::ProcessorFixture
{
protected:
    // The value is in plain units, not normalised, which is why tests compare it directly with
    // figures such as 120 for tempo or 500 for seed.
    float plain (int index) { return processor->currentValues()[(size_t) index]; }

    // The parameter tree records its changes when it next writes them into its state.
    void flush() { processor->apvts.copyState(); }

    // A step name carries a character 31 followed by a time in milliseconds, and labelOf keeps
    // only the text before it, as the StepNames test shows.
    juce::String currentStepLabel()
    {
        return HistoryPanel::labelOf (processor->undoManager.getUndoDescription());
    }

    // Fills slots 0 to 7 with 0.0, 0.1, … 0.7, so slot 3 reads 0.3 and slot 7 reads 0.7; slot 8
    // onward keeps whatever it held.
    void recordLoop()
    {
        for (size_t i = 0; i < 8; ++i)
            processor->handLoop[i].store (0.1f * (float) i);
    }

    // True only when every slot reads NaN, the marker for an empty slot.
    bool loopEmpty()
    {
        for (auto& s : processor->handLoop)
            if (! std::isnan (s.load()))
                return false;
        return true;
    }
};
} // namespace

TEST_F (UndoSteps, PresetLoadIsOneNamedStepWithIdentity)
{
    processor->loadFactoryPreset (5);
    flush();
    EXPECT_EQ (currentStepLabel(), "PRESET  Copper Teeth");
    EXPECT_EQ (processor->identity().presetName, "Copper Teeth");
    EXPECT_EQ (processor->getCurrentProgram(), 5);
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.6f);
    EXPECT_EQ (plain (faultSwitch (stick)), 0.0f);

    // One undo restores the parameters, the preset name and the program number together.
    ASSERT_TRUE (processor->undoManager.undo());
    EXPECT_EQ (processor->identity().presetName, "INIT");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.0f);
    EXPECT_EQ (plain (faultSwitch (stick)), 1.0f);

    ASSERT_TRUE (processor->undoManager.redo());
    EXPECT_EQ (processor->identity().presetName, "Copper Teeth");
    EXPECT_EQ (processor->getCurrentProgram(), 5);
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.6f);
}

TEST_F (UndoSteps, OutOfRangePresetChangesNothing)
{
    // Both -1 and 53, one past the last of the 53 programs, fall outside the list, as does 1000;
    // each call is ignored, so no step is recorded.
    for (int i : { -1, 53, 1000 })
    {
        processor->loadFactoryPreset (i);
        processor->setCurrentProgram (i);
    }
    flush();
    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_EQ (processor->identity().presetName, "INIT");
    // An index outside the list yields an empty name rather than failing.
    EXPECT_EQ (processor->getProgramName (-1), "");
    EXPECT_EQ (processor->getProgramName (53), "");
    EXPECT_EQ (processor->getProgramName (0), "INIT");
}

TEST_F (UndoSteps, PresetLoadKeepsTempoAndTakeoverButInitResetsThem)
{
    // Preset 12 keeps the tempo and takeover set here, while preset 0, INIT, resets them to 96 and
    // 0.
    processor->setParameterPlain (idx::tempo, 120.0f);
    processor->setParameterPlain (idx::takeover, 1.0f);
    processor->loadFactoryPreset (12);
    EXPECT_NEAR (plain (idx::tempo), 120.0f, 1.0e-3f);
    EXPECT_EQ (plain (idx::takeover), 1.0f);

    processor->loadFactoryPreset (0);
    EXPECT_NEAR (plain (idx::tempo), 96.0f, 1.0e-3f);
    EXPECT_EQ (plain (idx::takeover), 0.0f);
}

TEST_F (UndoSteps, SamePresetTwiceStillMakesAStep)
{
    processor->loadFactoryPreset (3);
    flush();
    processor->loadFactoryPreset (3);
    flush();
    // The repeated load counts as one action in the current transaction, a step of its own under
    // the same label.
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ (currentStepLabel(), "PRESET  Dust In The Felt");
}

TEST_F (UndoSteps, InitClearsTheHandLoopAndUndoBringsItBack)
{
    processor->loadFactoryPreset (0);
    flush();
    EXPECT_EQ (processor->undoManager.getNumActionsInCurrentTransaction(), 1) << "empty loop: identity only";
    // INIT also raises resetRequest; exchange reads it and lowers it in one atomic step.
    EXPECT_TRUE (processor->resetRequest.exchange (false));

    recordLoop();
    // No flush is needed here, because the loop change is recorded on its own, without the tree
    // writing its state.
    processor->loadFactoryPreset (0);
    EXPECT_TRUE (loopEmpty());
    ASSERT_TRUE (processor->undoManager.undo());
    EXPECT_FLOAT_EQ (processor->handLoop[3].load(), 0.3f);
    ASSERT_TRUE (processor->undoManager.redo());
    EXPECT_TRUE (loopEmpty());
}

TEST_F (UndoSteps, CentrePad)
{
    // The pad already sits at 0,0, so centring changes nothing and records nothing.
    processor->centrePad();
    flush();
    EXPECT_FALSE (processor->undoManager.canUndo()) << "already at the grid: no step";

    // setPad clamps each axis to the range -1 to 1: 2 becomes 1 and -3 becomes -1.
    processor->setPad (2.0f, -3.0f);
    EXPECT_EQ (plain (idx::padX), 1.0f);
    EXPECT_EQ (plain (idx::padY), -1.0f);
    flush();
    // Starting a new transaction here keeps the setPad change apart, so the undo below reverses
    // only the centring.
    processor->undoManager.beginNewTransaction();
    processor->centrePad();
    flush();
    EXPECT_EQ (currentStepLabel(), "PAD  BACK TO THE GRID");
    EXPECT_EQ (plain (idx::padX), 0.0f);
    processor->undoManager.undo();
    EXPECT_EQ (plain (idx::padX), 1.0f);
}

TEST_F (UndoSteps, ClearHandLoop)
{
    processor->clearHandLoop();
    EXPECT_FALSE (processor->undoManager.canUndo());

    recordLoop();
    processor->clearHandLoop();
    EXPECT_TRUE (loopEmpty());
    EXPECT_EQ (currentStepLabel(), "HAND LOOP  CLEAR");
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (processor->handLoop[7].load(), 0.7f);
    // recordLoop never touched slot 8, so the undo leaves it empty.
    EXPECT_TRUE (std::isnan (processor->handLoop[8].load()));
}

TEST_F (UndoSteps, HandStepRecordsOnlyAChange)
{
    recordLoop();
    // Copies slots 0 to 511 as they stand, so addHandStep sees no change and records nothing.
    std::vector<float> same (512);
    for (size_t i = 0; i < 512; ++i)
        same[i] = processor->handLoop[i].load();
    processor->addHandStep (same);
    EXPECT_FALSE (processor->undoManager.canUndo());

    // A shorter "before" restores what it has and empties the rest.
    processor->undoManager.beginNewTransaction ("x");
    // The list given is what undo restores, so slots 0 and 1 read 0.5 and 0.25 afterwards,
    // whatever recordLoop wrote there.
    processor->addHandStep ({ 0.5f, 0.25f });
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ (processor->handLoop[0].load(), 0.5f);
    EXPECT_FLOAT_EQ (processor->handLoop[1].load(), 0.25f);
    EXPECT_TRUE (std::isnan (processor->handLoop[2].load()));
}

TEST_F (UndoSteps, SetValuesIgnoresDifferencesBelowOneMillionth)
{
    auto values = processor->currentValues();
    // A difference of 1e-7 lies below one millionth, so setValues treats the values as equal and
    // records no step.
    values[idx::mix] -= 1.0e-7f;
    processor->setValues (values, "nothing");
    flush();
    EXPECT_FALSE (processor->undoManager.canUndo());

    values[idx::mix] = 0.25f;
    values[idx::seed] = 500.0f;
    processor->setValues (values, HistoryPanel::name ("TEST  TWO"));
    flush();
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.25f);
    EXPECT_EQ (plain (idx::seed), 500.0f);
    processor->undoManager.undo();
    // Mix and seed changed in one call, so a single undo returns both to their defaults of 1.0.
    EXPECT_FLOAT_EQ (plain (idx::mix), 1.0f);
    EXPECT_EQ (plain (idx::seed), 1.0f);
}

TEST_F (UndoSteps, ProgramsFollowTheFactoryList)
{
    EXPECT_EQ (processor->getNumPrograms(), 53);
    processor->setCurrentProgram (0);
    flush();
    EXPECT_FALSE (processor->undoManager.canUndo()) << "already program 0";
    processor->setCurrentProgram (5);
    flush();
    EXPECT_EQ (processor->getCurrentProgram(), 5);
    processor->undoManager.undo();
    EXPECT_EQ (processor->getCurrentProgram(), 0);
}

TEST (StepNames, NameAndLabel)
{
    // The two clock readings bracket the call, so the time stamped into the name must fall between
    // them.
    const auto before = juce::Time::currentTimeMillis();
    const auto n = HistoryPanel::name ("PAD  BACK TO THE GRID");
    const auto after = juce::Time::currentTimeMillis();
    EXPECT_EQ (HistoryPanel::labelOf (n), "PAD  BACK TO THE GRID");
    // Takes the text after the first character 31 and reads it as a 64-bit number of milliseconds.
    const auto time = n.fromFirstOccurrenceOf (juce::String::charToString (31), false, false).getLargeIntValue();
    EXPECT_GE (time, before);
    EXPECT_LE (time, after);

    // An empty label, or nothing before the separator, reads as "CHANGE"; a label with no
    // separator comes back unchanged.
    EXPECT_EQ (HistoryPanel::labelOf (""), "CHANGE");
    EXPECT_EQ (HistoryPanel::labelOf (juce::String::charToString (31) + "123"), "CHANGE");
    EXPECT_EQ (HistoryPanel::labelOf ("PRESET  INIT"), "PRESET  INIT");
}

TEST_F (UndoSteps, StepsMadeInQuickSuccessionKeepTheirOwnChanges)
{
    // No flush between the two steps: each must still undo on its own.
    processor->loadFactoryPreset (1);
    // No flush separates the two loads, yet each undo below steps back exactly one preset.
    processor->loadFactoryPreset (12);
    EXPECT_EQ (currentStepLabel(), "PRESET  Gears In Rain");
    processor->undoManager.undo();
    EXPECT_EQ (processor->identity().presetName, "Too Perfect");
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.3f);
    EXPECT_EQ (plain (faultSwitch (stick)), 0.0f);
    processor->undoManager.undo();
    EXPECT_EQ (processor->identity().presetName, "INIT");
    EXPECT_FLOAT_EQ (plain (idx::padX), 0.0f);
}

// A save between a user's step and its redo leaves the history as it is: whatever automation
// brings while the state is written, and whatever the user still holds. The save holds the values
// as they stand.
TEST_F (UndoSteps, SaveLeavesTheHistoryAsItIs)
{
    struct Case
    {
        const char* what;
        bool userHolds;
    };
    for (const auto& c :
         {Case{"automation lands while the state is written", false}, Case{"the user holds a change", true}})
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh processor with an empty history.
        makeProcessor();
        for (const auto& [name, index] : {std::pair{"A", idx::padX}, std::pair{"B", idx::padY}})
        {
            processor->undoManager.beginNewTransaction (name);
            processor->setParameterPlain (index, 0.5f);
            // record() closes each step after its change, so after the undo, A stays in the undo
            // list and B moves to the redo list.
            processor->recorder.record();
        }
        ASSERT_TRUE (processor->undoManager.undo());
        auto steps = [] (const juce::StringArray& names) { return names.joinIntoString (" | "); };
        const auto undoSteps = steps (processor->undoManager.getUndoDescriptions());
        const auto redoSteps = steps (processor->undoManager.getRedoDescriptions());

        // Automation from another thread, pending; more of it comes as soon as the tree changes.
        auto automate = [this] (int index, float plain) { std::thread ([=] { setParam (index, plain); }).join(); };
        struct MoreOnAnyChange : juce::ValueTree::Listener
        {
            std::function<void()> more;
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
            {
                // Clearing more before calling it means the listener adds automation only once,
                // even though that automation changes the tree again.
                if (auto once = std::exchange (more, nullptr))
                    once();
            }
        } listener;
        listener.more = [&] { automate (idx::mix, 0.25f); };
        processor->apvts.state.addListener (&listener);
        // Tempo automation to 97 is pending when the save begins, and the listener adds mix
        // automation at the first tree change during the write.
        automate (idx::tempo, 97.0f);

        if (c.userHolds)
        {
            // With holdUserChanges returning true, the fault amount set to 0.9 counts as a change
            // the user still holds while the state is saved.
            processor->recorder.holdUserChanges = [] { return true; };
            processor->setParameterPlain (faultAmount (stick), 0.9f);
        }

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        processor->apvts.state.removeListener (&listener);

        EXPECT_EQ (steps (processor->undoManager.getUndoDescriptions()), undoSteps);
        EXPECT_EQ (steps (processor->undoManager.getRedoDescriptions()), redoSteps);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // Finds the child whose id attribute matches the parameter's id and reads its value
        // attribute as the saved plain value.
        auto savedValue = [&] (int index)
        { return (float) xml->getChildByAttribute ("id", getParamSpec (index).id)->getDoubleAttribute ("value"); };
        EXPECT_NEAR (savedValue (idx::tempo), 97.0f, 1.0e-3f);
        if (c.userHolds)
            EXPECT_NEAR (savedValue (faultAmount (stick)), 0.9f, 1.0e-6f);
        processor->recorder.holdUserChanges = nullptr;
    }
}
