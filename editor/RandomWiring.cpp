/*
 * Wires the RANDOM dock into the editor. Opening it closes the reset panel and pad, restores its
 * saved state and connects its callbacks; closing it saves that state. rollRandom keeps the values
 * from before a series of rolls as the original, applies each roll as one history step and records
 * it. toggleOriginal swaps between that original and the roll. Both methods share the processor's
 * randomOriginal, randomRolled, their held identities and showingOriginal.
 */
#include "editor/OsmereEditor.h"

#include "core/ParameterTable.h"
#include "editor/RandomRoll.h"

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;
using vrix::osmere::ui::RandomDock;

void VrixOsmereEditor::toggleRandomDock()
{
    // An open dock means this call closes it, and its state is saved under "random" before the
    // dock is destroyed.
    if (randomDock != nullptr)
    {
        if (settings != nullptr)
        {
            settings->setValue ("random", randomDock->getState());
            settings->saveIfNeeded();
        }
        randomDock.reset();
        randomKey.setToggleState (false, juce::dontSendNotification);
        return;
    }

    // Opening the dock first closes the reset panel and the pad if either is open.
    if (resetPanel != nullptr)
        toggleResetPanel();
    if (padPanel != nullptr)
        togglePad();

    std::vector<RandomDock::Chip> chips;
    for (const char* key : groupNames)
        chips.push_back ({key, partTip (key)});
    std::vector<RandomDock::Quick> quick{{"WHERE IT BREAKS", {"PAD", "CARD"}},
                                         {"HOW IT BREAKS", {"ROLL", "FAULTS"}},
                                         {"ALL", {"PAD", "ROLL", "FAULTS", "WEAR", "CARD", "MOTION"}}};
    // PAD and FAULTS are passed as the default ticks, before any saved state is applied.
    randomDock = std::make_unique<RandomDock> (std::move (chips), std::move (quick), juce::StringArray{"PAD", "FAULTS"},
                                               RandomDock::Words());
    if (settings != nullptr)
        randomDock->setState (settings->getValue ("random", {}));

    // Each callback checks the SafePointer, so one that arrives after the editor is gone does
    // nothing.
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    randomDock->onRoll = [safe] (const juce::StringArray& keys, float amount)
    {
        if (safe != nullptr)
            safe->rollRandom (keys, amount);
    };
    randomDock->onOriginal = [safe]
    {
        if (safe != nullptr)
            safe->toggleOriginal();
    };
    // The dock must not be deleted inside its own button's callback.
    randomDock->onClose = [safe]
    {
        juce::MessageManager::callAsync (
            [safe]
            {
                // The dock check stops a late close from toggling a dock that is already closed,
                // which would reopen it.
                if (safe != nullptr && safe->randomDock != nullptr)
                    safe->toggleRandomDock();
            });
    };
    randomDock->setOriginal (processor.randomOriginal.has_value(), processor.showingOriginal);

    content.addAndMakeVisible (*randomDock);
    randomKey.setToggleState (true, juce::dontSendNotification);
    layoutContent();
    randomDock->grabKeyboardFocus();
}

void VrixOsmereEditor::rollRandom (const juce::StringArray& keys, float amount)
{
    // Host changes are applied before currentValues is read, so the roll starts from the latest
    // values.
    processor.applyHostChanges();
    const auto current = processor.currentValues();
    // A series of rolls keeps what was there before its first roll.
    if (!processor.randomOriginal.has_value() || processor.showingOriginal)
    {
        processor.randomOriginal = current;
        processor.randomOriginalHeld = processor.identity();
    }

    const auto values = rollValues (current, keys, amount, processor.random);
    const auto label = "RANDOM  " + keys.joinIntoString (" ");
    processor.setValues (values, HistoryPanel::name (label));

    // The roll and its identity are stored so that toggleOriginal can return to them.
    processor.randomRolled = values;
    processor.randomRolledHeld = processor.identity();
    processor.showingOriginal = false;

    if (randomDock != nullptr)
    {
        randomDock->note = label + "   (TEMPO, ROLL ON, MIX, TAKEOVER AND VARY NEVER CHANGE)";
        randomDock->repaint();
        randomDock->setOriginal (true, false);
    }
}

void VrixOsmereEditor::toggleOriginal()
{
    processor.applyHostChanges();
    if (processor.randomOriginal.has_value())
    {
        const auto previous = processor.identity();
        if (processor.showingOriginal)
        {
            // Going back to the roll restores both its values and its held identity.
            processor.setValues (processor.randomRolled, HistoryPanel::name ("BACK TO RANDOM"));
            processor.setIdentity (processor.randomRolledHeld);
        }
        else
        {
            // What the hand changed after the roll comes back with BACK TO RANDOM.
            processor.randomRolled = processor.currentValues();
            processor.randomRolledHeld = previous;
            processor.setValues (*processor.randomOriginal, HistoryPanel::name ("ORIGINAL"));
            // When no held identity was recorded, the identity from before the switch stays.
            processor.setIdentity (processor.randomOriginalHeld.value_or (previous));
        }
        processor.addHeldStep (previous);
        processor.showingOriginal = !processor.showingOriginal;
    }

    // This runs even when there is no original, so the dock's state follows the processor's either
    // way.
    if (randomDock != nullptr)
    {
        randomDock->setOriginal (processor.randomOriginal.has_value(), processor.showingOriginal);
        randomDock->note = processor.showingOriginal ? "ORIGINAL: WHAT YOU HAD BEFORE YOU ROLLED" : "BACK TO THE ROLL";
        randomDock->repaint();
    }
}
