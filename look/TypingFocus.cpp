#include "look/TypingFocus.h"

#include <functional>

namespace vrix::osmere::ui
{
namespace
{
// Event times come from the display's clock, so a press is told apart by its time, not compared with now.
juce::Time lastMousePress()
{
    return juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
}

// A watch over a component that is to hold the keyboard: until it first holds it (10 s at most), and
// for 1.5 s after, it takes the keyboard back whenever its window is focused. The framework hands a
// window that is focused again the keyboard for itself or for a control of its own choosing; a press
// of the mouse is the person's own choice, and ends the watch.
struct Watch
{
    juce::Component::SafePointer<juce::Component> component;
    juce::Time lastPress;
    std::function<void()> held; // runs the first time the component holds the keyboard
    int ticks = 0, heldAt = -1;
};

constexpr int tickMs = 20, ticksBeforeHold = 500, ticksAfterHold = 75;

void keepWatching (Watch watch)
{
    auto* component = watch.component.getComponent();
    if (component == nullptr || lastMousePress() != watch.lastPress)
        return;

    // Only while its own window is focused: the watch never takes the keyboard from another window.
    auto* peer = component->getPeer();
    if (peer != nullptr && peer->isFocused() && !component->hasKeyboardFocus (true) &&
        !component->isCurrentlyBlockedByAnotherModalComponent())
        component->grabKeyboardFocus();

    if (watch.heldAt < 0 && component->hasKeyboardFocus (true))
    {
        watch.heldAt = watch.ticks;
        if (watch.held)
            watch.held();
    }
    const int last = watch.heldAt < 0 ? ticksBeforeHold : watch.heldAt + ticksAfterHold;
    if (++watch.ticks > last)
        return;
    juce::Timer::callAfterDelay (tickMs, [watch] { keepWatching (watch); });
}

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
    // A busy app handles the window's focus event late, with the first keys typed right behind it, and
    // before the watch's first tick: the window's own handling must hand the keyboard to the box, with
    // its text selected, rather than keep it for itself while the box already holds it.
    if (auto* window = box.getTopLevelComponent(); window != &box)
        window->setWantsKeyboardFocus (false);
    box.setExplicitFocusOrder (1);
    box.setSelectAllWhenFocused (true);

    juce::Component::SafePointer<juce::TextEditor> safe (&box);
    keepWatching ({&box, lastMousePress(),
                   [safe, untyped = box.getText()]
                   {
                       if (safe == nullptr)
                           return;
                       if (safe->getText() == untyped)
                           safe->selectAll();
                       // The window manager may take the keyboard away and give it back as it frames the
                       // new window; selecting all again then would make the next key replace what was typed.
                       safe->setSelectAllWhenFocused (false);
                   }});
}

void giveKeyboardBack (juce::Component& component)
{
    keepWatching ({&component, lastMousePress(), {}});
}

void giveFileNameTypingFocus (juce::Component* dialog)
{
    if (dynamic_cast<juce::FileChooserDialogBox*> (dialog) == nullptr)
        return;

    // The file-name box is the dialog's one editable text box; the folder box is a choice box.
    auto* name = findInside<juce::TextEditor> (*dialog, [] (juce::TextEditor& box) { return !box.isReadOnly(); });
    if (name == nullptr)
        return;

    // The list selects the file the dialog opened with once it has read the folder, and a selection
    // puts its name in the box over whatever was typed meanwhile. The box holds that name already.
    if (auto* browser =
            findInside<juce::FileBrowserComponent> (*dialog, [] (juce::FileBrowserComponent&) { return true; }))
        if (auto* list = browser->getDisplayComponent())
            list->setSelectedFile ({});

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
