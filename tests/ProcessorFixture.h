#pragma once

#include "core/OsmereProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace vrix::osmere::test
{
// A play head the test drives: tempo, position and transport of the next block.
struct FakePlayHead : juce::AudioPlayHead
{
    bool present = true;
    double bpm = 120.0;
    double ppq = 0.0;
    int numerator = 4;
    bool playing = true;
    bool hasBpm = true, hasPpq = true, hasSignature = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        if (hasBpm)
            info.setBpm (bpm);
        if (hasPpq)
            info.setPpqPosition (ppq);
        if (hasSignature)
            info.setTimeSignature (TimeSignature { numerator, 4 });
        info.setIsPlaying (playing);
        return info;
    }
};

// Builds a processor, prepares it and renders blocks with a fake play head that advances
// with the rendered samples.
class ProcessorFixture : public ::testing::Test
{
protected:
    void SetUp() override { makeProcessor(); }

    void makeProcessor (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_Undefined)
    {
        processor.reset();
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        processor = std::make_unique<VrixOsmereProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setPlayHead (&playHead);
    }

    void prepare (double rate = 48000.0, int block = 512)
    {
        sampleRate = rate;
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    // Renders the buffer in place in blocks of `blockSize`, advancing the play head.
    void render (juce::AudioBuffer<float>& buffer, int blockSize = 512)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor->processBlock (view, midi);
            if (playHead.playing)
                playHead.ppq += n * playHead.bpm / 60.0 / sampleRate;
        }
    }

    void setParam (int index, float plain)
    {
        auto* p = processor->params[(size_t) index];
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    FakePlayHead playHead;
    std::unique_ptr<VrixOsmereProcessor> processor;
    double sampleRate = 48000.0;
};

// A buffer filled by f(channel, sample).
template <typename F>
juce::AudioBuffer<float> makeSignal (int channels, int samples, F&& f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, f (c, i));
    return b;
}
} // namespace vrix::osmere::test
