/*
 * Shows the undo manager's history as a list and moves through it on click. Step names carry a
 * label, a separator character and a millisecond moment: name and relabel build them, and labelOf,
 * timeOf and timeTextOf take them apart. reload runs at construction, every 200 ms and after each
 * click; it copies the undo and redo descriptions and updates the list only when they changed.
 * Rows run from the farthest redo step at the top, through the present at currentRow(), down the
 * undo steps to a last OPENED row. A click calls beforeMove, steps the manager toward the clicked
 * row and reports the steps taken through say.
 */
#include "look/HistoryPanel.h"

#include "look/Legible.h"
#include "look/LookAndFeel.h"
#include "look/Palette.h"

namespace vrix::osmere::ui
{
namespace
{
constexpr juce::int64 latestMoment = 253402300799999; // 9999-12-31: anything later is not a real moment
constexpr juce::juce_wchar separator = 31;            // between a step's label and its moment

// Faint text: dim ink pulled towards the panel, kept readable at 3:1.
juce::Colour faintText (const Palette& p)
{
    // Alpha is made opaque before mixing, so the contrast check in reach measures the full colour.
    return legible::reach (p[7].withAlpha ((juce::uint8) 0xff).interpolatedWith (p[1], 0.35f), p[1], 3.0f);
}
} // namespace

juce::String HistoryPanel::name (const juce::String& label)
{
    return label + juce::String::charToString (separator) + juce::String (juce::Time::currentTimeMillis());
}

juce::String HistoryPanel::relabel (const juce::String& stepName, const juce::String& label)
{
    const int at = stepName.indexOfChar (separator);
    // substring (at) keeps the separator and the old moment. A name without a separator gets a
    // fresh moment instead.
    return at < 0 ? name (label) : label + stepName.substring (at);
}

juce::String HistoryPanel::labelOf (const juce::String& stepName)
{
    // When there is no separator, the whole name is the label.
    const auto label = stepName.upToFirstOccurrenceOf (juce::String::charToString (separator), false, false);
    return label.isEmpty() ? juce::String ("CHANGE") : label;
}

juce::int64 HistoryPanel::timeOf (const juce::String& stepName)
{
    const int at = stepName.indexOfChar (separator);
    if (at < 0)
        return 0;

    juce::int64 ms = 0;
    // Only the digits right after the separator are read, stopping at the first non-digit. No
    // digits gives 0. The latestMoment check runs after every digit, so a long run of digits
    // returns 0 before the int64 can overflow.
    for (auto t = stepName.getCharPointer() + (size_t) (at + 1); t.isDigit(); ++t)
    {
        ms = ms * 10 + (juce::int64) (*t - '0');
        if (ms > latestMoment)
            return 0;
    }
    return ms;
}

juce::String HistoryPanel::timeTextOf (const juce::String& stepName)
{
    const auto ms = timeOf (stepName);
    // A moment of 0 is treated as no moment, so nothing is shown.
    return ms > 0 ? juce::Time (ms).formatted ("%H:%M:%S") : juce::String();
}

HistoryPanel::HistoryPanel (juce::UndoManager& um) : undoManager (um)
{
    // Focus lets keyPressed receive ESC.
    setWantsKeyboardFocus (true);

    list.setModel (this);
    list.setRowHeight (24);
    list.updateContent();
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    closeButton.setButtonText ("CLOSE");
    closeButton.getProperties().set ("style", "pill");
    closeButton.setTooltip ("Close HISTORY (ESC)");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    reload();
    // The undo manager is polled rather than listened to. reload's comparison keeps most ticks
    // cheap.
    startTimer (200);
}

HistoryPanel::~HistoryPanel()
{
    stopTimer();
    // The list is destroyed after this body runs, so it is detached here and holds no model that
    // is being torn down.
    list.setModel (nullptr);
}

void HistoryPanel::reload()
{
    auto undo = undoManager.getUndoDescriptions();
    auto redo = undoManager.getRedoDescriptions();
    // This runs every tick, and unchanged lists skip the update, scroll and repaints.
    if (undo == undoNames && redo == redoNames)
        return;

    undoNames = std::move (undo);
    redoNames = std::move (redo);
    list.updateContent();
    list.scrollToEnsureRowIsOnscreen (currentRow());
    list.repaint();
    repaint();
}

juce::String HistoryPanel::rowName (int row) const
{
    const int r = redoNames.size(), u = undoNames.size();
    // Example with 2 redo and 3 undo names: row 0 is redoNames[1], the farthest; row 1 is
    // redoNames[0]; rows 2 to 4 are undoNames[0] to [2], with row 2 as the present; row 5 is
    // OPENED; and row 6 or beyond gives an empty string.
    if (row < 0 || row > r + u)
        return {};
    if (row < r)
        return redoNames[r - 1 - row];
    if (row < r + u)
        return undoNames[row - r];
    return "OPENED";
}

juce::String HistoryPanel::rowLabel (int row) const
{
    // The last row is the OPENED row, which has no step name to parse.
    const bool opened = row == redoNames.size() + undoNames.size();
    const auto label = opened ? juce::String ("OPENED") : labelOf (rowName (row)).toUpperCase();
    return row == currentRow() ? "NOW   " + label : label;
}

int HistoryPanel::getNumRows()
{
    return redoNames.size() + undoNames.size() + 1;
}

void HistoryPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= getNumRows())
        return;

    const auto& p = palette();
    const int now = currentRow();
    const bool opened = row == redoNames.size() + undoNames.size();
    const auto time = opened ? juce::String() : timeTextOf (rowName (row));
    const auto faint = faintText (p);

    if (row == now)
    {
        const juce::Rectangle<float> box (2.0f, 1.0f, (float) juce::jmax (0, width - 4),
                                          (float) juce::jmax (0, height - 2));
        g.setColour (p.at (9, p.headingFace ? 0x29 : 0x38));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (p[9]);
        g.fillRect (2, 5, 2, height - 10);
    }

    // Rows above the present are redo steps and are drawn faint. The present uses full ink and the
    // undo steps slightly dimmer ink.
    g.setColour (row == now ? p[8] : row < now ? faint : p.at (8, 0xcc));
    g.setFont (LookAndFeel::font (13.5f));
    // The label stops 76 pixels short of the right edge, leaving room for the right-aligned time.
    g.drawText (rowLabel (row), juce::Rectangle<int> (12, 1, juce::jmax (0, width - 88), height - 2),
                juce::Justification::centredLeft, true);

    g.setColour (row < now ? faint : legible::reach (p[7], p[1], 5.0f));
    g.setFont (LookAndFeel::font (12.0f));
    g.drawText (time, juce::Rectangle<int> (10, 1, juce::jmax (0, width - 20), height - 2),
                juce::Justification::centredRight, false);
}

void HistoryPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (beforeMove)
        beforeMove();
    const int now = currentRow();
    juce::String text;

    // Count the steps actually taken, so the status line never claims more than happened.
    const auto plural = [] (int count) { return juce::String (count) + (count == 1 ? " STEP" : " STEPS"); };
    // A row above the present needs redos. Each loop ends early when the manager refuses a step,
    // so done counts only the moves made. Example: present 2 and clicked row 0 gives at most 2
    // redos.
    if (row < now)
    {
        int done = 0;
        for (int i = 0; i < now - row && undoManager.redo(); ++i)
            ++done;
        if (done > 0)
            text = "REDO  |  FORWARD " + plural (done);
    }
    else if (row > now)
    {
        int done = 0;
        for (int i = 0; i < row - now && undoManager.undo(); ++i)
            ++done;
        if (done > 0)
            text = "UNDO  |  BACK " + plural (done);
    }

    // This reload also moves the NOW mark to the row actually reached.
    reload();
    if (text.isNotEmpty() && say)
        say (text);
}

void HistoryPanel::timerCallback()
{
    reload();
}

bool HistoryPanel::keyPressed (const juce::KeyPress& key)
{
    // Other keys, and ESC with a modifier, return false so parents can handle them.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (onClose)
        onClose();
    return true;
}

void HistoryPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The list leaves 40 pixels at the top for the panel title and 44 at the bottom for the hint
    // and the CLOSE button.
    list.setBounds (12, 40, juce::jmax (0, w - 24), juce::jmax (0, h - 84));
    // The panel is made before it is placed, so the scroll of its first reload had no height to go by.
    list.scrollToEnsureRowIsOnscreen (currentRow());
    closeButton.setBounds (w - 92, h - 36, 76, 24);
}

void HistoryPanel::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (p.at (0, 0xf5));
    g.fillRoundedRectangle (bounds, 3.0f);
    LookAndFeel::drawPanel (g, bounds, "HISTORY");

    g.setColour (legible::reach (p[7], p[1], 5.0f));
    g.setFont (LookAndFeel::font (12.0f));
    g.drawText ("CLICK A STEP TO GO THERE", juce::Rectangle<int> (16, getHeight() - 36, getWidth() - 120, 24),
                juce::Justification::centredLeft, true);
}
} // namespace vrix::osmere::ui
