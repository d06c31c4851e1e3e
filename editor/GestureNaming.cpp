#include "editor/OsmereEditor.h"

#include <cmath>

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;

juce::String VrixOsmereEditor::gestureLabel() const
{
    const auto now = processor.currentValues();
    std::vector<int> changed;
    for (int i = 0; i < numParams; ++i)
    {
        // A NaN difference fails the comparison and so does not count; nor does what DRIVE, a host or a
        // MIDI control moved meanwhile, which is not in the step.
        const float difference = std::abs (now[(size_t) i] - gestureBefore[(size_t) i]);
        if (difference > 1.0e-6f && !processor.recorder.cameFromOutside (processor.params[(size_t) i]))
            changed.push_back (i);
    }

    const auto n = (int) changed.size();
    if (n == 0)
        return "CHANGE";
    if (n <= 2 && std::all_of (changed.begin(), changed.end(), [] (int i) { return i == idx::padX || i == idx::padY; }))
    {
        const int x = juce::roundToInt (now[idx::padX] * 100.0f);
        const int y = juce::roundToInt (now[idx::padY] * 100.0f);
        return "PAD  X " + juce::String (x) + "  Y " + juce::String (y);
    }

    const int first = changed.front();
    const auto name = getParamSpec (first).name.toUpperCase();
    if (n > 1)
        return name + " + " + juce::String (n - 1) + " MORE";
    auto* p = processor.params[(size_t) first];
    auto text = [p] (float plain) { return p->getText (p->convertTo0to1 (plain), 24).trim(); };
    return name + "  " + text (gestureBefore[(size_t) first]) + " > " + text (now[(size_t) first]);
}

void VrixOsmereEditor::nameGesture()
{
    auto& undo = processor.undoManager;
    if (undo.getNumActionsInCurrentTransaction() <= 0 || undo.getCurrentTransactionName().isNotEmpty())
        return;
    undo.setCurrentTransactionName (HistoryPanel::name (gestureLabel()));
}

void VrixOsmereEditor::closeGestureStep()
{
    // The parameter state records changes only on its own timer, up to half a second late, and the
    // delayed naming of a gesture gives way to the next one: without this a quick next step would
    // take in the last gesture's changes, or leave its step without a name.
    processor.recorder.record();
    turnTarget = {};
    gesturePress = nullptr;
    if (gestureCount > 0)
        nameGesture();
}

void VrixOsmereEditor::closeTurn()
{
    if (!turnTarget.isNone())
        closeGestureStep();
}

void VrixOsmereEditor::wheelTurn (const TurnTarget& moved, const juce::MouseEvent& e)
{
    // A knob takes no wheel while a mouse button is held; the notch then belongs to the press under way.
    if (!e.mods.isAnyMouseButtonDown())
        turnInput (moved);
}

void VrixOsmereEditor::turnInput (const TurnTarget& moved)
{
    if (turnTarget != moved)
    {
        startGesture();
        turnTarget = moved;
    }

    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    const int notch = ++wheelNotches;
    afterDelay (wheelPauseMs,
                [safe, notch]
                {
                    if (safe != nullptr && safe->wheelNotches == notch && !safe->turnTarget.isNone())
                        safe->closeGestureStep();
                });
}

void VrixOsmereEditor::choiceChanged (const juce::ComboBox& box, const juce::RangedAudioParameter* moved)
{
    const bool keys = turnTarget.parameter == moved;
    // A press on the box's text lands on the label inside it.
    const bool picked = gesturePress.getComponent() == &box || box.isParentOf (gesturePress);
    if (!keys && !picked)
        return;

    processor.recorder.record();
    auto& undo = processor.undoManager;
    if (undo.getNumActionsInCurrentTransaction() <= 0)
        return;

    if (!keys)
    {
        // One pick per press: a later change of the box (an undo, say) is not this gesture's.
        gesturePress = nullptr;
        nameGesture();
        return;
    }

    // Each key of a burst names the step anew, from the value before the first; the time stays the
    // one at which the step was first named.
    undo.setCurrentTransactionName (HistoryPanel::relabel (undo.getCurrentTransactionName(), gestureLabel()));
}
