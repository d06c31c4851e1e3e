#pragma once

#include "core/OsmereProcessor.h"
#include "pad/PadEngine.h"

#include <array>

namespace vrix::pad::test
{
// What the pad fixtures share over the processor each owns: the pad engine on a clock the test
// moves (its own timer stopped, each tick a direct call), parameters by ID, and test templates.
class PadControls
{
protected:
    virtual ~PadControls() = default;
    virtual VrixOsmereProcessor& padProcessor() = 0;

    // Stops the engine's timer and hands it the test's clock; again after every new processor.
    void driveClock()
    {
        engine().stopTimer();
        engine().setClock ([this] { return clockMs; });
    }

    Engine& engine() { return *padProcessor().padEngine; }
    juce::RangedAudioParameter* param (const juce::String& id) { return padProcessor().apvts.getParameter (id); }
    float value (const juce::String& id) { return param (id)->getValue(); }
    void setValue (const juce::String& id, float v) { param (id)->setValueNotifyingHost (v); }
    void setAxis (int k, float v) { engine().axisParams[(size_t) k]->setValueNotifyingHost (v); }
    float axis (int k) { return engine().axisParams[(size_t) k]->getValue(); }
    juce::ValueTree padTree() { return padProcessor().apvts.state.getChildWithName ("PAD"); }

    // One timer tick `ms` after the previous one.
    void tick (double ms = 16.0)
    {
        clockMs += ms;
        engine().timerCallback();
    }

    static Template cornersTemplate (std::array<const char*, 4> ids, std::array<bool, 4> down)
    {
        Template t;
        t.name = "TEST CORNERS";
        t.corners = true;
        for (size_t k = 0; k < 4; ++k)
            t.cornerIds[k] = ids[k];
        t.down = down;
        return t;
    }

    static Template axesTemplate (std::array<const char*, 4> ids)
    {
        Template t;
        t.name = "TEST AXES";
        for (size_t k = 0; k < 4; ++k)
            t.axisIds[k] = ids[k];
        return t;
    }

    double clockMs = 10000.0;
};
} // namespace vrix::pad::test
