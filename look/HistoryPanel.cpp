#include "look/HistoryPanel.h"

namespace vrix::osmere::ui
{
juce::String HistoryPanel::name (const juce::String& label)
{
    return label + juce::String::charToString ((juce::juce_wchar) 31) + juce::String (juce::Time::currentTimeMillis());
}

juce::String HistoryPanel::labelOf (const juce::String& stepName)
{
    const auto label = stepName.upToFirstOccurrenceOf (juce::String::charToString ((juce::juce_wchar) 31), false, false);
    return label.isEmpty() ? juce::String ("CHANGE") : label;
}
} // namespace vrix::osmere::ui
