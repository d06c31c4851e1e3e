/*
 * Tests the pad panel's target, choice and template menus, and the saving of templates, on a panel
 * built by PanelFixture. Menus are built directly and flattened by itemsOf into Item records, so
 * tests can compare ids, texts and ticks. Choices are fed back by calling the panel's result
 * handlers with the chosen id, and the outcome is checked in the pad tree, the engine and the
 * status lines in `said`. Tests that need real windows skip when no DISPLAY is set. Each test
 * starts and ends with the user template file deleted, so every test begins with no user
 * templates.
 */
#include "PadPanelFixture.h"

#include "core/UserFolder.h"
#include "tests/NoFileDescriptors.h"
#include "tests/WaitFor.h"

#include <functional>
#include <optional>

using vrix::osmere::test::closeMenusAndWait;
using vrix::osmere::test::pumpPostedMessages;
using vrix::osmere::test::pumpUntil;
using vrix::pad::Template;
using vrix::pad::testing::PanelFixture;

namespace
{
// One flattened popup-menu entry with the flags the tests check; hasSubMenu is true when the entry
// opens a sub-menu instead of carrying a result.
struct Item
{
    int id;
    juce::String text;
    bool ticked, header, separator, hasSubMenu;
};

// The menu's entries at its top level, or with `into` the items of the sub-menu of that name.
std::vector<Item> itemsOf (const juce::PopupMenu& menu, const juce::String& into = {})
{
    std::vector<Item> items;
    // The iterator is built without its recursive flag, so it walks this level only and a sub-menu
    // shows up once, as one Item with hasSubMenu set.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        if (into.isNotEmpty())
        {
            // Only the first sub-menu with that text is entered, and the recursive call passes no
            // name, so it returns that sub-menu's own top level. If nothing matches, the loop ends
            // and an empty vector comes back.
            if (i.subMenu != nullptr && i.text == into)
                return itemsOf (*i.subMenu);
            continue;
        }
        items.push_back ({i.itemID, i.text, i.isTicked, i.isSectionHeader, i.isSeparator, i.subMenu != nullptr});
    }
    return items;
}

// Keeps menu order, so comparing with a vector checks both the ids and their sequence.
std::vector<int> idsOf (const std::vector<Item>& items)
{
    std::vector<int> ids;
    for (const auto& i : items)
        ids.push_back (i.id);
    return ids;
}

// Texts of the ticked entries in menu order, duplicates kept, so a test can see two ticked items
// that share a text.
juce::StringArray ticked (const std::vector<Item>& items)
{
    juce::StringArray t;
    for (const auto& i : items)
        if (i.ticked)
            t.add (i.text);
    return t;
}

// Only the name and axisIds are set. X takes `x` and Y takes seed, while Z and W have no target;
// every other Template field keeps its default.
Template userTemplate (const juce::String& name, const char* x = "mix")
{
    Template t;
    t.name = name;
    t.axisIds = {x, "seed", "", ""};
    return t;
}
} // namespace

class PadPanelMenuTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // Deleting runs after the fixture has set up, so userTemplates() starts empty whatever an
        // earlier run left on disk.
        engine().userTemplateFile.deleteFile();
    }
    void TearDown() override
    {
        // Deleting again keeps this test's saves out of the next test.
        engine().userTemplateFile.deleteFile();
        PanelFixture::TearDown();
    }
};

//==============================================================================
// Target menu

TEST_F (PadPanelMenuTest, TargetMenuInAxesModeOffersLearnNothingAndTheGroups)
{
    // X and Z have targets while Y and W have none, so the tick checks below cover both cases.
    useAxes ({"stickAmount", "", "driveDepth", ""});

    // Axis 0 is X. Its menu is a header, MIDI LEARN at 90000, an item at 90001, a separator, then
    // one sub-menu per group in the order shown.
    const auto x = itemsOf (panel->buildTargetMenu (0));
    ASSERT_GE (x.size(), 5u);
    EXPECT_TRUE (x[0].header);
    EXPECT_EQ (x[0].text, "X (left / right)");
    EXPECT_EQ (x[1].id, 90000);
    EXPECT_EQ (x[1].text, "MIDI LEARN X  -  right-click the pad for all four");
    EXPECT_EQ (x[2].id, 90001);
    EXPECT_FALSE (x[2].ticked);
    EXPECT_TRUE (x[3].separator);
    juce::StringArray groups;
    for (size_t i = 4; i < x.size(); ++i)
        groups.add (x[i].text);
    EXPECT_EQ (groups.joinIntoString (","), "ROLL,FAULTS,CARD,MOTION,WEAR");

    const auto faults = itemsOf (panel->buildTargetMenu (0), "FAULTS");
    // FAULTS holds 13 targets, and only the one set on X is ticked.
    ASSERT_EQ (faults.size(), 13u);
    EXPECT_EQ (faults.front().id, 3); // position 2 (EXACT AMOUNT) + 1
    EXPECT_EQ (ticked (faults).joinIntoString (","), "STICK AMOUNT");
    // ROLL holds the targets at indexes 0 and 1, as ids 1 and 2, with PAPER first.
    EXPECT_EQ (idsOf (itemsOf (panel->buildTargetMenu (0), "ROLL")), (std::vector<int>{1, 2}));
    EXPECT_EQ (itemsOf (panel->buildTargetMenu (0), "ROLL")[0].text, "PAPER");
    EXPECT_EQ (ticked (itemsOf (panel->buildTargetMenu (2), "MOTION")).joinIntoString (","), "DRIVE DEPTH");

    // No target: NOTHING is ticked, and the hints name each axis' gesture.
    const auto y = itemsOf (panel->buildTargetMenu (1));
    EXPECT_EQ (y[0].text, "Y (down / up)");
    // y[2] is the 90001 item, ticked because Y has no target.
    EXPECT_TRUE (y[2].ticked);
    EXPECT_EQ (itemsOf (panel->buildTargetMenu (2))[0].text, "Z (scroll, Option-drag)");
    EXPECT_EQ (itemsOf (panel->buildTargetMenu (3))[0].text, "W (Shift+scroll, Shift-drag)");
}

TEST_F (PadPanelMenuTest, TargetMenuInCornersModeHasNoLearnItemAndNothingEmptiesTheCorner)
{
    useCorners ({"stickAmount", "skipAmount", "tearAmount", "jamAmount"});
    const auto w = itemsOf (panel->buildTargetMenu (0));
    EXPECT_EQ (w[0].text, "CORNER W");
    EXPECT_EQ (w[1].id, 90001);
    // No item in a corner's menu carries the MIDI LEARN id 90000.
    for (const auto& i : w)
        EXPECT_NE (i.id, 90000);
    EXPECT_EQ (itemsOf (panel->buildTargetMenu (3))[0].text, "CORNER Z");

    // A touch is begun first so the next check shows that a menu result ends it.
    engine().beginTouch();
    panel->targetMenuResult (0, 90001);
    EXPECT_FALSE (engine().touching);
    EXPECT_EQ (padTree()["c0"].toString(), "");
    EXPECT_EQ (padTree()["t0"].toString(), ""); // the AXES targets are left alone
    // Changing a target by hand clears the template name.
    EXPECT_EQ (engine().templateName(), "");
    // The button shows the corner letter, three spaces, then the upper-cased target or a dash when
    // there is none.
    EXPECT_EQ (panel->targetButtons[0].getButtonText(), "W   -");

    // A target's item sets the corner to its ID, in the mode of the moment.
    panel->targetMenuResult (0, engine().findTarget ("mix") + 1);
    EXPECT_EQ (padTree()["c0"].toString(), "mix");
    EXPECT_EQ (panel->targetButtons[0].getButtonText(), "W   MIX");
}

TEST_F (PadPanelMenuTest, TargetMenuResultsInAxesMode)
{
    useAxes ({"stickAmount", "skipAmount", "mix", "seed"});

    // In axes mode a target id writes tN and leaves cN untouched.
    panel->targetMenuResult (2, engine().findTarget ("dullAmount") + 1);
    EXPECT_EQ (padTree()["t2"].toString(), "dullAmount");
    EXPECT_EQ (padTree()["c2"].toString(), "");
    EXPECT_EQ (engine().templateName(), "");

    // MIDI LEARN asks the owner for the axis' own menu at its button; 0 and junk ids do nothing.
    panel->targetMenuResult (3, 90000);
    ASSERT_EQ (midiCalls.size(), 1u);
    EXPECT_EQ (midiCalls[0].axes, std::vector<int>{3});
    EXPECT_EQ (midiCalls[0].title, "PAD W");
    EXPECT_EQ (midiCalls[0].at, &panel->targetButtons[3]);
    panel->targetMenuResult (1, 0);
    panel->targetMenuResult (1, 5000);
    // t1 keeps its target after both ignored ids.
    EXPECT_EQ (padTree()["t1"].toString(), "skipAmount");
}

TEST_F (PadPanelMenuTest, ChoiceMenuTicksTheCurrentEntry)
{
    // The header takes id 0 and the six choices take ids 1 to 6. Only the current choice is
    // ticked.
    const auto items = itemsOf (vrix::pad::Panel::buildChoiceMenu (
        "DRIVE SHAPE", 5, 6, [] (int i) { return juce::String (vrix::pad::driveShapeName[(size_t) i]); }));
    ASSERT_EQ (items.size(), 7u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "DRIVE SHAPE");
    EXPECT_EQ (idsOf (items), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ (ticked (items).joinIntoString (","), "DRIFT");
}

//==============================================================================
// Templates menu

TEST_F (PadPanelMenuTest, TemplatesMenuWithoutUserTemplates)
{
    const auto items = itemsOf (panel->buildTemplatesMenu (engine().userTemplates()));
    ASSERT_EQ (items.size(), 15u); // header, 12 built-ins, separator, save
    EXPECT_EQ (items[0].text, "PAD TEMPLATES");
    // Built-in templates take ids 1 to 12 in list order, and corner templates say so in their
    // text.
    EXPECT_EQ (items[1].id, 1);
    EXPECT_EQ (items[1].text, "THE MACHINE");
    EXPECT_EQ (items[9].text, "FOUR FAULTS   (CORNERS)");
    EXPECT_EQ (items[12].id, 12);
    EXPECT_EQ (items[12].text, "SETTLE   (CORNERS)");
    EXPECT_TRUE (items[13].separator);
    // 3000 is the fixed save id, placed after the separator.
    EXPECT_EQ (items[14].id, 3000);
    EXPECT_EQ (items[14].text, "SAVE THIS PAD AS A TEMPLATE...");
    // THE MACHINE is ticked, so a freshly built pad carries that template's name.
    EXPECT_EQ (ticked (items).joinIntoString (","), "THE MACHINE");
}

TEST_F (PadPanelMenuTest, TemplatesMenuWithUserTemplatesListsAndOffersToDeleteThem)
{
    // The second name copies a built-in's, to show that ticking goes by name.
    engine().writeUserTemplates ({userTemplate ("SLOW"), userTemplate ("THE MACHINE")});
    const auto user = engine().userTemplates();
    ASSERT_EQ (user.size(), 2u);

    const auto items = itemsOf (panel->buildTemplatesMenu (user));
    // 19 is the 15 entries of the plain menu plus the YOURS header, two user entries and the
    // DELETE sub-menu.
    ASSERT_EQ (items.size(), 19u);
    EXPECT_TRUE (items[13].header);
    EXPECT_EQ (items[13].text, "YOURS");
    // User templates take 1000 plus their list index, and their delete entries take 2000 plus the
    // same index.
    EXPECT_EQ (items[14].id, 1000);
    EXPECT_EQ (items[15].id, 1001);
    EXPECT_TRUE (items[16].hasSubMenu);
    EXPECT_EQ (items[16].text, "DELETE ONE OF YOURS");
    EXPECT_EQ (idsOf (itemsOf (panel->buildTemplatesMenu (user), "DELETE ONE OF YOURS")),
               (std::vector<int>{2000, 2001}));
    EXPECT_EQ (items[18].id, 3000);
    // A user template named like a built-in one: both are ticked.
    EXPECT_EQ (ticked (items).joinIntoString (","), "THE MACHINE,THE MACHINE");
}

TEST_F (PadPanelMenuTest, TemplateResultsApplyAndDelete)
{
    panel->templatesResult (11, {}); // BREAKDOWN
    EXPECT_EQ (engine().templateName(), "BREAKDOWN");
    EXPECT_TRUE (engine().isCorners());
    EXPECT_EQ (said.strings.getLast(), "PAD  |  BREAKDOWN");
    EXPECT_EQ (panel->modeButton.getButtonText(), "CORNERS");
    // Applying a template is recorded in the processor's undo manager.
    EXPECT_TRUE (processor->undoManager.canUndo());

    // Every template here has mix on X, and two share the name TWICE.
    engine().writeUserTemplates ({userTemplate ("TWICE", "mix"), userTemplate ("KEEP"), userTemplate ("TWICE")});
    const auto user = engine().userTemplates();
    // 1000 picks index 0 of the list passed in, the first TWICE, which leaves corners mode.
    panel->templatesResult (1000, user);
    EXPECT_EQ (engine().templateName(), "TWICE");
    EXPECT_FALSE (engine().isCorners());
    EXPECT_EQ (padTree()["t0"].toString(), "mix");
    EXPECT_EQ (said.strings.getLast(), "PAD  |  TWICE");

    // Deleting removes every template of that name and leaves the pad alone.
    panel->templatesResult (2002, user);
    const auto left = engine().userTemplates();
    ASSERT_EQ (left.size(), 1u);
    EXPECT_EQ (left[0].name, "KEEP");
    EXPECT_EQ (said.strings.getLast(), "PAD  |  TEMPLATE DELETED");
    EXPECT_EQ (engine().templateName(), "TWICE");

    // Dismissed, or an entry the menu's list does not hold: nothing.
    const int count = said.size();
    panel->templatesResult (0, user);
    // 1007 is past the three user entries, and 500 lies between the built-in and user ids.
    panel->templatesResult (1007, user);
    panel->templatesResult (500, user);
    EXPECT_EQ (said.size(), count);
}

// A file there that gives no templates may hold the user's all the same: opening the menu says so.
TEST_F (PadPanelMenuTest, OpeningTheMenuSaysWhenTheTemplatesFileCannotBeRead)
{
    // Without an X display no window can open, so the test is skipped instead of failing.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "menus are windows: run under xvfb-run";
    // The panel goes on the desktop so the menu can open as a window over it.
    panel->addToDesktop (0);
    panel->setVisible (true);

    const auto file = engine().userTemplateFile;
    // make prepares the path for one case, and unreadable says whether opening the menu must
    // report it. noFileDescriptors runs showTemplates under a NoFileDescriptors guard.
    struct Case
    {
        const char* what;
        std::function<void()> make;
        bool unreadable;
        bool noFileDescriptors = false;
    };
    const Case cases[] = {
        {"no file", [] {}, false},
        {"an empty file", [&] { file.create(); }, false},
        {"templates", [&] { engine().writeUserTemplates ({userTemplate ("MINE")}); }, false},
        {"cut short", [&] { file.replaceWithText ("<PADTEMPLATES><TEMPLATE name=\"MINE\""); }, true},
        {"another root", [&] { file.replaceWithText ("<MIDI_MAP/>"); }, true},
        {"a folder", [&] { file.createDirectory(); }, true},
        {"no file descriptor", [&] { engine().writeUserTemplates ({userTemplate ("MINE")}); }, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with nothing at the path, neither file nor folder, and with the parent
        // folder present.
        file.deleteRecursively();
        file.getParentDirectory().createDirectory();
        c.make();
        // Cleared so only what opening the menu says is compared.
        said.clear();
        {
            // The guard lives only for the showTemplates call in this inner scope, so closing the
            // menu and the checks run without it.
            std::optional<vrix::osmere::test::NoFileDescriptors> none;
            if (c.noFileDescriptors)
                none.emplace();
            panel->showTemplates();
        }
        // The menu must be closed before the next case rewrites the path.
        ASSERT_TRUE (closeMenusAndWait());
        // Readable cases, an empty file among them, must say nothing at all.
        EXPECT_EQ (said.joinIntoString ("\n"),
                   c.unreadable ? juce::String ("PAD  |  COULD NOT READ \"Pad Templates.xml\"") : juce::String());
    }
    file.deleteRecursively();
}

//==============================================================================
// Saving a template

TEST_F (PadPanelMenuTest, SavingTrimsAndUpperCasesTheNameAndReplacesOlderOnes)
{
    // The second and fourth corners are marked down, so the saved down flags can be checked.
    useCorners ({"stickAmount", "mix", "", "seed"}, {false, true, false, true});
    engine().writeUserTemplates ({userTemplate ("MY GROOVE"), userTemplate ("OTHER")});

    // Leading spaces and a trailing tab are trimmed and the rest upper-cased, so it replaces the
    // stored MY GROOVE.
    panel->saveTemplateAs ("  my groove \t");
    EXPECT_EQ (said.strings.getLast(), "PAD  |  SAVED AS MY GROOVE");
    EXPECT_EQ (engine().templateName(), "MY GROOVE");

    const auto list = engine().userTemplates();
    // Still two templates: the old MY GROOVE is gone and the new one follows OTHER at the end.
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "OTHER");
    EXPECT_EQ (list[1].name, "MY GROOVE");
    EXPECT_TRUE (list[1].corners);
    EXPECT_EQ (list[1].cornerIds[1], "mix");
    EXPECT_EQ (list[1].down, (std::array<bool, 4>{false, true, false, true}));
    EXPECT_TRUE (ticked (itemsOf (panel->buildTemplatesMenu (list))).contains ("MY GROOVE"));

    // An empty name saves nothing.
    const auto before = engine().userTemplateFile.loadFileAsString();
    const int count = said.size();
    panel->saveTemplateAs ("   ");
    // The unchanged file and status count show a blank name is refused before any write.
    EXPECT_EQ (engine().userTemplateFile.loadFileAsString(), before);
    EXPECT_EQ (said.size(), count);
}

// A typed or pasted name holds no character XML forbids, and no more than fits the name box: it is
// stored in the host's state and in the templates file.
TEST_F (PadPanelMenuTest, ASavedNameHoldsNoForbiddenCharacterAndIsOfBoundedLength)
{
    // 0x01 and 0xFFFF are characters XML does not allow; each is replaced by U+FFFD, as the
    // expected name shows.
    panel->saveTemplateAs (juce::String ("my") + juce::String::charToString (0x01) + "pad" +
                           juce::String::charToString (0xFFFF));
    const auto replaced =
        juce::String ("MY") + juce::String::charToString (0xFFFD) + "PAD" + juce::String::charToString (0xFFFD);
    EXPECT_EQ (engine().templateName(), replaced);
    ASSERT_FALSE (engine().userTemplates().empty()) << "the file reads";
    EXPECT_EQ (engine().userTemplates().back().name, replaced);
    // The control character must not reach the file even as a numeric character reference.
    EXPECT_FALSE (engine().userTemplateFile.loadFileAsString().contains ("&#1;"));

    // 147000 characters are cut to longestTemplateName, in the engine's name and in the file
    // alike.
    panel->saveTemplateAs (juce::String::repeatedString ("a", 147000));
    EXPECT_EQ (engine().templateName(), juce::String::repeatedString ("A", vrix::pad::Panel::longestTemplateName));
    ASSERT_FALSE (engine().userTemplates().empty());
    EXPECT_EQ (engine().userTemplates().back().name.length(), vrix::pad::Panel::longestTemplateName);
}

TEST_F (PadPanelMenuTest, ASaveThatCannotBeWrittenIsReportedAndNamesNothing)
{
    // A user folder whose parent is a plain file cannot be created, even by root.
    const auto blocker = juce::File::createTempFile ("padpanel-blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto usual = vrix::osmere::userFolder();
    // The user folder is redirected only while build() runs, so the rebuilt engine's template file
    // lies under the blocker. The usual folder is restored right after.
    vrix::osmere::setUserFolder (blocker.getChildFile ("user"));
    build();
    vrix::osmere::setUserFolder (usual);

    // Precondition: the folder the save would need does not exist.
    ASSERT_FALSE (engine().userTemplateFile.getParentDirectory().isDirectory());
    const auto name = engine().templateName();
    panel->saveTemplateAs ("lost");
    EXPECT_EQ (said.strings.getLast(), "PAD  |  COULD NOT SAVE THE TEMPLATE");
    // A failed save leaves the template name as it was, and the list stays empty.
    EXPECT_EQ (engine().templateName(), name);
    EXPECT_TRUE (engine().userTemplates().empty());
    blocker.deleteFile();
}

TEST_F (PadPanelMenuTest, SaveDialogSavesOnSaveOnlyWhileThePanelLives)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "the dialog is a window: run under xvfb-run";

    // askTemplateName opens the dialog modally. The lambda returns it, or null if the modal
    // component is not an AlertWindow.
    auto openDialog = [this]
    {
        panel->askTemplateName();
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    };
    // The dialog's answer, handled as the window handles it: on a message of its own.
    auto finish = [] (juce::AlertWindow* w, int result)
    {
        w->exitModalState (result);
        // Pumping delivers the posted result, which is when the save runs.
        ASSERT_TRUE (pumpPostedMessages());
    };

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "SAVE THE PAD");
    // The name field starts filled with MY PAD, and the dialog has two buttons.
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "MY PAD");
    EXPECT_EQ (dialog->getNumButtons(), 2);
    dialog->getTextEditor ("name")->setText (" my loop ");
    finish (dialog, 1);
    EXPECT_EQ (said.strings.getLast(), "PAD  |  SAVED AS MY LOOP");
    EXPECT_EQ (engine().templateName(), "MY LOOP");

    const auto before = engine().userTemplateFile.loadFileAsString();
    const int count = said.size();
    // Result 0 cancels and saves nothing.
    finish (openDialog(), 0); // CANCEL
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    // After the panel is gone, the unchanged file and status count show the later save result did
    // nothing.
    panel.reset(); // the panel closed while the dialog was up
    finish (dialog, 1);
    EXPECT_EQ (engine().userTemplateFile.loadFileAsString(), before);
    EXPECT_EQ (said.size(), count);
}

TEST_F (PadPanelMenuTest, AnEngineWithFewTargetsAndNoRandom)
{
    // A pad of another machine: five targets, three of them continuous, no groups, no RANDOM.
    vrix::pad::Engine::Setup setup;
    // Five targets at indexes 0 to 4; mix, at index 1, gets item id 2.
    for (const char* id : {"card1", "mix", "card2", "seed", "stickAmount"})
        setup.targets.push_back (param (id));
    // Every target gets an empty group, so the menu lists the targets directly.
    setup.groupOf = [] (int) { return juce::String(); };
    setup.userTemplateFile = engine().userTemplateFile;
    setup.allowRandom = false;
    setup.idPrefix = vrix::osmere::kPadPrefix;
    vrix::pad::Engine small (processor->apvts, std::move (setup));
    // Both timers are stopped so nothing changes between the checks.
    small.stopTimer();
    small.set ("t0", "mix");
    small.set ("corners", false);

    vrix::pad::Panel other (small, {}, {}, {});
    other.stopTimer();
    other.setBounds (0, 0, 700, 300);
    EXPECT_FALSE (other.randomButton.isVisible());
    // Checks the width the layout gives the templates button when RANDOM is hidden.
    EXPECT_EQ (other.templatesButton.getWidth(), 196 - 2);

    // No groups: the targets sit in the menu itself.
    const auto items = itemsOf (other.buildTargetMenu (0));
    // 9 is the header, MIDI LEARN, the 90001 item, the separator and five targets.
    ASSERT_EQ (items.size(), 9u);
    EXPECT_EQ (items[4].text, "CARD 1");
    EXPECT_EQ (items[5].id, 2);
    EXPECT_TRUE (items[5].ticked);

    // RANDOM is not offered, and would find too few continuous targets anyway.
    const auto before = padTree().createCopy();
    other.randomTargets();
    // Even with RANDOM allowed, the second call must still change nothing and say nothing.
    small.allowRandom = true;
    other.randomTargets();
    EXPECT_TRUE (padTree().isEquivalentTo (before));
    EXPECT_TRUE (said.isEmpty());
}

TEST_F (PadPanelMenuTest, TargetsWithoutAGroupGoUnderOther)
{
    // Target 0 alone has no group, and every other target is in FAULTS.
    engine().groupOf = [] (int i) { return i == 0 ? juce::String() : juce::String ("FAULTS"); };
    const auto items = itemsOf (panel->buildTargetMenu (0));
    // OTHER comes before the named groups and holds just that one target.
    EXPECT_EQ (items[4].text, "OTHER");
    EXPECT_EQ (items[5].text, "FAULTS");
    EXPECT_EQ (itemsOf (panel->buildTargetMenu (0), "OTHER").size(), 1u);
}

TEST_F (PadPanelMenuTest, MenusOpenAtTheirButtonsAndOutliveThePanelSafely)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "menus are windows: run under xvfb-run";

    panel->addToDesktop (0);
    panel->setVisible (true);
    // A menu closes itself when no window of the app has the focus.
    auto* window = panel->getPeer();
    // Waits until the window has focus and the process is in the foreground, bringing the panel to
    // the front after each failed try.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            if (window->isFocused() && juce::Process::isForegroundProcess())
                return true;
            panel->toFront (true);
            return false;
        }));

    // dismissAllActiveMenus returns true only if it closed a menu, so each click must have opened
    // one.
    for (auto* button : {&panel->targetButtons[1], &panel->templatesButton, &panel->shapeButton, &panel->rateButton})
    {
        SCOPED_TRACE (button->getButtonText().toStdString());
        button->onClick();
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu is open";
        ASSERT_TRUE (closeMenusAndWait());
    }

    // A menu still open when the panel goes: its result finds no panel and does nothing.
    panel->showTargetMenu (0);
    panel.reset();
    ASSERT_TRUE (closeMenusAndWait());
    // t0 still holds its earlier target.
    EXPECT_EQ (padTree()["t0"].toString(), "stickAmount");
}

TEST_F (PadPanelMenuTest, ASaveOverAnUnreadableFileKeepsItAsideAndSaysSo)
{
    const auto file = engine().userTemplateFile;
    const auto folder = file.getParentDirectory();
    // Kept copies are found by the name pattern Pad Templates (...).xml next to the file.
    auto keptFiles = [folder] { return folder.findChildFiles (juce::File::findFiles, false, "Pad Templates (*).xml"); };

    struct Case
    {
        const char* what;
        juce::String text;
    };
    // Each case is unreadable in its own way: cut off, not XML, nested 100 levels deep, or past a
    // size limit with a 5 MiB comment.
    const Case cases[] = {
        {"truncated", "<PADTEMPLATES><TEMPLATE name=\"MINE\" t0=\"mix\"/><TEMPLATE name=\"OTH"},
        {"garbage", "\x01\x02 not a template file at all"},
        {"nested too deep", "<PADTEMPLATES>" + juce::String::repeatedString ("<a>", 100) + "</PADTEMPLATES>"},
        {"over the size limit", "<PADTEMPLATES><TEMPLATE name=\"OLD\"/><!--" +
                                    juce::String::repeatedString ("x", 5 * 1024 * 1024) + "--></PADTEMPLATES>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.createDirectory();
        ASSERT_TRUE (file.replaceWithText (c.text));
        // Saving over such a file keeps its bytes aside and writes a list holding only the new
        // template.
        panel->saveTemplateAs ("new one");

        const auto kept = keptFiles();
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (kept[0].getFileName().startsWith ("Pad Templates (unreadable 20")) << kept[0].getFileName();
        EXPECT_EQ (kept[0].loadFileAsString(), c.text) << "the user's file, byte for byte";
        EXPECT_EQ (said.strings.getLast(),
                   "PAD  |  SAVED AS NEW ONE  |  UNREADABLE FILE KEPT AS \"" + kept[0].getFileName() + "\"");
        const auto list = engine().userTemplates();
        ASSERT_EQ (list.size(), 1u);
        EXPECT_EQ (list[0].name, "NEW ONE");
        // The kept copy is removed so the next case finds exactly one.
        kept[0].deleteFile();
    }

    // A file that reads well, or none at all, is written as always and nothing is kept.
    panel->saveTemplateAs ("second");
    file.deleteFile();
    panel->saveTemplateAs ("third");
    EXPECT_EQ (said.strings.getLast(), "PAD  |  SAVED AS THIRD");
    // Only THIRD is left, because deleting the file dropped SECOND and NEW ONE.
    EXPECT_EQ (engine().userTemplates().size(), 1u);
    EXPECT_TRUE (keptFiles().isEmpty());

    // An empty file (as a full disk once left one) holds nothing to keep: it reads as no file.
    ASSERT_TRUE (file.deleteFile() && file.create().wasOk());
    // The empty file reads as an empty list.
    EXPECT_TRUE (engine().userTemplates().empty());
    panel->saveTemplateAs ("fourth");
    EXPECT_EQ (said.strings.getLast(), "PAD  |  SAVED AS FOURTH");
    EXPECT_EQ (engine().userTemplates().size(), 1u);
    EXPECT_TRUE (keptFiles().isEmpty());
    file.deleteFile();
}

TEST_F (PadPanelMenuTest, AListLongerThanTheMenuShowsIsKeptWholeAndTheMenuSaysSo)
{
    // 1002 templates, as an earlier build wrote them without a limit.
    std::vector<Template> old;
    // Names run T0 to T1001, oldest first.
    for (int i = 0; i < 1002; ++i)
        old.push_back (userTemplate ("T" + juce::String (i)));
    const auto file = engine().userTemplateFile;
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (vrix::pad::userTemplatesText (old)));
    auto names = [this]
    {
        juce::StringArray n;
        for (const auto& t : engine().userTemplates())
            n.add (t.name);
        return n;
    };
    ASSERT_EQ (names().size(), 1002);

    // The menu shows the newest 1000 and says there are more.
    auto user = engine().userTemplates();
    const auto items = itemsOf (panel->buildTemplatesMenu (user));
    ASSERT_EQ (items.size(), 15u + 1u + 1000u + 1u); // and YOURS, 1000 of them, DELETE ONE OF YOURS
    EXPECT_EQ (items[13].text, "YOURS  |  THE NEWEST 1000 OF 1002");
    EXPECT_EQ (items[14].id, 1000);
    // The shown part is the last 1000 of the list, T2 to T1001, at ids 1000 to 1999.
    EXPECT_EQ (items[14].text, "T2");
    EXPECT_EQ (items[1013].id, 1999);
    EXPECT_EQ (items[1013].text, "T1001");
    // 1000 applies T2, the first one shown, because ids index into the shown part and not the
    // whole list.
    panel->templatesResult (1000, user);
    EXPECT_EQ (engine().templateName(), "T2");

    // A new name does not fit the full list; the file is left as it was and nothing is kept aside.
    const auto before = file.loadFileAsString();
    // The list already holds more than 1000, so a new name is refused and the file is untouched.
    panel->saveTemplateAs ("one more");
    EXPECT_EQ (said.strings.getLast(),
               juce::String ("PAD  |  COULD NOT SAVE THE TEMPLATE  |  THE LIST IS FULL: 1000 TEMPLATES AT MOST"));
    EXPECT_EQ (file.loadFileAsString(), before);

    // A name it holds is replaced and moves to the end, still in view; a delete from the menu
    // removes that one alone.
    panel->saveTemplateAs ("t0");
    EXPECT_EQ (said.strings.getLast(), "PAD  |  SAVED AS T0");
    ASSERT_EQ (names().size(), 1002);
    EXPECT_EQ (names()[1001], "T0");
    user = engine().userTemplates();
    EXPECT_EQ (itemsOf (panel->buildTemplatesMenu (user)).at (1013).text, "T0");
    panel->templatesResult (2000, user); // the first shown: T3, after T1, T2 and the moved T0
    EXPECT_EQ (said.strings.getLast(), "PAD  |  TEMPLATE DELETED");
    const auto left = names();
    ASSERT_EQ (left.size(), 1001);
    // Every name but T3 survives.
    for (int i = 0; i < 1002; ++i)
        EXPECT_EQ (left.contains ("T" + juce::String (i)), i != 3) << i;
    // No copy is kept, since the file read well throughout.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Pad Templates (*").size(), 0);
}
