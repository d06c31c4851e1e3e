#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vrix::osmere::ui
{
class HistoryPanel
{
public:
    // An undo-step name: the label, U+001F, then the moment in milliseconds since 1970.
    static juce::String name (const juce::String& label);

    // The label of a step name; "CHANGE" when it is empty.
    static juce::String labelOf (const juce::String& stepName);
};
} // namespace vrix::osmere::ui
