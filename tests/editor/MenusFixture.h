#pragma once

#include "core/UserFolder.h"
#include "look/HistoryPanel.h"
#include "tests/editor/EditorFixture.h"

#include <memory>
#include <vector>

namespace vrix::osmere::test
{
// One item of a built menu, as a test reads it.
struct MenuItem
{
    int id = 0;
    juce::String text;
    bool enabled = false, ticked = false, header = false, separator = false;
    std::shared_ptr<const juce::PopupMenu> subMenu; // a copy: the item outlives the menu it came from
};

// The items of one level of a menu, in order.
inline std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& i = it.getItem();
        std::shared_ptr<const juce::PopupMenu> sub;
        if (i.subMenu != nullptr)
            sub = std::make_shared<const juce::PopupMenu> (*i.subMenu);
        items.push_back ({i.itemID, i.text, i.isEnabled, i.isTicked, i.isSectionHeader, i.isSeparator, sub});
    }
    return items;
}

// The item with this id at one level of a menu; a failing test names the id.
inline MenuItem itemWithId (const juce::PopupMenu& menu, int id)
{
    for (const auto& item : itemsOf (menu))
        if (item.id == id && !item.header)
            return item;
    ADD_FAILURE() << "no item " << id;
    return {};
}

inline bool hasItem (const juce::PopupMenu& menu, int id)
{
    for (const auto& item : itemsOf (menu))
        if (item.id == id && !item.header)
            return true;
    return false;
}

// The editor fixture with a user folder of the test's own (MIDI map, presets), and the status text
// and the last undo step's label at hand.
class MenusFixture : public EditorFixture
{
public:
    void SetUp() override
    {
        EditorFixture::SetUp();
        previousUserFolder = userFolder();
        setUserFolder (folder.getChildFile ("user"));
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        setUserFolder (previousUserFolder);
    }

    // The label of the undo step just made (the current transaction while it has actions).
    juce::String lastStep() const
    {
        auto& undo = processor->undoManager;
        if (undo.getNumActionsInCurrentTransaction() > 0)
            return ui::HistoryPanel::labelOf (undo.getCurrentTransactionName());
        return ui::HistoryPanel::labelOf (undo.getUndoDescription());
    }

    juce::File previousUserFolder;
};
} // namespace vrix::osmere::test
