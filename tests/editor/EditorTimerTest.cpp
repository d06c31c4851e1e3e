/*
 * Tests the editor's timer tick and what it shows from the processor. This covers the hint chosen
 * for a state, with its rules taking priority in the listed order, and that holding a hint
 * allocates nothing. It also covers status text expiring after five seconds except during a MIDI
 * learn, mirroring of preset name, display and card row, one dock per random request, and card
 * repaints on any cell change. EditorHint's hintAt sets a baseline state, lets a case alter it,
 * runs one tick and returns the hint.
 */
#include "tests/editor/EditorFixture.h"

#include "core/FactoryPresets.h"
#include "core/MidiMap.h"
#include "tests/AllocationCounter.h"

#include <algorithm>
#include <functional>

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;

namespace
{
// A hint case: a label for failures, the pad x to show, an optional change made after the
// baseline, and the expected hint, where an empty string means no hint.
struct HintCase
{
    const char* what;
    float x;
    std::function<void (EditorFixture&, VrixOsmereProcessor&)> arrange;
    const char* hint;
};

// Sets count parameters spaced two indices apart to 0, namely first, first + 2, first + 4, and so
// on.
void allOff (EditorFixture& f, int first, int count)
{
    for (int k = 0; k < count; ++k)
        f.setPlain (first + 2 * k, 0.0f);
}
} // namespace

namespace vrix::osmere::test
{
class EditorHint : public EditorFixture
{
protected:
    // Brings the processor into a state: sound heard, transport playing, the pad at x.
    juce::String hintAt (float x, const std::function<void (EditorFixture&, VrixOsmereProcessor&)>& arrange)
    {
        processor->inputSeen = true;
        processor->display.pad[0] = x;
        processor->display.playing = true;
        // An empty arrange is skipped, so such cases run on the baseline alone.
        if (arrange)
            arrange (*this, *processor);
        // A single tick is enough for the editor to read the processor and choose its hint.
        editor->timerCallback();
        return editor->hintText;
    }
};
} // namespace vrix::osmere::test

using vrix::osmere::test::EditorHint;

// Each case differs from the baseline by one condition, so each expected hint shows which rule
// wins. For example, x = 0.005 and -0.01 both count as on the grid, a crush amount of 0 counts as
// off but 0.02 does not, and a mix of 0.01 already counts as MIX 0.
TEST_F (EditorHint, EachRuleIsReachedInItsOrder)
{
    const HintCase cases[] = {
        {"nothing heard", 0.5f, [] (auto&, auto& p) { p.inputSeen = false; },
         "NO SOUND IN YET  |  PUT OSMERE ON A TRACK THAT PLAYS"},
        {"on the grid", 0.005f, {}, "ON THE GRID  |  DRAG THE PAD RIGHT (ROLL) OR LEFT (WEAR)"},
        {"on the grid, negative", -0.01f, {}, "ON THE GRID  |  DRAG THE PAD RIGHT (ROLL) OR LEFT (WEAR)"},
        {"wear off", -0.5f, [] (auto& f, auto&) { f.setPlain (idx::wearOn, 0.0f); },
         "WEAR OFF  |  THE LEFT SIDE IS THE GRID"},
        {"every wear off", -0.5f, [] (auto& f, auto&) { allOff (f, idx::wearBase, numWears); },
         "ALL WEAR OFF  |  NOTHING CAN WEAR"},
        {"crush on at amount 0", -0.5f,
         [] (auto& f, auto&)
         {
             allOff (f, idx::wearBase, numWears);
             f.setPlain (wearSwitch (crush), 1.0f);
             f.setPlain (wearAmount (crush), 0.0f);
         },
         "ALL WEAR OFF  |  NOTHING CAN WEAR"},
        {"crush on at amount 0.02", -0.5f,
         [] (auto& f, auto&)
         {
             allOff (f, idx::wearBase, numWears);
             f.setPlain (wearSwitch (crush), 1.0f);
             f.setPlain (wearAmount (crush), 0.02f);
         },
         ""},
        {"mix 0 on the wear side", -0.5f, [] (auto& f, auto&) { f.setPlain (idx::mix, 0.01f); },
         "MIX 0  |  ONLY THE GRID IS HEARD"},
        {"wear side, all well", -0.5f, {}, ""},
        {"roll off", 0.5f, [] (auto& f, auto&) { f.setPlain (idx::rollOn, 0.0f); },
         "ROLL OFF  |  THE RIGHT SIDE IS THE GRID"},
        {"every fault off", 0.5f, [] (auto& f, auto&) { allOff (f, idx::faultBase, numFaults); },
         "ALL FAULTS OFF  |  NOTHING CAN BREAK"},
        {"every card row clean, stopped", 0.5f,
         [] (auto& f, auto& p)
         {
             // The transport is also stopped here, yet the expected hint is the card one, so that
             // rule outranks DAW STOPPED.
             for (int r = 0; r < 16; ++r)
                 f.setPlain (cardIndex (r), 1.0f);
             p.display.playing = false;
         },
         "THE CARD SAYS CLEAN ON EVERY ROW"},
        {"mix 0 on the roll side", 0.5f, [] (auto& f, auto&) { f.setPlain (idx::mix, 0.0f); },
         "MIX 0  |  ONLY THE GRID IS HEARD"},
        {"takeover waiting", 0.5f, [] (auto&, auto& p) { p.display.takeoverWaiting = true; },
         "TAKEOVER  |  FROM THE NEXT BAR"},
        {"stopped with takeover on", 0.5f,
         [] (auto& f, auto& p)
         {
             // With takeover on, being stopped yields the takeover hint instead of DAW STOPPED.
             p.display.playing = false;
             f.setPlain (idx::takeover, 1.0f);
         },
         "TAKEOVER WAITS FOR PLAY"},
        {"stopped", 0.5f, [] (auto&, auto& p) { p.display.playing = false; },
         "DAW STOPPED  |  THE ROLL TURNS WHEN IT PLAYS"},
        {"stiff", 0.1f, {}, "STIFF, NOT BROKEN  |  FURTHER RIGHT AND THE PAPER CATCHES"},
        {"breaking", 0.5f, {}, ""},
    };

    for (const auto& c : cases)
    {
        // A fresh processor and editor per case keeps one case's setPlain calls out of the next.
        makeProcessor();
        open();
        EXPECT_EQ (hintAt (c.x, c.arrange), juce::String (c.hint)) << c.what;
    }
}

// The tick runs 30 times a second: once a hint is showing, keeping it allocates nothing.
TEST_F (EditorHint, KeepingAHintAllocatesNothing)
{
#if !OSMERE_COUNT_ALLOCATIONS
    // GTEST_SKIP returns from the test, so with counting off nothing after it runs.
    GTEST_SKIP() << "allocation counting is off under the address sanitiser";
#endif
    auto& e = open();
    // Fetching the hand loop copies it, every sixth tick by design.
    e.padView.getHandLoop = nullptr;

    // 0.1 shows the stiff hint and 0.005 the grid hint, so two different hints are each held for
    // 100 ticks.
    for (const float x : {0.1f, 0.005f})
    {
        // The first hintAt builds the hint and may allocate; counting starts only afterwards, for
        // the ticks that keep it.
        ASSERT_TRUE (hintAt (x, {}).isNotEmpty()) << x;
        vrix::osmere::test::AllocationCounter counter;
        for (int tick = 0; tick < 100; ++tick)
            e.timerCallback();
        EXPECT_EQ (counter.count(), 0) << "pad at x " << x << ", hint " << e.hintText;
    }
}

TEST_F (EditorFixture, StatusExpiresAfterFiveSecondsButNotWhileALearnWaits)
{
    juce::uint32 now = 1000;
    auto& e = open();
    // The lambda reads now by reference, so the test moves the editor's clock by changing now.
    e.clock = [&now] { return now; };

    e.say ("PRESET  |  X");
    // At exactly 5000 ms the status stays, and one more millisecond clears it, so expiry needs
    // more than 5000 ms.
    now += 5000;
    e.timerCallback();
    EXPECT_EQ (e.statusText, "PRESET  |  X") << "still shown at 5000 ms";
    now += 1;
    e.timerCallback();
    EXPECT_TRUE (e.statusText.isEmpty());

    // A learnTarget of 0 or above makes the editor keep the prompt up, here even after 60000 ms.
    processor->midiMap->learnTarget = 7;
    e.say ("MIDI LEARN  |  MIX  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER");
    now += 60000;
    e.timerCallback();
    EXPECT_TRUE (e.statusText.startsWith ("MIDI LEARN")) << "the learn prompt stays up";
    EXPECT_TRUE (e.midiKey.getToggleState());

    // Setting it back to -1 clears the prompt at the next tick, with no five-second wait.
    processor->midiMap->learnTarget = -1;
    e.timerCallback();
    EXPECT_TRUE (e.statusText.isEmpty()) << "cleared at once when the learn ends";
    EXPECT_FALSE (e.midiKey.getToggleState());
}

TEST_F (EditorFixture, TickFollowsPresetNameDisplayAndCardRow)
{
    auto& e = open();
    processor->setIdentity ({"SNAPPED", processor->identity().factory});
    processor->display.playing = true;
    processor->display.row = 37;
    processor->display.roll = 0.6f;
    processor->display.pad[0] = 0.4f;
    processor->display.pad[1] = -0.2f;
    e.timerCallback();
    EXPECT_EQ (e.presetButton.getButtonText(), "SNAPPED");
    // The strip shows row modulo 16, so row 37 gives 5.
    EXPECT_EQ (e.cardStrip.rowNow, 37 % 16);
    EXPECT_FLOAT_EQ (e.display.roll, 0.6f);
    EXPECT_FLOAT_EQ (e.rollView.display.roll, 0.6f);
    EXPECT_FLOAT_EQ (e.padView.display.pad[0], 0.4f);

    processor->display.playing = false;
    e.timerCallback();
    EXPECT_EQ (e.cardStrip.rowNow, -1) << "a stopped transport shows no current row";
}

TEST_F (EditorFixture, ARandomRequestOpensTheDockOnce)
{
    auto& e = open();
    processor->randomRequested = true;
    e.timerCallback();
    EXPECT_NE (e.randomDock, nullptr);
    EXPECT_TRUE (e.randomKey.getToggleState());
    // The tick takes the request by clearing the flag.
    EXPECT_FALSE (processor->randomRequested);

    // Raised twice before a tick takes it: one roll.
    int rolls = 0;
    e.randomDock->onRoll = [&rolls] (const juce::StringArray&, float) { ++rolls; };
    processor->randomRequested = true;
    // Raising the flag twice before a tick is still one flag, so the first tick rolls once and the
    // second tick finds it clear.
    processor->randomRequested = true;
    e.timerCallback();
    e.timerCallback();
    EXPECT_EQ (rolls, 1);
}

// THE CARD with the transport stopped: a preset, an undo and a host's change of a cell each repaint it at
// the next tick; a tick with nothing changed does not.
TEST_F (EditorFixture, TheCardRepaintsWhenACellChangesWhateverChangedIt)
{
    // Counts the strip's invalidations, since any repaint of a component with a cached image goes
    // through invalidate or invalidateAll.
    struct Repaints : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return ++count > 0; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
        void releaseResources() override {}
        int count = 0;
    };
    auto& e = open();
    auto* repaints = new Repaints; // the strip owns it
    e.cardStrip.setCachedComponentImage (repaints);
    juce::Image image (juce::Image::ARGB, e.cardStrip.getWidth(), e.cardStrip.getHeight(), true);
    juce::Graphics g (image);

    const auto& presets = getFactoryPresets();
    const auto fourth =
        std::find_if (presets.begin(), presets.end(), [] (const Preset& p) { return p.name == "Every Fourth Row"; });
    // The test needs this factory preset because it changes card row 4, which is checked below.
    ASSERT_NE (fourth, presets.end());
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"nothing", [] {}},
        {"a preset", [&] { processor->loadFactoryPreset ((int) (fourth - presets.begin())); }},
        {"an undo", [&] { processor->undoManager.undo(); }},
        {"a host", [&] { setPlain (cardIndex (0), 2.0f); }},
    };
    for (const auto& [what, change] : changes)
    {
        // Painting first brings the strip up to date, so the count after the tick reflects only
        // this change.
        e.cardStrip.paint (g);
        repaints->count = 0;
        // Cell 3 is card row 4, the row the chosen preset alters.
        const int before = e.cardStrip.getCell (3);
        // The changes run in order on one processor, so the undo takes back the preset before it,
        // and the host then sets card row 1.
        change();
        e.timerCallback();
        EXPECT_EQ (repaints->count > 0, juce::String (what) != "nothing") << what;
        if (juce::String (what) == "a preset")
            EXPECT_NE (e.cardStrip.getCell (3), before) << "the preset changes row 4";
    }
}
