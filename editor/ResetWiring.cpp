/*
 * Wires the RESET panel, which is a RandomDock with its own words and no amount, and the
 * per-module menu of switches and reset. toggleResetPanel opens and closes the panel the way the
 * random dock is opened and closed, and resetGroups applies resetValues as one history step. For a
 * module zone, showModuleMenu collects the visible controls' parameter targets and on-switches
 * through collectModule and builds the menu with moduleMenu. It then hands the pick, with the same
 * lists, to moduleMenuResult, which sets the values as one history step and reports it with say.
 */
#include "editor/OsmereEditor.h"

#include "core/ParameterTable.h"
#include "editor/MidiMenus.h"
#include "editor/RandomRoll.h"

#include <algorithm>

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;
using vrix::osmere::ui::RandomDock;

namespace
{
// Switch i of a module gets menu id 100 + i, which keeps switch ids clear of the reset item's id
// 1.
constexpr int resetId = 1, firstSwitchId = 100;

bool isOnSwitch (int index)
{
    const auto& spec = getParamSpec (index);
    // An on-switch is a boolean whose id ends in "On"; the match is case-sensitive.
    return spec.kind == kind::boolean && spec.id.endsWith ("On");
}

// "ROLL ON" reads ROLL: the switch named for what it turns on.
juce::String switchName (int index)
{
    // A name "Roll On" gives "ROLL"; a name without " ON" comes back whole, in upper case.
    return getParamSpec (index).name.toUpperCase().upToLastOccurrenceOf (" ON", false, false);
}

// The first MIDI target at or below `component`, depth first; -1 for none.
int targetWithin (const juce::Component& component)
{
    // Only the first target found counts for a component, so a child holding several yields one.
    if (component.getProperties().contains ("midiTarget"))
        return (int) component.getProperties()["midiTarget"];
    for (auto* child : component.getChildren())
        if (const int target = targetWithin (*child); target >= 0)
            return target;
    return -1;
}
} // namespace

void VrixOsmereEditor::toggleResetPanel()
{
    // Closing saves the panel's state under "reset", so the ticks persist between openings.
    if (resetPanel != nullptr)
    {
        if (settings != nullptr)
        {
            settings->setValue ("reset", resetPanel->getState());
            settings->saveIfNeeded();
        }
        resetPanel.reset();
        resetKey.setToggleState (false, juce::dontSendNotification);
        return;
    }

    // Opening the panel first closes the random dock and the pad if either is open.
    if (randomDock != nullptr)
        toggleRandomDock();
    if (padPanel != nullptr)
        togglePad();

    std::vector<RandomDock::Chip> chips;
    for (const char* key : groupNames)
        chips.push_back ({key, partTip (key)});
    std::vector<RandomDock::Quick> quick{{"BACK TO THE GRID", {"PAD"}},
                                         {"EVERYTHING", {"PAD", "ROLL", "FAULTS", "WEAR", "CARD", "MOTION"}}};
    RandomDock::Words words;
    words.title = "RESET";
    words.rollLabel = "RESET";
    words.closeLabel = "CANCEL";
    words.rollTip = "RESET (RETURN): what is ticked goes back to the start, as one undo step";
    words.closeTip = "CANCEL (ESC): nothing changes. The RESET key opens it again";
    words.hint = "EVERYTHING ELSE STAYS (TEMPO, THE MIDI MAP, MY PRESETS, SKIN, SIZE). UNDO TAKES IT BACK.";
    words.showAmount = false;
    // Only PAD is passed as the default tick.
    resetPanel = std::make_unique<RandomDock> (std::move (chips), std::move (quick), juce::StringArray{"PAD"},
                                               std::move (words));
    if (settings != nullptr)
        resetPanel->setState (settings->getValue ("reset", {}));

    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    // The amount is ignored, since words.showAmount hides it.
    resetPanel->onRoll = [safe] (const juce::StringArray& keys, float)
    {
        if (safe != nullptr)
            safe->resetGroups (keys);
    };
    // The panel must not be deleted inside its own button's callback.
    resetPanel->onClose = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr && safe->resetPanel != nullptr)
                    safe->toggleResetPanel();
            });
    };

    content.addAndMakeVisible (*resetPanel);
    resetKey.setToggleState (true, juce::dontSendNotification);
    layoutContent();
    resetPanel->grabKeyboardFocus();
}

void VrixOsmereEditor::resetGroups (const juce::StringArray& keys)
{
    // A single setValues call, so all ticked groups go back as one undo step with this label.
    const auto label = "RESET  " + keys.joinIntoString (" ");
    processor.setValues (resetValues (processor.currentValues(), keys), HistoryPanel::name (label));
    if (resetPanel != nullptr)
    {
        resetPanel->note = label + "  (UNDO takes it back)";
        resetPanel->repaint();
    }
}

void VrixOsmereEditor::collectModule (const ModuleZone& zone, std::vector<int>& params,
                                      std::vector<int>& switches) const
{
    params.clear();
    switches.clear();
    for (auto* child : content.getChildren())
    {
        // Only visible children count, and a child belongs to the zone when the centre of its
        // bounds lies inside: bounds at 10,20 sized 100x40 test the point 60,40.
        if (!child->isVisible())
            continue;
        const auto b = child->getBounds();
        if (!zone.bounds.contains (juce::Point<int> (b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2)))
            continue;
        // Action keys (the TAKEOVER switch among them) carry targets beyond the table.
        const int target = targetWithin (*child);
        // Targets outside 0..numParams-1 and ones already listed are skipped, so each parameter
        // appears once.
        if (!juce::isPositiveAndBelow (target, numParams) ||
            std::find (params.begin(), params.end(), target) != params.end())
            continue;
        params.push_back (target);
        if (isOnSwitch (target))
            switches.push_back (target);
    }
}

juce::PopupMenu VrixOsmereEditor::moduleMenu (const juce::String& name, const std::vector<int>& params,
                                              const std::vector<int>& switches) const
{
    juce::PopupMenu menu;
    // No parameters gives an empty menu; showModuleMenu returns before this in that case.
    if (params.empty())
        return menu;

    const auto values = processor.currentValues();
    menu.addSectionHeader (name);
    for (int i = 0; i < (int) switches.size(); ++i)
    {
        const int k = switches[(size_t) i];
        // With a single switch the item names no switch; with several, each item says which one,
        // as in "TURN OFF ROLL".
        const auto which = switches.size() == 1 ? juce::String() : " " + switchName (k);
        if (values[(size_t) k] >= 0.5f)
            menu.addItem (firstSwitchId + i, "TURN OFF" + which + "  (every setting stays)");
        else
            menu.addItem (firstSwitchId + i, "TURN ON" + which);
    }
    menu.addItem (resetId, "RESET " + name + "  (back to the start; UNDO takes it back)");
    return menu;
}

void VrixOsmereEditor::moduleMenuResult (const juce::String& name, const std::vector<int>& params,
                                         const std::vector<int>& switches, int result)
{
    // Any result other than reset or a listed switch, such as a dismissed menu, changes nothing.
    const bool isSwitch = result >= firstSwitchId && result - firstSwitchId < (int) switches.size();
    if (result != resetId && !isSwitch)
        return;

    auto values = processor.currentValues();
    juce::String label;
    if (result == resetId)
    {
        // Defaults are set first and the switch loop runs after, so a switch whose default is off
        // still ends on.
        for (const int k : params)
            values[(size_t) k] = getParamSpec (k).defaultValue;
        // A module put back to the start plays.
        for (const int k : switches)
            values[(size_t) k] = 1.0f;
        label = "RESET  " + name;
    }
    else
    {
        const int k = switches[(size_t) (result - firstSwitchId)];
        const bool wasOn = values[(size_t) k] >= 0.5f;
        values[(size_t) k] = wasOn ? 0.0f : 1.0f;
        // The label names the module when it has one switch, or the switch otherwise, followed by
        // ON or OFF for the new state.
        label = (switches.size() == 1 ? name : switchName (k)) + (wasOn ? "  OFF" : "  ON");
    }

    processor.setValues (values, HistoryPanel::name (label));
    // The spoken note depends only on whether the label ends in OFF.
    say (label + (label.endsWith ("OFF") ? "   (EVERY SETTING STAYS)" : "   (UNDO TAKES IT BACK)"));
}

void VrixOsmereEditor::showModuleMenu (const ModuleZone& zone)
{
    std::vector<int> params, switches;
    collectModule (zone, params, switches);
    // A zone's own params list, when not empty, replaces the collected switches; params still come
    // from collectModule.
    if (!zone.params.empty())
        switches = zone.params;
    if (params.empty())
        return;

    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    // The lambda keeps copies of the name and both lists, so the result is read against the same
    // lists the menu was built from.
    vrix::osmere::ui::showMenu (moduleMenu (zone.name, params, switches), juce::PopupMenu::Options(),
                                [safe, name = zone.name, params, switches] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->moduleMenuResult (name, params, switches, result);
                                });
}
