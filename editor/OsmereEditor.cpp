#include "editor/OsmereEditor.h"

#include "core/MidiMap.h"
#include "look/Palette.h"
#include "pad/PadPanel.h"

#include <cmath>

using namespace vrix::osmere;

namespace
{
const char* const randomTip =
    "RANDOM: pick what changes (PAD, ROLL, FAULTS, CARD, MOTION) and how much, then ROLL. ORIGINAL takes you back";
const char* const undoTip = "UNDO (cmd-Z)";
const char* const redoTip = "REDO (cmd-shift-Z)";
const char* const historyTip = "HISTORY: every change, newest at the top; click one to go back to it";
const char* const resetTip =
    "RESET: choose what goes back to the start, part by part. Everything else stays; UNDO takes it back";
const char* const wxyzTip = "WXYZ: the suite's WXYZ pad, beside THE PAD. X, Y, Z and W each move a control (or four "
                            "corners blend), with TEMPLATES, HOLD, DRIVE and MIDI LEARN";
const char* const padTip =
    "THE PAD. The centre is the grid: your track untouched. RIGHT, the roll breaks: first it goes stiff, then the "
    "paper catches; up RUSHES, down DRAGS. LEFT, the sound WEARS out, in time: up digital (CRUSH, DROPOUT), down "
    "tape (WOW, DULL), DUST either way. Double-click: back to the grid. Right-click: MIDI LEARN either axis, CLEAR "
    "HAND LOOP";

// The test hook for the settings folder; empty means the real place.
juce::File& settingsFolderOverride()
{
    static juce::File folder;
    return folder;
}
} // namespace

VrixOsmereEditor::Content::Content (VrixOsmereEditor& owner) : editor (owner) {}

void VrixOsmereEditor::Content::resized()
{
    editor.layoutContent();
}

VrixOsmereEditor::VrixOsmereEditor (VrixOsmereProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), content (*this), randomKey (randomTip, ui::IconKey::die),
      undoKey (undoTip, ui::IconKey::undoArrow), redoKey (redoTip, ui::IconKey::redoArrow),
      historyKey (historyTip, ui::IconKey::clock), resetKey (resetTip, ui::IconKey::knobDown),
      wxyzKey (wxyzTip, ui::IconKey::pad)
{
    // 1. The look, here and for every menu and alert opened while the window lives.
    setLookAndFeel (&lookAndFeel);
    lookAndFeel.makeDefault();

    // 2.
    addAndMakeVisible (content);
    addAndMakeVisible (tooltipWindow);
    content.addAndMakeVisible (nameSpot);
    nameSpot.onClick = [this] { thanksPage.showOver (content); };

    // 3, 4.
    prevButton.getProperties().set ("style", "icon");
    content.addAndMakeVisible (prevButton);
    nextButton.getProperties().set ("style", "icon");
    content.addAndMakeVisible (nextButton);
    prevButton.setTooltip ("The previous preset (one undo step)");
    nextButton.setTooltip ("The next preset (one undo step)");
    prevButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };

    // 5.
    presetButton.getProperties().set ("style", "preset");
    presetButton.setTooltip ("PRESETS: click for the list: STIFF, BROKEN, CARDS, WARPED, TAKEOVERS. A preset is one "
                             "undo step: UNDO brings back what you had");
    presetButton.onClick = [this] { showPresetMenu(); };
    content.addAndMakeVisible (presetButton);

    // 6.
    saveButton.setTooltip ("SAVE these settings as one of MY PRESETS (Music / Vorel Science / VRIX OSMERE / Presets)");
    saveButton.onClick = [this] { savePreset(); };
    content.addAndMakeVisible (saveButton);

    // 7.
    midiKey.setTooltip ("MIDI: what your controller is linked to. Right-click any knob, switch or the pad > MIDI "
                        "LEARN; PROGRAM CHANGE picks a preset");
    midiKey.onClick = [this] { showMidiLinks(); };
    content.addAndMakeVisible (midiKey);

    // 8.
    randomKey.getProperties().set ("midiTarget", vrix::MidiMap::actionBase + vrix::MidiMap::randomAction);
    nextButton.getProperties().set ("midiTarget", vrix::MidiMap::actionBase + vrix::MidiMap::nextPreset);
    prevButton.getProperties().set ("midiTarget", vrix::MidiMap::actionBase + vrix::MidiMap::previousPreset);

    // 9.
    processor.onStatus = [this] (const juce::String& text) { say (text); };
    // A preset or program change that arrives mid-turn would otherwise take in the turn's later notches.
    processor.beforeOwnStep = [this] { closeTurn(); };
    // A press's changes are recorded when it ends (the mouse up records them), as what it changed. It
    // ends at the release the editor handled, whatever the mouse's state at the recorder's tick; a
    // press on a control that has gone since gets no release, and holds nothing.
    processor.recorder.holdUserChanges = [this] { return heldPress != nullptr; };

    // 10, 11, 12.
    for (juce::Component* key : {static_cast<juce::Component*> (&randomKey), static_cast<juce::Component*> (&undoKey),
                                 static_cast<juce::Component*> (&redoKey), static_cast<juce::Component*> (&historyKey),
                                 static_cast<juce::Component*> (&resetKey), static_cast<juce::Component*> (&wxyzKey)})
        content.addAndMakeVisible (key);
    wxyzKey.onClick = [this] { togglePad(); };
    resetKey.onClick = [this] { toggleResetPanel(); };
    randomKey.onClick = [this] { toggleRandomDock(); };
    undoKey.onClick = [this] { processor.undo(); };
    redoKey.onClick = [this] { processor.redo(); };
    historyKey.onClick = [this] { toggleHistory(); };
    skinButton.onClick = [this] { showViewMenu(); };
    content.addAndMakeVisible (skinButton);

    // 13.
    openSettings();
    currentSkin = settings != nullptr ? skinFromSetting (settings->getValue ("skin", "1")) : Skin::space;
    lookAndFeel.applyColours();

    // 14.
    content.addAndMakeVisible (rollView);
    rollView.setInterceptsMouseClicks (false, false);
    content.addAndMakeVisible (padView);
    padView.setTooltip (padTip);
    padView.getPosition = [this]
    { return juce::Point<float> (processor.rawValues[idx::padX]->load(), processor.rawValues[idx::padY]->load()); };
    padView.getHandLoop = [this]
    {
        std::vector<float> copy ((size_t) VrixOsmereProcessor::handSlots);
        for (size_t i = 0; i < copy.size(); ++i)
            copy[i] = processor.handLoop[i].load (std::memory_order_relaxed);
        return copy;
    };
    padView.onDown = [this] { padDown(); };
    padView.onMove = [this] (juce::Point<float> point) { padMove (point); };
    padView.onUp = [this] { padUp(); };
    padView.onDoubleClick = [this]
    {
        processor.centrePad();
        say ("PAD  |  BACK TO THE GRID  |  THE TRACK AS IT IS");
    };
    padView.onRightClick = [this] (juce::Point<int> at) { showPadMenu (at); };

    // 15. Every parameter control (Controls.cpp), with the DEPTH caption, CLEAR and THE CARD among them.
    bindControls();
    // Keys belong to the editor: a clicked button holding the focus would take Return (or a host's
    // keypad Enter) and click itself again. A click on a button leaves the focus with the content,
    // which passes every key on to the editor; without it the focus would go to the first choice
    // box, which opens its list on Return. Choice boxes keep the focus for their arrow keys.
    for (auto* child : content.getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            child->setWantsKeyboardFocus (false);
    content.setWantsKeyboardFocus (true);

    // 16.
    setResizable (true, true);
    setResizeLimits (700, 520, 1750, 1302);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    setSize (designWidth, designHeight);

    // 17.
    if (settings != nullptr)
    {
        const float s = scaleFromSetting (settings->getValue ("scale", "1.0"));
        setSize (juce::roundToInt ((float) designWidth * s), juce::roundToInt ((float) designHeight * s));
    }

    // 18.
    startTimer (33);
}

VrixOsmereEditor::~VrixOsmereEditor()
{
    // A turn's pause would come after the editor has gone and leave its step unnamed.
    closeTurn();
    // A drag on the WXYZ panel under way ends, and its step is recorded, while the editor still can.
    closePad();
    processor.beforeOwnStep = nullptr;
    processor.recorder.holdUserChanges = nullptr;
    // MIDI texts said while no editor is open are dropped.
    processor.onStatus = nullptr;
    stopTimer();
    removeMouseListener (this);
    lookAndFeel.releaseDefault();
    setLookAndFeel (nullptr);
}

void VrixOsmereEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette()[0]);
}

void VrixOsmereEditor::resized()
{
    const float s = (float) getWidth() / (float) designWidth;
    content.setBounds (0, 0, designWidth, designHeight);
    content.setTransform (juce::AffineTransform::scale (s, s));
}

VrixOsmereEditor::TitleMetrics VrixOsmereEditor::titleMetrics()
{
    const auto font = LookAndFeel::heading (24.0f);
    const float vrix = font.getStringWidthFloat ("VRIX");
    const float osmere = font.getStringWidthFloat ("OSMERE");
    const float gap = 0.45f * font.getHeight();
    return {(int) vrix, (int) gap, (int) (gap + vrix + osmere)};
}

void VrixOsmereEditor::layoutContent()
{
    // 1. Title, preset keys, top bar and the two views.
    const int t = titleMetrics().total;
    nameSpot.setBounds (20, 12, t + 8, 32);
    prevButton.setBounds (t + 38, 16, 24, 26);
    presetButton.setBounds (prevButton.getRight() + 26, 14, 170, 30);
    nextButton.setBounds (presetButton.getRight() + 2, 16, 24, 26);
    saveButton.setBounds (nextButton.getRight() + 8, 17, 46, 24);

    juce::Component* const topBar[] = {&randomKey, &undoKey, &redoKey, &historyKey, &resetKey, &wxyzKey, &midiKey};
    for (int i = 0; i < 7; ++i)
        topBar[i]->setBounds (768 + 26 * i, 16, 26, 26);
    skinButton.setBounds (951, 16, 26, 26);

    rollView.setBounds (24, 64, 560, 394);
    padView.setBounds (596, 64, 380, 394);

    // 2. The pad's own controls, over the lower part of THE PAD.
    const auto pad = padView.getBounds();
    const int u = 44 + std::max (0, pad.getHeight() - 150);
    const int y1 = pad.getY() + u + 34, y2 = pad.getY() + u + 64;
    driveButton.setBounds (pad.getX() + 14, y1, 62, 24);
    driveShapeBox.setBounds (pad.getX() + 82, y1, 80, 24);
    driveRateBox.setBounds (pad.getX() + 168, y1, 62, 24);
    driveDepthKnob.setBounds (pad.getX() + 274, pad.getY() + u + 31, 30, 30);
    depthLabel.setBounds (driveDepthKnob.getX() - 40, pad.getY() + u + 40, 38, 12);
    depthLabel.setColour (juce::Label::textColourId, palette()[7]);
    snapButton.setBounds (pad.getRight() - 66, y1, 52, 24);
    handLoopButton.setBounds (pad.getX() + 14, y2, 52, 24);
    handBarsBox.setBounds (pad.getX() + 72, y2, 62, 24);
    clearButton.setBounds (pad.getX() + 140, y2, 44, 24);
    springButton.setBounds (pad.getX() + 192, y2, 56, 24);
    holdYButton.setBounds (pad.getRight() - 66, y2, 52, 24);
    holdXButton.setBounds (holdYButton.getX() - 58, y2, 52, 24);

    // 3. THE FAULTS.
    faultsArea = {24, 470, 640, 250};
    const auto f = faultsArea;
    rollButton.setBounds (38, 506, 70, 24);
    stepBox.setBounds (116, 506, 64, 24);
    rowBox.setBounds (stepBox.getRight() + 8, 506, 70, 24);
    varyButton.setBounds (rowBox.getRight() + 8, 506, 58, 24);
    paperKnob.setBounds (f.getRight() - 50, 498, 36, 36);
    mixKnob.setBounds (paperKnob.getX() - 56, 498, 36, 36);
    const int c = (f.getWidth() - 28) / 5;
    for (int i = 0; i < (int) faults.size(); ++i)
    {
        const int x = 38 + (i % 5) * c;
        faults[(size_t) i].light.setBounds (x, 556 + (i / 5) * 40, c - 46, 24);
        faults[(size_t) i].amount.setBounds (x + c - 42, 551 + (i / 5) * 40, 34, 34);
    }
    wearButton.setBounds (38, 682, 62, 24);
    const int w = (f.getRight() - 122) / 5;
    for (int k = 0; k < (int) wears.size(); ++k)
    {
        wears[(size_t) k].light.setBounds (108 + k * w, 682, w - 44, 24);
        wears[(size_t) k].amount.setBounds (68 + (k + 1) * w, 677, 34, 34);
    }

    // 4. THE CARD.
    cardArea = {676, 470, 300, 110};
    cardStrip.setBounds (690, 510, 272, 30);

    // 5. MOTION.
    motionArea = {676, 588, 300, 132};
    const auto m = motionArea;
    takeoverButton.setBounds (690, 624, 96, 24);
    takeoverToBox.setBounds (takeoverButton.getRight() + 6, 624, 96, 24);
    takeoverBarsBox.setBounds (takeoverToBox.getRight() + 6, 624, m.getRight() - takeoverToBox.getRight() - 20, 24);
    tempoKnob.setBounds (698, 668, 30, 30);
    tempoKnob.setEnabled (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);

    // 6. Whatever is open.
    for (auto* dock : {randomDock.get(), resetPanel.get()})
    {
        if (dock == nullptr)
            continue;
        const int n = (int) dock->chips.size();
        const int k = std::min (n, 7);
        const int r = (n + k - 1) / (k >= 2 ? k : 1);
        dock->setBounds (24, 604 - 30 * r, 600, 116 + 30 * r);
    }
    if (historyPanel != nullptr)
        historyPanel->setBounds (656, 64, 320, 400);
    if (padPanel != nullptr)
        padPanel->setBounds (150, 420, 700, 300);
}

void VrixOsmereEditor::repaintContent (juce::Rectangle<int> area)
{
    area = area.getIntersection (content.getLocalBounds());
    if (!area.isEmpty())
        content.repaint (area);
}

// The settings file.

void VrixOsmereEditor::setSettingsFolder (const juce::File& folder)
{
    settingsFolderOverride() = folder;
}

juce::PropertiesFile::Options VrixOsmereEditor::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "VRIX OSMERE";
    options.filenameSuffix = "settings";
#if JUCE_LINUX || JUCE_BSD
    // The framework would put "Vorel Science" at the top of the home folder on Linux.
    options.folderName = ".config/Vorel Science";
#else
    options.folderName = "Vorel Science";
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File VrixOsmereEditor::settingsFile()
{
    const auto options = settingsOptions();
    const auto& folder = settingsFolderOverride();
    if (folder != juce::File())
        return folder.getChildFile (options.applicationName).withFileExtension (options.filenameSuffix);
    return options.getDefaultFile();
}

void VrixOsmereEditor::openSettings()
{
    settings = std::make_unique<SettingsFile> (settingsFile());
}

float VrixOsmereEditor::scaleFromSetting (const juce::String& text)
{
    float s = (float) text.getDoubleValue();
    // Text that is no number at all reads as 0 and so opens at the smallest size.
    if (std::isnan (s) || s < minScale)
        return minScale;
    return std::min (s, maxScale);
}

Skin VrixOsmereEditor::skinFromSetting (const juce::String& text)
{
    const auto t = text.trim();
    const auto digits = t.startsWithChar ('-') || t.startsWithChar ('+') ? t.substring (1) : t;
    const bool plainZero = digits.isNotEmpty() && digits.containsOnly ("0");
    return plainZero ? Skin::vrix : Skin::space;
}
