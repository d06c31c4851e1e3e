#pragma once

#include "pad/PadEngine.h"
#include "pad/PadTemplates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace vrix::pad
{
// The panel's look, handed in by its owner. The defaults are a dark, neutral look for a panel
// that is shown outside the editor.
struct Style
{
    juce::String title{"PAD"};
    juce::Colour background{0xff1b1c1a};
    juce::Colour well{0xff111210};
    juce::Colour text{0xffe8e4d8};
    juce::Colour dim{0xff8a877d};
    juce::Colour accent{0xffd9a441};
    juce::Colour line{0xff3a3a36};
    std::function<juce::Font (float)> font;
    std::function<void (juce::Graphics&, juce::Rectangle<float>, const juce::String&)> frame;

    // The owner's font of that height, else a plain one.
    juce::Font makeFont (float size) const;
};

// The WXYZ pad's window: target labels and their menus, the switches, the drive controls and the
// pad area in which the mouse moves X and Y (and Z or W). It keeps no setting of its own: every
// change goes to the engine, and the timer follows the engine's change counter.
class Panel : public juce::Component, public juce::Timer
{
public:
    using MidiMenu = std::function<void (std::vector<int>, const juce::String&, juce::Component*)>;
    using Say = std::function<void (const juce::String&)>;

    struct TrailPoint
    {
        float x = 0.0f, y = 0.0f; // normalised, y up
        float age = 1.0f;         // 0 new .. 1 gone
    };

    // How a corner's pull is drawn for a dot at (x, y): the line's thickness and alpha and the
    // label's alpha.
    struct CornerPull
    {
        float thickness, lineAlpha, labelAlpha;
    };

    Panel (Engine& engine, Style look, MidiMenu midiMenu, Say say);
    ~Panel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // Reads every text, toggle and value from the engine and repaints.
    void refresh();

    // A popup of `count` names under a title at a button; the pick goes to `onPick` (0-based).
    void showChoice (juce::Button& at, const juce::String& title, int current, int count,
                     std::function<juce::String (int)> nameOf, std::function<void (int)> onPick);
    static juce::PopupMenu buildChoiceMenu (const juce::String& title, int current, int count,
                                            const std::function<juce::String (int)>& nameOf);

    // The target menu of button k and what its result does.
    void showTargetMenu (int k);
    juce::PopupMenu buildTargetMenu (int k) const;
    void targetMenuResult (int k, int result);

    // The templates menu (built from the user list read when it opens) and its result.
    void showTemplates();
    juce::PopupMenu buildTemplatesMenu (const std::vector<Template>& user) const;
    void templatesResult (int result, const std::vector<Template>& user);

    // The save dialog and what SAVE does with the typed name. A name is stored in the host's state
    // and the templates file: a bound on its length keeps the largest state far inside what its
    // reader takes.
    static constexpr int longestTemplateName = 64;
    void askTemplateName();
    void saveTemplateAs (const juce::String& typed);

    // The actions of RESET and RANDOM.
    void resetPad();
    void randomTargets();

    // Texts and geometry the drawing uses.
    juce::String hintText() const;
    juce::String sizeText() const;
    juce::String targetName (int position) const;
    static CornerPull cornerPull (float x, float y, int corner);
    // The box of the AXES readout for a dot at `dot` in the square (x0, y0, sw, sh), and whether
    // the text sits left of the dot (right-aligned).
    static juce::Rectangle<int> readoutBox (juce::Point<float> dot, juce::Rectangle<float> square, bool& leftOfDot);

    // DRIVE SIZE: tells of a press or a wheel notch before the size moves, while it is still the old one.
    class SizeSlider : public juce::Slider
    {
    public:
        std::function<void (const juce::MouseEvent&)> beforePress, beforeWheel;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    };

    std::function<void()> onClose;
    // Told of each turn of the wheel that moves Z or W (axis 2 or 3), before the axis moves.
    std::function<void (int axis, const juce::MouseEvent&)> onWheel;
    // Told of a press that moves the dot, Z, W or DRIVE SIZE, and of each wheel notch on DRIVE SIZE,
    // before anything moves: the owner opens the undo step first.
    std::function<void (const juce::MouseEvent&)> onPress;
    std::function<void (const juce::MouseEvent&)> onSizeWheel;
    Engine& engine;
    Style look;
    MidiMenu midiMenu;
    Say say;
    std::array<juce::TextButton, 4> targetButtons;
    std::array<juce::TextButton, 4> cornerButtons;
    juce::TextButton onButton{"ON"};
    juce::TextButton modeButton{"AXES"};
    juce::TextButton holdButton{"HOLD"};
    juce::TextButton resetButton{"RESET"};
    juce::TextButton templatesButton{"TEMPLATES"};
    juce::TextButton randomButton{"RANDOM"};
    juce::TextButton closeButton{"CLOSE"};
    juce::TextButton driveButton{"DRIVE"};
    juce::TextButton shapeButton;
    juce::TextButton rateButton;
    SizeSlider sizeSlider;
    juce::Rectangle<int> padArea;
    juce::Random shuffleRandom;
    int dragAxis = -1;
    int dragStartY = 0;
    int seenChanges = -1;
    float dragStartValue = 0.0f;
    bool lastCorners = false;
    std::array<TrailPoint, 32> trail{};
    int trailNext = 0;
    std::array<float, 2> lastDot{-1.0f, -1.0f};

    void timerCallback() override;

private:
    // The square the mouse maps to 0..1 (padArea less 8 px each side).
    juce::Rectangle<float> square() const;
    float axisValue (int axis) const;
    void writeAxis (int axis, float value);
    void setDotFrom (juce::Point<float> mouse);
    void tell (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};
} // namespace vrix::pad
