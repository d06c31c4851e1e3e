#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vrix::osmere
{
// The look of the framework's standard widgets in the current skin. Colours are read from the
// current palette at every paint, so a skin change shows at the next repaint; only the framework
// colour ids need applyColours().
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    // Sets the framework colour ids from the current palette.
    void applyColours();

    // Installs this look as the framework's default and drops cached typefaces, so text made before
    // (with the default sans-serif name) picks up the body face. releaseDefault() undoes it, handing
    // the default to the newest other look that made itself the default and is still alive; the
    // destructor calls it.
    void makeDefault();
    void releaseDefault();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> mouse,
                                           juce::Rectangle<int> area) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Body text: the default sans-serif face (the embedded body face once this look is the
    // default), never below 14 px.
    static juce::Font font (float size);
    // Headings: the embedded heading face in skins that use it, else a larger body font.
    static juce::Font heading (float size);
    // Figures: the system's monospaced face, never below 10 px.
    static juce::Font data (float size);

    // The titled frame of every module and panel. A title whose first word is a number draws
    // that number in a lit box before the words.
    static void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title);
    // The box of a button or combo box; `hot` while the mouse is over it.
    static void drawField (juce::Graphics& g, juce::Rectangle<float> area, bool hot);
    // The tooltip text laid out at a width, with lines of similar length.
    static juce::TextLayout tooltipLayout (const juce::String& text, float width);

private:
    juce::Typeface::Ptr bodyTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace vrix::osmere
