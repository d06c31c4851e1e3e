#pragma once

#include "look/PopupClick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vrix::osmere::ui
{
// A framework control that leaves popup clicks (right button or ctrl) to the editor, which offers
// MIDI learn on them: the control neither moves, toggles nor opens its list on such a click. Used
// with juce::Slider, juce::TextButton, juce::ComboBox (whose own test is the right button alone on
// Linux) and IconKey.
//
// The press decides for the whole gesture: after a popup press, the drag and release are ignored
// even when ctrl is let go midway (a button would otherwise take the drag as a press and the
// release as a click). After a plain press, drags with popup modifiers are ignored but the release
// always reaches the control, so it ends its gesture and never stays pressed.
template <class Control> class Learnable : public Control
{
public:
    using Control::Control;

    void mouseDown (const juce::MouseEvent& e) override
    {
        popupGesture = isPopupClick (e);
        if (!popupGesture)
            Control::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (!popupGesture && !isPopupClick (e))
            Control::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        const bool ignore = popupGesture;
        popupGesture = false;
        if (!ignore)
            Control::mouseUp (e);
    }

    // Told of each turn of the wheel before the control takes it, while its value is still the one
    // before the notch.
    std::function<void (const juce::MouseEvent&)> onWheel;

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        if (onWheel && this->isEnabled())
            onWheel (e);
        Control::mouseWheelMove (e, wheel);
    }

    // Told of each key before the control takes it, while its value is still the one before the key.
    std::function<void (const juce::KeyPress&)> onKey;

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (onKey && this->isEnabled())
            onKey (key);
        return Control::keyPressed (key);
    }

private:
    bool popupGesture = false;
};

// A top-bar key that draws a small vector icon. Its name is also its text and its tooltip.
class IconKey : public juce::Button
{
public:
    // Icon types: 0 die (RANDOM), 1 undo arrow, 2 redo arrow, 3 clock (HISTORY), 4 knob turned
    // down (RESET), 5 five-pin socket (MIDI), 7 pad with a cross-hair (WXYZ).
    enum Icon
    {
        die = 0,
        undoArrow = 1,
        redoArrow = 2,
        clock = 3,
        knobDown = 4,
        socket = 5,
        pad = 7
    };

    IconKey (const juce::String& name, int iconType);
    ~IconKey() override;

    int type;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconKey)
};
} // namespace vrix::osmere::ui

// The top-bar key that opens the view menu (skin and size): a half-filled square.
class SkinButton : public juce::Button
{
public:
    explicit SkinButton (const juce::String& name = "skin");
    ~SkinButton() override;

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkinButton)
};
