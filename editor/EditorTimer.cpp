#include "editor/OsmereEditor.h"

#include "core/MidiMap.h"

#include <cmath>

using namespace vrix::osmere;

namespace
{
int learnTargetOf (const VrixOsmereProcessor& processor)
{
    return processor.midiMap != nullptr ? (int) processor.midiMap->learnTarget.load() : -1;
}

// The hint texts, made once: a tick that copies one allocates nothing.
struct HintTexts
{
    const juce::String noSound{"NO SOUND IN YET  |  PUT OSMERE ON A TRACK THAT PLAYS"};
    const juce::String onTheGrid{"ON THE GRID  |  DRAG THE PAD RIGHT (ROLL) OR LEFT (WEAR)"};
    const juce::String wearOff{"WEAR OFF  |  THE LEFT SIDE IS THE GRID"};
    const juce::String allWearOff{"ALL WEAR OFF  |  NOTHING CAN WEAR"};
    const juce::String mixZero{"MIX 0  |  ONLY THE GRID IS HEARD"};
    const juce::String rollOff{"ROLL OFF  |  THE RIGHT SIDE IS THE GRID"};
    const juce::String allFaultsOff{"ALL FAULTS OFF  |  NOTHING CAN BREAK"};
    const juce::String cardClean{"THE CARD SAYS CLEAN ON EVERY ROW"};
    const juce::String takeoverNextBar{"TAKEOVER  |  FROM THE NEXT BAR"};
    const juce::String takeoverWaits{"TAKEOVER WAITS FOR PLAY"};
    const juce::String stopped{"DAW STOPPED  |  THE ROLL TURNS WHEN IT PLAYS"};
    const juce::String stiff{"STIFF, NOT BROKEN  |  FURTHER RIGHT AND THE PAPER CATCHES"};
};

const juce::Rectangle<int> statusStrip{200, 48, 600, 15};
const juce::Rectangle<int> titleArea{20, 10, 360, 36};
} // namespace

void VrixOsmereEditor::timerCallback()
{
    // 1. Preset name.
    if (const auto name = processor.identity().presetName; name != presetButton.getButtonText())
        presetButton.setButtonText (name);

    // Values a host set reach the controls' attachments with the next audio block; the controls show
    // them now, as the framework's attachments show any value, whether or not audio runs.
    if (const int taken = processor.hostValuesTaken(); taken != hostValuesShown)
    {
        hostValuesShown = taken;
        for (auto& a : sliderAttachments)
            if (a != nullptr)
                a->sendInitialUpdate();
        for (auto& a : buttonAttachments)
            if (a != nullptr)
                a->sendInitialUpdate();
        for (auto& a : comboAttachments)
            if (a != nullptr)
                a->sendInitialUpdate();
    }

    // 2. ORIGINAL / BACK TO RANDOM.
    if (randomDock != nullptr)
        randomDock->setOriginal (processor.randomOriginal.has_value(), processor.showingOriginal);

    // 3. RANDOM asked for by MIDI; a request raised twice before this tick still rolls once.
    const bool randomWanted = std::exchange (processor.randomRequested, false);
    if (randomWanted)
    {
        if (randomDock == nullptr)
            toggleRandomDock();
        if (randomDock != nullptr)
            randomDock->roll();
    }

    // 4. The MIDI key is lit while a learn waits.
    const int learn = learnTargetOf (processor);
    midiKey.setToggleState (learn >= 0, juce::dontSendNotification);

    // 5 .. 8. The display copy and the views it feeds.
    const float rollBefore = display.roll;
    processor.displayLock.enter();
    display = processor.display;
    processor.displayLock.exit();
    rollView.display = display;
    rollView.repaint();
    padView.tick (display);

    // 9. The card row playing now, and the cells as they are, whatever set them.
    const int rowNow = display.playing ? (int) (display.row & 15) : -1;
    if (rowNow != cardStrip.rowNow)
    {
        cardStrip.rowNow = rowNow;
        cardStrip.repaint();
    }
    else
    {
        cardStrip.refresh();
    }

    // 10. The title glitch follows the roll.
    if (rollBefore > 0.25f || display.roll > 0.25f)
        repaintContent (titleArea);

    // 11. The takeover bar.
    if (display.takeover > 0.0f || display.takeoverWaiting)
        repaintContent (motionArea);

    // 12. Hint line.
    auto hint = computeHint();
    if (hint != hintText)
    {
        hintText = std::move (hint);
        repaintContent (faultsArea);
    }

    // 13. Status expiry; a learn prompt stays up until the learn ends.
    if (statusText.isNotEmpty() && learn < 0 && clock() - statusTime > 5000)
    {
        statusText.clear();
        repaintContent (statusStrip);
    }
}

juce::String VrixOsmereEditor::computeHint() const
{
    static const HintTexts hints;
    const float x = display.pad[0];
    auto value = [this] (int index) { return processor.rawValues[(size_t) index]->load(); };
    auto active = [&value] (int on, int amount) { return value (on) > 0.5f && value (amount) > 0.01f; };

    if (!processor.inputSeen.load())
        return hints.noSound;
    if (std::abs (x) <= 0.01f)
        return hints.onTheGrid;

    if (x < 0.0f)
    {
        if (value (idx::wearOn) < 0.5f)
            return hints.wearOff;
        bool anyWear = false;
        for (int k = 0; k < numWears; ++k)
            anyWear = anyWear || active (wearSwitch (k), wearAmount (k));
        if (!anyWear)
            return hints.allWearOff;
        if (value (idx::mix) < 0.02f)
            return hints.mixZero;
        return {};
    }

    if (value (idx::rollOn) < 0.5f)
        return hints.rollOff;
    bool anyFault = false;
    for (int i = 0; i < numFaults; ++i)
        anyFault = anyFault || active (faultSwitch (i), faultAmount (i));
    if (!anyFault)
        return hints.allFaultsOff;
    bool allClean = true;
    for (int r = 0; r < 16; ++r)
        allClean = allClean && (int) value (cardIndex (r)) == 1;
    if (allClean)
        return hints.cardClean;
    if (value (idx::mix) < 0.02f)
        return hints.mixZero;
    if (display.takeoverWaiting)
        return hints.takeoverNextBar;
    if (!display.playing && value (idx::takeover) > 0.5f)
        return hints.takeoverWaits;
    if (!display.playing)
        return hints.stopped;
    if (x < 0.2f)
        return hints.stiff;
    return {};
}

void VrixOsmereEditor::say (const juce::String& text)
{
    statusText = text;
    statusTime = clock();
    repaintContent (statusStrip);
}
