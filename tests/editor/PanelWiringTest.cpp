// The editor's panels come and go while the editor stays: what the editor keeps of a press in one
// must not outlive it.

#include "tests/editor/EditorFixture.h"

#include "pad/PadPanel.h"

#include <functional>

using namespace vrix::osmere;
using vrix::osmere::test::EditorFixture;

namespace
{
struct PanelCase
{
    const char* name;
    juce::Component& (*key) (VrixOsmereEditor&);    // the top-bar key that opens the panel
    juce::Component& (*inside) (VrixOsmereEditor&); // a part of the open panel to press
    // Deletes the panel (or the one pressed in), as a person would.
    std::function<void (VrixOsmereEditor&)> close;
};

void escape (VrixOsmereEditor& e)
{
    e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
}

const PanelCase panelCases[] = {
    {"WXYZ", [] (VrixOsmereEditor& e) -> juce::Component& { return e.wxyzKey; },
     [] (VrixOsmereEditor& e) -> juce::Component& { return *e.padPanel; }, escape},
    {"RANDOM", [] (VrixOsmereEditor& e) -> juce::Component& { return e.randomKey; },
     [] (VrixOsmereEditor& e) -> juce::Component& { return *e.randomDock->chips.front(); }, escape},
    {"RESET", [] (VrixOsmereEditor& e) -> juce::Component& { return e.resetKey; },
     [] (VrixOsmereEditor& e) -> juce::Component& { return *e.resetPanel->chips.front(); }, escape},
    {"HISTORY", [] (VrixOsmereEditor& e) -> juce::Component& { return e.historyKey; },
     [] (VrixOsmereEditor& e) -> juce::Component& { return e.historyPanel->getList(); }, escape},
    // A skin change builds the WXYZ panel anew in its new colours.
    {"WXYZ rebuilt by a skin change", [] (VrixOsmereEditor& e) -> juce::Component& { return e.wxyzKey; },
     [] (VrixOsmereEditor& e) -> juce::Component& { return *e.padPanel; },
     [] (VrixOsmereEditor& e) { e.applySkin (currentSkin == Skin::vrix ? Skin::space : Skin::vrix); }},
};
} // namespace

// A press inside a panel, the panel closed, then ROW changed from the host: the change of the box
// must not look at the pressed part, which went with the panel.
TEST_F (EditorFixture, APressInAClosedPanelIsForgottenWithThePanel)
{
    for (const auto& c : panelCases)
    {
        SCOPED_TRACE (c.name);
        auto& e = open();
        click (c.key (e));
        auto& inside = c.inside (e);
        // On the WXYZ panel, a press in its pad, which the panel tells the editor of itself.
        const auto at = &inside == e.padPanel.get() ? e.padPanel->padArea.getCentre().toFloat()
                                                    : inside.getLocalBounds().getCentre().toFloat();
        click (inside, at);
        c.close (e);
        EXPECT_TRUE (e.gesturePress == nullptr) << "the press is still held after its panel went";

        const float row = plain (idx::row) > 0.5f ? 0.0f : 1.0f;
        setPlain (idx::row, row);
        EXPECT_EQ (e.rowBox.getSelectedItemIndex(), (int) row);
    }
}
