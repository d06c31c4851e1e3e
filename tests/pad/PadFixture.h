#pragma once

#include "../ProcessorFixture.h"
#include "PadControls.h"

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
class PadFixture : public osmere::test::ProcessorFixture, protected PadControls
{
protected:
    VrixOsmereProcessor& padProcessor() override { return *processor; }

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
        driveClock();
        processor->addListener (&gestures);
    }

    GestureCounter gestures;
};
} // namespace vrix::pad::test
