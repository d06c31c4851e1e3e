/*
 * Checks the reset wiring in the editor: the reset panel, the module menus, and how each reaches
 * the parameters. resetGroups puts back every parameter whose partOf matches a ticked key, as one
 * named undo step. Ungrouped parameters and the recorded hand loop stay as they are. The reset
 * panel and the random dock close each other, and each keeps its own ticked keys. A module menu is
 * built from collectModule over a ModuleZone. It offers TURN OFF / TURN ON (id 100) when the zone
 * has switches, and RESET (id 1); any other result does nothing. The fixture's moveEverythingAway
 * and lists helpers give the off-default start and the menu's two parameter lists.
 */
#include "tests/editor/MenusFixture.h"

#include <algorithm>
#include <cmath>

using namespace vrix::osmere;
using vrix::osmere::test::itemsOf;
using vrix::osmere::test::MenusFixture;

namespace
{
class ResetWiring : public MenusFixture
{
public:
    // Every parameter away from its default: the other end of its range, or 1 for a switch.
    void moveEverythingAway()
    {
        for (int i = 0; i < numParams; ++i)
        {
            const auto& s = getParamSpec (i);
            // A parameter at its maximum goes to its minimum, and any other goes to its maximum.
            // So a switch that defaults to 0 goes to 1, and one that defaults to 1 goes to 0.
            setPlain (i, s.defaultValue == s.maxValue ? s.minValue : s.maxValue);
        }
        // This commits the moves so that currentValues reads them.
        processor->apvts.copyState();
    }

    VrixOsmereEditor::ModuleZone zone (VrixOsmereEditor& e, const juce::String& title)
    {
        // Only the FAULTS zone carries its own switch, ROLL ON. CARD and MOTION carry none.
        if (title.contains ("FAULTS"))
            return {VrixOsmereEditor::zoneName (title), e.faultsArea, {idx::rollOn}};
        if (title.contains ("CARD"))
            return {VrixOsmereEditor::zoneName (title), e.cardArea, {}};
        return {VrixOsmereEditor::zoneName (title), e.motionArea, {}};
    }

    // The two lists as the module menu uses them: the zone's own switches win.
    std::pair<std::vector<int>, std::vector<int>> lists (VrixOsmereEditor& e, const VrixOsmereEditor::ModuleZone& z)
    {
        std::vector<int> params, switches;
        e.collectModule (z, params, switches);
        // When a zone lists its own switches, they replace the collected ones, as the module menu
        // does.
        if (!z.params.empty())
            switches = z.params;
        return {params, switches};
    }
};

std::vector<int> sorted (std::vector<int> v)
{
    std::sort (v.begin(), v.end());
    return v;
}
} // namespace

TEST_F (ResetWiring, EachKeyResetsItsGroupAsOneStepAndNothingElse)
{
    auto& e = open();
    e.toggleResetPanel();
    ASSERT_NE (e.resetPanel, nullptr);

    for (const char* key : groupNames)
    {
        // Every group starts from a fully moved state, so one group's reset cannot hide another's.
        moveEverythingAway();
        const auto before = processor->currentValues();
        e.resetGroups ({key});
        processor->apvts.copyState();
        const auto after = processor->currentValues();

        for (int i = 0; i < numParams; ++i)
        {
            // partOf decides membership. A parameter in no group must stay at its moved value for
            // every key.
            const bool inGroup = partOf (i) == key;
            EXPECT_FLOAT_EQ (after[(size_t) i], inGroup ? getParamSpec (i).defaultValue : before[(size_t) i])
                << key << " " << getParamSpec (i).id;
        }
        EXPECT_EQ (lastStep(), juce::String ("RESET  ") + key);
        EXPECT_EQ (e.resetPanel->note, juce::String ("RESET  ") + key + "  (UNDO takes it back)");

        processor->undoManager.undo();
        EXPECT_EQ (processor->currentValues(), before) << key << ": one undo step";
    }
}

TEST_F (ResetWiring, EverythingLeavesTheUngroupedAndPadLeavesTheRecordedLoop)
{
    auto& e = open();
    moveEverythingAway();
    // One slot of the recorded hand loop, which is kept outside the parameters, is set so the PAD
    // reset can be seen to leave it alone.
    processor->handLoop[510].store (0.5f);
    const auto before = processor->currentValues();

    e.resetGroups ({"PAD", "ROLL", "FAULTS", "WEAR", "CARD", "MOTION"});
    for (int i : {idx::rollOn, idx::vary, idx::takeover, idx::tempo, idx::wearOn})
        EXPECT_EQ (plain (i), before[(size_t) i]) << getParamSpec (i).id;
    EXPECT_EQ (plain (idx::mix), getParamSpec (idx::mix).defaultValue) << "RESET puts MIX back, RANDOM never does";
    EXPECT_EQ (plain (idx::handLoop), getParamSpec (idx::handLoop).defaultValue);
    EXPECT_EQ (processor->handLoop[510].load(), 0.5f) << "the recorded hand loop stays";

    moveEverythingAway();
    e.resetGroups ({"PAD", "CARD"});
    processor->apvts.copyState();
    // Several ticked keys are joined by spaces in one step name.
    EXPECT_EQ (lastStep(), "RESET  PAD CARD");
}

TEST_F (ResetWiring, ThePanelClosesTheRandomDockAndKeepsItsSelection)
{
    auto& e = open();
    e.toggleRandomDock();
    e.toggleResetPanel();
    EXPECT_EQ (e.randomDock, nullptr);
    ASSERT_NE (e.resetPanel, nullptr);
    EXPECT_TRUE (e.resetKey.getToggleState());
    EXPECT_EQ (e.resetPanel->words.title, "RESET");
    EXPECT_EQ (e.resetPanel->words.closeLabel, "CANCEL");
    EXPECT_FALSE (e.resetPanel->words.showAmount);
    EXPECT_FALSE (e.resetPanel->originalButton.isVisible());
    // On first open, only PAD is ticked.
    EXPECT_EQ (e.resetPanel->tickedKeys(), juce::StringArray ("PAD"));
    ASSERT_EQ (e.resetPanel->quickButtons.size(), 2u);
    EXPECT_EQ (e.resetPanel->quickButtons[0].first->getButtonText(), "BACK TO THE GRID");
    EXPECT_EQ (e.resetPanel->quickButtons[1].second.size(), 6);

    e.resetPanel->pick ({"CARD", "WEAR"});
    e.resetPanel->closeButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&e] { return e.resetPanel == nullptr; }));
    EXPECT_FALSE (e.resetKey.getToggleState());

    e.toggleResetPanel();
    // tickedKeys gives WEAR before CARD, even though they were picked in the other order.
    EXPECT_EQ (e.resetPanel->tickedKeys(), juce::StringArray ("WEAR", "CARD"));
    e.toggleRandomDock();
    EXPECT_EQ (e.resetPanel, nullptr);
}

TEST_F (ResetWiring, TheFaultsMenuTurnsRollOffAndOnAndResetsItsPanel)
{
    auto& e = open();
    const auto z = zone (e, "03  THE FAULTS");
    // zoneName drops the leading number from the title.
    ASSERT_EQ (z.name, "THE FAULTS");
    const auto [params, switches] = lists (e, z);

    // The faults zone collects the roll controls, all 26 fault parameters and all 10 wear
    // parameters, each exactly once.
    std::vector<int> expected{idx::rollOn, idx::rate, idx::row, idx::vary, idx::seed, idx::mix, idx::wearOn};
    for (int i = 0; i < 26; ++i)
        expected.push_back (idx::faultBase + i);
    for (int i = 0; i < 10; ++i)
        expected.push_back (idx::wearBase + i);
    EXPECT_EQ (sorted (params), sorted (expected));
    EXPECT_EQ (params.size(), expected.size()) << "each once";
    EXPECT_EQ (switches, std::vector<int>{idx::rollOn});

    setPlain (idx::rollOn, 1.0f);
    auto items = itemsOf (e.moduleMenu (z.name, params, switches));
    ASSERT_EQ (items.size(), 3u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "THE FAULTS");
    // Id 100 turns the zone on or off, and id 1 resets it.
    EXPECT_EQ (items[1].id, 100);
    EXPECT_EQ (items[1].text, "TURN OFF  (every setting stays)");
    EXPECT_EQ (items[2].id, 1);
    EXPECT_EQ (items[2].text, "RESET THE FAULTS  (back to the start; UNDO takes it back)");

    e.moduleMenuResult (z.name, params, switches, 100);
    processor->apvts.copyState();
    EXPECT_EQ (plain (idx::rollOn), 0.0f);
    EXPECT_EQ (lastStep(), "THE FAULTS  OFF");
    EXPECT_EQ (e.statusText, "THE FAULTS  OFF   (EVERY SETTING STAYS)");

    EXPECT_EQ (itemsOf (e.moduleMenu (z.name, params, switches))[1].text, "TURN ON");
    e.moduleMenuResult (z.name, params, switches, 100);
    EXPECT_EQ (plain (idx::rollOn), 1.0f);
    EXPECT_EQ (e.statusText, "THE FAULTS  ON   (UNDO TAKES IT BACK)");

    moveEverythingAway();
    // ROLL ON starts at 0 here. The RESET must still leave it at 1, put every other listed
    // parameter to its default, and leave unlisted ones as they were.
    setPlain (idx::rollOn, 0.0f);
    const auto before = processor->currentValues();
    e.moduleMenuResult (z.name, params, switches, 1);
    processor->apvts.copyState();
    for (int i = 0; i < numParams; ++i)
    {
        const bool listed = std::find (params.begin(), params.end(), i) != params.end();
        const float want = i == idx::rollOn ? 1.0f : (listed ? getParamSpec (i).defaultValue : before[(size_t) i]);
        EXPECT_FLOAT_EQ (plain (i), want) << getParamSpec (i).id;
    }
    EXPECT_EQ (lastStep(), "RESET  THE FAULTS");
    EXPECT_EQ (e.statusText, "RESET  THE FAULTS   (UNDO TAKES IT BACK)");

    const auto now = processor->currentValues();
    // Results other than 1 and 100 change nothing.
    for (int r : {0, 2, 99, 101})
        e.moduleMenuResult (z.name, params, switches, r);
    EXPECT_EQ (processor->currentValues(), now);
}

TEST_F (ResetWiring, MotionOffersResetOnlyAndTheCardNoMenu)
{
    auto& e = open();
    const auto motion = zone (e, "05  MOTION");
    const auto [params, switches] = lists (e, motion);
    // TAKEOVER is left out, so the list has no switch and the menu offers RESET only.
    EXPECT_EQ (sorted (params), sorted ({idx::takeoverTo, idx::takeoverBars, idx::tempo}))
        << "the TAKEOVER switch is an action key";
    EXPECT_TRUE (switches.empty());
    const auto items = itemsOf (e.moduleMenu (motion.name, params, switches));
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[1].text, "RESET MOTION  (back to the start; UNDO takes it back)");

    moveEverythingAway();
    const float takeover = plain (idx::takeover);
    e.moduleMenuResult (motion.name, params, switches, 1);
    for (int i : {idx::tempo, idx::takeoverTo, idx::takeoverBars})
        EXPECT_EQ (plain (i), getParamSpec (i).defaultValue) << getParamSpec (i).id;
    // The reset leaves TAKEOVER where it was.
    EXPECT_EQ (plain (idx::takeover), takeover);

    const auto card = lists (e, zone (e, "04  THE CARD"));
    // The card zone collects nothing, so its menu is empty.
    EXPECT_TRUE (card.first.empty());
    EXPECT_EQ (e.moduleMenu ("THE CARD", card.first, card.second).getNumItems(), 0);

    // A control hidden at the time of the click is not collected.
    e.tempoKnob.setVisible (false);
    // A control hidden when the menu is opened is left out of the list.
    EXPECT_EQ (sorted (lists (e, motion).first), sorted ({idx::takeoverTo, idx::takeoverBars}));
}
