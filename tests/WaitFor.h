#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vrix::osmere::test
{
// Runs the message loop until `condition` holds; false if it still does not after `guardMs`. The
// guard only stops a test that would otherwise hang: a loaded machine may take seconds for what an
// idle one does at once, so it is far longer than any wait it ends.
inline bool pumpUntil (const std::function<bool()>& condition, int guardMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + guardMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs the message loop until every message posted before this call has been handled: what a key or a
// click set off for later has happened, or never will.
inline bool pumpPostedMessages (int guardMs = 30000)
{
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    return pumpUntil ([handled] { return *handled; }, guardMs);
}

// Closes every open menu, and waits until each has gone and its result has been handled.
inline bool closeMenusAndWait()
{
    juce::PopupMenu::dismissAllActiveMenus();
    return pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }) &&
           pumpPostedMessages();
}
} // namespace vrix::osmere::test
