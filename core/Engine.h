#pragma once

#include "core/DisplayBlock.h"
#include "core/PadMotion.h"
#include "core/ParameterTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <algorithm>
#include <atomic>
#include <cmath>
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
    static constexpr int64_t none = std::numeric_limits<int64_t>::min();
    static constexpr int handSlotValues = 512;

    // Allocates the ring and resets the machine; throws std::bad_alloc when the ring cannot be had.
    void prepare (double newSampleRate);

    // Renders `numSamples` samples in place on one or two channels. The channels hold the
    // input on entry and the output on return.
    void process (float* const* channels, int numChannels, int numSamples, const BlockInput& in);

    bool isPrepared() const noexcept { return ringLength > 0; }

    // The paper's decision and the drawn fault's row-start setup, for the row `row` whose
    // first sample is being played. Reads the VARY counter as it stands.
    void startRow (const ValueSet& values, int64_t row, float roll, float padY);

    // The VARY counter's step at a new row.
    void countVary (const ValueSet& values, int64_t row);

    // The row-start shape of `fault` from the row random, the row key and the row's timing.
    void setUpFault (const ValueSet& values, float padY);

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

    // The paper
    int32_t varyCount = 0;
    int64_t varyLastRow = noRow;
    uint64_t rowKey = 0;     // hR
    float rowRandom = 0.0f;  // r

    // Row-start shape of the drawn fault
    double slice = 0.0;
    double skipBack = 0.0;
    uint32_t tearMask = 0;
    std::array<uint8_t, 32> scatterBack {};
    double bounceStart = 0.0;
    double bounceLength = 0.0;
    double bounceRatio = 0.7;
    double bounceMinLength = 64.0;
    int32_t bounceCount = 0;
    double warpSpeed = 1.0;
    double warpOffset = 0.0;

    // Read heads and crossfade
    int64_t segment = -1;
    double prevPosition = 0.0;
    double prevRate = 1.0;
    double oldPosition = 0.0;
    double oldRate = 1.0;
    int32_t fadeRemaining = 0;
    int32_t fadeTotal = 144;
    float gate = 1.0f;
    // The fault gain each head carries through a crossfade: the last sample's, and the old head's.
    float prevGain = 1.0f;
    float oldGain = 1.0f;
    // A crossfade that a new segment cut short goes on under the new one: its old head, fading out
    // as it would have.
    struct OlderHead
    {
        double position = 0.0;
        double rate = 1.0;
        float gain = 1.0f;
        int32_t remaining = 0;
        int32_t total = 1;
        bool fromSilence = false;
    };
    OlderHead older;
    // The old head has never played since prepare(): the first crossfade fades in from silence.
    bool oldHeadSilent = false;
    bool fadeFromSilence = false;

    // Stiff faults and wears
    float tailGain = 1.0f;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float dropGain = 1.0f;
    float dullFirst[2] { 0.0f, 0.0f };
    float dullSecond[2] { 0.0f, 0.0f };
    float crackleAmp = 0.0f;
    float crackleSign = 1.0f;
    double wowPhase[2] { 0.0, 0.0 };
    uint64_t dustState = 11;

    // Pad motion
    int64_t handLastSlot = none;
    float touchFade = 1.0f;
    int64_t snapStep = none;
    PadPoint snapPoint;
    bool takeoverWasOn = false;
    bool takeoverWaiting = false;
    bool takeoverRunning = false;
    double takeoverStart = 0.0;
    float takeoverRamp = 0.0f;
    bool padJump = true;
    PadPoint smoothedPad;
    PadPoint padTarget;        // the block's target point
    bool handPlaying = false;  // the hand loop played back in this block

    // Display accounting
    int64_t displayStep = -1;
    float displaySum = 0.0f;
    int32_t displayCount = 0;
    uint8_t displayFault = 0xff;
    float blockPeak = 0.0f;
    float lastRoll = 0.0f;
    float lastWear = 0.0f;

    // The DUST generator's next draw, 0..1 (drand48's recurrence, top 32 of its 48 bits).
    float nextDustDraw() noexcept;

private:
    // What the current fault asks of the read head for one sample.
    struct Head
    {
        double offset = 0.0;
        double rate = 1.0;
        float gateTarget = 1.0f;
        float gain = 1.0f;
        int64_t segment = -1;
    };

    // Values fixed for one block.
    struct BlockValues
    {
        float mix = 0.0f;
        bool rollOn = false;
        bool wearOn = false;
        float wearAmount[numWears] {};
        bool exactOn = false, teethOn = false;
        float exactAmount = 0.0f, teethAmount = 0.0f;
        uint64_t seed = 1;
    };

    // Coefficients fixed by the sample rate.
    struct RateCoefficients
    {
        float pad = 0.0f;   // 40 ms
        float gate = 0.0f;  // 1.5 ms
        float fast = 0.0f;  // 60 ms
        float slow = 0.0f;  // 1.5 s
        float dust = 0.0f;  // 0.4 ms
        double wowIncrement[2] { 0.0, 0.0 };
        float srFloat = 48000.0f;
    };

    // A level-dependent setting remembered for the last level seen, so a steady pad costs nothing.
    // TEETH and CRUSH: take a sample every `hold` samples, quantise it to `levels` steps per
    // unit and blend it in by `amount`; the settings are remembered per level.
    struct HoldQuantiser
    {
        float level = -1.0f;
        int hold = 0;
        float levels = 1.0f, amount = 0.0f;
        int32_t counter = 0;
        float held[2] { 0.0f, 0.0f };

        void setLevel (float newLevel, float holdScale, float topBits, float bitSlope, float amountScale) noexcept
        {
            if (newLevel == level)
                return;
            level = newLevel;
            hold = (int) (holdScale * newLevel);
            levels = std::exp2 (topBits - bitSlope * newLevel);
            amount = std::min (1.0f, amountScale * newLevel);
        }

        // True at the samples where a new value is taken.
        bool advance() noexcept
        {
            const bool take = counter >= hold;
            counter = take ? 0 : counter + 1;
            return take;
        }

        void apply (float (&v)[2], bool take) noexcept;
    };
    struct DullSetting
    {
        float level = -1.0f;
        float a = 0.0f, g = 1.0f;
    };
    struct DropoutStep
    {
        int64_t step = none;
        uint64_t seed = 0;
        float test = 1.0f; // unitFloat (draw (hD, 21))
        float cut = 0.0f;
    };

    void resetMachine();
    void sanitiseValues (const ValueSet& raw);
    void computeGrid (const BlockInput& in, int numSamples);
    void takeResetRequest (const BlockInput& in);
    void movePad (const BlockInput& in, int numSamples);
    void setBlockValues();
    void advanceRow (double ppqNow, double dryPosition, float roll, float padY);
    Head faultHead (double dryPosition);
    inline float readCubic (const float* channel, double position) const noexcept;
    double clampRead (double position) const noexcept;
    void readFadingHead (double position, float& left, float& right) const noexcept;
    // The wet pair with the crossfade's outgoing heads mixed in. When the heads carry different
    // fault gains the pair has them applied already, and `fadePeak` holds it before any gain.
    struct FadeMix
    {
        float left, right;
        bool gainApplied;
    };
    FadeMix mixFadingHeads (float wetL, float wetR, float gain) noexcept;
    double wowDelay (float level) noexcept;
    void accountStep (double ppqNow, float outL, float outR, const BlockInput& in, bool stepOpen);
    void publishHeader (const BlockInput& in, int numSamples);

    ValueSet values {};
    float fadePeak[2]{0.0f, 0.0f};
    BlockValues block;
    RateCoefficients rates;
    HoldQuantiser crushHold;
    DullSetting dullSetting;
    HoldQuantiser teethHold;
    DropoutStep dropoutStep;
    int32_t stepInRow = 0;
    bool stepIsPowerOfTwo = true;
};
} // namespace vrix::osmere
