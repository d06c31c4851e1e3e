/*
 * Opens and closes the WXYZ pad panel and the HISTORY panel inside the design space, and wires
 * their callbacks back to the editor. Each panel lives in a unique_ptr, and a null pointer is its
 * closed state; the matching key's toggle state is set by hand without notification. Both panels
 * close by posting the toggle asynchronously behind a SafePointer. The pad panel's press and wheel
 * callbacks feed the editor's gesture and wheel-turn bookkeeping, so work done on it becomes named
 * undo steps.
 */
#include "editor/OsmereEditor.h"

#include "editor/MidiMenus.h"
#include "look/Legible.h"
#include "look/Palette.h"
#include "pad/PadPanel.h"

using namespace vrix::osmere;

void VrixOsmereEditor::togglePad()
{
    if (padPanel != nullptr)
    {
        closePad();
        return;
    }

    // Any open RANDOM dock or RESET panel is toggled before the pad panel is built.
    if (randomDock != nullptr)
        toggleRandomDock();
    if (resetPanel != nullptr)
        toggleResetPanel();

    // The panel copies these colours: a skin change rebuilds it.
    const auto& pal = palette();
    vrix::pad::Style style;
    style.title = "WXYZ";
    style.background = pal[1];
    style.well = pal[3];
    style.text = pal[8];
    style.dim = vrix::legible::reach (pal[7], pal[1], 5.0f);
    style.accent = pal[9];
    style.line = pal[6];
    style.font = [] (float size) { return LookAndFeel::font (size); };
    style.frame = [] (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
    { LookAndFeel::drawPanel (g, area, title); };

    // The panel and its MIDI menu may call `say` later; the SafePointer drops the text once the
    // editor is gone.
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    auto say = [safe] (const juce::String& text)
    {
        if (safe != nullptr)
            safe->say (text);
    };
    auto* processorPointer = &processor;
    // Pad axes map to the parameters placed after the numParams plug-in parameters, so axis 2
    // becomes numParams + 2.
    auto midiMenu = [processorPointer, say] (std::vector<int> axes, const juce::String& title, juce::Component* at)
    {
        std::vector<int> targets;
        for (int axis : axes)
            targets.push_back (numParams + axis);
        ui::showMidiMenuFor (*processorPointer, std::move (targets), title, at, say);
    };

    padPanel = std::make_unique<vrix::pad::Panel> (*processor.padEngine, std::move (style), midiMenu, say);
    // The toggle is posted rather than called, so the panel is not destroyed while its own
    // callback runs. The null check keeps a second close from reopening the panel.
    padPanel->onClose = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr && safe->padPanel != nullptr)
                    safe->togglePad();
            });
    };

    padPanel->addKeyListener (&learnEscape);
    padPanel->onWheel = [this] (int axis, const juce::MouseEvent& e)
    {
        // An axis with no parameter is ignored.
        if (auto* moved = processor.padEngine->axisParams[(size_t) axis])
            wheelTurn (moved, e);
    };
    padPanel->onSizeWheel = [this] (const juce::MouseEvent& e) { wheelTurn (juce::Identifier ("size"), e); };
    // The press is kept with its time, so the editor's own listener sees that this gesture has
    // already begun and does not start another.
    padPanel->onPress = [this] (const juce::MouseEvent& e)
    {
        startGesture();
        gesturePress = e.eventComponent;
        panelPressOn = e.eventComponent;
        panelPressTime = e.eventTime;
    };

    content.addAndMakeVisible (*padPanel);
    wxyzKey.setToggleState (true, juce::dontSendNotification);
    // Layout runs after adding so the new panel gets its bounds.
    layoutContent();
    padPanel->grabKeyboardFocus();
}

void VrixOsmereEditor::closePad()
{
    if (padPanel == nullptr)
        return;
    // The drag flag is read before the panel is reset.
    const bool midDrag = processor.padEngine->dragging;
    padPanel.reset();
    wxyzKey.setToggleState (false, juce::dontSendNotification);
    if (midDrag)
    {
        processor.recorder.record();
        nameGesture();
    }
}

bool VrixOsmereEditor::LearnEscape::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Mouse-button flags are masked off, so only keyboard modifiers disqualify Esc. When
    // escapeLearn returns false, the key goes on to the panel.
    const int keyboard = key.getModifiers().getRawFlags() & juce::ModifierKeys::allKeyboardModifiers;
    return key.getKeyCode() == juce::KeyPress::escapeKey && keyboard == 0 && editor.escapeLearn();
}

void VrixOsmereEditor::toggleHistory()
{
    if (historyPanel != nullptr)
    {
        historyPanel.reset();
        historyKey.setToggleState (false, juce::dontSendNotification);
        return;
    }

    historyPanel = std::make_unique<ui::HistoryPanel> (processor.undoManager);
    // Host-set values are taken into the state before the history moves.
    historyPanel->beforeMove = [this] { processor.applyHostChanges(); };
    auto& close = historyPanel->getCloseButton();
    close.setButtonText ("CLOSE");
    close.getProperties().set ("style", "pill");
    close.setTooltip ("Close HISTORY (ESC)");

    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    historyPanel->onClose = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr && safe->historyPanel != nullptr)
                    safe->toggleHistory();
            });
    };
    historyPanel->say = [safe] (const juce::String& text)
    {
        if (safe != nullptr)
            safe->say (text);
    };

    content.addAndMakeVisible (*historyPanel);
    historyKey.setToggleState (true, juce::dontSendNotification);
    layoutContent();
}
