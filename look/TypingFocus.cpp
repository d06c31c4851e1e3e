#include "look/TypingFocus.h"

#include <functional>
#include <utility>

namespace vrix::osmere::ui
{
namespace
{
// Event times come from the display's clock, so a press is told apart by its time, not compared with now.
juce::Time lastMousePress()
{
    return juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
}

// Takes the keyboard for `component` unless another window holds it. Within its own window the
// keyboard goes wherever the framework puts it when the window is focused again, which is no choice
// of the person's; a press of the mouse after the one at `lastPress` is, and ends the watch. The
// first time the component holds the keyboard, `held` runs. False once the watch is over.
bool takeKeyboard (juce::Component& component, juce::Time lastPress, std::function<void()>& held)
{
    if (lastMousePress() != lastPress)
        return false;
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool otherWindow = focused != nullptr && focused->getTopLevelComponent() != component.getTopLevelComponent();
    if (!otherWindow && !component.hasKeyboardFocus (true) && !component.isCurrentlyBlockedByAnotherModalComponent())
        component.grabKeyboardFocus();
    if (held && component.hasKeyboardFocus (true))
        std::exchange (held, nullptr)();
    return true;
}

void keepAsking (juce::Component::SafePointer<juce::Component> component, juce::Time lastPress, int triesLeft,
                 std::function<void()> held)
{
    if (component == nullptr || !takeKeyboard (*component, lastPress, held) || triesLeft <= 0)
        return;
    juce::Timer::callAfterDelay (20, [component, lastPress, triesLeft, held]
                                 { keepAsking (component, lastPress, triesLeft - 1, held); });
}

constexpr int tries = 75; // 1.5 s

template <class Wanted> Wanted* findInside (juce::Component& parent, const std::function<bool (Wanted&)>& fits)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* wanted = dynamic_cast<Wanted*> (child); wanted != nullptr && fits (*wanted))
            return wanted;
        if (auto* deeper = findInside<Wanted> (*child, fits))
            return deeper;
    }
    return nullptr;
}
} // namespace

void giveTypingFocus (juce::TextEditor& box)
{
    juce::Component::SafePointer<juce::TextEditor> safe (&box);
    keepAsking (&box, lastMousePress(), tries,
                [safe]
                {
                    if (safe == nullptr)
                        return;
                    safe->selectAll();
                    // The window manager may take the keyboard away and give it back as it frames the
                    // new window; selecting all again then would make the next key replace what was typed.
                    safe->setSelectAllWhenFocused (false);
                });
}

void giveKeyboardBack (juce::Component& component)
{
    keepAsking (&component, lastMousePress(), tries, {});
}

void giveFileNameTypingFocus (juce::Component* dialog)
{
    if (dynamic_cast<juce::FileChooserDialogBox*> (dialog) == nullptr)
        return;

    // The file-name box is the dialog's one editable text box; the folder box is a choice box.
    auto* name = findInside<juce::TextEditor> (*dialog, [] (juce::TextEditor& box) { return !box.isReadOnly(); });
    if (name == nullptr)
        return;

    // The box keeps Esc to itself; the dialog's Cancel answers it everywhere else.
    auto* cancel = findInside<juce::Button> (
        *dialog, [] (juce::Button& button)
        { return button.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)); });
    if (cancel != nullptr)
    {
        juce::Component::SafePointer<juce::Button> safe (cancel);
        name->onEscapeKey = [safe]
        {
            if (safe != nullptr)
                safe->triggerClick();
        };
    }
    giveTypingFocus (*name);
}
} // namespace vrix::osmere::ui
