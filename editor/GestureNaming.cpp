#include "editor/OsmereEditor.h"

#include <cmath>

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;

void VrixOsmereEditor::nameGesture()
{
    auto& undo = processor.undoManager;
    if (undo.getNumActionsInCurrentTransaction() <= 0 || undo.getCurrentTransactionName().isNotEmpty())
        return;

    const auto now = processor.currentValues();
    std::vector<int> changed;
    for (int i = 0; i < numParams; ++i)
    {
        // A NaN difference fails the comparison and so does not count.
        const float difference = std::abs (now[(size_t) i] - gestureBefore[(size_t) i]);
        if (difference > 1.0e-6f)
            changed.push_back (i);
    }

    const auto n = (int) changed.size();
    juce::String label;
    if (n == 0)
    {
        label = "CHANGE";
    }
    else if (n <= 2 &&
             std::all_of (changed.begin(), changed.end(), [] (int i) { return i == idx::padX || i == idx::padY; }))
    {
        const int x = juce::roundToInt (now[idx::padX] * 100.0f);
        const int y = juce::roundToInt (now[idx::padY] * 100.0f);
        label = "PAD  X " + juce::String (x) + "  Y " + juce::String (y);
    }
    else
    {
        const int first = changed.front();
        const auto name = getParamSpec (first).name.toUpperCase();
        if (n == 1)
        {
            auto* p = processor.params[(size_t) first];
            auto text = [p] (float plain) { return p->getText (p->convertTo0to1 (plain), 24).trim(); };
            label = name + "  " + text (gestureBefore[(size_t) first]) + " > " + text (now[(size_t) first]);
        }
        else
        {
            label = name + " + " + juce::String (n - 1) + " MORE";
        }
    }

    undo.setCurrentTransactionName (HistoryPanel::name (label));
}

void VrixOsmereEditor::closeGestureStep()
{
    // The parameter state records changes only on its own timer, up to half a second late, and the
    // delayed naming of a gesture gives way to the next one: without this a quick next step would
    // take in the last gesture's changes, or leave its step without a name.
    processor.apvts.copyState();
    wheelParameter = nullptr;
    if (gestureCount > 0)
        nameGesture();
}

void VrixOsmereEditor::wheelTurn (const juce::AudioProcessorParameter& moved, const juce::MouseEvent& e)
{
    // A knob takes no wheel while a mouse button is held; the notch then belongs to the press under way.
    if (e.mods.isAnyMouseButtonDown())
        return;

    if (wheelParameter != &moved)
    {
        startGesture();
        wheelParameter = &moved;
    }

    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    const int notch = ++wheelNotches;
    juce::Timer::callAfterDelay (wheelPauseMs,
                                 [safe, notch]
                                 {
                                     if (safe != nullptr && safe->wheelNotches == notch &&
                                         safe->wheelParameter != nullptr)
                                         safe->closeGestureStep();
                                 });
}
