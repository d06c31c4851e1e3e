/*
 * Builds the MIDI learn menus for one target or for several, and carries out what is picked in
 * them. Learn state is the map's atomic learnTarget: a target index while armed, and -1 when
 * nothing is armed. Arming and cancelling exchange it, and forgetting rewrites the map file.
 * showMidiMenu and showMidiMenuFor build a menu and show it through showMenu. They find the editor
 * from the component the menu is shown at, so a result that comes after that editor is gone does
 * nothing.
 */
#include "editor/MidiMenus.h"

#include "core/MidiMap.h"
#include "core/OsmereProcessor.h"
#include "core/UserFolder.h"
#include "editor/OsmereEditor.h"

namespace vrix::osmere::ui
{
namespace
{
// The single-target menu uses ids 1 to 3. The several-target menu gives target k the id 100 + 2k
// to learn and the next odd id to forget: for k = 2 these are 104 and 105.
constexpr int learnId = 1, forgetId = 2, cancelId = 3, firstTargetId = 100;

juce::String linkText (const vrix::MidiMap::Link& link)
{
    return "(CC " + juce::String (link.cc) + ", channel " + juce::String (link.channel) + ")";
}

bool learnArmed (const VrixOsmereProcessor& processor)
{
    return processor.midiMap != nullptr && processor.midiMap->learnTarget.load() >= 0;
}

// An empty `say` is skipped, so the reporting callback is optional.
void tell (const Say& say, const juce::String& text)
{
    if (say)
        say (text);
}

// The exchange replaces any target already armed, so only one learn is pending at a time. Callers
// check that midiMap is not null first.
void arm (VrixOsmereProcessor& processor, int target, const Say& say)
{
    processor.midiMap->learnTarget.exchange (target);
    tell (say,
          "MIDI LEARN  |  " + processor.describeMidiTarget (target) + "  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER");
}

void forget (VrixOsmereProcessor& processor, int target, const Say& say)
{
    // Saves the map even when the links went meanwhile: the file then matches the map anyway.
    const auto write = processor.midiMap->forgetTarget (target);
    tell (say, "MIDI  |  " + processor.describeMidiTarget (target) + "  |  FORGOTTEN" +
                   writeReportText (write, vrix::MidiMap::defaultFile()));
}

// Reports only when this call took the learn back.
void cancel (VrixOsmereProcessor& processor, const Say& say)
{
    if (cancelLearn (processor))
        tell (say, "MIDI LEARN  |  CANCELLED");
}

// The editor a menu is shown in. A host may delete the plug-in while the menu is open; the
// framework then dismisses it, and its result must find nothing to touch.
juce::Component::SafePointer<VrixOsmereEditor> editorOf (juce::Component* at)
{
    // `at` may be the editor itself, or a component inside it.
    if (auto* editor = dynamic_cast<VrixOsmereEditor*> (at))
        return editor;
    return at != nullptr ? at->findParentComponentOfClass<VrixOsmereEditor>() : nullptr;
}
} // namespace

bool cancelLearn (VrixOsmereProcessor& processor)
{
    // The exchange returns the previous target, so only one caller can see a value of 0 or more
    // for each armed learn.
    return processor.midiMap != nullptr && processor.midiMap->learnTarget.exchange (-1) >= 0;
}

void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> done)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;
    // A dismissal (result 0) chooses nothing, and may come after the host has deleted the plug-in.
    menu.showMenuAsync (options,
                        [done = std::move (done)] (int result)
                        {
                            if (result != 0)
                                done (result);
                        });
}

juce::PopupMenu midiMenu (const VrixOsmereProcessor& processor, int target)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (processor.describeMidiTarget (target) + "  |  MIDI");
    menu.addItem (learnId, "MIDI LEARN  -  then move a knob or fader on your controller");
    // FORGET is offered only when the target has a link, and it names the first link found.
    if (processor.midiMap != nullptr)
        if (const auto link = processor.midiMap->firstLinkOf (target))
            menu.addItem (forgetId, "FORGET MIDI  " + linkText (*link));
    if (learnArmed (processor))
        menu.addItem (cancelId, "CANCEL MIDI LEARN");
    return menu;
}

void midiMenuResult (VrixOsmereProcessor& processor, int target, int result, const Say& say)
{
    if (processor.midiMap == nullptr)
        return;
    if (result == learnId)
        arm (processor, target, say);
    else if (result == forgetId)
        forget (processor, target, say);
    else if (result == cancelId)
        cancel (processor, say);
}

juce::PopupMenu midiMenuFor (const VrixOsmereProcessor& processor, const std::vector<int>& targets,
                             const juce::String& title)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (title + "  |  MIDI");
    for (int k = 0; k < (int) targets.size(); ++k)
    {
        const int t = targets[(size_t) k];
        const auto name = processor.describeMidiTarget (t);
        menu.addItem (firstTargetId + 2 * k,
                      "MIDI LEARN " + name + "  -  then move a knob or fader on your controller");
        if (processor.midiMap != nullptr)
            if (const auto link = processor.midiMap->firstLinkOf (t))
                menu.addItem (firstTargetId + 1 + 2 * k, "FORGET MIDI " + name + "  " + linkText (*link));
    }
    if (learnArmed (processor))
        menu.addItem (cancelId, "CANCEL MIDI LEARN");
    return menu;
}

void midiMenuForResult (VrixOsmereProcessor& processor, const std::vector<int>& targets, int result, const Say& say)
{
    if (processor.midiMap == nullptr)
        return;
    if (result == cancelId)
    {
        cancel (processor, say);
        return;
    }
    // Ids below 100 other than cancelId do not belong to this menu and are ignored.
    if (result < firstTargetId)
        return;
    // Result 105 gives k = 2; being odd, it forgets targets[2], while 104 would arm it.
    const int k = (result - firstTargetId) / 2;
    // A result beyond the last target does nothing.
    if (k >= (int) targets.size())
        return;
    const int t = targets[(size_t) k];
    if (result % 2 == 0)
        arm (processor, t, say);
    else
        forget (processor, t, say);
}

void showMidiMenu (VrixOsmereProcessor& processor, int target, juce::Component* at, Say say)
{
    // The processor lives as long as its editor; the rest is kept by value.
    showMenu (midiMenu (processor, target), juce::PopupMenu::Options().withTargetComponent (at),
              [editor = editorOf (at), target, say] (int result)
              {
                  // The processor is reached through the editor, so nothing is touched once the
                  // editor is gone.
                  if (editor != nullptr)
                      midiMenuResult (editor->processor, target, result, say);
              });
}

void showMidiMenuFor (VrixOsmereProcessor& processor, std::vector<int> targets, const juce::String& title,
                      juce::Component* at, Say say)
{
    // The menu is built in its own statement, before `targets` is moved into the callback.
    auto menu = midiMenuFor (processor, targets, title);
    showMenu (menu, juce::PopupMenu::Options().withTargetComponent (at),
              [editor = editorOf (at), targets = std::move (targets), say] (int result)
              {
                  if (editor != nullptr)
                      midiMenuForResult (editor->processor, targets, result, say);
              });
}
} // namespace vrix::osmere::ui
