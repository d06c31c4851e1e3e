#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vrix::osmere::ui
{
// HISTORY: the steps that can be redone (dim, farthest at the top), the step the user is at (NOW),
// the steps that can be undone and OPENED, the oldest state still remembered. A click on a row
// undoes or redoes every step between it and the present.
class HistoryPanel : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    explicit HistoryPanel (juce::UndoManager& undoManager);
    ~HistoryPanel() override;

    // An undo-step name: the label, U+001F, then the moment in milliseconds since 1970.
    static juce::String name (const juce::String& label);

    // The step name with another label: the moment stays, or is now when the name has none.
    static juce::String relabel (const juce::String& stepName, const juce::String& label);

    // The label of a step name; "CHANGE" when it is empty.
    static juce::String labelOf (const juce::String& stepName);

    // The moment in a step name (ms since 1970), 0 when it has none.
    static juce::int64 timeOf (const juce::String& stepName);
    // "14:07:33" in local time, or empty when the name carries no moment.
    static juce::String timeTextOf (const juce::String& stepName);

    std::function<void()> onClose;
    // Called before a click undoes or redoes: the owner brings the history up to date first.
    std::function<void()> beforeMove;
    std::function<void (const juce::String&)> say;

    // Reads both lists from the undo manager; touches the list only when they changed.
    void reload();

    // Row R, the present.
    int currentRow() const { return redoNames.size(); }
    // The step name a row stands for ("OPENED" for the last row).
    juce::String rowName (int row) const;
    // The label a row shows, "NOW   " before the present's.
    juce::String rowLabel (int row) const;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    juce::ListBox& getList() { return list; }
    juce::TextButton& getCloseButton() { return closeButton; }

private:
    juce::UndoManager& undoManager;
    juce::ListBox list;
    juce::TextButton closeButton;
    juce::StringArray undoNames; // newest first
    juce::StringArray redoNames; // nearest first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryPanel)
};
} // namespace vrix::osmere::ui
