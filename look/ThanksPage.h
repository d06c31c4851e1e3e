#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vrix::thanks
{
// One row of the thanks content.
struct Entry
{
    enum Kind : int
    {
        section = 0,
        name = 1,
        closing = 3,
        opening = 4
    };

    int kind = name;
    const char* text = "";        // UTF-8: the title, the name, or a dedication's first line
    const char* second = nullptr; // a dedication's second line, may be null
};

// The content, read in order: the opening dedication first, the closing dedication last.
extern const std::vector<Entry> entries;

// A full-window overlay thanking the people behind the product, with a fixed look of its own:
// dark graphite, a slow drifting glow, engraved text fading in item by item. Any click, Esc,
// Return or Space closes it; the wheel and the arrow and page keys scroll tall content.
class Page : public juce::Component, public juce::Timer
{
public:
    enum Style : int
    {
        dedication = 1, // a dedication's first line
        quiet = 2,      // the product line and a dedication's second line
        title = 3,      // THANK YOU and the section titles, drawn between rules
        person = 4      // a name
    };

    struct Item
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<float> area; // content coordinates, before scrolling
        Style style = person;
        float order = 0.0f; // position in the layout; delays the fade-in
    };

    Page();
    ~Page() override;

    std::function<void()> onClose;
    juce::String product{"VRIX OSMERE"};
    std::vector<Item> items;
    float scroll = 0.0f;
    float elapsed = 0.0f;
    float contentHeight = 0.0f;
    int hover = -1;

    // The rows laid out; the table above unless replaced (then call build or resize again).
    std::vector<Entry> content = entries;
    // The name size the last layout settled on, 17 down to 11.
    float nameSize = 17.0f;

    // Shows the page over the whole of host and starts its fades and scroll again.
    void showOver (juce::Component& host);

    // The body face at a size with extra kerning, with no minimum size.
    static juce::Font engraved (float size, float kerning);

    void build (float width, float height);
    // How far the content can scroll at the current size.
    float maxScroll() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    // The footer line for the current layout.
    juce::String footerText() const;

private:
    void scrollTo (float position);

    float visibleHeight = 0.0f; // H - 30 of the last layout
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Page)
};

// The small clickable spot over the title words that opens the page. It draws nothing itself.
class NameSpot : public juce::Component, public juce::SettableTooltipClient
{
public:
    NameSpot();
    ~NameSpot() override;

    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameSpot)
};
} // namespace vrix::thanks
