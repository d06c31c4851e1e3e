/*
 * Builds, shows and acts on the editor's View menu: two skin items with ids 1 and 2, then one size
 * item per entry of viewScales. The menu is shown against the skin button and its result comes
 * back later through a callback. A size choice resizes the editor to the design size times the
 * scale. A skin choice restyles the whole editor. Both are stored in the settings when there are
 * any.
 */
#include "editor/OsmereEditor.h"

#include "editor/MidiMenus.h"
#include "look/Palette.h"

#include <array>
#include <cmath>

using namespace vrix::osmere;

namespace
{
// The window sizes the menu offers, in menu order.
constexpr std::array<float, 7> viewScales{0.7f, 0.85f, 1.0f, 1.15f, 1.3f, 1.5f, 1.75f};
// Size ids start at 10 so they never meet the skin ids: 1.15 is index 3, hence id 13.
constexpr int firstSizeId = 10;

void repaintDepthFirst (juce::Component& component)
{
    component.repaint();
    for (auto* child : component.getChildren())
        repaintDepthFirst (*child);
}
} // namespace

juce::PopupMenu VrixOsmereEditor::viewMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("SKIN");
    menu.addItem (1, "SPACE", true, currentSkin == Skin::space);
    menu.addItem (2, "VRIX", true, currentSkin == Skin::vrix);
    menu.addSectionHeader ("SIZE  (or drag the bottom-right corner)");
    // After a corner drag the width may sit between two sizes: then none is ticked.
    const float now = (float) getWidth() / (float) designWidth;
    for (int k = 0; k < (int) viewScales.size(); ++k)
    {
        const float s = viewScales[(size_t) k];
        // With now at 1.16, only 115 % is ticked, since the gap of 0.01 is under 0.02; with now at
        // 1.075, none is.
        menu.addItem (firstSizeId + k, juce::String (juce::roundToInt (s * 100.0f)) + " %", true,
                      std::abs (now - s) < 0.02f);
    }
    return menu;
}

void VrixOsmereEditor::viewMenuResult (int result)
{
    if (result == 1 || result == 2)
    {
        applySkin (result == 1 ? Skin::space : Skin::vrix);
        return;
    }
    if (result < firstSizeId || result >= firstSizeId + (int) viewScales.size())
        return;

    // The clamp keeps a menu size inside the editor's allowed range.
    const float s = juce::jlimit (minScale, maxScale, viewScales[(size_t) (result - firstSizeId)]);
    setBounds (getX(), getY(), juce::roundToInt ((float) designWidth * s), juce::roundToInt ((float) designHeight * s));
    if (settings != nullptr)
    {
        settings->setValue ("scale", (double) s);
        settings->saveIfNeeded();
    }
}

void VrixOsmereEditor::showViewMenu()
{
    // The result arrives after showViewMenu returns, so the editor may already be gone then.
    juce::Component::SafePointer<VrixOsmereEditor> safe (this);
    vrix::osmere::ui::showMenu (viewMenu(), juce::PopupMenu::Options().withTargetComponent (&skinButton),
                                [safe] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->viewMenuResult (result);
                                });
}

void VrixOsmereEditor::applySkin (Skin skin)
{
    currentSkin = skin;
    lookAndFeel.applyColours();
    if (padPanel != nullptr)
    {
        // The panel copies its colours when it is built.
        togglePad();
        togglePad();
    }
    if (settings != nullptr)
    {
        // Stored as 1 for space and 0 for vrix.
        settings->setValue ("skin", skin == Skin::space ? 1 : 0);
        settings->saveIfNeeded();
    }
    // The title words change face with the skin, and the preset keys sit right after them.
    layoutContent();
    // Every descendant is repainted, not just the top, so each one draws again in the new colours.
    repaintDepthFirst (content);
    repaint();
}
