#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class VrixOsmereProcessor;

namespace vrix::osmere::ui
{
// The MIDI learn menu of one target (a table parameter, a WXYZ axis or an action), shown next to
// `at`. Arms or cancels a learn, or forgets the target's links; `say` reports what was done.
void showMidiMenu (VrixOsmereProcessor& processor, int target, juce::Component* at,
                   std::function<void (const juce::String&)> say);

// The same for several targets under one title.
void showMidiMenuFor (VrixOsmereProcessor& processor, std::vector<int> targets, const juce::String& title,
                      juce::Component* at, std::function<void (const juce::String&)> say);
} // namespace vrix::osmere::ui
