#pragma once

#include "../TestFolders.h"
#include "../WaitFor.h"

#include "core/OsmereProcessor.h"
#include "editor/OsmereEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vrix::osmere::test
{
// A clock the test moves for an editor's own waits (a wheel turn's pause, a release's late naming):
// each call waits until advance() has moved the clock past its time.
class ManualDelays
{
public:
    void install (VrixOsmereEditor& editor)
    {
        editor.afterDelay = [this] (int ms, std::function<void()> call) {
            waiting.push_back ({now + ms, std::move (call)});
        };
    }

    // Runs the calls that fall due within `ms`, earliest first, as the message loop would.
    void advance (int ms)
    {
        const auto until = now + ms;
        for (;;)
        {
            const auto next = std::min_element (waiting.begin(), waiting.end(),
                                                [] (const Call& a, const Call& b) { return a.due < b.due; });
            if (next == waiting.end() || next->due > until)
                break;
            now = next->due;
            const auto call = std::move (next->call);
            waiting.erase (next);
            call();
        }
        now = until;
    }

private:
    struct Call
    {
        juce::int64 due;
        std::function<void()> call;
    };
    juce::int64 now = 0;
    std::vector<Call> waiting;
};

// A processor with its editor, the editor's settings file in a scratch folder of its own.
class EditorFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("osmere-editor-" +
                                    juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        VrixOsmereEditor::setSettingsFolder (folder);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        // Leave no menu or pending call of this test to the next one (nor to the end of the
        // program): a click through the window leaves a naming call 300 ms ahead.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (shownInWindow ? 350 : 20);
        VrixOsmereEditor::setSettingsFolder (vrix::osmere::test::scratchSettingsFolder());
        folder.deleteRecursively();
    }

    void makeProcessor (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Undefined)
    {
        editor.reset();
        processor.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        processor = std::make_unique<VrixOsmereProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    VrixOsmereEditor& open (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Undefined)
    {
        if (processor == nullptr)
            makeProcessor (type);
        editor = std::make_unique<VrixOsmereEditor> (*processor);
        return *editor;
    }

    // Writes the settings file the next editor reads.
    void writeSettings (const juce::String& key, const juce::String& value)
    {
        juce::PropertiesFile file (VrixOsmereEditor::settingsFile(), VrixOsmereEditor::settingsOptions());
        file.setValue (key, value);
        ASSERT_TRUE (file.saveIfNeeded());
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    void setPlain (int index, float plain)
    {
        auto* p = processor->params[(size_t) index];
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float plain (int index) const { return processor->rawValues[(size_t) index]->load(); }

    // A mouse event on `component` at a point in its own coordinates, as the window would deliver it.
    static juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods,
                                        int clicks = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, now, at, now, clicks, false);
    }

    static juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
    static juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

    // A press and release of the left button on `component`, through the component and then the editor,
    // the order in which the window delivers them.
    void click (juce::Component& component, juce::Point<float> at = {5.0f, 5.0f})
    {
        const auto down = mouseEvent (component, at, leftButton());
        component.mouseDown (down);
        editor->mouseDown (down);
        const auto up = mouseEvent (component, at, juce::ModifierKeys());
        component.mouseUp (up);
        editor->mouseUp (up);
    }

    // Shows the editor in a window of its own, for events that come through the window as a
    // person's do. Returns the window's peer; nullptr without a display.
    juce::ComponentPeer* showInWindow()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return nullptr;
        shownInWindow = true;
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        // The window is mapped and focused asynchronously; a focus change arriving later would
        // close the first menu the test opens.
        auto* peer = editor->getPeer();
        EXPECT_TRUE (pumpUntil (
            [this, peer]
            {
                if (peer->isFocused() && juce::Process::isForegroundProcess() && editor->hasKeyboardFocus (true))
                    return true;
                editor->toFront (true);
                return false;
            }))
            << "the window never took the focus";
        return peer;
    }

    // Waits for `component`, which took the keyboard focus, to hold it. A bare virtual display
    // settles the window's own focus late, and a component takes the focus only in a focused window.
    static bool holdsFocus (juce::Component& component)
    {
        return pumpUntil (
            [&component]
            {
                component.grabKeyboardFocus();
                return component.hasKeyboardFocus (false);
            });
    }

    // A press and release at the centre of `component`, through the editor's window. `held` are the
    // keys held through the click, `button` the mouse button pressed.
    void clickInWindow (juce::Component& component, juce::ModifierKeys held, int button)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = editor->getLocalPoint (&component, component.getLocalBounds().getCentre().toFloat());
        const auto send = [peer, at] (juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };
        // The window takes the keys held from the keyboard's state, as X reports it. What the press and
        // the release set off for later (a list that opens, a menu) has run before the next event.
        juce::ModifierKeys::currentModifiers = held;
        send (held);
        send (held.withFlags (button));
        ASSERT_TRUE (pumpPostedMessages());
        send (held);
        ASSERT_TRUE (pumpPostedMessages());
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }

    // Everything on the desktop besides the editor's window: the open menus.
    static int openWindows (const juce::Component& besides)
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            n += desktop.getComponent (i) != &besides && desktop.getComponent (i)->isVisible() ? 1 : 0;
        return n;
    }

    juce::File folder;
    ManualDelays delays; // for an editor that delays.install() gave it to
    bool shownInWindow = false;
    std::unique_ptr<VrixOsmereProcessor> processor;
    std::unique_ptr<VrixOsmereEditor> editor;
};
} // namespace vrix::osmere::test
