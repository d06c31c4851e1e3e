/*
 * Tests the MIDI menus: the learn/forget menu for one target, the menu for several targets given
 * as a list of parameter indices, and the editor's links menu with its channel and program-change
 * settings. The MidiMenus fixture makes a processor and writes links straight into the map's
 * slots. It counts a target's links through getLinks and records each status message that the ui
 * functions say into said. Result handlers are called directly with item ids, so no display is
 * needed. savedLinks reads back, in a separate map, what reached the saved file.
 */
#include "tests/editor/MenusFixture.h"

#include "core/MidiMap.h"
#include "editor/MidiMenus.h"

using namespace vrix::osmere;
using vrix::MidiMap;
using vrix::osmere::test::hasItem;
using vrix::osmere::test::itemsOf;
using vrix::osmere::test::itemWithId;
using vrix::osmere::test::MenusFixture;

namespace
{
class MidiMenus : public MenusFixture
{
public:
    void SetUp() override
    {
        MenusFixture::SetUp();
        makeProcessor();
    }

    // Short name for the processor's live map, which both the menus and the audio-side
    // handleControlChange work on.
    MidiMap& map() { return *processor->midiMap; }

    void link (int channel, int controller, int target)
    {
        // Stores the raw slot value, the target plus one, directly in the slot for that channel
        // and CC, without going through a learn.
        map().links[(size_t) MidiMap::slotOf (channel, controller)].store (target + 1);
    }

    int linksOf (int target)
    {
        int n = 0;
        // Counts only the links that getLinks reads back from the slots, so links written by
        // link() are included.
        for (const auto& l : map().getLinks())
            n += l.target == target ? 1 : 0;
        return n;
    }

    ui::Say recorder()
    {
        // Each message is appended, so a test can check both how many messages were said and in
        // what order.
        return [this] (const juce::String& text) { said.add (text); };
    }

    juce::StringArray said;
};

// The links a fresh map reads back from "MIDI Map.xml".
std::vector<MidiMap::Link> savedLinks (VrixOsmereProcessor& p)
{
    // The reread map gets the processor's target list, so indices resolve the same way. Only what
    // loadDefault finds on disk is returned, not the live slots.
    std::vector<juce::RangedAudioParameter*> targets (p.midiMap->targets);
    MidiMap reread (targets);
    reread.loadDefault();
    return reread.getLinks();
}
} // namespace

// Two links go to mix and one to seed. The menu offers a single forget item, which names the first
// mix slot; choosing it forgets every mix link and saves the map.
TEST_F (MidiMenus, OneTargetMenuOffersItsFirstLinkAndForgetsThemAll)
{
    const auto name = processor->describeMidiTarget (idx::mix);
    link (3, 10, idx::mix);
    link (1, 20, idx::mix);
    link (2, 5, idx::seed);

    const auto menu = ui::midiMenu (*processor, idx::mix);
    const auto items = itemsOf (menu);
    ASSERT_EQ (items.size(), 3u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, name + "  |  MIDI");
    EXPECT_EQ (items[1].id, 1);
    EXPECT_EQ (items[1].text, "MIDI LEARN  -  then move a knob or fader on your controller");
    EXPECT_EQ (items[2].id, 2);
    // Channel 1's link is named even though channel 3's link was written first, because slots are
    // ordered by channel before CC.
    EXPECT_EQ (items[2].text, "FORGET MIDI  (CC 20, channel 1)") << "the first slot in channel order";
    for (const auto& item : items)
        EXPECT_FALSE (item.ticked);

    // Result 2 is the forget item. It removes both mix links, leaves the seed link and writes the
    // file, as the next checks show.
    ui::midiMenuResult (*processor, idx::mix, 2, recorder());
    EXPECT_EQ (linksOf (idx::mix), 0);
    EXPECT_EQ (linksOf (idx::seed), 1);
    ASSERT_TRUE (MidiMap::defaultFile().existsAsFile()) << "the map is saved at once";
    const auto saved = savedLinks (*processor);
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].target, idx::seed);
    EXPECT_EQ (said.joinIntoString ("\n"), "MIDI  |  " + name + "  |  FORGOTTEN");
    // With no mix link left, the forget item is no longer offered.
    EXPECT_FALSE (hasItem (ui::midiMenu (*processor, idx::mix), 2));

    // A forget whose links went meanwhile still saves and says so.
    ui::midiMenuResult (*processor, idx::mix, 2, recorder());
    // The second forget finds nothing to remove but still adds its one message, taking the count
    // to 2.
    EXPECT_EQ (said.size(), 2);
}

// Item 3 cancels a learn. It is offered whenever any learn is armed, even one for another target:
// here mix is armed while the menu is for padY.
TEST_F (MidiMenus, LearnMovesTheArmedTargetAndCancelIsOfferedWhileOneWaits)
{
    const auto name = processor->describeMidiTarget (idx::padY);
    EXPECT_FALSE (hasItem (ui::midiMenu (*processor, idx::padY), 3));

    map().learnTarget.store (idx::mix);
    EXPECT_EQ (itemWithId (ui::midiMenu (*processor, idx::padY), 3).text, "CANCEL MIDI LEARN");

    // Choosing learn on padY moves the armed target from mix to padY, rather than keeping the
    // earlier one.
    ui::midiMenuResult (*processor, idx::padY, 1, recorder());
    EXPECT_EQ (map().learnTarget.load(), idx::padY);
    EXPECT_EQ (said[0], "MIDI LEARN  |  " + name + "  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER");
    EXPECT_FALSE (MidiMap::defaultFile().existsAsFile()) << "arming writes no file";

    ui::midiMenuResult (*processor, idx::padY, 3, recorder());
    EXPECT_EQ (map().learnTarget.load(), -1);
    EXPECT_EQ (said[1], "MIDI LEARN  |  CANCELLED");

    // Dismissed or unknown: nothing, and an empty status callback is never called.
    for (int r : {0, 4, 100})
        ui::midiMenuResult (*processor, idx::padY, r, recorder());
    // A null Say must not be called. Together with results 0, 4 and 100, which lie outside ids 1
    // to 3, this leaves said at its two messages.
    ui::midiMenuResult (*processor, idx::padY, 1, nullptr);
    EXPECT_EQ (said.size(), 2);
}

TEST_F (MidiMenus, LastSlotLinkReadsChannelSixteen)
{
    // Slot 1920 holds channel 16, CC 0. The forget text must turn that slot back into channel 16
    // and CC 0.
    link (16, 0, 100003);
    EXPECT_EQ (MidiMap::slotOf (16, 0), 1920);
    EXPECT_EQ (itemWithId (ui::midiMenu (*processor, 100003), 2).text, "FORGET MIDI  (CC 0, channel 16)");
}

TEST_F (MidiMenus, SeveralTargetsKeepTheirIdsWhetherLinkedOrNot)
{
    // The target at position k gets id 100+2k for learn and 101+2k for forget. Ids therefore stay
    // fixed whether or not a forget item appears: unlinked 76 leaves 103 absent, and 78 still gets
    // 106.
    const std::vector<int> targets{75, 76, 77, 78};
    link (1, 7, 75);
    link (4, 9, 77);

    const auto items = itemsOf (ui::midiMenuFor (*processor, targets, "WXYZ AXES"));
    std::vector<std::pair<int, juce::String>> expected{
        {0, "WXYZ AXES  |  MIDI"},
        {100, "MIDI LEARN WXYZ X  -  then move a knob or fader on your controller"},
        {101, "FORGET MIDI WXYZ X  (CC 7, channel 1)"},
        {102, "MIDI LEARN WXYZ Y  -  then move a knob or fader on your controller"},
        {104, "MIDI LEARN WXYZ Z  -  then move a knob or fader on your controller"},
        {105, "FORGET MIDI WXYZ Z  (CC 9, channel 4)"},
        {106, "MIDI LEARN WXYZ W  -  then move a knob or fader on your controller"},
    };
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].first) << i;
        EXPECT_EQ (items[i].text, expected[i].second) << i;
    }

    struct Case
    {
        int result, learn;
        juce::String said;
    };
    // The cases run in order and share state. Learning 78 replaces the armed 75, 3 then cancels
    // it, and 105 (position 2, so 100+2·2+1) forgets 77's link.
    const Case cases[] = {
        {100, 75, "MIDI LEARN  |  WXYZ X  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER"},
        {106, 78, "MIDI LEARN  |  WXYZ W  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER"},
        {3, -1, "MIDI LEARN  |  CANCELLED"},
        {105, -1, "MIDI  |  WXYZ Z  |  FORGOTTEN"},
    };
    for (const auto& c : cases)
    {
        said.clear();
        ui::midiMenuForResult (*processor, targets, c.result, recorder());
        EXPECT_EQ (map().learnTarget.load(), c.learn) << c.result;
        EXPECT_EQ (said.joinIntoString ("\n"), c.said) << c.result;
    }
    EXPECT_EQ (linksOf (77), 0);
    EXPECT_EQ (linksOf (75), 1);

    said.clear();
    // Result 2 is a forget only in the one-target menu, and 99 lies below the range. 108 and 109
    // would belong to a fifth target, so none of these does anything.
    for (int r : {0, 2, 99, 108, 109})
        ui::midiMenuForResult (*processor, targets, r, recorder());
    EXPECT_TRUE (said.isEmpty());
    // Still -1, as left by the cancel case.
    EXPECT_EQ (map().learnTarget.load(), -1);
}

// The MIDI links and settings menu of the MIDI key.

TEST_F (MidiMenus, LinksMenuWithNothingLearned)
{
    // Lines with id -1 are disabled information. Id 1 forgets all links and is disabled while none
    // exists. Id 2 cancels a learn and is absent while none is armed.
    auto& e = open();
    const auto items = itemsOf (e.midiLinksMenu());
    ASSERT_GE (items.size(), 3u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Right-click any knob, switch or the pad > MIDI LEARN");
    EXPECT_EQ (items[1].text, "Nothing learned yet");
    EXPECT_EQ (items[1].id, -1);
    EXPECT_FALSE (items[1].enabled);
    EXPECT_TRUE (items[2].separator);
    EXPECT_FALSE (itemWithId (e.midiLinksMenu(), 1).enabled) << "Forget all needs a link";
    EXPECT_FALSE (hasItem (e.midiLinksMenu(), 2));

    // In a test there is no standalone holder: the ports are the host's.
    EXPECT_FALSE (hasItem (e.midiLinksMenu(), 1041));
    const auto ports = itemWithId (e.midiLinksMenu(), 1063);
    EXPECT_EQ (ports.text, "PORTS: the host's (in a DAW or VELDARO, the host routes MIDI)");
    EXPECT_FALSE (ports.enabled);
}

TEST_F (MidiMenus, LinksMenuListsFortyEightLinksAndCountsTheRest)
{
    auto& e = open();
    // Keeps only the id -1 lines that show a link ("CC ...") or the overflow count, skipping the
    // other information lines.
    auto listed = [&e]
    {
        juce::StringArray lines;
        for (const auto& item : itemsOf (e.midiLinksMenu()))
            if (item.id == -1 && (item.text.startsWith ("CC ") || item.text.startsWith ("... and")))
                lines.add (item.text);
        return lines;
    };

    link (1, 7, 75);
    link (1, 8, MidiMap::actionBase + MidiMap::nextPreset);
    EXPECT_EQ (listed(), juce::StringArray ("CC 7  ch 1   >   WXYZ X", "CC 8  ch 1   >   NEXT PRESET"));

    // CCs 9 to 54 add 46 links to the 2 already made, 48 in all. Every one is listed and no
    // overflow line appears.
    for (int cc = 9; cc < 55; ++cc)
        link (1, cc, idx::mix);
    auto lines = listed();
    EXPECT_EQ (lines.size(), 48);
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("more"));

    // Two channel-2 links make 50. The 48 listed ones are the channel-1 links, which come first,
    // ending at CC 54, and the last two are counted as "... and 2 more", giving 49 lines.
    link (2, 0, idx::seed);
    link (2, 1, idx::seed);
    lines = listed();
    ASSERT_EQ (lines.size(), 49);
    EXPECT_EQ (lines[47], "CC 54  ch 1   >   " + processor->describeMidiTarget (idx::mix));
    EXPECT_EQ (lines[48], "... and 2 more");
    EXPECT_TRUE (itemWithId (e.midiLinksMenu(), 1).enabled);

    // Any armed target brings the cancel item in as id 2.
    map().learnTarget.store (3);
    EXPECT_EQ (itemWithId (e.midiLinksMenu(), 2).text, "CANCEL MIDI LEARN");
    e.midiLinksResult (2);
    EXPECT_EQ (map().learnTarget.load(), -1);
    EXPECT_EQ (e.statusText, "MIDI LEARN  |  CANCELLED");

    // Forget all removes every link and saves the now empty map.
    e.midiLinksResult (1);
    EXPECT_TRUE (map().getLinks().empty());
    EXPECT_TRUE (savedLinks (*processor).empty()) << "forgetting all saves the map";
    EXPECT_EQ (e.statusText, "MIDI LEARN  |  ALL LINKS FORGOTTEN");
}

// In the links menu, ids 1000 to 1016 pick OMNI or channels 1 to 16 in the LISTENS ON sub-menu,
// and 1020 toggles program change. Each choice reports both settings.
TEST_F (MidiMenus, SettingsItemsTickTitleAndSayTheSettings)
{
    auto& e = open();
    auto listens = [&e]
    {
        for (const auto& item : itemsOf (e.midiLinksMenu()))
            if (item.subMenu != nullptr)
                return item;
        ADD_FAILURE() << "no LISTENS ON sub-menu";
        return vrix::osmere::test::MenuItem{};
    };
    auto tickedChannels = [&listens]
    {
        std::vector<int> ids;
        const auto sub = listens();
        for (const auto& item : itemsOf (*sub.subMenu))
            if (item.ticked)
                ids.push_back (item.id);
        return ids;
    };

    // A fresh processor listens on OMNI, so only id 1000 is ticked.
    EXPECT_EQ (listens().text, "LISTENS ON:  OMNI");
    EXPECT_EQ (tickedChannels(), std::vector<int>{1000});
    const auto sub = itemsOf (*listens().subMenu);
    ASSERT_EQ (sub.size(), 17u);
    EXPECT_EQ (sub[0].text, "OMNI  (every channel)");
    EXPECT_EQ (sub[16].text, "CHANNEL 16");
    EXPECT_EQ (sub[16].id, 1016);

    struct Case
    {
        int result;
        juce::String status, title;
        int ticked;
        bool programChange;
    };
    // The cases run in order. Picking channel 5 twice keeps it, since a channel item is no toggle.
    // 1020 flips program change off, switching to OMNI keeps it off, and 1020 flips it back on.
    const Case cases[] = {
        {1005, "MIDI  |  CHANNEL 5  |  PROGRAM CHANGE ON", "LISTENS ON:  5", 1005, true},
        {1005, "MIDI  |  CHANNEL 5  |  PROGRAM CHANGE ON", "LISTENS ON:  5", 1005, true},
        {1020, "MIDI  |  CHANNEL 5  |  PROGRAM CHANGE OFF", "LISTENS ON:  5", 1005, false},
        {1000, "MIDI  |  CHANNEL OMNI  |  PROGRAM CHANGE OFF", "LISTENS ON:  OMNI", 1000, false},
        {1020, "MIDI  |  CHANNEL OMNI  |  PROGRAM CHANGE ON", "LISTENS ON:  OMNI", 1000, true},
    };
    for (const auto& c : cases)
    {
        e.statusText.clear();
        e.midiLinksResult (c.result);
        EXPECT_EQ (e.statusText, c.status) << c.result;
        EXPECT_EQ (listens().text, c.title) << c.result;
        EXPECT_EQ (tickedChannels(), std::vector<int>{c.ticked}) << c.result;
        EXPECT_EQ (itemWithId (e.midiLinksMenu(), 1020).ticked, c.programChange) << c.result;
    }

    // Without a standalone holder the ports item does nothing; unknown results neither.
    e.statusText.clear();
    // 1017 lies one past channel 16, and 3 is unknown. 1041 and 1063 are the standalone port
    // items, which do nothing without a standalone holder.
    for (int r : {0, 1041, 1063, 1017, 3})
        e.midiLinksResult (r);
    EXPECT_TRUE (e.statusText.isEmpty());
    // The OMNI pick in the cases is stored as channel 0, and none of these results changed it.
    EXPECT_EQ (processor->channel.load(), 0);
}

// The audio thread takes an armed learn with the next control change. A cancel chosen after that
// cancels nothing and claims nothing: the processor reports the new link instead.
TEST_F (MidiMenus, ACancelAfterTheLearnWasTakenClaimsNothing)
{
    auto& e = open();
    // The same cancel is reached by four routes: item 3 of both learn menus, item 2 of the links
    // menu and result 3 of the pad menu.
    const std::pair<const char*, std::function<void()>> cancels[] = {
        {"learn menu", [this] { ui::midiMenuResult (*processor, idx::mix, 3, recorder()); }},
        {"learn menu of several",
         [this] {
             ui::midiMenuForResult (*processor, {75, 76}, 3, recorder());
         }},
        {"links menu", [&e] { e.midiLinksResult (2); }},
        {"pad menu", [&e] { e.padMenuResult (3); }},
    };
    for (const auto& [name, cancel] : cancels)
    {
        map().learnTarget = idx::seed;
        cancel(); // a learn that waits is cancelled and said to be
        EXPECT_EQ (map().learnTarget.load(), -1) << name;
        // Ui functions report through said and editor functions through statusText, so exactly one
        // of the two must hold a message.
        EXPECT_EQ (said.size() + (e.statusText.isEmpty() ? 0 : 1), 1) << name;

        said.clear();
        e.statusText.clear();
        map().learnTarget = idx::seed;
        // A control change on channel 1, CC 20 while seed is armed turns the learn into a link, as
        // the audio thread would. The cancel that follows finds nothing armed.
        map().handleControlChange (1, 20, 64); // the audio thread takes the learn
        ASSERT_EQ (linksOf (idx::seed), 1);
        cancel();
        EXPECT_TRUE (said.isEmpty()) << name;
        EXPECT_TRUE (e.statusText.isEmpty()) << name;
        EXPECT_EQ (linksOf (idx::seed), 1) << name;
        // Removing the link lets the next route start again from no seed link, so its ASSERT can
        // expect exactly 1.
        map().forgetTarget (idx::seed);
    }
}
