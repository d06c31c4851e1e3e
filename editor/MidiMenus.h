#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class VrixOsmereProcessor;

namespace vrix::osmere::ui
{
using Say = std::function<void (const juce::String&)>;

// Shows a menu asynchronously; `done` gets the chosen id, and is not called when the menu is
// dismissed without a choice. With no screen at all (a headless run) the framework cannot place
// a menu, so nothing is shown and nothing is called.
void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> done);

// The MIDI learn menu of one target (a table parameter, a WXYZ axis or an action), shown next to
// `at`, a component of the editor. Arms or cancels a learn, or forgets the target's links; `say`
// reports what was done. The result is dropped when the editor has gone or the menu was dismissed.
void showMidiMenu (VrixOsmereProcessor& processor, int target, juce::Component* at, Say say);

// The same for several targets under one title.
void showMidiMenuFor (VrixOsmereProcessor& processor, std::vector<int> targets, const juce::String& title,
                      juce::Component* at, Say say);

// Cancels an armed learn. True only when this call took it back: the audio thread may have taken
// the learn, and made its link, a moment before.
bool cancelLearn (VrixOsmereProcessor& processor);

// The menus themselves and what their results do, apart from showing them.
juce::PopupMenu midiMenu (const VrixOsmereProcessor& processor, int target);
void midiMenuResult (VrixOsmereProcessor& processor, int target, int result, const Say& say);
juce::PopupMenu midiMenuFor (const VrixOsmereProcessor& processor, const std::vector<int>& targets,
                             const juce::String& title);
void midiMenuForResult (VrixOsmereProcessor& processor, const std::vector<int>& targets, int result, const Say& say);
} // namespace vrix::osmere::ui
