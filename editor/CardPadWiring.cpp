/*
 * Handles the editor's pad and card strip: pad press, move and release, card clicks and drags, and
 * both right-click menus. A pad press opens an undo gesture and the host's gestures on both pad
 * axes and copies the hand loop into the processor's handLoopBefore; the release ends those
 * gestures and hands that copy to addHandStep, so each padUp relies on a padDown before it. A card
 * cell is a parameter holding 0, 1 or 2, found through cardIndex of a row clamped to 0..15. Menus
 * run asynchronously, and their results come back through a SafePointer, so a result arriving
 * after the editor is gone is dropped.
 */
#include "editor/OsmereEditor.h"

#include "core/MidiMap.h"
#include "editor/MidiMenus.h"

#include <cmath>

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;

namespace
{
const char* const cellNames[] = {"AUTO", "CLEAN", "BREAK"};

// Counts the loop as recorded when any slot at an even index, stepping by two, holds a number
// rather than NaN. A loop whose checked slots are all NaN reads as empty, so the CLEAR item is
// disabled and clearHandLoop only prompts.
bool handLoopRecorded (const VrixOsmereProcessor& processor)
{
    for (size_t i = 0; i < (size_t) VrixOsmereProcessor::handSlots; i += 2)
        if (!std::isnan (processor.handLoop[i].load (std::memory_order_relaxed)))
            return true;
    return false;
}
} // namespace

void VrixOsmereEditor::padDown()
{
    startGesture();
    processor.params[idx::padX]->beginChangeGesture();
    processor.params[idx::padY]->beginChangeGesture();
    // The whole hand loop, handSlots values, is copied here as the state before the gesture; padUp
    // passes it to addHandStep so the undo step can restore the loop as it was at the press.
    std::vector<float> before ((size_t) VrixOsmereProcessor::handSlots);
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = processor.handLoop[i].load (std::memory_order_relaxed);
    processor.handLoopBefore = std::move (before);
    // handOnPad is raised only after the copy is taken, so the copy holds the loop before this
    // touch changes it.
    processor.handOnPad.exchange (true);
}

// An axis whose hold switch is on (raw value above 0.5) keeps the parameter's current pad value,
// and only the free axis follows the pointer. For example, with HOLD X on, padX at 0.3 and the
// pointer at (0.8, -0.2), the pad is set to (0.3, -0.2).
void VrixOsmereEditor::padMove (juce::Point<float> p)
{
    auto value = [this] (int index) { return processor.rawValues[(size_t) index]->load(); };
    const float x = value (idx::holdX) > 0.5f ? value (idx::padX) : p.x;
    const float y = value (idx::holdY) > 0.5f ? value (idx::padY) : p.y;
    processor.setPad (x, y);
}

void VrixOsmereEditor::padUp()
{
    auto value = [this] (int index) { return processor.rawValues[(size_t) index]->load(); };
    // With SPRING on, each free axis goes back to 0, the grid, and a held axis stays where it is.
    // With SPRING off, the pad stays at its last move.
    if (value (idx::spring) > 0.5f)
        processor.setPad (value (idx::holdX) > 0.5f ? value (idx::padX) : 0.0f,
                          value (idx::holdY) > 0.5f ? value (idx::padY) : 0.0f);
    processor.params[idx::padX]->endChangeGesture();
    processor.params[idx::padY]->endChangeGesture();
    processor.handOnPad.exchange (false);
    // std::exchange hands the copy over and leaves handLoopBefore empty, so a release without a
    // matching press passes an empty vector.
    processor.addHandStep (std::exchange (processor.handLoopBefore, {}));
    // The parameter state records the pad's moves from its own timer; a quick tap would leave the step
    // empty at this point and so unnamed (a pad release has no delayed naming), so record them now.
    processor.recorder.record();
    // Named after the recorder has taken the moves, so the step has content to name.
    nameGesture();
}

// Both row and value are clamped, so a drag past either end lands on the nearest row and cell. The
// 0..2 value is converted to the parameter's 0..1 range, and each call is a complete begin, set
// and end for the host.
void VrixOsmereEditor::dragCard (int row, int value)
{
    row = juce::jlimit (0, 15, row);
    value = juce::jlimit (0, 2, value);
    auto* p = processor.params[(size_t) cardIndex (row)];
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
    p->endChangeGesture();
    say ("CARD  |  ROW " + juce::String (row + 1) + "  " + cellNames[value]);
}

void VrixOsmereEditor::clickCard (int row)
{
    // The strip changes the cell in its own press, before the editor's mouse handling sees it: the
    // gesture starts here, from the values before the click.
    startGesture();
    row = juce::jlimit (0, 15, row);
    const int v = (int) processor.rawValues[(size_t) cardIndex (row)]->load();
    // Cycles 0 to 1 to 2 and back to 0. The added 3 and the second modulo keep the result in 0..2
    // even for a negative stored value: v = 2 gives (3 % 3 + 3) % 3 = 0, and v = -2 gives (-1 + 3)
    // % 3 = 2.
    const int next = ((v + 1) % 3 + 3) % 3;
    auto* p = processor.params[(size_t) cardIndex (row)];
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 ((float) next));
    p->endChangeGesture();
    // Repainted at once, so the new cell shows without waiting for the timer.
    cardStrip.repaint();
    say ("CARD  |  ROW " + juce::String (row + 1) + "  " + cellNames[next]);
}

void VrixOsmereEditor::clearHandLoop()
{
    // Nothing to clear: the text tells the user how to record instead, and no undo step is made.
    if (!handLoopRecorded (processor))
    {
        say ("HAND LOOP  |  NOTHING RECORDED YET  |  TURN LOOP ON, PLAY THE DAW AND MOVE THE PAD");
        return;
    }
    processor.clearHandLoop();
    say ("HAND LOOP  |  CLEARED  |  UNDO BRINGS IT BACK");
}

juce::PopupMenu VrixOsmereEditor::padMenu() const
{
    // The item ids are what padMenuResult switches on. Id 3 appears only while a learn waits, and
    // id 11 is disabled when no loop is recorded.
    juce::PopupMenu menu;
    menu.addSectionHeader ("THE PAD  |  MIDI");
    menu.addItem (1, "MIDI LEARN  WEAR / ROLL (X)  -  then move a knob or fader");
    menu.addItem (2, "MIDI LEARN  DRAG / RUSH (Y)  -  then move a knob or fader");
    menu.addItem (4, "MIDI LEARN  BACK TO THE GRID  -  then press a button");
    if (processor.midiMap != nullptr && processor.midiMap->learnTarget.load() >= 0)
        menu.addItem (3, "CANCEL MIDI LEARN");
    menu.addSeparator();
    menu.addItem (10, "BACK TO THE GRID  (double-click)");
    menu.addItem (11, "CLEAR HAND LOOP", handLoopRecorded (processor));
    return menu;
}

void VrixOsmereEditor::padMenuResult (int result)
{
    // Arming does nothing when there is no MIDI map. Otherwise it sets the target the next
    // controller move will be learned for and keeps the prompt up.
    auto arm = [this] (int target)
    {
        if (processor.midiMap == nullptr)
            return;
        processor.midiMap->learnTarget.exchange (target);
        say ("MIDI LEARN  |  " + processor.describeMidiTarget (target) +
             "  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER");
    };

    switch (result)
    {
        case 1:
            arm (idx::padX);
            break;
        case 2:
            arm (idx::padY);
            break;
        case 4:
            arm (vrix::MidiMap::actionBase + vrix::MidiMap::backToTheGrid);
            break;
        case 3:
            if (vrix::osmere::ui::cancelLearn (processor))
                say ("MIDI LEARN  |  CANCELLED");
            break;
        case 10:
            processor.centrePad();
            say ("PAD  |  BACK TO THE GRID");
            break;
        // Reached only when the item was enabled, that is, when a loop was recorded at the time
        // the menu was built.
        case 11:
            processor.clearHandLoop();
            say ("HAND LOOP  |  CLEARED  |  UNDO BRINGS IT BACK");
            break;
        default:
            break;
    }
}

// The menu points at a 1 by 1 screen rectangle at the click, converted from the pad's own
// coordinates. If the editor is deleted before the menu closes, the SafePointer reads null and the
// result is ignored.
void VrixOsmereEditor::showPadMenu (juce::Point<int> at)
{
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    const auto corner = padView.localPointToGlobal (at);
    const juce::Rectangle<int> spot (corner.x, corner.y, 1, 1);
    vrix::osmere::ui::showMenu (padMenu(), juce::PopupMenu::Options().withTargetScreenArea (spot),
                                [safe] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->padMenuResult (result);
                                });
}

juce::PopupMenu VrixOsmereEditor::cardMenu (int row) const
{
    // Rows are 0-based in code and 1-based in every text the user sees.
    const juce::String n (row + 1);
    juce::PopupMenu menu;
    menu.addSectionHeader ("THE CARD  |  ROW " + n);
    menu.addItem (1, "MIDI LEARN  ROW " + n + "  -  then press a button or turn a knob");
    menu.addSeparator();
    menu.addItem (2, "ALL AUTO  (the paper decides every row)");
    menu.addItem (3, "CLEAN DOWNBEATS  (every fourth row never breaks)");
    menu.addItem (4, "BREAK THE LAST ROW  (row 16 always breaks)");
    return menu;
}

void VrixOsmereEditor::cardMenuResult (int row, int result)
{
    // Indexed by the menu result, 2..4. The two empty entries let the result serve as the index
    // directly.
    static const char* const fillNames[] = {"", "", "CARD  ALL AUTO", "CARD  CLEAN DOWNBEATS",
                                            "CARD  BREAK THE LAST ROW"};
    row = juce::jlimit (0, 15, row);

    if (result == 1)
    {
        if (processor.midiMap == nullptr)
            return;
        processor.midiMap->learnTarget.exchange (cardIndex (row));
        say ("MIDI LEARN  |  CARD " + juce::String (row + 1) + "  |  PRESS A BUTTON OR TURN A KNOB ON YOUR CONTROLLER");
        return;
    }
    // Any id outside 1..4 is ignored; this includes 0, which the framework returns when a menu is
    // dismissed.
    if (result < 2 || result > 4)
        return;

    // Every fill edits one copy of all current values and sends it in a single setValues call with
    // the fill's name, making one undo step. CLEAN DOWNBEATS sets rows 1, 5, 9 and 13 (indices 0,
    // 4, 8, 12) and leaves the rest; BREAK THE LAST ROW changes row 16 alone.
    auto values = processor.currentValues();
    if (result == 2)
        for (int r = 0; r < 16; ++r)
            values[(size_t) cardIndex (r)] = 0.0f;
    else if (result == 3)
        for (int r = 0; r < 16; r += 4)
            values[(size_t) cardIndex (r)] = 1.0f;
    else
        values[(size_t) cardIndex (15)] = 2.0f;

    processor.setValues (values, HistoryPanel::name (fillNames[result]));
    cardStrip.repaint();
    say (juce::String (fillNames[result]) + "  |  UNDO TAKES IT BACK");
}

void VrixOsmereEditor::showCardMenu (int row, juce::Point<int> at)
{
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    const auto corner = cardStrip.localPointToGlobal (at);
    const juce::Rectangle<int> spot (corner.x, corner.y, 1, 1);
    // The row is captured by value, so the result applies to the row that was right-clicked.
    vrix::osmere::ui::showMenu (cardMenu (row), juce::PopupMenu::Options().withTargetScreenArea (spot),
                                [safe, row] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->cardMenuResult (row, result);
                                });
}
