// The name boxes of the two SAVE dialogs take every key typed as soon as the dialog is on the screen,
// whatever order a busy app handles the window's own events in.

#include "look/TypingFocus.h"
#include "tests/WaitFor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

using vrix::osmere::test::pumpUntil;

namespace
{
// A dialog as the program opens it: modal, on the screen, its name box given the keyboard. The owner
// closes it with close(), and waits until it has gone.
struct Dialog
{
    virtual ~Dialog() = default;
    virtual juce::Component& window() = 0;
    virtual juce::TextEditor& box() = 0;
    // Hands the name box the keyboard, as the program does right after opening the dialog.
    virtual void giveKeys() = 0;
    // Whatever the dialog does by itself once it is open has been done.
    virtual bool settled() { return true; }
    virtual bool gone() = 0;

    void close()
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        EXPECT_TRUE (pumpUntil ([this] { return gone(); }));
    }
};

// The framework's own file dialog, as SAVE opens it: named after a preset that the folder holds, among
// enough others that the folder is still being read when the first keys come.
struct FileDialog : Dialog, juce::ChangeListener
{
    explicit FileDialog (const juce::File& folder)
        : chooser ("Save these settings", folder.getChildFile ("Initial.osmere"), "*.osmere", false)
    {
        chooser.launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                             [this] (const juce::FileChooser&) { finished = true; });
        dialog = juce::Component::getCurrentlyModalComponent();
        browser = find<juce::FileBrowserComponent> (*dialog);
        listing().addChangeListener (this);
    }

    ~FileDialog() override
    {
        if (browser != nullptr) // the listing goes with it
            listing().removeChangeListener (this);
    }

    static void fill (const juce::File& folder)
    {
        for (int i = 0; i < 500; ++i)
            folder.getChildFile ("Preset " + juce::String (i) + ".osmere").replaceWithText ("x");
        folder.getChildFile ("Initial.osmere").replaceWithText ("x");
    }

    void giveKeys() override { vrix::osmere::ui::giveFileNameTypingFocus (dialog); }
    juce::Component& window() override { return *dialog; }
    juce::TextEditor& box() override { return *find<juce::TextEditor> (*dialog); }

    // The list has shown the whole folder: it hears of the listing's end in the same message as this,
    // after this.
    bool settled() override { return listed; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { listed = listed || !listing().isStillLoading(); }

    bool gone() override { return finished; }

    juce::DirectoryContentsList& listing() { return browser->getDisplayComponent()->directoryContentsList; }

    template <class Wanted> static Wanted* find (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* wanted = dynamic_cast<Wanted*> (child))
                return wanted;
            if (auto* deeper = find<Wanted> (*child))
                return deeper;
        }
        return nullptr;
    }

    juce::FileChooser chooser;
    juce::Component* dialog = nullptr; // the chooser's, until it has finished
    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    bool finished = false, listed = false;
};

// An alert window with a name box, as SAVE THE PAD opens it.
struct NameDialog : Dialog
{
    NameDialog()
    {
        alert =
            new juce::AlertWindow ("SAVE THE PAD", "A name for this pad template", juce::MessageBoxIconType::NoIcon);
        alert->addTextEditor ("name", "MY PAD");
        alert->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
        alert->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        alert->enterModalState (true, nullptr, true);
    }

    void giveKeys() override { vrix::osmere::ui::giveTypingFocus (box()); }

    juce::Component& window() override { return *alert; }
    juce::TextEditor& box() override { return *alert->getTextEditor ("name"); }
    bool gone() override { return alert == nullptr; } // it deletes itself once dismissed

    juce::Component::SafePointer<juce::AlertWindow> alert;
};

// When the app, busy with what came before, handles the focus event of a dialog's window: before the
// name box could ask for the keyboard, or after it has held it.
enum class Moment
{
    beforeTheBoxAskedForTheKeys,
    afterTheBoxHeldTheKeys
};

// The window a dialog opens over, focused.
struct WindowBehind : juce::Component
{
    WindowBehind()
    {
        setWantsKeyboardFocus (true);
        setBounds (100, 100, 400, 300);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }
    ~WindowBehind() override { removeFromDesktop(); }

    bool focused()
    {
        if (!getPeer()->isFocused())
            toFront (true);
        return getPeer()->isFocused();
    }
};

void type (juce::ComponentPeer& peer, juce::juce_wchar c)
{
    peer.handleKeyPress (juce::KeyPress ((int) c, {}, c));
}
} // namespace

TEST (TypingFocus, KeysTypedAsSoonAsADialogIsOpenAllReachItsNameBox)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "dialogs are windows: run under xvfb-run";

    const auto folder = juce::File::createTempFile ("typing-focus");
    folder.createDirectory();
    const juce::ScopeGuard removeFolder{[folder] { folder.deleteRecursively(); }};
    FileDialog::fill (folder);

    for (const bool fileDialog : {true, false})
    {
        for (const auto moment : {Moment::beforeTheBoxAskedForTheKeys, Moment::afterTheBoxHeldTheKeys})
        {
            SCOPED_TRACE (juce::String (fileDialog ? "SAVE" : "SAVE THE PAD") + ", focus event handled " +
                          (moment == Moment::beforeTheBoxAskedForTheKeys ? "before the box asked for the keys"
                                                                         : "after the box held them"));
            WindowBehind behind;
            ASSERT_TRUE (pumpUntil ([&behind] { return behind.focused(); }));
            std::unique_ptr<Dialog> dialog;
            if (fileDialog)
                dialog = std::make_unique<FileDialog> (folder);
            else
                dialog = std::make_unique<NameDialog>();
            const juce::ScopeGuard closeDialog{[&dialog] { dialog->close(); }};
            auto* peer = dialog->window().getPeer();
            ASSERT_NE (peer, nullptr);
            // The box's text, set as the dialog was built, tells its listeners by a message of its own,
            // which the app handles before any later key; the test types before handling any message.
            dialog->box().getTextValue().getValueSource().sendChangeMessage (true);

            // Where the display puts the focus while the app handles none of its events.
            const auto focusWithoutEvents = [] (juce::ComponentPeer& window)
            {
                const auto end = juce::Time::getMillisecondCounter() + 30000;
                while (!window.isFocused() && juce::Time::getMillisecondCounter() < end)
                {
                    window.grabFocus();
                    juce::Thread::sleep (5);
                }
                return window.isFocused();
            };
            if (moment == Moment::beforeTheBoxAskedForTheKeys)
            {
                // With a window manager the dialog's window is focused some time after it opens; until
                // then the window behind keeps the keyboard.
                ASSERT_TRUE (focusWithoutEvents (*behind.getPeer()));
                behind.grabKeyboardFocus();
                dialog->giveKeys();
                ASSERT_TRUE (focusWithoutEvents (*peer));
            }
            else
            {
                dialog->giveKeys();
                ASSERT_TRUE (pumpUntil ([&] { return dialog->box().hasKeyboardFocus (false); }));
            }

            peer->handleFocusGain();

            // One key at once, another after the dialog has done what it does by itself and the box's
            // watch has ticked (a moment longer than its ticks).
            type (*peer, 'a');
            bool later = false;
            juce::Timer::callAfterDelay (100, [&later] { later = true; });
            ASSERT_TRUE (pumpUntil ([&] { return later && dialog->settled(); }));
            type (*peer, 'b');
            EXPECT_EQ (dialog->box().getText(), "ab");
        }
    }
}
