#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vrix::osmere::ui
{
// Gives a dialog's name box the keyboard as it opens, with its text selected so that typing replaces
// it. A window just put on the screen is focused by the window manager a moment later, and then the
// framework gives the keyboard to the window itself or a control of its choosing: so the box asks
// again, every 20 ms while its window is focused, until it holds the keyboard and for 1.5 s after,
// unless the person presses the mouse.
void giveTypingFocus (juce::TextEditor& box);

// The same for a window a dialog has just closed over: its keys work again at once.
void giveKeyboardBack (juce::Component& component);

// The framework's own file dialog (used where the desktop offers none) opens with the keyboard in its
// file list. Gives its file-name box the keyboard, and lets Esc in that box cancel as it does elsewhere
// in the dialog; Return there already confirms the name typed. Does nothing for any other component.
void giveFileNameTypingFocus (juce::Component* dialog);
} // namespace vrix::osmere::ui
