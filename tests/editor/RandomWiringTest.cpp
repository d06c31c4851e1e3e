/*
 * Checks how the editor wires a roll into the processor. The roll draws from processor->random and
 * lands as one named undo step. It keeps randomOriginal and randomRolled and sets the dock's note
 * and originalCode. In these tests originalCode is 0 while ORIGINAL is hidden, 2 when it shows
 * ORIGINAL and 3 when it shows BACK TO RANDOM. The fixture seeds processor->random, and
 * expectedRoll replays the same draw on a twin generator. Each roll and toggle is followed by
 * apvts.copyState before any values are compared. Other tests cover the ORIGINAL / BACK TO RANDOM
 * swap, forgetting on a preset load, and the MIDI request.
 */
#include "tests/editor/MenusFixture.h"

#include "editor/RandomRoll.h"

using namespace vrix::osmere;
using vrix::osmere::test::MenusFixture;

namespace
{
class RandomWiring : public MenusFixture
{
public:
    // What a roll of `keys` from the values current now must give with the generator seeded `seed`.
    ValueSet expectedRoll (const juce::StringArray& keys, float amount, juce::int64 seed)
    {
        // Call this before roll(): it starts from the current values, and roll() changes them.
        juce::Random twin (seed);
        return rollValues (processor->currentValues(), keys, amount, twin);
    }

    void roll (VrixOsmereEditor& e, const juce::StringArray& keys, float amount, juce::int64 seed)
    {
        // Seeding just before rollRandom makes the editor's draw match expectedRoll for the same
        // seed.
        processor->random.setSeed (seed);
        e.rollRandom (keys, amount);
        processor->apvts.copyState();
    }

    void original (VrixOsmereEditor& e)
    {
        e.toggleOriginal();
        processor->apvts.copyState();
    }
};

// Values pass through the parameters' normalised form, which may move them by a rounding step.
void expectValues (const ValueSet& actual, const ValueSet& expected)
{
    // A tolerance of 1e-5 covers the rounding from the normalised form.
    for (int i = 0; i < numParams; ++i)
        EXPECT_NEAR (actual[(size_t) i], expected[(size_t) i], 1.0e-5f) << getParamSpec (i).id;
}

constexpr const char* neverChange = "   (TEMPO, ROLL ON, MIX, TAKEOVER AND VARY NEVER CHANGE)";
} // namespace

TEST_F (RandomWiring, ARollAppliesTheSeededDrawAsOneNamedStepAndLabelsTheDock)
{
    auto& e = open();
    e.toggleRandomDock();
    ASSERT_NE (e.randomDock, nullptr);
    EXPECT_EQ (e.randomDock->originalCode, 0) << "ORIGINAL is hidden until the first roll";

    const juce::StringArray keys{"PAD", "FAULTS"};
    const auto expected = expectedRoll (keys, 0.6f, 1234);
    const auto before = processor->currentValues();
    roll (e, keys, 0.6f, 1234);

    expectValues (processor->currentValues(), expected);
    EXPECT_EQ (lastStep(), "RANDOM  PAD FAULTS");
    EXPECT_EQ (e.randomDock->note, juce::String ("RANDOM  PAD FAULTS") + neverChange);
    EXPECT_EQ (e.randomDock->originalCode, 2) << "ORIGINAL shown, not BACK TO RANDOM";
    // randomOriginal holds the values from before the roll, and randomRolled holds the drawn
    // values.
    EXPECT_EQ (processor->randomOriginal, std::optional<ValueSet> (before));
    EXPECT_EQ (processor->randomRolled, expected);

    processor->undoManager.undo();
    EXPECT_EQ (processor->currentValues(), before) << "one undo step takes the whole roll back";
    // Undo takes back the values but keeps the memory, so ORIGINAL still has something to return
    // to.
    EXPECT_TRUE (processor->randomOriginal.has_value()) << "undo leaves the RANDOM memory";

    // The dock's own ROLL goes the same way, with its ticked keys and amount.
    e.randomDock->pick ({"ROLL", "CARD"});
    // The amount control is in percent: 100 matches amount 1.0f in the expected roll below.
    e.randomDock->amount.setValue (100.0);
    const auto fromDock = expectedRoll ({"ROLL", "CARD"}, 1.0f, 99);
    processor->random.setSeed (99);
    e.randomDock->roll();
    expectValues (processor->currentValues(), fromDock);
    EXPECT_EQ (e.randomDock->note, juce::String ("RANDOM  ROLL CARD") + neverChange);
}

TEST_F (RandomWiring, OriginalAndBackToRandomSwapValuesAndPresetIdentity)
{
    auto& e = open();
    e.toggleRandomDock();
    processor->loadFactoryPreset (3);
    const auto heldName = processor->identity().presetName;
    const auto first = processor->currentValues();

    roll (e, {"PAD", "ROLL", "FAULTS"}, 0.5f, 7);
    // The second roll keeps the first memory. ORIGINAL below still returns the values and preset
    // identity from before roll 1, not "Saved Between".
    processor->setIdentity (
        {"Saved Between", processor->identity().factory}); // as a SAVE would, which keeps the RANDOM memory
    roll (e, {"PAD", "ROLL", "FAULTS"}, 0.5f, 8);
    const auto rolled = processor->currentValues();

    // A hand change after the roll comes back with BACK TO RANDOM.
    setPlain (idx::mix, 0.25f);
    processor->apvts.copyState();
    auto handled = rolled;
    handled[idx::mix] = 0.25f;

    original (e);
    EXPECT_EQ (processor->currentValues(), first) << "the values from before the first roll";
    EXPECT_EQ (processor->identity().presetName, heldName);
    EXPECT_EQ (processor->identity().factory, 3);
    EXPECT_TRUE (processor->showingOriginal);
    EXPECT_EQ (lastStep(), "ORIGINAL");
    EXPECT_EQ (e.randomDock->note, "ORIGINAL: WHAT YOU HAD BEFORE YOU ROLLED");
    EXPECT_EQ (e.randomDock->originalCode, 3) << "the button reads BACK TO RANDOM";

    original (e);
    EXPECT_EQ (processor->currentValues(), handled);
    EXPECT_EQ (processor->identity().presetName, "Saved Between");
    EXPECT_FALSE (processor->showingOriginal);
    EXPECT_EQ (lastStep(), "BACK TO RANDOM");
    EXPECT_EQ (e.randomDock->note, "BACK TO THE ROLL");
    EXPECT_EQ (e.randomDock->originalCode, 2);

    // Undo of BACK TO RANDOM restores the values and the identity, not the memory.
    processor->undoManager.undo();
    EXPECT_EQ (processor->currentValues(), first);
    EXPECT_EQ (processor->identity().presetName, heldName);
    EXPECT_FALSE (processor->showingOriginal);
}

TEST_F (RandomWiring, ARollAfterOriginalCapturesAfreshAndAPresetLoadForgets)
{
    auto& e = open();
    e.toggleRandomDock();
    roll (e, {"PAD"}, 0.5f, 1);
    original (e);
    // A hand change after ORIGINAL, followed by a new roll, makes the memory these latest values.
    setPlain (idx::seed, 33.0f);
    processor->apvts.copyState();
    const auto now = processor->currentValues();

    roll (e, {"CARD"}, 0.5f, 2);
    EXPECT_EQ (processor->randomOriginal, std::optional<ValueSet> (now));
    EXPECT_FALSE (processor->showingOriginal);

    // Stepping to another preset clears the memory, so ORIGINAL has nothing to swap to and stays
    // hidden.
    e.stepPreset (1);
    EXPECT_FALSE (processor->randomOriginal.has_value());
    const auto values = processor->currentValues();
    e.toggleOriginal();
    EXPECT_EQ (processor->currentValues(), values) << "nothing to go back to";
    EXPECT_EQ (e.randomDock->originalCode, 0);
}

TEST_F (RandomWiring, MidiRandomOpensTheDockAndRollsAndCloseStoresTheSelection)
{
    auto& e = open();
    // expectedRoll uses its own generator, so processor->random is still fresh at seed 5 when the
    // timer rolls.
    processor->random.setSeed (5);
    const auto expected = expectedRoll ({"PAD", "FAULTS"}, 0.6f, 5);
    // timerCallback picks up the request, opens the dock and rolls with PAD and FAULTS at 0.6.
    processor->randomRequested = true;
    e.timerCallback();
    ASSERT_NE (e.randomDock, nullptr);
    EXPECT_TRUE (e.randomKey.getToggleState());
    expectValues (processor->currentValues(), expected);

    e.randomDock->pick ({"WEAR"});
    e.randomDock->closeButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&e] { return e.randomDock == nullptr; }));
    EXPECT_FALSE (e.randomKey.getToggleState());
    // Closing stores the ticked keys in the "random" setting, and reopening the dock restores
    // them.
    EXPECT_TRUE (e.settings->getValue ("random").endsWith ("|WEAR"));

    e.toggleRandomDock();
    EXPECT_EQ (e.randomDock->tickedKeys(), juce::StringArray ("WEAR"));
}
