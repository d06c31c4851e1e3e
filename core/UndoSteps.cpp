/*
 * Turns preset loads, pad resets and hand-loop clears into named steps on the processor's undo
 * manager. Parameter changes reach the undo history only through the recorder, so a step first
 * records what is pending, opens a transaction, writes its values and records again. The preset
 * identity and the hand loop are not parameters: addHeldStep and addHandStep put them into the
 * same transaction as HeldSwap and HandSwap actions holding before and after copies. Both actions
 * skip their first perform, because the change is already made when they are added; undo and redo
 * write the stored copy back.
 */
#include "core/FactoryPresets.h"
#include "core/OsmereProcessor.h"
#include "look/HistoryPanel.h"

#include <cmath>

using namespace vrix::osmere;
using vrix::osmere::ui::HistoryPanel;

// Plain values, converted from each parameter's 0..1 value, of the first 75 parameters in params
// order; setValues and programValues compare and fill arrays in this order.
std::array<float, 75> VrixOsmereProcessor::currentValues() const
{
    std::array<float, 75> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = params[i]->convertFrom0to1 (params[i]->getValue());
    return values;
}

std::vector<float> VrixOsmereProcessor::copyHandLoop() const
{
    std::vector<float> copy (handSlots);
    // Each slot is loaded on its own, so the copy is not one instant of the loop if another thread
    // writes meanwhile.
    for (size_t i = 0; i < handSlots; ++i)
        copy[i] = handLoop[i].load (std::memory_order_relaxed);
    return copy;
}

void VrixOsmereProcessor::setValues (const std::array<float, 75>& values, const juce::String& name)
{
    applyHostChanges();
    // Called before any transaction opens, like in applyHostProgram and clearHandLoop.
    if (beforeOwnStep)
        beforeOwnStep();
    // Value changes become undo actions only when they are written into the state; write what is
    // pending now so earlier changes stay in their own step.
    recorder.record();
    undoManager.beginNewTransaction (name);
    const auto current = currentValues();

    for (size_t i = 0; i < values.size(); ++i)
    {
        // Only real differences are written: a stored 0.5 against a target of 0.5000004 is
        // skipped, so that parameter sends the host no gesture.
        if (std::abs (values[i] - current[i]) <= 1.0e-6f)
            continue;
        auto* p = params[i];
        // Each write is bracketed by a gesture so the host sees it as one user change.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (values[i]));
        p->endChangeGesture();
    }

    // ...and record this step's changes in this step, before anything else can begin another.
    recorder.record();
}

std::array<float, 75> VrixOsmereProcessor::programValues (int index) const
{
    // index must name a preset: loadFactoryPreset checks it first, finishPresetStep and
    // applyHostProgram use it as given.
    const auto& preset = getFactoryPresets()[(size_t) index];
    auto values = preset.values;

    // Loading keeps the tempo and a running takeover; only INIT starts from scratch.
    if (preset.bank != "INIT")
    {
        const auto current = currentValues();
        // Whatever tempo the preset stores, a non-INIT load keeps the current one: if tempo is now
        // X, the returned array holds X.
        values[idx::tempo] = current[idx::tempo];
        values[idx::takeover] = current[idx::takeover];
    }
    return values;
}

void VrixOsmereProcessor::loadFactoryPreset (int index)
{
    const auto& presets = getFactoryPresets();
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    // A program a host set just before is its own step, before this one.
    applyHostChanges();
    // Taken before setValues so that undoing the step can put this identity back.
    const auto previous = identity();
    setValues (programValues (index), HistoryPanel::name ("PRESET  " + presets[(size_t) index].name));
    finishPresetStep (index, previous, presets[(size_t) index].bank == "INIT");
    if (presets[(size_t) index].bank == "INIT")
        resetRequest.exchange (true);
}

void VrixOsmereProcessor::applyHostProgram (int index, const std::vector<std::pair<int, float>>& fromState)
{
    // The host's thread set the values already, and asked for the machine's reset with them: the step
    // records them as they were heard, from what a state taken up just before held.
    const auto previous = published.identityNow();
    if (beforeOwnStep)
        beforeOwnStep();
    recorder.record();
    undoManager.beginNewTransaction (HistoryPanel::name ("PRESET  " + getFactoryPresets()[(size_t) index].name));
    for (const auto& [parameter, value] : fromState)
        recorder.recordedValueWas (parameter, value);
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
        host.byProgram[(size_t) i].store (false);
    tellOfHostValues (true);
    recorder.record();
    // An INIT among several programs before this one clears the hand loop with the step too.
    const bool init = host.initPending.exchange (false);
    finishPresetStep (index, previous, init || getFactoryPresets()[(size_t) index].bank == "INIT");
}

void VrixOsmereProcessor::finishPresetStep (int index, const Held& previous, bool clearHand)
{
    const auto& preset = getFactoryPresets()[(size_t) index];
    // Must come before addHeldStep, which reads the new identity back from the published state as
    // its after copy.
    setIdentity ({ preset.name, index });
    addHeldStep (previous);

    randomOriginal.reset();
    showingOriginal = false;

    if (clearHand)
    {
        auto before = copyHandLoop();
        for (auto& slot : handLoop)
            slot.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        addHandStep (std::move (before));
    }
}

void VrixOsmereProcessor::setIdentity (const Held& held)
{
    published.setIdentity (held);
}

void VrixOsmereProcessor::centrePad()
{
    auto values = currentValues();
    values[idx::padX] = 0.0f;
    values[idx::padY] = 0.0f;
    setValues (values, HistoryPanel::name ("PAD  BACK TO THE GRID"));
}

void VrixOsmereProcessor::addHeldStep (const Held& previous)
{
    struct HeldSwap : juce::UndoableAction
    {
        HeldSwap (VrixOsmereProcessor* p, Held b, Held a) : processor (p), before (std::move (b)), after (std::move (a)) {}

        bool perform() override
        {
            // The first perform runs inside undoManager.perform, when the identity is already set;
            // only a redo applies after.
            if (first)
                first = false;
            else
                apply (after);
            return true;
        }

        bool undo() override
        {
            apply (before);
            return true;
        }

        void apply (const Held& held) { processor->setIdentity (held); }

        VrixOsmereProcessor* processor;
        Held before, after;
        bool first = true;
    };

    undoManager.perform (new HeldSwap (this, previous, published.identityNow()));
}

void VrixOsmereProcessor::addHandStep (std::vector<float> previous)
{
    struct HandSwap : juce::UndoableAction
    {
        HandSwap (VrixOsmereProcessor* p, std::vector<float> b, std::vector<float> a)
            : processor (p), before (std::move (b)), after (std::move (a))
        {
        }

        bool perform() override
        {
            if (first)
                first = false;
            else
                write (after);
            return true;
        }

        bool undo() override
        {
            write (before);
            return true;
        }

        void write (const std::vector<float>& loop)
        {
            for (size_t i = 0; i < handSlots; ++i)
                processor->handLoop[i].store (i < loop.size() ? loop[i] : std::numeric_limits<float>::quiet_NaN(),
                                              std::memory_order_relaxed);
        }

        VrixOsmereProcessor* processor;
        std::vector<float> before, after;
        bool first = true;
    };

    auto after = copyHandLoop();

    // A previous copy of another size is recorded without comparing.
    if (previous.size() == handSlots)
    {
        bool same = true;
        for (size_t i = 0; i < handSlots && same; ++i)
            same = (std::isnan (after[i]) && std::isnan (previous[i])) || after[i] == previous[i];
        if (same)
            return;
    }

    undoManager.perform (new HandSwap (this, std::move (previous), std::move (after)));
}

void VrixOsmereProcessor::clearHandLoop()
{
    applyHostChanges();
    bool empty = true;
    // Only slots 0, 2, 4 and so on are looked at; the loop counts as empty when each of them is
    // NaN.
    for (size_t i = 0; i < handSlots && empty; i += 2)
        empty = std::isnan (handLoop[i].load (std::memory_order_relaxed));
    if (empty)
        return;

    if (beforeOwnStep)
        beforeOwnStep();
    undoManager.beginNewTransaction (HistoryPanel::name ("HAND LOOP  CLEAR"));
    auto before = copyHandLoop();
    for (auto& slot : handLoop)
        slot.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    addHandStep (std::move (before));
}

void VrixOsmereProcessor::setParameterPlain (int index, float value)
{
    auto* p = params[(size_t) index];
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    p->endChangeGesture();
}

void VrixOsmereProcessor::setPad (float x, float y)
{
    auto* px = params[idx::padX];
    auto* py = params[idx::padY];
    // Each coordinate is clamped to -1..1, and no gesture is opened around these writes.
    px->setValueNotifyingHost (px->convertTo0to1 (juce::jlimit (-1.0f, 1.0f, x)));
    py->setValueNotifyingHost (py->convertTo0to1 (juce::jlimit (-1.0f, 1.0f, y)));
}
