#include "core/Engine.h"

#include <cmath>

namespace vrix::osmere
{
void Engine::prepare (double newSampleRate)
{
    sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : 48000.0;
    latencySamples = (int32_t) std::llround (0.1 * sampleRate);

    const auto wanted = (int64_t) (20.0 * sampleRate);
    int64_t length = 1;
    while (length < wanted)
        length <<= 1;
    ringLength = (int32_t) length;
    ringMask = ringLength - 1;

    if (ring.getNumChannels() != 2 || ring.getNumSamples() != ringLength)
        ring.setSize (2, ringLength, false, false, false);
    ring.clear();

    fadeLength = std::max (16, (int) std::llround (0.003 * sampleRate));
    resetMachine();
}

void Engine::resetMachine()
{
    writePosition = 0;
    ownClock = 0.0;
    lastRow = noRow;
    lastRowBeats = 0.0;
    fault = -1;
    stepInRow = 0;
}

void Engine::computeGrid (const BlockInput& in, int numSamples)
{
    const auto& v = *in.values;
    double tempo = in.tempo;
    double position = in.position;
    playing = in.playing;

    if (in.standalone)
    {
        tempo = v[idx::tempo];
        position = ownClock;
        ownClock += numSamples * tempo / 60.0 / sampleRate;
        playing = true;
    }

    bpm = juce::jlimit (20.0, 400.0, tempo);
    beatsPerBar = std::max (1, in.beatsPerBar);
    beatsPerSample = bpm / 60.0 / sampleRate;
    samplesPerBeat = 1.0 / beatsPerSample;
    rowBeats = getRowBeats (juce::jlimit (0, 3, (int) v[idx::row]), beatsPerBar);
    stepBeats = getRateBeats (juce::jlimit (0, 2, (int) v[idx::rate]));
    stepSamples = stepBeats * samplesPerBeat;
    blockPpq = position - latencySamples * beatsPerSample;
    stepsPerRow = juce::jlimit (1, 32, (int) std::round (rowBeats / stepBeats));
    rowSamplesNow = std::max (1.0, samplesPerBeat * rowBeats);
}

void Engine::startRow (int64_t)
{
    fault = -1;
}

void Engine::advanceRow (double ppqNow, double dryPosition)
{
    if (! playing)
    {
        lastRow = noRow;
        fault = -1;
        return;
    }

    const auto row = (int64_t) std::floor (ppqNow / rowBeats);
    if (row != lastRow || std::abs (rowBeats - lastRowBeats) > 1e-9)
    {
        lastRow = row;
        lastRowBeats = rowBeats;
        rowSamples = rowSamplesNow;
        rowStart = dryPosition - (ppqNow - (double) row * rowBeats) * samplesPerBeat;
        startRow (row);
    }

    const double t = std::max (0.0, dryPosition - rowStart);
    stepInRow = std::min (31, (int) (t / std::max (1.0, stepSamples)));
}

void Engine::process (float* const* channels, int numChannels, int numSamples, const BlockInput& in)
{
    computeGrid (in, numSamples);

    const auto& v = *in.values;
    const float mix = juce::jlimit (0.0f, 1.0f, v[idx::mix]);
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : channels[0];
    float* ringL = ring.getWritePointer (0);
    float* ringR = ring.getWritePointer (1);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = (int) (writePosition & ringMask);
        ringL[w] = left[i];
        ringR[w] = right[i];

        const auto dryPosition = writePosition - latencySamples;
        const double ppqNow = blockPpq + i * beatsPerSample;
        advanceRow (ppqNow, (double) dryPosition);

        const float dryL = readDry (0, dryPosition);
        const float dryR = readDry (1, dryPosition);
        const float wetL = dryL;
        const float wetR = dryR;

        const float outL = dryL + (wetL - dryL) * mix;
        const float outR = dryR + (wetR - dryR) * mix;

        if (numChannels > 1)
        {
            left[i] = outL;
            right[i] = outR;
        }
        else
        {
            left[i] = 0.5f * (outL + outR);
        }

        ++writePosition;
    }
}
} // namespace vrix::osmere
