#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vrix::osmere::ui
{
// A click that asks for a menu: the right button, or any click with ctrl held. The framework's
// isPopupMenu() alone misses ctrl-click on Linux and Windows.
inline bool isPopupClick (const juce::ModifierKeys& mods)
{
    return mods.isPopupMenu() || mods.isCtrlDown();
}
inline bool isPopupClick (const juce::MouseEvent& e)
{
    return isPopupClick (e.mods);
}
} // namespace vrix::osmere::ui
