#pragma once

#include "core/DisplayBlock.h"
#include "core/ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <limits>

namespace vrix::osmere
{
// What the processor hands the machine for one block, read from the play head and the
// parameter snapshot.
struct BlockInput
{
    const ValueSet* values = nullptr;
    double tempo = 120.0;    // host tempo or TEMPO, before the grid's clamp
    double position = 0.0;   // quarter notes at the block's first sample, before the latency shift
    int beatsPerBar = 4;
    bool playing = false;
    bool standalone = false; // the machine keeps its own clock
    bool resetRequested = false;
    bool handOnPad = false;
    std::atomic<float>* handLoop = nullptr; // 512 slots, (x, y) pairs, NaN = empty
    DisplayBlock* display = nullptr;
    juce::SpinLock* displayLock = nullptr;
};

// The fault machine: the ring of recent input and everything that plays from it.
// Plain state, no allocation after prepare().
class Engine
{
public:
    static constexpr int64_t noRow = std::numeric_limits<int64_t>::min();

    // Allocates the ring and resets the machine; throws std::bad_alloc when the ring cannot be had.
    void prepare (double newSampleRate);

    // Renders `numSamples` samples in place on one or two channels. The channels hold the
    // input on entry and the output on return.
    void process (float* const* channels, int numChannels, int numSamples, const BlockInput& in);

    bool isPrepared() const noexcept { return ringLength > 0; }

    // Frame
    double sampleRate = 48000.0;
    int32_t latencySamples = 4800;
    int32_t ringLength = 0;
    int32_t ringMask = 0;
    juce::AudioBuffer<float> ring;
    int64_t writePosition = 0;
    int32_t fadeLength = 144;
    double ownClock = 0.0;
    int64_t lastRow = noRow;
    double lastRowBeats = 0.0;
    double rowStart = 0.0;
    double rowSamples = 1.0;
    int32_t fault = -1;

    // Block values
    double bpm = 120.0;
    int32_t beatsPerBar = 4;
    bool playing = false;
    double blockPpq = 0.0;
    double beatsPerSample = 0.0;
    double samplesPerBeat = 0.0;
    double rowBeats = 1.0;
    double stepBeats = 0.25;
    double stepSamples = 0.0;
    int32_t stepsPerRow = 4;
    double rowSamplesNow = 1.0;

    // Per sample: where the current sample sits in its row.
    int32_t stepInRow = 0;

private:
    void resetMachine();
    void computeGrid (const BlockInput& in, int numSamples);
    void advanceRow (double ppqNow, double dryPosition);
    void startRow (int64_t row);

    float readDry (int channel, int64_t position) const noexcept
    {
        return ring.getSample (channel, (int) (position & ringMask));
    }
};
} // namespace vrix::osmere
