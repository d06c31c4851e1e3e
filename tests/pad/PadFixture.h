#pragma once

#include "../ProcessorFixture.h"
#include "pad/PadEngine.h"

#include <map>

namespace vrix::pad::test
{
// Counts the change gestures the processor reports to the host, by parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begun[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ended[index]; }

    // Parameters with a gesture begun and not yet ended.
    int open() const
    {
        int n = 0;
        for (const auto& [index, count] : begun)
            n += count - (ended.count (index) ? ended.at (index) : 0);
        return n;
    }

    std::map<int, int> begun, ended;
};

// A processor whose pad engine runs on a clock the test moves: the engine's own timer is
// stopped and each tick is a direct call.
class PadFixture : public osmere::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        attach();
    }

    void TearDown() override
    {
        if (processor == nullptr)
            return;
        processor->removeListener (&gestures);
        // The engine leaves an open touch's gestures open when it goes; close them so that
        // the parameters are not deleted mid-gesture.
        if (processor->padEngine != nullptr)
            processor->padEngine->endTouch();
    }

    void remake (juce::AudioProcessor::WrapperType type)
    {
        processor->removeListener (&gestures);
        makeProcessor (type);
        attach();
    }

    void attach()
    {
        engine().stopTimer();
        engine().setClock ([this] { return clockMs; });
        processor->addListener (&gestures);
    }

    Engine& engine() { return *processor->padEngine; }
    juce::RangedAudioParameter* param (const juce::String& id) { return processor->apvts.getParameter (id); }
    float value (const juce::String& id) { return param (id)->getValue(); }
    void setValue (const juce::String& id, float v) { param (id)->setValueNotifyingHost (v); }
    void setAxis (int k, float v) { engine().axisParams[(size_t) k]->setValueNotifyingHost (v); }
    float axis (int k) { return engine().axisParams[(size_t) k]->getValue(); }
    juce::ValueTree padTree() { return processor->apvts.state.getChildWithName ("PAD"); }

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
    GestureCounter gestures;
};
} // namespace vrix::pad::test
