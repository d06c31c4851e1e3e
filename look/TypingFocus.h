#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vrix::osmere::ui
{
// Gives a dialog's name box the keyboard as it opens, with its text selected so that typing replaces
// it. A window just put on the screen is focused by the window manager a moment later; the box is the
// control its window then gives the keyboard to, and the window does not take the keyboard for itself
// while the box holds it. The box also asks again, every 20 ms while its window is focused, until it
// holds the keyboard and for 1.5 s after, unless the person presses the mouse. What is typed before
// the box's first hold stays.
void giveTypingFocus (juce::TextEditor& box);

// The same for a window a dialog has just closed over: its keys work again at once.
void giveKeyboardBack (juce::Component& component);

// The framework's own file dialog (used where the desktop offers none) opens with the keyboard in its
// file list. Gives its file-name box the keyboard, and lets Esc in that box cancel as it does elsewhere
// in the dialog; Return there already confirms the name typed. The list leaves the file the dialog
// opened with unselected, so that the folder's listing never writes over a name being typed. Does
// nothing for any other component.
void giveFileNameTypingFocus (juce::Component* dialog);
} // namespace vrix::osmere::ui
