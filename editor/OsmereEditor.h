#pragma once

#include "core/DisplayBlock.h"
#include "core/OsmereProcessor.h"
#include "editor/SettingsFile.h"
#include "look/CardStrip.h"
#include "look/HistoryPanel.h"
#include "look/LookAndFeel.h"
#include "look/PadView.h"
#include "look/Palette.h"
#include "look/RandomDock.h"
#include "look/RollView.h"
#include "look/ThanksPage.h"
#include "look/Widgets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vrix::pad
{
class Panel;
}

namespace vrix::osmere
{
// What each fault and wear does, for the tooltips of their switches; indices are clamped.
juce::String getFaultTip (int fault);
juce::String getWearTip (int wear);
} // namespace vrix::osmere

// The plug-in window. Everything sits in `content`, a fixed 1000 x 744 design space that the
// window scales by a transform, so every position in the code is a design-space position.
class VrixOsmereEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // The design space: holds every control and view and paints what lies under them.
    class Content : public juce::Component
    {
    public:
        explicit Content (VrixOsmereEditor& owner);
        void paint (juce::Graphics&) override;
        void resized() override;

        VrixOsmereEditor& editor;
    };

    // The on switch and the amount knob of one fault or one wear.
    struct FaultCell
    {
        vrix::osmere::ui::Learnable<juce::TextButton> light;
        vrix::osmere::ui::Learnable<juce::Slider> amount;
    };

    // A module panel as its right-click menu sees it.
    struct ModuleZone
    {
        juce::String name;
        juce::Rectangle<int> bounds;
        std::vector<int> params;
    };

    // What a wheel turn or a burst of keys moves: a parameter, or a setting of the WXYZ pad that no
    // parameter holds (DRIVE SIZE's "size"). Only compared, to tell one turn from the next.
    struct TurnTarget
    {
        TurnTarget() = default;
        TurnTarget (const juce::RangedAudioParameter* p) : parameter (p) {}
        TurnTarget (const juce::Identifier& setting) : padSetting (setting) {}

        const juce::RangedAudioParameter* parameter = nullptr;
        juce::Identifier padSetting;

        bool isNone() const noexcept { return parameter == nullptr && padSetting.isNull(); }
        bool operator== (const TurnTarget& other) const noexcept
        {
            return parameter == other.parameter && padSetting == other.padSetting;
        }
        bool operator!= (const TurnTarget& other) const noexcept { return !(*this == other); }
    };

    static constexpr int designWidth = 1000, designHeight = 744;
    static constexpr float minScale = 0.7f, maxScale = 1.75f;

    explicit VrixOsmereEditor (VrixOsmereProcessor& p);
    ~VrixOsmereEditor() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;

    // Places every control, view, dock and panel in the design space.
    void layoutContent();

    // The status line.
    void say (const juce::String& text);

    // The hint line for the state the processor and `display` are in now.
    juce::String computeHint() const;

    // Parameter control builders.
    void toggle (vrix::osmere::ui::Learnable<juce::TextButton>& button, int index, const juce::String& tip,
                 const juce::String& style);
    void knob (vrix::osmere::ui::Learnable<juce::Slider>& slider, int index, const juce::String& caption,
               const juce::String& tip, bool rollSide);
    void choice (vrix::osmere::ui::Learnable<juce::ComboBox>& box, int index, const juce::String& tip);

    // View menu and skins.
    void showViewMenu();
    void applySkin (vrix::osmere::Skin skin);

    // THE PAD and THE CARD.
    void showPadMenu (juce::Point<int> at);
    void showCardMenu (int row, juce::Point<int> at);
    void padDown();
    void padMove (juce::Point<float> p);
    void padUp();
    void clickCard (int row);
    void dragCard (int row, int value);
    void clearHandLoop();

    // MIDI links and settings.
    void showMidiLinks();

    // Presets.
    void stepPreset (int delta);
    void showPresetMenu();
    void savePreset();

    // RANDOM, RESET and the module menus.
    void toggleRandomDock();
    void toggleResetPanel();
    void showModuleMenu (const ModuleZone& zone);
    void collectModule (const ModuleZone& zone, std::vector<int>& params, std::vector<int>& switches) const;

    // Each menu is built apart from showing it and each result handled apart from the menu, so both
    // work without a display.
    juce::PopupMenu viewMenu() const;
    void viewMenuResult (int result);
    juce::PopupMenu padMenu() const;
    void padMenuResult (int result);
    juce::PopupMenu cardMenu (int row) const;
    void cardMenuResult (int row, int result);
    juce::PopupMenu midiLinksMenu() const;
    void midiLinksResult (int result);
    juce::PopupMenu presetMenu (const juce::Array<juce::File>& userPresets) const;
    void presetMenuResult (int result, const juce::Array<juce::File>& userPresets);
    void loadUserPreset (const juce::File& file);
    // The SAVE dialog's completion; an empty file is a cancelled dialog.
    void savePresetAs (const juce::File& chosen);
    void rollRandom (const juce::StringArray& keys, float amount);
    void toggleOriginal();
    void resetGroups (const juce::StringArray& keys);
    juce::PopupMenu moduleMenu (const juce::String& name, const std::vector<int>& params,
                                const std::vector<int>& switches) const;
    void moduleMenuResult (const juce::String& name, const std::vector<int>& params, const std::vector<int>& switches,
                           int result);

    // The WXYZ pad panel and the HISTORY panel.
    void togglePad();
    // Closes the WXYZ panel if it is open. A drag on it under way ends as a release would, and its step
    // is recorded and named: no release will come to the editor.
    void closePad();
    void toggleHistory();

    // Esc's first meaning: cancels an armed learn and says so. False when no learn was cancelled.
    bool escapeLearn();

    // Gives the current undo step a label made from what the gesture changed.
    void nameGesture();
    juce::String gestureLabel() const;
    // Records the values a gesture starts from and opens its undo transaction.
    void startGesture();
    // Writes the changes the parameter state still holds into the current step and names it when it is
    // the last gesture's, so that a step begun next starts clean. Ends a wheel turn.
    void closeGestureStep();
    // A notch of the wheel that is about to move `moved`: the first notch of a turn starts a gesture;
    // a pause, a notch on something else, or any other gesture ends it.
    void wheelTurn (const TurnTarget& moved, const juce::MouseEvent& e);
    // A key on a choice box, or a notch, about to change `moved`: a burst of them is one turn.
    void turnInput (const TurnTarget& moved);
    // Ends a wheel turn or a burst of keys under way, naming its step.
    void closeTurn();
    // A choice box that moves `moved` has changed: a pick or a key is named at once; a change the
    // attachment made (host, MIDI, undo) is not the user's and is left alone.
    void choiceChanged (const juce::ComboBox& box, const juce::RangedAudioParameter* moved);

    // The settings file: "VRIX OSMERE.settings" in the folder "Vorel Science" (under ~/.config on
    // Linux, beside the standalone wrapper's own file).
    static juce::PropertiesFile::Options settingsOptions();
    static juce::File settingsFile();
    // Tests point the settings elsewhere; an empty file restores the real place.
    static void setSettingsFolder (const juce::File& folder);

    // The window scale a stored "scale" text asks for, limited to 0.7..1.75.
    static float scaleFromSetting (const juce::String& text);
    // The skin a stored "skin" text asks for: VRIX only for a plain 0.
    static vrix::osmere::Skin skinFromSetting (const juce::String& text);

    // Name of a module zone made from a panel title: "03  THE FAULTS" gives "THE FAULTS".
    static juce::String zoneName (const juce::String& title);

    VrixOsmereProcessor& processor;
    vrix::osmere::LookAndFeel lookAndFeel;
    Content content;
    vrix::osmere::ui::Learnable<juce::TextButton> prevButton{"<"};
    vrix::osmere::ui::Learnable<juce::TextButton> nextButton{">"};
    juce::TextButton presetButton;
    juce::TextButton saveButton{"SAVE"};
    vrix::osmere::ui::IconKey midiKey{"MIDI", vrix::osmere::ui::IconKey::socket};
    SkinButton skinButton;
    vrix::osmere::ui::Learnable<vrix::osmere::ui::IconKey> randomKey;
    vrix::osmere::ui::Learnable<vrix::osmere::ui::IconKey> undoKey;
    vrix::osmere::ui::Learnable<vrix::osmere::ui::IconKey> redoKey;
    vrix::osmere::ui::Learnable<vrix::osmere::ui::IconKey> historyKey;
    vrix::osmere::ui::Learnable<vrix::osmere::ui::IconKey> resetKey;
    vrix::osmere::ui::IconKey wxyzKey;
    std::unique_ptr<vrix::pad::Panel> padPanel;
    vrix::osmere::ui::RollView rollView;
    vrix::osmere::ui::PadView padView;
    vrix::osmere::ui::Learnable<juce::TextButton> rollButton{"ROLL"};
    vrix::osmere::ui::Learnable<juce::TextButton> varyButton{"VARY"};
    vrix::osmere::ui::Learnable<juce::ComboBox> stepBox;
    vrix::osmere::ui::Learnable<juce::ComboBox> rowBox;
    vrix::osmere::ui::Learnable<juce::Slider> paperKnob;
    vrix::osmere::ui::Learnable<juce::Slider> mixKnob;
    std::array<FaultCell, 13> faults;
    vrix::osmere::ui::Learnable<juce::TextButton> wearButton{"WEAR"};
    std::array<FaultCell, 5> wears;
    vrix::osmere::ui::Learnable<juce::ComboBox> driveShapeBox;
    vrix::osmere::ui::Learnable<juce::ComboBox> handBarsBox;
    vrix::osmere::ui::Learnable<juce::TextButton> handLoopButton{"LOOP"};
    vrix::osmere::ui::Learnable<juce::TextButton> springButton{"SPRING"};
    vrix::osmere::ui::Learnable<juce::TextButton> snapButton{"SNAP"};
    vrix::osmere::ui::Learnable<juce::TextButton> holdXButton{"HOLD X"};
    vrix::osmere::ui::Learnable<juce::TextButton> holdYButton{"HOLD Y"};
    juce::TextButton clearButton{"CLEAR"};
    juce::Label depthLabel{{}, "DEPTH"};
    vrix::osmere::ui::CardStrip cardStrip;
    vrix::osmere::ui::Learnable<juce::TextButton> takeoverButton{"TAKEOVER"};
    vrix::osmere::ui::Learnable<juce::TextButton> driveButton{"DRIVE"};
    vrix::osmere::ui::Learnable<juce::ComboBox> takeoverToBox;
    vrix::osmere::ui::Learnable<juce::ComboBox> takeoverBarsBox;
    vrix::osmere::ui::Learnable<juce::ComboBox> driveRateBox;
    vrix::osmere::ui::Learnable<juce::Slider> driveDepthKnob;
    vrix::osmere::ui::Learnable<juce::Slider> tempoKnob;
    // The processor's count of values a host set that it took up, as the controls last showed them.
    int hostValuesShown = 0;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::ButtonParameterAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<juce::ComboBoxParameterAttachment>> comboAttachments;
    std::vector<std::pair<juce::Component*, juce::String>> captions;
    std::unique_ptr<vrix::osmere::ui::RandomDock> randomDock;
    std::unique_ptr<vrix::osmere::ui::RandomDock> resetPanel;
    std::unique_ptr<vrix::osmere::ui::HistoryPanel> historyPanel;
    juce::TooltipWindow tooltipWindow{nullptr, 650};
    vrix::thanks::NameSpot nameSpot;
    vrix::thanks::Page thanksPage;
    std::unique_ptr<vrix::osmere::SettingsFile> settings;
    std::unique_ptr<juce::FileChooser> presetChooser;
    std::array<float, 75> gestureBefore{};
    int gestureCount = 0;
    // What the wheel turn or burst of keys under way moves, and its inputs so far.
    TurnTarget turnTarget;
    int wheelNotches = 0;
    // The control whose press began the gesture under way, until the gesture is closed. The press may
    // have been in a panel that closes before then: these let go of what is deleted.
    juce::Component::SafePointer<juce::Component> gesturePress;
    // The control pressed, from the press the editor handled to the release it handled: the user's
    // changes wait for the release meanwhile.
    juce::Component::SafePointer<juce::Component> heldPress;
    // A press the pad panel has begun a gesture for already, which the editor's own listener then leaves.
    juce::Component::SafePointer<juce::Component> panelPressOn;
    juce::Time panelPressTime;
    static constexpr int wheelPauseMs = 500;
    juce::String statusText;
    juce::uint32 statusTime = 0;
    vrix::osmere::DisplayBlock display;
    juce::Rectangle<int> faultsArea;
    juce::Rectangle<int> cardArea;
    juce::Rectangle<int> motionArea;
    juce::String hintText;

    // The millisecond counter the status line ages by; tests replace it.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
    // Runs `call` on the message thread `ms` from now. A wheel turn's pause and a release's late naming
    // wait on it; tests replace it with a clock they move themselves.
    std::function<void (int ms, std::function<void()> call)> afterDelay = juce::Timer::callAfterDelay;

private:
    // Gives Esc to an armed learn before the pad panel, which holds the keyboard focus, closes on it.
    struct LearnEscape : juce::KeyListener
    {
        explicit LearnEscape (VrixOsmereEditor& e) : editor (e) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        VrixOsmereEditor& editor;
    };
    LearnEscape learnEscape{*this};

    // The title words' metrics shared by the layout and the painting: the width of "VRIX", the gap
    // before "OSMERE" and the width of both words with the gap.
    struct TitleMetrics
    {
        int vrixWidth = 0, gap = 0, total = 0;
    };
    static TitleMetrics titleMetrics();

    void openSettings();
    // Binds the 57 parameter controls in their order, with the DEPTH caption, CLEAR and THE CARD.
    void bindControls();
    void repaintContent (juce::Rectangle<int> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VrixOsmereEditor)
};
