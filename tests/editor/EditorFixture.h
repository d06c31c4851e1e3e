#pragma once

#include "../TestFolders.h"

#include "core/OsmereProcessor.h"
#include "editor/OsmereEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace vrix::osmere::test
{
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
        // Leave no menu or pending call of this test to the next one.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (20);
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

    juce::File folder;
    std::unique_ptr<VrixOsmereProcessor> processor;
    std::unique_ptr<VrixOsmereEditor> editor;
};
} // namespace vrix::osmere::test
