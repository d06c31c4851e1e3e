/*
 * Gives the faults and wears their tooltips and binds every editor control to its parameter.
 * toggle, knob and choice each take the parameter's spec or id from a clamped index, set the
 * control's tooltip and its midiTarget property, attach it to the processor's parameter, store the
 * attachment in the editor's list (null when no parameter has that id), and add the control to the
 * content component. bindControls calls them for each control in turn and wires the card strip's
 * callbacks to the editor. Only toggles give their attachment the undo manager; knobs and choices
 * pass none, and the editor opens their undo steps itself through the wheel, key and change
 * callbacks set up here.
 */
#include "editor/OsmereEditor.h"

#include "core/MidiMap.h"

using namespace vrix::osmere;

namespace vrix::osmere
{
// The index is clamped, so an out-of-range fault shows the nearest tip rather than reading past
// the table. The entries follow fault index order and are read as UTF-8.
juce::String getFaultTip (int fault)
{
    static const char* const tips[numFaults] = {
        "EXACT: colder than the grid. Every hit the same weight, every tail cut on the step",
        "STICK: the paper catches. A slice repeats, faster the more you RUSH",
        "SKIP: the roll jumps back a row and plays it again, in time",
        "TEAR: a hole in the paper. Steps drop out",
        "REWIND: the roll runs backwards for a row",
        "JAM: the motor drags. The sound slows to a stop and the roll catches up on the next row",
        "TEETH: the mechanism's own grit. Bits and rate crushed",
        "IMPOSSIBLE: a slice looped in threes, fives or sevens against the grid; it lands together on the next row",
        "SCATTER: the row's steps shuffled, each one taken from somewhere in the last two rows",
        "BOUNCE: the start of the row repeats faster and faster, like something dropped on a table",
        "WARP: the row at another speed: an octave down, a fifth down, a fifth up or an octave up (RUSH goes up, "
        "DRAG down)",
        "BUZZ: a sliver of the sound looped so short it becomes a pitch",
        "FLIP: every step played backwards, in its place",
    };
    return juce::String::fromUTF8 (tips[juce::jlimit (0, numFaults - 1, fault)]);
}

// Same scheme as the fault tips: the entries follow wear index order, and the index is clamped to
// 0..numWears - 1.
juce::String getWearTip (int wear)
{
    static const char* const tips[numWears] = {
        "CRUSH: the sound in fewer bits and a lower rate, like a cheap sampler wearing out",
        "DROPOUT: steps drop away, on the step, the way old tape loses the signal",
        "DUST: crackle and hiss settling on the sound",
        "WOW: the speed wavers, slow and fast, like a stretched tape or a warped record",
        "DULL: the top end fades and the sound thickens, like paper gone soft",
    };
    return juce::String::fromUTF8 (tips[juce::jlimit (0, numWears - 1, wear)]);
}
} // namespace vrix::osmere

namespace
{
// The index is clamped before the spec is looked up. getParameter returns null when no parameter
// has that id, and each caller then stores a null attachment.
juce::RangedAudioParameter* findParameter (VrixOsmereProcessor& processor, int index)
{
    return processor.apvts.getParameter (getParamSpec (juce::jlimit (0, numParams - 1, index)).id);
}
} // namespace

// The button text and midiTarget are set only when missing, so a caller that set them first keeps
// its own: the fault and wear lights keep their names this way. Changes through this attachment go
// to the processor's undo manager.
void VrixOsmereEditor::toggle (ui::Learnable<juce::TextButton>& button, int index, const juce::String& tip,
                               const juce::String& style)
{
    const auto& spec = getParamSpec (juce::jlimit (0, numParams - 1, index));
    button.setClickingTogglesState (true);
    button.getProperties().set ("style", style);
    button.setTooltip (tip);
    if (button.getButtonText().isEmpty())
        button.setButtonText (spec.name);
    if (!button.getProperties().contains ("midiTarget"))
        button.getProperties().set ("midiTarget", index);

    // Pushed even when null, so each list keeps one entry per bound control; the timer skips null
    // entries when it resends values.
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;
    if (auto* parameter = findParameter (processor, index))
        attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, button, &processor.undoManager);
    buttonAttachments.push_back (std::move (attachment));
    content.addAndMakeVisible (button);
}

// The side property is roll or text, depending on rollSide. The popup shows the value while
// dragging and for 2000 ms after. Unlike toggle, midiTarget is always overwritten with the
// parameter index.
void VrixOsmereEditor::knob (ui::Learnable<juce::Slider>& slider, int index, const juce::String& caption,
                             const juce::String& tip, bool rollSide)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (true, true, nullptr, 2000);
    slider.setTooltip (tip);
    slider.getProperties().set ("side", rollSide ? "roll" : "text");
    slider.getProperties().set ("midiTarget", index);

    // The editor opens a knob's undo steps itself, at the press and at the first notch of a wheel turn.
    // The attachment would open one at every notch, cutting a turn into unnamed pieces.
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    if (auto* parameter = findParameter (processor, index))
    {
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, nullptr);
        // The wheel goes to wheelTurn only when a parameter was found; without one, the knob has
        // no attachment and no wheel handling.
        slider.onWheel = [this, parameter] (const juce::MouseEvent& e) { wheelTurn (parameter, e); };
    }
    sliderAttachments.push_back (std::move (attachment));
    content.addAndMakeVisible (slider);

    if (caption.isNotEmpty())
        captions.emplace_back (&slider, caption);
}

void VrixOsmereEditor::choice (ui::Learnable<juce::ComboBox>& box, int index, const juce::String& tip)
{
    const auto& spec = getParamSpec (juce::jlimit (0, numParams - 1, index));
    // Item ids start at 1, because the framework's combo box uses 0 for no selection; the
    // attachment maps item i to choice i.
    for (int i = 0; i < spec.choices.size(); ++i)
        box.addItem (spec.choices[i], i + 1);
    box.setTooltip (tip);
    box.getProperties().set ("midiTarget", index);

    // As with the knobs, the editor opens the steps: the press that opens the list, or the first of a
    // burst of keys. The attachment would open one at every change, unnamed.
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;
    if (auto* parameter = findParameter (processor, index))
    {
        attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, box, nullptr);
        box.onKey = [this, parameter] (const juce::KeyPress& key)
        {
            // The keys a choice box acts on: the arrows step through it, Return opens its list.
            for (int code : {juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey,
                             juce::KeyPress::rightKey, juce::KeyPress::returnKey})
                if (key == juce::KeyPress (code))
                    turnInput (parameter);
        };
        // The box is captured by reference; it is an editor member, so it lives as long as this
        // callback.
        box.onChange = [this, &box, parameter] { choiceChanged (box, parameter); };
    }
    comboAttachments.push_back (std::move (attachment));
    content.addAndMakeVisible (box);
}

// Each call adds its control to the content component in turn, so this order is also the order of
// the content's children.
void VrixOsmereEditor::bindControls()
{
    toggle (rollButton, idx::rollOn,
            "THE ROLL: on / off (OFF keeps every setting; the whole pad is the grid while it rests)", "roll");
    knob (mixKnob, idx::mix, "MIX",
          "MIX: the broken roll over the grid. 100 % is all roll; lower and your track comes back underneath", true);
    choice (stepBox, idx::rate, "STEP: one punched hole on the roll (EXACT cuts on it, TEAR rips it)");
    choice (rowBox, idx::row, "ROW: how long one fault lasts. Each row the paper decides: nothing, or one fault");
    knob (paperKnob, idx::seed, "PAPER",
          "PAPER: which roll is in the machine. The same paper plays the same faults in the same bars, every pass",
          true);
    toggle (varyButton, idx::vary,
            "VARY: a different roll every pass (off: the same faults on the same bars, so a song plays the same "
            "twice)",
            "roll");

    // The light's text is set before toggle, so toggle keeps the fault's name rather than the
    // spec's name.
    for (int i = 0; i < numFaults; ++i)
    {
        auto& cell = faults[(size_t) i];
        const juce::String name (faultNames[i]);
        cell.light.setButtonText (name);
        toggle (cell.light, faultSwitch (i), getFaultTip (i) + ". The light: on / off (off keeps its amount)", "roll");
        knob (cell.amount, faultAmount (i), {}, name + " AMOUNT: how often and how hard", true);
    }

    toggle (wearButton, idx::wearOn,
            "WEAR: on / off (OFF keeps every setting; the pad's left side is the grid while it rests)", "player");
    for (int k = 0; k < numWears; ++k)
    {
        auto& cell = wears[(size_t) k];
        const juce::String name (wearNames[k]);
        cell.light.setButtonText (name);
        toggle (cell.light, wearSwitch (k), getWearTip (k) + ". The light: on / off (off keeps its amount)", "player");
        knob (cell.amount, wearAmount (k), {}, name + " AMOUNT: how much, the further left the pad", true);
    }

    toggle (driveButton, idx::driveOn,
            "DRIVE: the pad moves by itself in a SHAPE around where you set it, one turn every RATE. Touch the pad "
            "and your hand takes over; let go and it carries on from there",
            "roll");
    choice (driveShapeBox, idx::driveShape,
            "DRIVE SHAPE: CIRCLE, FIGURE 8, SWEEP (wear to roll and back from the centre), BOUNCE, SQUARE, DRIFT");
    choice (driveRateBox, idx::driveBars,
            "DRIVE RATE: one turn of the shape, 1/4 note to 32 bars, in time with the song");
    knob (driveDepthKnob, idx::driveDepth, {}, "DRIVE DEPTH: how far it travels from your point", false);

    // Not bound to a parameter; its colour is set in the content's paint, and it lets mouse clicks
    // pass through to what lies beneath.
    depthLabel.setFont (LookAndFeel::font (10.5f));
    depthLabel.setJustificationType (juce::Justification::centredRight);
    depthLabel.setInterceptsMouseClicks (false, false);
    content.addAndMakeVisible (depthLabel);

    toggle (snapButton, idx::snap,
            "SNAP: the pad's moves land on the next STEP, so a fast swipe changes the sound on the beat, never "
            "mid-step",
            "roll");
    toggle (handLoopButton, idx::handLoop,
            "HAND LOOP: with the DAW playing, what your hand does on the pad is recorded over BARS and played back, "
            "in time. Touch again to play over it; CLEAR (or UNDO) forgets",
            "roll");
    choice (handBarsBox, idx::handBars, "HAND LOOP BARS: how long the loop of your moves is");

    // Not a parameter: the button calls clearHandLoop directly, which prompts instead of clearing
    // when nothing is recorded.
    clearButton.getProperties().set ("style", "pill");
    clearButton.setTooltip ("CLEAR HAND LOOP: forget the recorded moves (UNDO brings them back)");
    clearButton.onClick = [this] { clearHandLoop(); };
    content.addAndMakeVisible (clearButton);

    toggle (springButton, idx::spring,
            "SPRING: let go and the pad goes back to the grid, like a pitch wheel (off: it stays where you leave it)",
            "roll");
    toggle (holdXButton, idx::holdX,
            "HOLD X: WEAR / ROLL stays where it is while you play the other axis (DRIVE and HAND LOOP leave it too)",
            "roll");
    toggle (holdYButton, idx::holdY,
            "HOLD Y: DRAG / RUSH stays where it is while you play the other axis (DRIVE and HAND LOOP leave it too)",
            "roll");

    content.addAndMakeVisible (cardStrip);
    cardStrip.setTooltip (
        "THE CARD: one cell per ROW, 16 rows round and round. Click a cell: AUTO (the paper decides) > CLEAN (never "
        "breaks) > BREAK (always breaks). Drag across: every cell you cross takes the same. Right-click: MIDI LEARN "
        "a cell, or fill the card");
    // Cells read the raw parameter values with the row clamped to 0..15, and the int cast gives
    // the 0, 1 or 2 the strip draws.
    cardStrip.getCell = [this] (int row)
    { return (int) processor.rawValues[(size_t) cardIndex (juce::jlimit (0, 15, row))]->load(); };
    cardStrip.onClick = [this] (int row) { clickCard (row); };
    cardStrip.onDrag = [this] (int row, int value) { dragCard (row, value); };
    cardStrip.onMenu = [this] (int row, juce::Point<int> at) { showCardMenu (row, at); };

    // toggle stores the parameter index as midiTarget first; the property set just after replaces
    // it.
    toggle (takeoverButton, idx::takeover,
            "TAKEOVER: from the next bar, over BARS, the pad is carried TO the machine or back to the grid. Your pad "
            "never moves; press again (or Esc) and it comes back over a bar",
            "roll");
    // A learned TAKEOVER is the action (ramp out and back), not a plain switch.
    takeoverButton.getProperties().set ("midiTarget", vrix::MidiMap::actionBase + vrix::MidiMap::takeoverAction);
    choice (takeoverToBox, idx::takeoverTo,
            "TAKEOVER TO: where it goes. THE MACHINE (the pad's far right), or back to THE GRID");
    choice (takeoverBarsBox, idx::takeoverBars, "TAKEOVER BARS: how long it takes");
    // A knob with a caption, so Content paints TEMPO under it; in the standalone app, the clock
    // note is also painted beside it.
    knob (tempoKnob, idx::tempo, "TEMPO", "TEMPO: the standalone's clock (in a DAW the roll follows the host)", false);
}
