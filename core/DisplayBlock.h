#pragma once

#include <array>
#include <cstdint>

namespace vrix::osmere
{
// One measured step of the roll as the views draw it.
struct DisplayStep
{
    int64_t step = -1; // -1: empty entry
    float level = 0.0f;
    uint8_t fault = 0xff; // a Fault index, 0xff for none
};

// The audio thread's picture of the machine for the views; a plain record, copied whole.
struct DisplayBlock
{
    static constexpr int numSteps = 320;

    std::array<DisplayStep, numSteps> steps {};

    float pad[2] { 0.0f, 0.0f };
    float roll = 0.0f;
    float wear = 0.0f;
    bool handPlaying = false;
    double ppq = 0.0;
    double stepBeats = 0.25;
    double rowBeats = 1.0;
    double bpm = 120.0;
    int32_t beatsPerBar = 4;
    int32_t fault = -1;
    int64_t row = 0;
    float takeover = 0.0f;
    bool takeoverWaiting = false;
    bool playing = false;
    float peak = 0.0f;
};
} // namespace vrix::osmere
