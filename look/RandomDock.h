#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vrix::osmere::ui
{
// One panel for two jobs: the RANDOM dock (tick groups, set an amount, roll) and the RESET panel
// (tick groups, put them back). It knows nothing of parameters: it shows chips, quick buttons, an
// optional amount slider and its buttons, and reports the choice through its callbacks.
class RandomDock : public juce::Component
{
public:
    struct Chip
    {
        juce::String key; // shown on the chip and passed back on a roll
        juce::String tip;
    };

    struct Quick
    {
        juce::String label;
        juce::StringArray keys; // ticked by the button; every other chip is unticked
    };

    // The texts of one configuration; the defaults are the RANDOM dock's.
    struct Words
    {
        juce::String title{"RANDOM"};
        juce::String rollLabel{"ROLL"};
        juce::String closeLabel{"CLOSE"};
        juce::String rollTip{"ROLL (RETURN): roll again. Every roll is one undo step"};
        juce::String closeTip{"Close RANDOM (ESC; the RANDOM key opens it again)"};
        juce::String hint{"TICK WHAT CHANGES, THEN ROLL"};
        bool showAmount = true;
    };

    class ChipButton : public juce::TextButton
    {
    public:
        juce::String key;
    };

    RandomDock (std::vector<Chip> chips, std::vector<Quick> quick, const juce::StringArray& ticked, Words words);
    ~RandomDock() override;

    std::function<void (const juce::StringArray& keys, float amount)> onRoll;
    std::function<void()> onClose;
    std::function<void()> onOriginal;

    std::vector<std::unique_ptr<ChipButton>> chips;
    std::vector<std::pair<std::unique_ptr<juce::TextButton>, juce::StringArray>> quickButtons;
    juce::TextButton rollButton;
    juce::TextButton closeButton;
    juce::TextButton originalButton;
    juce::Slider amount;
    juce::String note; // a result line shown in place of the hint while it is not empty
    Words words;
    bool wide = true;      // at least 540 px wide: the slider gets its AMOUNT caption
    int originalCode = -1; // last setOriginal arguments, available x 2 + back

    // The primary action: the ticked keys in chip order and the amount 0..1.
    void roll();
    // Ticks exactly the chips whose key is in keys.
    void pick (const juce::StringArray& keys);
    // Shows or hides ORIGINAL; `back` turns it into BACK TO RANDOM.
    void setOriginal (bool available, bool back);

    // "60|PAD FAULTS": the amount and the ticked keys, for the settings file.
    juce::String getState() const;
    void setState (const juce::String& state);

    // The ticked keys in chip order.
    juce::StringArray tickedKeys() const;
    // SUBTLE, MILD, BOLD or WILD for an amount of 0..100.
    static juce::String amountWord (int value);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void updateRollEnabled();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomDock)
};
} // namespace vrix::osmere::ui
