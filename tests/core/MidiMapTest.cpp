/*
 * Tests MidiMap as the processor drives it: learning a link from the next control change, applying
 * control changes to continuous and two-state targets, the action and program mailboxes, the
 * channel and program filter in front of the map, target names, and the map's tree and "MIDI
 * Map.xml" forms. The work is split in two. Playing a block only stores into the map's atomics
 * (learnTarget, justLearned, pendingAction, pendingProgram). runMidi, the timer's work, then
 * applies presets and actions, saves the file and adds the reports that the fixture collects in
 * statuses. The file tests check three rules: a read never writes, an unreadable file is kept
 * aside before a save, and a file that could not be opened is never written over.
 */
#include "MidiStateFixture.h"

#include "core/FactoryPresets.h"
#include "core/UserFolder.h"
#include "tests/NoFileDescriptors.h"
#include "tests/OrdinaryUser.h"

using namespace vrix::osmere;
using namespace vrix::osmere::test;
using vrix::MidiMap;

namespace
{
// The parameter index of STICK's amount, an ordinary continuous target whose name reads "STICK
// AMOUNT".
constexpr int stickAmount = faultAmount (stick);

using MidiMapTest = MidiStateFixture;

// The links of a map as (channel, cc, target) triples.
std::vector<MidiMap::Link> linksOf (const MidiMap& map)
{
    // The expected vectors in these tests list links by channel, then by cc. For example {1, 0},
    // {1, 1}, {1, 127}, {4, 10}, {16, 0}.
    return map.getLinks();
}

juce::String mapFileText()
{
    // When the default file is missing or cannot be read, JUCE returns an empty string here, so
    // the contains checks then fail.
    return MidiMap::defaultFile().loadFileAsString();
}
} // namespace

//==============================================================================
// Learn

TEST_F (MidiMapTest, LearnTakesTheNextControlChangeAndKeepsOneLinkPerTarget)
{
    // Sets up a clash on both sides: the slot being learned already has a target, and the target
    // being learned already has a slot.
    link (1, 74, idx::mix);    // CC 74 moves MIX
    // Slot (2, 20) must be emptied by the learn, because a target keeps only one link after a
    // learn.
    link (2, 20, stickAmount); // another slot already moves STICK AMOUNT
    // Taken before the learn, to show that the value 100 that triggered it did not also move STICK
    // AMOUNT.
    const float stickBefore = plain (stickAmount);

    // Arming a learn stores the target index. The value -1 means nothing is armed.
    map().learnTarget.store (stickAmount);
    play ({cc (1, 74, 100)});

    EXPECT_EQ (map().learnTarget.load(), -1);
    // justLearned holds the slot plus one, so 0 can mean "nothing learned yet".
    EXPECT_EQ (map().justLearned.load(), MidiMap::slotOf (1, 74) + 1);
    EXPECT_EQ (plain (stickAmount), stickBefore) << "the learning move itself is not applied";
    EXPECT_EQ (linksOf (map()), (std::vector<MidiMap::Link>{{1, 74, stickAmount}}))
        << "MIX lost CC 74 and the old STICK AMOUNT slot was emptied";

    // Nothing is saved or said until the timer runs.
    EXPECT_FALSE (MidiMap::defaultFile().existsAsFile());
    // At this point the audio side has only stored into atomics. Saving the file and reporting
    // both wait for runMidi.
    EXPECT_TRUE (statuses.isEmpty());

    // Drains justLearned: it writes the file, emits one report, and resets justLearned to 0.
    processor->runMidi();
    // The report uses a fixed layout: "MIDI  |  <target>  <  CC <cc>, CHANNEL <channel>", with the
    // channel counted from 1.
    EXPECT_EQ (statuses, juce::StringArray ("MIDI  |  STICK AMOUNT  <  CC 74, CHANNEL 1"));
    EXPECT_EQ (map().justLearned.load(), 0);

    // The new link is in the file, and a new processor starts with it.
    ASSERT_TRUE (MidiMap::defaultFile().existsAsFile());
    // A fresh processor reads the default file when it is built, so this shows the save reached
    // disk.
    makeProcessor();
    EXPECT_EQ (linksOf (map()), (std::vector<MidiMap::Link>{{1, 74, stickAmount}}));
}

// Uses the highest channel and the highest controller number to show both are reported as given,
// with no offset.
TEST_F (MidiMapTest, LearnReportNamesChannelAndControllerOfTheSlot)
{
    // padX is reported under the name "WEAR / ROLL".
    map().learnTarget.store (idx::padX);
    play ({cc (16, 127, 3)});
    processor->runMidi();
    EXPECT_EQ (statuses, juce::StringArray ("MIDI  |  WEAR / ROLL  <  CC 127, CHANNEL 16"));
}

// A learn takes only a complete, valid control change. Every other kind of message, and each
// malformed byte run, leaves it armed.
TEST_F (MidiMapTest, ArmedLearnWaitsThroughEverythingButAControlChange)
{
    map().learnTarget.store (idx::mix);

    juce::MidiBuffer midi;
    // Two bytes only: the value byte is missing.
    const juce::uint8 truncatedCc[] = {0xB0, 0x07};
    // 0x80 has its top bit set, so by the MIDI rules it cannot be a data byte.
    const juce::uint8 badDataByte[] = {0xB0, 0x80, 0x10};
    // Data bytes with no status byte in front of them. A block has no running status to take them
    // from.
    const juce::uint8 runningStatus[] = {0x07, 0x40};
    midi.addEvent (truncatedCc, 2, 0);
    midi.addEvent (badDataByte, 3, 0);
    midi.addEvent (runningStatus, 2, 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 0);
    midi.addEvent (juce::MidiMessage::midiClock(), 0);
    midi.addEvent (juce::MidiMessage::createSysExMessage ("\x01\x02", 2), 0);
    playBuffer (midi);
    processor->runMidi();

    // Still armed, with no link made and no report, after all seven messages and a timer run.
    EXPECT_EQ (map().learnTarget.load(), idx::mix);
    EXPECT_TRUE (map().getLinks().empty());
    EXPECT_TRUE (statuses.isEmpty());

    // Cancelling leaves the next control change to the map as usual.
    map().learnTarget.store (-1);
    play ({cc (1, 7, 127)});
    EXPECT_TRUE (map().getLinks().empty());
}

TEST_F (MidiMapTest, ArmedNumberThatNamesNothingIsDroppedNotLinked)
{
    // 79 is one past the last pad target (78 is "WXYZ W"). 99999 is just below RANDOM (100000).
    // 100005 is one past the last action. The int maximum covers overflow.
    for (const int bogus : {79, 99999, 100005, std::numeric_limits<int>::max()})
    {
        // Each pass re-arms, because the previous control change has already disarmed the learn.
        map().learnTarget.store (bogus);
        play ({cc (1, 1, 100)});
        EXPECT_EQ (map().learnTarget.load(), -1) << bogus;
        EXPECT_TRUE (map().getLinks().empty()) << bogus;
        // justLearned stays 0, so the timer has nothing to save or report.
        EXPECT_EQ (map().justLearned.load(), 0) << bogus;
    }
}

//==============================================================================
// Control changes on links

TEST_F (MidiMapTest, ContinuousParameterFollowsTheValueOverItsNormalisedRange)
{
    // Three kinds of target: a linear parameter, a skewed parameter, and a pad target held outside
    // processor->params.
    link (1, 10, idx::mix);
    // The CC sets the normalised value, so a skewed range still maps linearly here. The tolerance
    // allows for rounding through the skew.
    link (1, 11, idx::tempo); // skewed range
    link (1, 12, numParams);  // WXYZ X

    for (const int v : {0, 1, 64, 127})
    {
        play ({cc (1, 10, v), cc (1, 11, v), cc (1, 12, v)});
        // For example, v = 64 gives 64 / 127 ≈ 0.50394. The values 0 and 127 reach the two ends
        // exactly.
        const float expected = (float) v / 127.0f;
        EXPECT_FLOAT_EQ (processor->params[idx::mix]->getValue(), expected) << v;
        EXPECT_NEAR (processor->params[idx::tempo]->getValue(), expected, 1.0e-6f) << v;
        // The pad X target is read through the value tree by its ID, kPadPrefix + "X".
        EXPECT_FLOAT_EQ (processor->apvts.getParameter (kPadPrefix + "X")->getValue(), expected) << v;
    }
}

// For two-state targets, a control change counts as "high" at 64 and above. Only a move from low
// to high flips the value.
TEST_F (MidiMapTest, TwoStateParametersFlipOnRisingEdgesOnly)
{
    struct Case
    {
        int index;
        const char* what;
    };
    for (const auto& c : {Case{idx::rollOn, "boolean"}, Case{idx::takeoverTo, "two-choice"}})
    {
        SCOPED_TRACE (c.what);
        // Each case takes its own controller, so its slot starts with no history. The first 127
        // therefore counts as a rise.
        const int controller = 40 + c.index; // a slot with no history yet
        link (3, controller, c.index);
        auto* p = processor->params[(size_t) c.index];
        const float start = p->getValue();
        // The expected values are computed as 1 - start, which only holds when the normalised
        // value is exactly 0 or 1.
        ASSERT_TRUE (start == 0.0f || start == 1.0f);

        // value sent -> expected value afterwards
        const std::pair<int, float> steps[] = {{127, 1.0f - start}, {127, 1.0f - start}, {100, 1.0f - start},
                                               {63, 1.0f - start},  {64, start},         {0, start},
                                               {127, 1.0f - start}};
        // Trace: 127 rises and flips; 127 again and 100 stay high and do nothing; 63 falls and
        // does nothing; 64 rises and flips back; 0 does nothing; 127 flips again.
        for (const auto& [value, expected] : steps)
        {
            play ({cc (3, controller, value)});
            EXPECT_EQ (p->getValue(), expected) << "after value " << value;
        }
    }
}

TEST_F (MidiMapTest, EdgesAreJudgedPerSlot)
{
    // Two slots, (1, 1) and (2, 1), both move VARY.
    link (1, 1, idx::vary);
    link (2, 1, idx::vary);
    const float start = processor->params[idx::vary]->getValue();

    play ({cc (1, 1, 127)});
    // Each slot has risen once, so VARY has flipped twice and is back where it started.
    play ({cc (2, 1, 127)}); // a different slot has its own history: rises too
    EXPECT_EQ (processor->params[idx::vary]->getValue(), start);
}

//==============================================================================
// Actions and program changes

TEST_F (MidiMapTest, MailboxKeepsOnlyTheLastActionOfATimerPeriod)
{
    // An action target is actionBase plus the action number.
    link (1, 20, MidiMap::actionBase + MidiMap::nextPreset);
    // Within one block, 0 then 127 is a rise and the trailing 0 is a fall. The next block's 127
    // rises again, so two presses reach the mailbox before the timer runs.
    play ({cc (1, 20, 0), cc (1, 20, 127), cc (1, 20, 0)});
    play ({cc (1, 20, 127)});
    // The mailbox holds one action number, not a count, so the second press overwrites the first.
    EXPECT_EQ (map().pendingAction.load(), MidiMap::nextPreset);

    processor->runMidi();
    // One step from factory preset 0 to preset 1.
    EXPECT_EQ (processor->identity().factory, 1) << "two presses in one period make one step";
    EXPECT_EQ (statuses, juce::StringArray ("MIDI  |  " + getFactoryPresets()[1].name.toUpperCase()));
    // Taking the action empties the mailbox back to -1.
    EXPECT_EQ (map().pendingAction.load(), -1);

    // A held button (no falling value) does not fire again.
    play ({cc (1, 20, 127)});
    processor->runMidi();
    EXPECT_EQ (processor->identity().factory, 1);
}

TEST_F (MidiMapTest, PresetStepsWrapAroundTheFactoryList)
{
    const int count = (int) getFactoryPresets().size();
    // 53 factory presets, numbered 0 to 52. The wrap checks below depend on this count.
    ASSERT_EQ (count, 53);

    // The processor starts on factory preset 0, so a step back wraps to 52.
    map().pendingAction.store (MidiMap::previousPreset);
    processor->runMidi();
    // The step forward from 52 then wraps to 0, which is "INIT".
    EXPECT_EQ (processor->identity().factory, 52);

    map().pendingAction.store (MidiMap::nextPreset);
    processor->runMidi();
    EXPECT_EQ (processor->identity().factory, 0);
    EXPECT_EQ (processor->identity().presetName, "INIT");
}

TEST_F (MidiMapTest, ProgramChangesPickFactoryPresets)
{
    // Starting on preset 7 shows that an out-of-range program leaves the current preset alone.
    processor->loadFactoryPreset (7);

    // Program numbers of 53 and above name no factory preset. They are dropped without a report.
    play ({program (1, 60)});
    processor->runMidi();
    EXPECT_EQ (processor->identity().factory, 7) << "program 60 is beyond the factory list";
    EXPECT_TRUE (statuses.isEmpty());

    // With no channel filter set, both programs reach the map. The later one, 0, is taken.
    play ({program (4, 3), program (1, 0)});
    processor->runMidi();
    EXPECT_EQ (processor->identity().factory, 0);
    EXPECT_EQ (statuses, juce::StringArray ("MIDI  |  PROGRAM 0  |  INIT"));

    // A later program in a following block replaces one not yet taken.
    play ({program (1, 5)});
    play ({program (1, 9)});
    processor->runMidi();
    EXPECT_EQ (processor->identity().factory, 9);
}

// The TAKEOVER action toggles the takeover parameter. Each toggle must be wrapped in a begin/end
// gesture, and the report depends on the new state.
TEST_F (MidiMapTest, TakeoverActionIsOneGestureWithItsReport)
{
    // Counts gesture begins and ends, so an unbalanced or missing gesture shows up in the totals.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
        int begun = 0, ended = 0;
    } gestures;
    processor->params[idx::takeover]->addListener (&gestures);

    map().pendingAction.store (MidiMap::takeoverAction);
    processor->runMidi();
    EXPECT_EQ (plain (idx::takeover), 1.0f);

    map().pendingAction.store (MidiMap::takeoverAction);
    processor->runMidi();
    EXPECT_EQ (plain (idx::takeover), 0.0f);

    processor->params[idx::takeover]->removeListener (&gestures);
    // Two toggles give two begins and two ends.
    EXPECT_EQ (gestures.begun, 2);
    EXPECT_EQ (gestures.ended, 2);
    EXPECT_EQ (statuses, juce::StringArray ({"MIDI  |  TAKEOVER  |  FROM THE NEXT BAR", "MIDI  |  TAKEOVER LET GO"}));
}

TEST_F (MidiMapTest, BackToTheGridAndRandomActions)
{
    // The pad is moved off centre first, so that "back to the grid" has something to reset.
    setParam (idx::padX, 0.5f);
    setParam (idx::padY, -0.25f);

    map().pendingAction.store (MidiMap::backToTheGrid);
    processor->runMidi();
    EXPECT_EQ (plain (idx::padX), 0.0f);
    EXPECT_EQ (plain (idx::padY), 0.0f);
    EXPECT_EQ (statuses, juce::StringArray ("MIDI  |  BACK TO THE GRID"));

    statuses.clear();
    EXPECT_FALSE (processor->randomRequested);
    map().pendingAction.store (MidiMap::randomAction);
    processor->runMidi();
    // RANDOM only sets randomRequested for the processor to act on. The action adds no report of
    // its own.
    EXPECT_TRUE (processor->randomRequested);
    EXPECT_TRUE (statuses.isEmpty()) << "the roll itself reports";

    // Unknown numbers and an empty mailbox do nothing.
    map().pendingAction.store (42);
    processor->onStatus = nullptr; // reports are dropped without a listener
    processor->runMidi();
    processor->runMidi();
}

TEST_F (MidiMapTest, LearnReportComesBeforeTheProgramAndActionOfTheSamePeriod)
{
    // One timer period holds a learn, a program change and an action. All three must report, in
    // that order.
    link (1, 30, MidiMap::actionBase + MidiMap::backToTheGrid);
    map().learnTarget.store (idx::mix);
    // The CC on (2, 5) completes the learn for MIX. The CC on (1, 30) is a rise on the BACK TO THE
    // GRID link.
    play ({cc (2, 5, 90), program (1, 2), cc (1, 30, 127)});
    processor->runMidi();

    ASSERT_EQ (statuses.size(), 3);
    EXPECT_TRUE (statuses[0].startsWith ("MIDI  |  MIX  <  CC 5, CHANNEL 2"));
    EXPECT_TRUE (statuses[1].startsWith ("MIDI  |  PROGRAM 2  |  "));
    EXPECT_EQ (statuses[2], "MIDI  |  BACK TO THE GRID");
}

//==============================================================================
// Channel and program-change filter

TEST_F (MidiMapTest, ListenChannelAndProgramSwitchFilterBeforeTheMap)
{
    // listen 0 means every channel, and 1 to 16 means that channel only. programs switches program
    // changes on or off, whatever their channel.
    struct Case
    {
        int listen;
        bool programs;
        int ccChannel;
        bool ccReaches;
        int programChannel;
        bool programReaches;
    };
    // Example case {3, true, 5, false, 5, false}: listening on channel 3, a CC on channel 5 and a
    // program on channel 5 are both stopped before the map.
    const Case cases[] = {
        {0, true, 5, true, 9, true},   {3, true, 5, false, 5, false}, {3, true, 3, true, 3, true},
        {0, false, 5, true, 1, false}, {3, false, 3, true, 3, false}, {16, true, 16, true, 1, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("listen " + std::to_string (c.listen) + (c.programs ? " programs on" : " programs off"));
        processor->channel = c.listen;
        processor->programChange = c.programs;
        // Clears the links and the program mailbox left by the previous case, so each case starts
        // empty.
        map().forgetAll();
        map().pendingProgram = -1;
        link (c.ccChannel, 7, idx::mix);
        // MIX starts at 0, so reaching 1.0 proves the CC 7 value of 127 arrived.
        setParam (idx::mix, 0.0f);

        // A system message between the others passes and disturbs nothing.
        play ({cc (c.ccChannel, 7, 127), juce::MidiMessage::midiStart(), program (c.programChannel, 4)});

        EXPECT_EQ (plain (idx::mix), c.ccReaches ? 1.0f : 0.0f);
        // pendingProgram stays -1 when the filter stopped the program change.
        EXPECT_EQ (map().pendingProgram.load(), c.programReaches ? 4 : -1);
    }
}

TEST_F (MidiMapTest, FilteredLearnIgnoresOtherChannels)
{
    // With the filter on channel 2, the learn waits through the channel 1 change. It links the
    // first CC that passes the filter.
    processor->channel = 2;
    map().learnTarget.store (idx::mix);
    play ({cc (1, 1, 10)});
    EXPECT_EQ (map().learnTarget.load(), idx::mix);
    play ({cc (2, 1, 10)});
    EXPECT_EQ (linksOf (map()), (std::vector<MidiMap::Link>{{2, 1, idx::mix}}));
}

TEST_F (MidiMapTest, FloodBeyondTheScratchBufferIsCutNotGrown)
{
    // Setting a channel routes each block through the scratch buffer. That buffer has a fixed
    // size.
    processor->channel = 1;
    link (1, 7, idx::mix);

    // About 20 kB of events: the first ones reach the map, the tail of the block is lost.
    juce::MidiBuffer midi;
    // The first 1000 events send 0 and the rest send 127. MIX staying at 0 shows the cut falls
    // before any of the 127s.
    for (int i = 0; i < 2000; ++i)
        midi.addEvent (cc (1, 7, i < 1000 ? 0 : 127), 0);

    // Neither the block's buffer nor the scratch buffer moves: nothing was reallocated.
    const auto* blockStorage = midi.data.begin();
    // If the scratch buffer grew during playBuffer, its storage pointer would change.
    const auto* scratchStorage = processor->midiScratch.data.begin();
    playBuffer (midi);
    EXPECT_EQ (midi.data.begin(), blockStorage);
    EXPECT_EQ (processor->midiScratch.data.begin(), scratchStorage);
    EXPECT_EQ (plain (idx::mix), 0.0f);

    // An ordinary block afterwards still works.
    play ({cc (1, 7, 127)});
    EXPECT_EQ (plain (idx::mix), 1.0f);
}

TEST_F (MidiMapTest, AnOversizedSysExIsSkippedAndTheRestOfTheBlockStillArrives)
{
    // A 10 kB SysEx is larger than the whole scratch buffer: only it is dropped, not the
    // controls and the program change that follow it in the block.
    processor->channel = 1;
    link (1, 7, idx::mix);
    link (1, 8, stickAmount);
    setParam (idx::mix, 0.0f);
    setParam (stickAmount, 0.0f);
    map().pendingProgram = -1;

    // 10 × 1024 bytes of 0x11. Every byte is below 0x80, so the SysEx is well formed and is
    // dropped only for its size.
    std::vector<juce::uint8> body (10 * 1024, 0x11);
    juce::MidiBuffer midi;
    // Sample positions 0 to 3 keep the events in order, with the large SysEx between the control
    // changes.
    midi.addEvent (cc (1, 7, 127), 0);
    midi.addEvent (juce::MidiMessage::createSysExMessage (body.data(), (int) body.size()), 1);
    midi.addEvent (cc (1, 8, 127), 2);
    midi.addEvent (program (1, 4), 3);
    playBuffer (midi);

    EXPECT_EQ (plain (idx::mix), 1.0f);
    EXPECT_EQ (plain (stickAmount), 1.0f);
    EXPECT_EQ (map().pendingProgram.load(), 4);
}

TEST_F (MidiMapTest, UnpreparedProcessorWithFilterDropsMidiRatherThanAllocate)
{
    // A new processor that has not been prepared. With a filter set, the block is dropped rather
    // than allocated for.
    makeProcessor();
    processor->channel = 1;
    link (1, 7, idx::mix);
    setParam (idx::mix, 0.0f);
    play ({cc (1, 7, 127)});
    EXPECT_EQ (plain (idx::mix), 0.0f);

    // With channel 0 nothing needs filtering, so the unprepared processor still delivers the CC.
    processor->channel = 0; // nothing to filter: passes straight to the map
    play ({cc (1, 7, 127)});
    EXPECT_EQ (plain (idx::mix), 1.0f);
}

//==============================================================================
// Names

TEST_F (MidiMapTest, DescribeMidiTarget)
{
    // Targets 0 to 78 are parameters and pad targets. 100000 to 100004 are the five actions. Any
    // number outside these ranges gets an empty name.
    const std::pair<int, juce::String> cases[] = {
        {0, "WEAR / ROLL"},
        {stickAmount, "STICK AMOUNT"},
        {74, "HOLD Y"},
        {75, "WXYZ X"},
        {76, "WXYZ Y"},
        {77, "WXYZ Z"},
        {78, "WXYZ W"},
        {100000, "RANDOM"},
        {100001, "NEXT PRESET"},
        {100002, "PREVIOUS PRESET"},
        {100003, "TAKEOVER"},
        {100004, "BACK TO THE GRID"},
        {79, ""},
        {100005, ""},
        {-1, ""},
        {99999, ""},
    };
    for (const auto& [target, name] : cases)
        EXPECT_EQ (processor->describeMidiTarget (target), name) << target;
}

//==============================================================================
// The map as a tree and as "MIDI Map.xml"

TEST_F (MidiMapTest, TreeRoundTripAndFileFormat)
{
    // Sets links at both ends of the channel and cc ranges, plus one of each kind: parameter, pad
    // target and action.
    link (1, 0, idx::padX);
    link (2, 127, numParams + 3); // WXYZ W
    link (16, 64, MidiMap::actionBase + MidiMap::previousPreset);

    // Child order follows the links: child 1 is the WXYZ W link and child 2 is the action.
    const auto tree = map().toTree();
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getType().toString(), "MIDI_MAP");
    // A pad target is stored under its full ID, "vrixPadW". The padX link is stored as "padX".
    EXPECT_EQ (tree.getChild (1)[juce::Identifier ("param")].toString(), "vrixPadW");
    // An action is stored as its number, with no param attribute. PREVIOUS PRESET is action 2.
    EXPECT_EQ ((int) tree.getChild (2)[juce::Identifier ("action")], 2);
    EXPECT_FALSE (tree.getChild (2).hasProperty ("param"));

    map().saveDefault();
    const auto text = mapFileText();
    // The header and CRLF line breaks are what JUCE's XML writer produces with its default
    // options.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MIDI_MAP>\r\n")) << text;
    EXPECT_TRUE (text.contains ("<LINK channel=\"1\" cc=\"0\" param=\"padX\"/>")) << text;
    EXPECT_TRUE (text.contains ("<LINK channel=\"16\" cc=\"64\" action=\"2\"/>")) << text;

    const auto before = map().getLinks();
    map().forgetAll();
    // false means reading the tree saves nothing. The round trip must give back exactly the same
    // links.
    map().fromTree (tree, false);
    EXPECT_EQ (map().getLinks(), before);
}

TEST_F (MidiMapTest, FromTreeRejectsWhatItCannotPlace)
{
    const auto xml = juce::parseXML (R"(<MIDI_MAP>
        <LINK channel="1" cc="1" param="mix"/>
        <LINK channel="1" cc="1" param="tempo"/>
        <LINK channel="20" cc="-5" param="seed"/>
        <LINK channel="0" cc="300" param="rollOn"/>
        <LINK param="vary"/>
        <LINK channel="abc" cc="2" param="padY"/>
        <LINK channel="3" cc="1.5e" param="padY"/>
        <LINK channel="nan" cc="2" param="padY"/>
        <LINK channel="4" cc="4" param="noSuchParameter"/>
        <LINK channel="4" cc="5"/>
        <LINK channel="4" cc="6" action="7"/>
        <LINK channel="4" cc="7" action="-1"/>
        <LINK channel="4" cc="8" action="2147483647"/>
        <LINK channel="4" cc="9" action="1.5"/>
        <LINK channel="4" cc="10" action="3" param="mix"/>
        <OTHER channel="5" cc="5" param="mix"/>
        </MIDI_MAP>)");
    ASSERT_NE (xml, nullptr);

    // This link is not in the expected list, because fromTree clears every link before placing new
    // ones.
    link (9, 9, idx::mix); // replaced: every link is cleared first
    map().fromTree (juce::ValueTree::fromXml (*xml), false);

    // Trace of the XML: a LINK without channel or cc defaults to channel 1, cc 0. Channel 20 / cc
    // -5 clamp to 16 / 0. Channel 0 / cc 300 clamp to 1 / 127. Text that is not a plain number
    // (abc, 1.5e, nan, 1.5) is rejected. Unknown names, a missing target and action numbers
    // outside the range are rejected. An OTHER element is ignored.
    const std::vector<MidiMap::Link> expected{
        {1, 0, idx::vary},                                      // no channel, no cc: channel 1, cc 0
        {1, 1, idx::tempo},                                     // the later of two links wins
        {1, 127, idx::rollOn},                                  // clamped
        {4, 10, MidiMap::actionBase + MidiMap::takeoverAction}, // action before param
        {16, 0, idx::seed},                                     // clamped
    };
    EXPECT_EQ (map().getLinks(), expected);
    EXPECT_FALSE (MidiMap::defaultFile().existsAsFile()) << "no save was asked for";

    // A tree of another type changes nothing.
    map().fromTree (juce::ValueTree ("NOT_A_MAP"), true);
    EXPECT_EQ (map().getLinks(), expected);
    EXPECT_FALSE (MidiMap::defaultFile().existsAsFile());

    // The same XML read again with saving on writes the default file.
    map().fromTree (juce::ValueTree::fromXml (*xml), true);
    EXPECT_TRUE (MidiMap::defaultFile().existsAsFile());
}

TEST_F (MidiMapTest, ConstructionReadsTheFileAndSurvivesABadOne)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> write;
        bool linked;
    };
    // Each case puts something at the default path before the processor is built. Only the good
    // case should give a link.
    const Case cases[] = {
        {"missing", [] (const juce::File& f) { f.deleteFile(); }, false},
        {"good",
         [] (const juce::File& f)
         { f.replaceWithText ("<MIDI_MAP><LINK channel=\"2\" cc=\"3\" param=\"mix\"/></MIDI_MAP>"); },
         true},
        {"not XML", [] (const juce::File& f) { f.replaceWithText ("<MIDI_MAP><LINK channel="); }, false},
        {"binary",
         [] (const juce::File& f)
         {
             const char junk[] = {0, 1, 2, (char) 0xFF, 0};
             f.replaceWithData (junk, sizeof (junk));
         },
         false},
        {"wrong root",
         [] (const juce::File& f)
         { f.replaceWithText ("<VRIX_OSMERE><LINK channel=\"2\" cc=\"3\" param=\"mix\"/></VRIX_OSMERE>"); },
         false},
        {"a folder",
         [] (const juce::File& f)
         {
             f.deleteFile();
             f.createDirectory();
         },
         false},
        {"nested past the stack",
         [] (const juce::File& f) { f.replaceWithText ("<MIDI_MAP>" + juce::String::repeatedString ("<a>", 300000)); },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = MidiMap::defaultFile();
        file.getParentDirectory().createDirectory();
        c.write (file);
        // Snapshot of the path before construction. A folder stands as "dir", because it cannot be
        // read as text.
        const auto before = file.isDirectory() ? juce::String ("dir") : file.loadFileAsString();

        makeProcessor();
        if (c.linked)
            EXPECT_EQ (map().getLinks(), (std::vector<MidiMap::Link>{{2, 3, idx::mix}}));
        else
            EXPECT_TRUE (map().getLinks().empty());

        EXPECT_EQ (file.isDirectory() ? juce::String ("dir") : file.loadFileAsString(), before)
            << "reading never writes the file";
        // Removes the file or folder so the next case starts with nothing at the path.
        file.deleteRecursively();
    }
}

TEST_F (MidiMapTest, SaveFailsSilentlyWhenTheFolderCannotBeMade)
{
    const auto folder = userFolder();
    // A random suffix keeps this blocker file apart from anything else in the folder's parent.
    const auto blocker = folder.getSiblingFile ("blocker-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    blocker.replaceWithText ("a file where a folder should be");

    // The user folder now sits inside a plain file, so it can never be created and every save must
    // fail.
    setUserFolder (blocker.getChildFile ("inner"));
    link (1, 1, idx::mix);
    // Both saveDefault and forgetAll, which also saves, must fail without throwing.
    map().saveDefault();
    map().forgetAll();
    EXPECT_FALSE (MidiMap::defaultFile().exists());
    setUserFolder (folder);
    blocker.deleteFile();
}

TEST_F (MidiMapTest, ForgettingSavesAndLeavesOtherTargets)
{
    link (1, 1, idx::mix);
    link (1, 2, idx::mix);
    link (1, 3, idx::seed);
    // firstLinkOf returns the earliest link in channel and cc order, here (1, 1) rather than (1,
    // 2).
    EXPECT_EQ (map().firstLinkOf (idx::mix), (MidiMap::Link{1, 1, idx::mix}));

    // Removes every link of MIX and saves, so the file holds only the SEED link.
    map().forgetTarget (idx::mix);
    EXPECT_EQ (map().getLinks(), (std::vector<MidiMap::Link>{{1, 3, idx::seed}}));
    EXPECT_FALSE (map().firstLinkOf (idx::mix).has_value());
    EXPECT_TRUE (mapFileText().contains ("param=\"seed\""));
    EXPECT_FALSE (mapFileText().contains ("param=\"mix\""));

    map().forgetAll();
    EXPECT_TRUE (map().getLinks().empty());
    // forgetAll saves too, and leaves a map file with no LINK elements.
    EXPECT_FALSE (mapFileText().contains ("LINK"));
}

TEST_F (MidiMapTest, SaveReplacesTheWholeFileAndLeavesNoTemporaryBehind)
{
    // 20 links on channels 1 to 16 in turn: cc i and target i.
    for (int i = 0; i < 20; ++i)
        link (1 + i % 16, i, i);
    map().saveDefault();
    // forgetAll saves an empty map, so the next save holds only the MIX link.
    map().forgetAll();
    link (1, 1, idx::mix);
    map().saveDefault();

    // The file holds exactly one child, so nothing from the earlier 20-link save survives.
    EXPECT_EQ (juce::parseXML (MidiMap::defaultFile())->getNumChildElements(), 1);
    // Only one file matches *MIDI Map*, so the save left no temporary file behind.
    EXPECT_EQ (MidiMap::defaultFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*MIDI Map*"),
               1);
}

TEST_F (MidiMapTest, RandomBytesNeverBreakTheMap)
{
    // A fixed seed, so any failure in this fuzz run can be reproduced.
    juce::Random rng (1111);
    for (int i = 0; i < 40; ++i)
        link (1 + rng.nextInt (16), rng.nextInt (128),
              rng.nextBool() ? rng.nextInt (numAllParams) : MidiMap::actionBase + rng.nextInt (MidiMap::numActions));

    // In each of 2000 blocks the test picks a random channel filter (0 to 16), program switch and
    // sometimes a learn target. It then plays 0 to 11 events of 1 to 4 random bytes at sample
    // positions 0 to 31.
    for (int block = 0; block < 2000; ++block)
    {
        processor->channel = rng.nextInt (17);
        processor->programChange = rng.nextBool();
        if (rng.nextInt (10) == 0)
            map().learnTarget.store (rng.nextInt (numAllParams));

        juce::MidiBuffer midi;
        for (int e = rng.nextInt (12); --e >= 0;)
        {
            juce::uint8 bytes[4];
            for (auto& b : bytes)
                b = (juce::uint8) rng.nextInt (256);
            midi.addEvent (bytes, 1 + rng.nextInt (4), rng.nextInt (32));
        }
        playBuffer (midi);

        // Runs the timer about one block in twenty, so mailboxes and learns also build up across
        // blocks.
        if (rng.nextInt (20) == 0)
            processor->runMidi();
    }
    // A final run drains whatever is still pending, so both mailboxes must end at -1.
    processor->runMidi();

    for (auto* p : processor->getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue()) && p->getValue() >= 0.0f && p->getValue() <= 1.0f);
    for (const auto& l : map().getLinks())
        EXPECT_TRUE (map().isTarget (l.target)) << l.target;
    EXPECT_EQ (map().pendingAction.load(), -1);
    EXPECT_EQ (map().pendingProgram.load(), -1);
}

TEST_F (MidiMapTest, ALearnOverAnUnreadableMapFileKeepsItAsideAndSaysSo)
{
    const auto file = MidiMap::defaultFile();
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    // Starts like a valid map but stops in the middle of a tag, so it cannot be parsed.
    const juce::String damaged = "<MIDI_MAP><LINK channel=\"1\" cc=\"7\" param=\"mix\"/><LINK chan";
    ASSERT_TRUE (file.replaceWithText (damaged));

    map().learnTarget.store (idx::seed);
    // The learn reads the damaged file before saving. It moves that file aside instead of losing
    // it.
    play ({cc (2, 9, 100)});
    processor->runMidi();

    // The kept copy is renamed "MIDI Map (unreadable …).xml", and its content must be byte for
    // byte the same.
    const auto kept = folder.findChildFiles (juce::File::findFiles, false, "MIDI Map (unreadable *).xml");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
    EXPECT_EQ (statuses.strings.getLast(),
               "MIDI  |  PAPER  <  CC 9, CHANNEL 2  |  UNREADABLE FILE KEPT AS \"" + kept[0].getFileName() + "\"");
    // A new processor sees only the learned link. The MIX link in the damaged text is not
    // recovered.
    makeProcessor();
    EXPECT_EQ (linksOf (map()), (std::vector<MidiMap::Link>{{2, 9, idx::seed}}));

    // The next learn finds a map that reads well and keeps nothing more.
    map().learnTarget.store (idx::mix);
    // makeProcessor replaced the processor, so the status listener and the prepare call must be
    // set up again.
    processor->onStatus = [this] (const juce::String& text) { statuses.add (text); };
    prepare();
    play ({cc (3, 4, 100)});
    processor->runMidi();
    EXPECT_EQ (statuses.strings.getLast(), "MIDI  |  MIX  <  CC 4, CHANNEL 3");
    // The map now reads cleanly, so this learn keeps nothing more aside.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "MIDI Map (unreadable *).xml").size(), 1);
    kept[0].deleteFile();

    // An empty map (as a full disk once left one) holds nothing to keep: it reads as no map.
    ASSERT_TRUE (file.deleteFile() && file.create().wasOk());
    map().learnTarget.store (idx::seed);
    play ({cc (5, 6, 100)});
    processor->runMidi();
    EXPECT_EQ (statuses.strings.getLast(), "MIDI  |  PAPER  <  CC 6, CHANNEL 5");
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "MIDI Map (unreadable *).xml").isEmpty());
}

TEST_F (MidiMapTest, AMapFileThatCouldNotBeReadIsNeverWrittenOver)
{
    const auto file = MidiMap::defaultFile();
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    const juce::String users = "<MIDI_MAP><LINK channel=\"1\" cc=\"7\" param=\"mix\"/></MIDI_MAP>";
    ASSERT_TRUE (file.replaceWithText (users));
    const auto unreadableKept = [&] { return folder.findChildFiles (juce::File::findFiles, false, "MIDI Map (*"); };

    // A learn when no file descriptor is left: the file stays as it is, and the status says why.
    makeProcessor();
    prepare();
    processor->onStatus = [this] (const juce::String& text) { statuses.add (text); };
    map().learnTarget.store (idx::seed);
    play ({cc (2, 9, 100)});
    {
        // While this object lives, opening a file fails. The save's read of the file therefore
        // fails too.
        NoFileDescriptors none;
        processor->runMidi();
    }
    EXPECT_EQ (statuses.strings.getLast(),
               "MIDI  |  PAPER  <  CC 9, CHANNEL 2  |  NOT SAVED: COULD NOT READ \"MIDI Map.xml\"");
    // The save gave up before writing. The user's text is unchanged, and a failed open is not
    // treated as unreadable content.
    EXPECT_EQ (file.loadFileAsString(), users);
    EXPECT_TRUE (unreadableKept().isEmpty());

    // The same error at construction leaves a map that never read the file: no save writes over
    // the user's links, and once the file reads they come in under what was learned since.
    ASSERT_TRUE (file.replaceWithText (users));
    // A separate map built on the same targets, so loading can be made to fail without touching
    // the processor.
    MidiMap unread (map().targets);
    {
        NoFileDescriptors none;
        // loadDefault fails under this guard, which leaves the map empty and marks it as never
        // having read the file.
        unread.loadDefault();
    }
    EXPECT_TRUE (unread.getLinks().empty());
    unread.learnTarget.store (idx::seed);
    // Calls the learn path directly, without a processor or a block.
    unread.handleControlChange (2, 9, 100);
    {
        NoFileDescriptors none;
        // written reports whether the file was actually written.
        EXPECT_FALSE (unread.saveDefault().written);
    }
    EXPECT_EQ (file.loadFileAsString(), users);
    EXPECT_TRUE (unreadableKept().isEmpty());

    // With descriptors back, the save first reads the user's links and then adds the learned one.
    EXPECT_TRUE (unread.saveDefault().written);
    // Ordered by channel: the user's (1, 7) link comes before the learned (2, 9) link.
    const std::vector<MidiMap::Link> both{{1, 7, idx::mix}, {2, 9, idx::seed}};
    EXPECT_EQ (unread.getLinks(), both);
    makeProcessor();
    EXPECT_EQ (map().getLinks(), both);
}

// A save writes only where the system lets this user write: over another user's file, one the
// user's own mode forbids or what is no file, the learn is not saved, says so, and all stays as it was.
TEST_F (MidiMapTest, ALearnLeavesAMapFileThisUserMayNotWrite)
{
    const OrdinaryUsersFolder user;
    const auto file = MidiMap::defaultFile();
    ASSERT_EQ (file.getParentDirectory(), user.folder);
    const juce::String users = "<MIDI_MAP><LINK channel=\"1\" cc=\"7\" param=\"mix\"/></MIDI_MAP>";
    // Each call builds its own map, reads the file, learns (2, 9) for SEED and returns the save's
    // result.
    const auto learn = [this]
    {
        MidiMap map (this->map().targets);
        map.loadDefault();
        map.learnTarget.store (idx::seed);
        map.handleControlChange (2, 9, 100);
        return map.saveDefault();
    };
    // A file its owner may not write, it may not read either: the map, which reads the file's links
    // in before a save, stops there.
    const auto saveNothing = [&] (NotWritable what)
    {
        // writeReportText turns the save result into the status suffix. A file of the user's own
        // with the owner's write bit cleared reports READ; every other case reports WRITE.
        EXPECT_EQ (writeReportText (learn(), file),
                   juce::String ("  |  NOT SAVED: COULD NOT ") +
                       (what == NotWritable::ownFileOwnerMayNotWrite ? "READ" : "WRITE") + " \"MIDI Map.xml\"");
    };
    // eachNotWritable runs the check once per kind of file this user may not write. It returns
    // false when no ordinary user is available.
    if (!eachNotWritable (file, users, saveNothing))
        GTEST_SKIP() << "no ordinary user to run as";

    // Mode 0600 lets the owner read and write, so the learn in the child process must save.
    ASSERT_TRUE (placeOwnFile (file, users, 0600));
    EXPECT_EQ (inChildProcess ([&] { EXPECT_TRUE (learn().written); }, true), ChildRun::passed);
    MidiMap saved (map().targets);
    // Reading the file back shows the user's MIX link kept and the learned SEED link added.
    saved.loadDefault();
    EXPECT_EQ (saved.getLinks(), (std::vector<MidiMap::Link>{{1, 7, idx::mix}, {2, 9, idx::seed}}));
}
