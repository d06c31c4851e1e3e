#include "editor/OsmereEditor.h"

#include "core/MidiMap.h"
#include "editor/MidiMenus.h"
#include "look/PopupClick.h"

#include <utility>

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;

juce::String VrixOsmereEditor::zoneName (const juce::String& title)
{
    if (title.isEmpty() || !juce::CharacterFunctions::isDigit (title[0]))
        return title;
    return title.fromFirstOccurrenceOf ("  ", false, false).upToFirstOccurrenceOf ("  |", false, false).trim();
}

void VrixOsmereEditor::startGesture()
{
    closeGestureStep();
    gestureBefore = processor.currentValues();
    ++gestureCount;
    processor.undoManager.beginNewTransaction();
}

void VrixOsmereEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.eventComponent;
    heldPress = pressed;
    // THE PAD makes, names and offers menus for its own gestures.
    if (pressed == &padView)
        return;

    if (pressed != nullptr && ui::isPopupClick (e))
    {
        for (auto* c = pressed; c != nullptr; c = c->getParentComponent())
        {
            if (!c->getProperties().contains ("midiTarget"))
                continue;
            const int target = (int) c->getProperties()["midiTarget"];
            if (target >= 0)
            {
                juce::Component::SafePointer<VrixOsmereEditor> safe (this);
                ui::showMidiMenu (processor, target, pressed,
                                  [safe] (const juce::String& text)
                                  {
                                      if (safe != nullptr)
                                          safe->say (text);
                                  });
                return;
            }
            break;
        }

        if (pressed == &content)
        {
            const auto p = e.getEventRelativeTo (&content).position;
            const juce::Point<int> at (juce::roundToInt (p.x), juce::roundToInt (p.y));
            const ModuleZone zones[] = {{zoneName ("03  THE FAULTS"), faultsArea, {idx::rollOn}},
                                        {zoneName ("04  THE CARD"), cardArea, {}},
                                        {zoneName ("05  MOTION"), motionArea, {}}};
            for (const auto& zone : zones)
            {
                if (zone.bounds.contains (at))
                {
                    showModuleMenu (zone);
                    return;
                }
            }
        }
    }

    // A plain press on the card strip has started its gesture already, before the strip changed a cell;
    // so has a press that the pad panel moves something with, before it moved it.
    if (pressed == &cardStrip && !ui::isPopupClick (e))
        return;
    if (pressed != nullptr && pressed == std::exchange (panelPressOn, nullptr).getComponent() &&
        e.eventTime == panelPressTime)
        return;
    startGesture();
    gesturePress = pressed;
}

void VrixOsmereEditor::mouseUp (const juce::MouseEvent& e)
{
    heldPress = nullptr;
    if (e.eventComponent == &padView)
        return;

    // Record what the gesture changed now, as a pad release does: a switch opens a new transaction of
    // its own on its release, before the editor sees it, which would leave this step unnamed for good.
    processor.recorder.record();
    nameGesture();

    // The parameter state records some changes only after the release; name them once they are in.
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    const int count = gestureCount;
    afterDelay (300,
                [safe, count]
                {
                    if (safe != nullptr && safe->gestureCount == count)
                        safe->nameGesture();
                });
}

bool VrixOsmereEditor::escapeLearn()
{
    // One exchange decides: a learn the audio thread took a moment ago is not claimed as cancelled.
    if (!ui::cancelLearn (processor))
        return false;
    say ("MIDI LEARN CANCELLED");
    return true;
}

bool VrixOsmereEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int keyboard = mods.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    const int held =
        mods.getRawFlags() & (juce::ModifierKeys::allKeyboardModifiers | juce::ModifierKeys::allMouseButtonModifiers);

    if (key.getKeyCode() == juce::KeyPress::escapeKey && keyboard == 0)
    {
        if (escapeLearn())
            return true;
        if (randomDock != nullptr)
            toggleRandomDock();
        else if (resetPanel != nullptr)
            toggleResetPanel();
        else if (padPanel != nullptr)
            togglePad();
        else if (historyPanel != nullptr)
            toggleHistory();
        else if (thanksPage.isVisible())
            thanksPage.setVisible (false);
        else if (processor.rawValues[idx::takeover]->load() > 0.5f)
        {
            closeGestureStep();
            processor.undoManager.beginNewTransaction (HistoryPanel::name ("TAKEOVER LET GO"));
            processor.setParameterPlain (idx::takeover, 0.0f);
            processor.recorder.record(); // in this step, before whatever comes next opens another
            say ("TAKEOVER  |  LET GO  |  THE PAD COMES BACK OVER A BAR");
        }
        return true;
    }

    const int code = key.getKeyCode();
    const int letter = code <= 255 ? (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code) : code;
    const int command = juce::ModifierKeys::commandModifier;
    const int commandShift = juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier;

    const bool undoing = letter == 'Z' && held == command;
    const bool redoing = (letter == 'Z' && held == commandShift) || (letter == 'Y' && held == command);
    if (!undoing && !redoing)
        return false;

    closeGestureStep(); // a wheel turn under way becomes the step the key takes back
    if (undoing)
        processor.undo();
    else
        processor.redo();
    return true;
}
