/*
 * Steps through, lists, loads and saves presets. Factory presets are chosen by their position in a
 * fixed list, and user presets are .osmere files in the user preset folder. The preset menu
 * numbers factory items from 1 and user files from firstUserId, and presetMenuResult decodes those
 * ids against the file list captured when the menu was built. Loads go through the processor,
 * which takes a named step and a held identity of name and factory index. Saving runs an async
 * chooser whose completion calls savePresetAs. The status line reports each outcome.
 */
#include "editor/OsmereEditor.h"

#include "core/FactoryPresets.h"
#include "core/UserFolder.h"
#include "editor/MidiMenus.h"
#include "editor/UserPresetFile.h"
#include "look/TypingFocus.h"

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;

namespace
{
// Factory item ids are index + 1, so they stay below this while the list holds at most 999
// presets.
constexpr int firstUserId = 1000;

juce::String factoryLoadedText (const VrixOsmereProcessor& processor)
{
    return "PRESET  |  " + processor.identity().presetName.toUpperCase() + "  |  UNDO BRINGS BACK WHAT YOU HAD";
}

// INIT is the grid itself; every other bank is headed by its own name.
juce::String bankHeader (const juce::String& bank)
{
    return bank == "INIT" ? juce::String ("THE GRID") : bank;
}
} // namespace

void VrixOsmereEditor::stepPreset (int delta)
{
    const int n = (int) getFactoryPresets().size();
    if (n <= 0)
        return;
    // Wraps both ways: with n = 10, factory 9 and delta 1 gives (1 + 10 + 9) % 10 = 0. With delta
    // -12 from 0, the first remainder is -2, and the outer + n and % make it 8.
    const int i = ((delta + n + processor.identity().factory) % n + n) % n;
    processor.loadFactoryPreset (i);
    say (factoryLoadedText (processor));
}

juce::PopupMenu VrixOsmereEditor::presetMenu (const juce::Array<juce::File>& userPresets) const
{
    const auto& presets = getFactoryPresets();
    const auto held = processor.identity();
    juce::PopupMenu menu;
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto& preset = presets[(size_t) i];
        // A header is added whenever the bank changes, so a bank's presets must be adjacent to
        // share one header.
        if (i == 0 || preset.bank != presets[(size_t) i - 1].bank)
            menu.addSectionHeader (bankHeader (preset.bank));
        // After a SAVE or a user preset the name no longer matches, so no factory item is ticked.
        menu.addItem (i + 1, preset.name, true, i == held.factory && held.presetName == preset.name);
    }

    if (!userPresets.isEmpty())
    {
        juce::PopupMenu mine;
        // User ids follow the folder listing order, and presetMenuResult matches them back by that
        // same position.
        for (int i = 0; i < userPresets.size(); ++i)
            mine.addItem (firstUserId + i, userPresets[i].getFileNameWithoutExtension());
        menu.addSubMenu ("MY PRESETS", mine);
    }
    return menu;
}

void VrixOsmereEditor::presetMenuResult (int result, const juce::Array<juce::File>& userPresets)
{
    if (result <= 0)
        return;
    if (result < firstUserId)
    {
        // A result of 0 (a dismissed menu) has already returned; an id past the list is ignored.
        if (result - 1 < (int) getFactoryPresets().size())
        {
            processor.loadFactoryPreset (result - 1);
            say (factoryLoadedText (processor));
        }
        return;
    }
    if (result - firstUserId < userPresets.size())
        loadUserPreset (userPresets[result - firstUserId]);
}

void VrixOsmereEditor::showPresetMenu()
{
    const auto files = listUserPresets (VrixOsmereProcessor::getUserPresetFolder());
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    // The file list is copied into the callback, so the result indexes the list the menu showed
    // even if the folder changes before a pick.
    vrix::osmere::ui::showMenu (presetMenu (files), juce::PopupMenu::Options().withTargetComponent (&presetButton),
                                [safe, files] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->presetMenuResult (result, files);
                                });
}

void VrixOsmereEditor::loadUserPreset (const juce::File& file)
{
    // Host-set values are taken in first, so the tempo and takeover values passed to
    // readUserPreset are current.
    processor.applyHostChanges();
    const auto current = processor.currentValues();
    const auto values = readUserPreset (file, current[idx::tempo], current[idx::takeover]);
    const auto name = presetNameOf (file);
    if (!values.has_value())
    {
        say ("PRESET  |  COULD NOT READ \"" + name + "\"");
        return;
    }

    // The old identity is captured before the load and handed to addHeldStep after the new
    // identity is set. Any random comparison state is dropped.
    const auto previous = processor.identity();
    processor.setValues (*values, HistoryPanel::name ("PRESET  " + name));
    // Factory index 0 pairs with a user name, so the menu ticks no factory item unless the preset
    // at index 0 shares that name.
    processor.setIdentity ({name, 0});
    processor.addHeldStep (previous);
    processor.randomOriginal.reset();
    processor.showingOriginal = false;
    say ("PRESET  |  " + name.toUpperCase());
}

void VrixOsmereEditor::savePreset()
{
    const auto folder = VrixOsmereProcessor::getUserPresetFolder();
    // The folder is created so the chooser opens in a folder that exists.
    folder.createDirectory();
    // A preset name may hold characters a file name cannot.
    const auto initial =
        folder.getChildFile (juce::File::createLegalFileName (processor.identity().presetName + ".osmere"));
    // The chooser is a member so it stays alive while the async dialog is open.
    presetChooser =
        std::make_unique<juce::FileChooser> ("Save these settings", initial, "*.osmere", true, false, nullptr);

    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    presetChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                [safe] (const juce::FileChooser& chooser)
                                {
                                    if (safe == nullptr)
                                        return;
                                    safe->savePresetAs (chooser.getResult());
                                    // After the dialog, the keyboard goes back to the design
                                    // space.
                                    ui::giveKeyboardBack (safe->content);
                                });
    // Where the framework's own dialog opened, it is the modal window now.
    ui::giveFileNameTypingFocus (juce::Component::getCurrentlyModalComponent());
}

void VrixOsmereEditor::savePresetAs (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    // The extension is forced: "Dark" is saved as "Dark.osmere".
    const auto file = chosen.withFileExtension ("osmere");
    const auto name = presetNameOf (file);

    // The preset takes its new name only once the file holds it.
    auto tree = processor.makeStateTree();
    tree.setProperty ("presetName", name, nullptr);
    if (!writeUserPreset (file, tree))
    {
        // A read-only target and any other write failure give different messages; the identity is
        // left unchanged.
        say ((isReadOnlyFile (file) ? "NOT SAVED  |  READ-ONLY " : "NOT SAVED  |  COULD NOT WRITE ") +
             file.getFileName());
        return;
    }
    // The factory index is kept, but the new name keeps the matching factory item from being
    // ticked.
    processor.setIdentity ({name, processor.identity().factory});
    say ("SAVED  |  " + name.toUpperCase() + "  |  MY PRESETS");
}
