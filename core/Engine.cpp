/*
 * Turns each audio block into the machine's output, one sample at a time, and feeds the views.
 * process() first sanitises the parameter values, derives the beat grid, takes a reset request and
 * moves the pad, once per block. Then, for each sample, it writes the input into a power-of-two
 * ring, advances the row (which may draw a fault), places a read head where that fault asks, and
 * crossfades whenever the head's segment changes. It then applies EXACT, TEETH and the wears and
 * mixes the result against the input delayed by latencySamples. prepare() must run first, because
 * it sizes the ring, sets the rates and calls resetMachine(); the step levels and the block header
 * reach the DisplayBlock only when its lock is free.
 */
#include "core/Engine.h"

#include "core/Paper.h"

#include <algorithm>
#include <cmath>

namespace vrix::osmere
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Switches arrive as floats; only values strictly above 0.5 count as on, so 0.5 itself is off.
constexpr bool isOn (float v) noexcept { return v > 0.5f; }

// Truncates toward zero and then clamps: 2.9 with last 3 gives 2, -0.5 gives 0, and 7.0 with last
// 3 gives 3.
int choiceOf (float v, int last) noexcept
{
    return std::clamp ((int) v, 0, last);
}

// floor() as a whole number, without the library call: positions and lengths here are far
// inside the range of a 64-bit integer.
inline int64_t floorToInt (double x) noexcept
{
    const auto i = (int64_t) x;
    // The cast truncates toward zero, which for a negative fraction lands above x: -1.5 casts to
    // -1, and -1.5 < -1, so the result is -2. A whole -2.0 stays -2.
    return x < (double) i ? i - 1 : i;
}

// Segment ids are only ever compared, so they may wrap.
inline int64_t segmentId (int64_t row, int64_t part) noexcept
{
    // The multiply and add run on unsigned values, so a wrap is defined rather than undefined
    // signed overflow.
    return (int64_t) ((uint64_t) row * 4096u + (uint64_t) part);
}

// No real meter has more beats to the bar: a host value beyond it would make a 1 BAR row last
// for days and its steps overflow any count.
constexpr int mostBeatsPerBar = 64;

// A song position beyond 2^52 quarter notes (tens of millions of years) is held there: a double
// still tells its beats apart, and every row, step and slot number counted from it fits a 64-bit
// integer.
constexpr double mostPosition = 0x1.0p52;

// Position inside the step as a fraction 0..1.
double stepPhase (double ppq, double stepBeats, bool stepIsPowerOfTwo) noexcept
{
    // The remainder as fmod gives it. For a step that is a power of two (1/8, 1/16, 1/32 of a
    // whole note, always) the quotient and n x step are exact and so is the subtraction: the
    // same value without the library's slow general path.
    double phase = 0.0;
    // A step of 0.25 with ppq 5.375 gives a quotient of 21.5; the exact path then gives 5.375 - 21
    // x 0.25 = 0.125, a phase of 0.5.
    const double quotient = ppq / stepBeats;
    // The bound keeps the cast to int64_t well inside its range, about 9.2e18; beyond it, or for
    // other step lengths, fmod does the work.
    if (stepIsPowerOfTwo && std::abs (quotient) < 4.0e18)
        phase = ppq - (double) (int64_t) quotient * stepBeats;
    else
        phase = std::fmod (ppq, stepBeats);
    // A negative ppq (before the song start, or after the latency shift) leaves a negative
    // remainder: ppq -0.1 with step 0.25 gives -0.1, then 0.15, then 0.6.
    if (phase < 0.0)
        phase += stepBeats;
    return phase / stepBeats;
}

// Rounds to nearest with halves away from zero, as the quantisers want.
float quantise (float v, float levels) noexcept
{
    // With v = 0.3 and 4 levels: round(1.2) = 1, giving 0.25.
    return std::round (v * levels) / levels;
}

bool isLoopFault (int f) noexcept
{
    // The faults that replay a slice over and over; process() shortens their crossfade so that it
    // fits inside one slice.
    return f == stick || f == impossible || f == buzz;
}

// Input far beyond any real signal (over 300 dB above full scale) is held to a size at which
// no interpolation, gain or quantiser of the machine can overflow a float; NaN becomes silence.
float boundedInput (float v) noexcept
{
    constexpr float most = 1.0e15f;
    // Every comparison with NaN is false, so NaN falls through to 0; +inf is held at most and -inf
    // at -most.
    return v >= -most ? (v <= most ? v : most) : (v < -most ? -most : 0.0f);
}
} // namespace

// A sample-and-hold: held[] takes the input only when take is true, and the output moves from v
// toward the quantised held value by amount. Amount 0 passes v through unchanged; amount 1 outputs
// quantise(held).
void Engine::HoldQuantiser::apply (float (&v)[2], bool take) noexcept
{
    for (int s = 0; s < 2; ++s)
    {
        if (take)
            held[s] = v[s];
        v[s] = v[s] + (quantise (held[s], levels) - v[s]) * amount;
    }
}

//==============================================================================
void Engine::prepare (double newSampleRate)
{
    // A zero, negative or non-finite rate falls back to 48000, so every rate below stays finite.
    sampleRate = (newSampleRate > 0.0 && std::isfinite (newSampleRate)) ? newSampleRate : 48000.0;
    // The dry output runs this far behind the newest input, and every read head is counted from
    // that delayed point: at 48 kHz this is 4800 samples.
    latencySamples = (int32_t) std::llround (0.1 * sampleRate);

    // At least 20 seconds, rounded up to a power of two so that an index wraps with ringMask. At
    // 48 kHz, 960000 becomes 1048576.
    const auto wanted = (int64_t) (20.0 * sampleRate);
    int64_t length = 1;
    while (length < wanted)
        length <<= 1;
    ringLength = (int32_t) length;
    ringMask = ringLength - 1;

    // Reallocates only when the length changes, but always clears, so nothing recorded at the old
    // rate or before a reset can be replayed.
    if (ring.getNumChannels() != 2 || ring.getNumSamples() != ringLength)
        ring.setSize (2, ringLength, false, false, false);
    ring.clear();

    // 3 ms, at least 16 samples: 144 at 48 kHz.
    fadeLength = std::max (16, (int) std::llround (0.003 * sampleRate));

    const auto sr = sampleRate;
    // 1 - exp(-1/(T x sr)) is the per-sample step of a one-pole smoother with time constant T (40
    // ms for the pad, 1.5 ms for the gate). The plain exp terms below are per-sample decay
    // factors.
    rates.pad = (float) (1.0 - std::exp (-1.0 / (0.04 * sr)));
    rates.gate = (float) (1.0 - std::exp (-1.0 / (0.0015 * sr)));
    rates.fast = (float) std::exp (-1.0 / (0.06 * sr));
    rates.slow = (float) std::exp (-1.0 / (1.5 * sr));
    rates.dust = (float) std::exp (-1.0 / (0.0004 * sr));
    // Per-sample phase increments of the 0.55 Hz and 6.3 Hz sines that wowDelay() sums.
    rates.wowIncrement[0] = twoPi * 0.55 / sr;
    rates.wowIncrement[1] = twoPi * 6.3 / sr;
    rates.srFloat = (float) sr;

    resetMachine();
}

// Returns every piece of per-run state to its start. prepare() calls it after the ring is cleared,
// so the heads, rows and display accounting begin again with the new buffer.
void Engine::resetMachine()
{
    writePosition = 0;
    ownClock = 0.0;
    lastRow = noRow;
    lastRowBeats = 0.0;
    fault = -1;
    stepInRow = 0;

    varyCount = 0;
    varyLastRow = noRow;

    // faultHead() returns -2 while stopped, so starting stopped opens no crossfade.
    segment = -2;
    prevPosition = 0.0;
    prevRate = 1.0;
    prevGain = 1.0f;
    oldGain = 1.0f;
    fadeRemaining = 0;
    older.remaining = 0;
    fadeTotal = fadeLength;
    gate = 1.0f;
    // The first crossfade after a reset then reads its outgoing head as silence, since nothing has
    // played yet; process() clears this after one sample.
    oldHeadSilent = true;
    fadeFromSilence = false;

    tailGain = 1.0f;
    fastEnvelope = slowEnvelope = 0.0f;
    dropGain = 1.0f;
    dullFirst[0] = dullFirst[1] = dullSecond[0] = dullSecond[1] = 0.0f;
    crackleAmp = 0.0f;
    wowPhase[0] = wowPhase[1] = 0.0;

    handLastSlot = none;
    touchFade = 1.0f;
    snapStep = none;
    takeoverWasOn = takeoverWaiting = takeoverRunning = false;
    takeoverRamp = 0.0f;
    // The next movePad() sets the smoothed pad straight to its target instead of gliding there
    // from wherever it was.
    padJump = true;
    handPlaying = false;

    displayStep = -1;
    displaySum = 0.0f;
    displayCount = 0;
    displayFault = 0xff;

    // The remembered settings depend on the sample rate and the seed as well as the level.
    crushHold = {};
    dullSetting = {};
    teethHold = {};
    dropoutStep = {};
}

//==============================================================================
void Engine::sanitiseValues (const ValueSet& raw)
{
    // The table's values are always finite from the host side; a stray NaN must not reach the audio.
    for (size_t i = 0; i < raw.size(); ++i)
        values[i] = std::isfinite (raw[i]) ? raw[i] : 0.0f;
}

void Engine::computeGrid (const BlockInput& in, int numSamples)
{
    const auto& v = values;
    double tempo = std::isfinite (in.tempo) ? in.tempo : 120.0;
    // A non-finite host position reads as 0, and any other is held to ±mostPosition.
    double position = std::isfinite (in.position) ? juce::jlimit (-mostPosition, mostPosition, in.position) : 0.0;
    playing = in.playing;

    if (in.standalone)
    {
        tempo = v[idx::tempo];
        position = ownClock;
        ownClock += numSamples * tempo / 60.0 / sampleRate;
        playing = true;
    }

    bpm = juce::jlimit (20.0, 400.0, tempo);
    beatsPerBar = std::clamp (in.beatsPerBar, 1, mostBeatsPerBar);
    beatsPerSample = bpm / 60.0 / sampleRate;
    samplesPerBeat = 1.0 / beatsPerSample;
    rowBeats = getRowBeats (choiceOf (v[idx::row], 3), beatsPerBar);
    stepBeats = getRateBeats (choiceOf (v[idx::rate], 2));
    stepSamples = stepBeats * samplesPerBeat;
    int exponent = 0;
    // frexp returns a mantissa in [0.5, 1), which is exactly 0.5 only for a power of two: 0.25 is
    // 0.5 x 2^-1, while 0.375 gives 0.75.
    stepIsPowerOfTwo = std::frexp (stepBeats, &exponent) == 0.5;
    // The grid is shifted back by the latency so that beats line up with the delayed dry output:
    // 4800 samples at 120 bpm is 0.2 beats.
    blockPpq = position - latencySamples * beatsPerSample;
    // A row of 4 beats with steps of 0.25 gives 16. The cap of 32 keeps each step index within the
    // 32-bit TEAR mask and stepInRow's limit of 31.
    stepsPerRow = (int) juce::jlimit (1.0, 32.0, std::round (rowBeats / stepBeats));
    rowSamplesNow = std::max (1.0, samplesPerBeat * rowBeats);
}

// Clears any takeover and makes the pad jump. takeoverWasOn takes the switch's current state, so a
// switch already on is not taken as a new press; takeover stays idle until the switch goes off and
// on again.
void Engine::takeResetRequest (const BlockInput& in)
{
    if (! in.resetRequested)
        return;
    takeoverRamp = 0.0f;
    takeoverWaiting = takeoverRunning = false;
    takeoverWasOn = isOn (values[idx::takeover]);
    padJump = true;
}

//==============================================================================
void Engine::movePad (const BlockInput& in, int numSamples)
{
    const auto& v = values;
    const PadPoint live { v[idx::padX], v[idx::padY] };
    const bool holdX = isOn (v[idx::holdX]);
    const bool holdY = isOn (v[idx::holdY]);
    PadPoint point = live;
    handPlaying = false;

    // Hand loop: 32 slots per bar, recorded while the hand is on the pad, played back otherwise.
    if (playing && isOn (v[idx::handLoop]) && in.handLoop != nullptr)
    {
        static constexpr int barsOf[] = { 1, 2, 4, 8 };
        // 32 slots per bar times 1, 2, 4 or 8 bars.
        const int64_t slots = 32 * barsOf[choiceOf (v[idx::handBars], 3)];
        // The position counted in slots: at 4 beats per bar, ppq 5.0 is 1.25 bars, which is slot
        // 40.
        const double q = blockPpq / beatsPerBar * 32.0;
        const auto pos = (int64_t) std::floor (q);
        // Wraps negative positions too, then doubles to index the x value of an interleaved pair:
        // p = -1 with 32 slots gives slot 31, index 62.
        auto slotOf = [slots] (int64_t p) { return (size_t) (((p % slots) + slots) % slots) * 2; };

        if (in.handOnPad)
        {
            int64_t from = handLastSlot + 1;
            // Fills every slot from the one after the last written up to now, so a block that
            // spans several slots leaves no gap. It starts afresh at pos on the first touch, after
            // a jump backwards, or after a gap longer than the loop.
            if (handLastSlot == none || pos - handLastSlot > slots || pos < handLastSlot)
                from = pos;
            for (int64_t p = from; p <= pos; ++p)
            {
                const auto s = slotOf (p);
                in.handLoop[s].store (live.x, std::memory_order_relaxed);
                in.handLoop[s + 1].store (live.y, std::memory_order_relaxed);
            }
            handLastSlot = pos;
        }
        else
        {
            // Off the pad, the loop plays back: slots pos and pos + 1 are read and blended, and
            // the next touch starts recording anew.
            handLastSlot = none;
            const auto s0 = slotOf (pos);
            const auto s1 = slotOf (pos + 1);
            const float x0 = in.handLoop[s0].load (std::memory_order_relaxed);
            const float y0 = in.handLoop[s0 + 1].load (std::memory_order_relaxed);
            // A pair can be seen half cleared; a slot only counts when both of its values are real.
            if (std::isfinite (x0) && std::isfinite (y0))
            {
                PadPoint p { x0, y0 };
                const float x1 = in.handLoop[s1].load (std::memory_order_relaxed);
                const float y1 = in.handLoop[s1 + 1].load (std::memory_order_relaxed);
                if (std::isfinite (x1) && std::isfinite (y1))
                {
                    // The fraction between the two slots: q = 40.25 gives f = 0.25.
                    const auto f = (float) (q - (double) pos);
                    p.x = x0 + f * (x1 - x0);
                    p.y = y0 + f * (y1 - y0);
                }
                // A held axis keeps its live value.
                if (! holdX)
                    point.x = p.x;
                if (! holdY)
                    point.y = p.y;
                handPlaying = true;
            }
        }
    }
    else
    {
        handLastSlot = none;
    }

    // Touch fade: DRIVE steps aside while the hand is on the pad.
    const float touchTarget = in.handOnPad ? 0.0f : 1.0f;
    // Moves a share of the way toward the target each block, numSamples / (0.15 x sampleRate),
    // capped at 1: 512 samples at 48 kHz move 0.071 of the remaining gap.
    touchFade += std::min (1.0f, (float) (numSamples / (0.15 * sampleRate))) * (touchTarget - touchFade);

    if (playing && isOn (v[idx::driveOn]))
    {
        // DRIVE adds its shape at the current point of its cycle, scaled by depth (x 0.5
        // horizontally, x 0.7 vertically) and by the touch fade.
        const double cycle = driveCycleBeats (choiceOf (v[idx::driveBars], 7), beatsPerBar);
        const auto s = driveShapeAt (choiceOf (v[idx::driveShape], numDriveShapes - 1), blockPpq / cycle);
        const float depth = v[idx::driveDepth];
        if (! holdX)
            point.x += depth * 0.5f * s.x * touchFade;
        if (! holdY)
            point.y += depth * 0.7f * s.y * touchFade;
    }

    // DRIVE can push past the pad's edge; the point is clamped back onto it.
    point.x = juce::jlimit (-1.0f, 1.0f, point.x);
    point.y = juce::jlimit (-1.0f, 1.0f, point.y);

    // SNAP freezes the point for a whole step: the first block of each new step takes the point,
    // and later blocks reuse it. Off, snapPoint just follows the point.
    if (playing && isOn (v[idx::snap]))
    {
        const auto step = (int64_t) std::floor (blockPpq / stepBeats);
        if (step == snapStep)
            point = snapPoint;
        else
        {
            snapStep = step;
            snapPoint = point;
        }
    }
    else
    {
        snapStep = none;
        snapPoint = point;
    }

    if (isOn (v[idx::takeover]))
    {
        if (! takeoverWasOn)
        {
            // The next bar line strictly after now. At 4 beats per bar, ppq 5.0 gives 1.25 bars,
            // rounded up to 2, so beat 8. Exactly 8.0 gives 2 + 1e-9, rounded up to 3, so beat 12.
            takeoverStart = std::ceil (blockPpq / beatsPerBar + 1e-9) * beatsPerBar;
            takeoverWaiting = true;
            takeoverRunning = false;
        }
        takeoverWasOn = true;

        if (playing)
        {
            if (takeoverWaiting && blockPpq >= takeoverStart)
            {
                takeoverWaiting = false;
                takeoverRunning = true;
            }
            if (takeoverRunning)
            {
                const double length = getBars (choiceOf (v[idx::takeoverBars], 4)) * (double) beatsPerBar;
                const double t = juce::jlimit (0.0, 1.0, (blockPpq - takeoverStart) / length);
                // A smoothstep over the chosen number of bars; taking the max means the ramp never
                // moves back while it runs.
                takeoverRamp = std::max (takeoverRamp, (float) (t * t * (3.0 - 2.0 * t)));
            }
        }
    }
    else
    {
        takeoverWasOn = takeoverWaiting = takeoverRunning = false;
        // Switched off, the ramp falls linearly by one full unit per bar, block by block.
        takeoverRamp = std::max (0.0f, (float) (takeoverRamp - beatsPerSample * numSamples / beatsPerBar));
    }

    const bool toGrid = choiceOf (v[idx::takeoverTo], 1) == 1;
    // The ramp draws the point toward one of two fixed targets, fully at a ramp of 1.
    const PadPoint target = toGrid ? PadPoint { 0.0f, 0.0f } : PadPoint { 1.0f, 0.15f };
    point.x = point.x + (target.x - point.x) * takeoverRamp;
    point.y = point.y + (target.y - point.y) * takeoverRamp;

    // After a reset the smoothed pad starts at the target; otherwise process() glides toward
    // padTarget sample by sample.
    if (padJump)
    {
        smoothedPad = point;
        padJump = false;
    }
    padTarget = point;
}

//==============================================================================
void Engine::setBlockValues()
{
    // Per-block copies for the sample loop. A wear's amount counts only when both the wear master
    // switch and that wear's own switch are on.
    const auto& v = values;
    block.mix = juce::jlimit (0.0f, 1.0f, v[idx::mix]);
    block.rollOn = isOn (v[idx::rollOn]);
    block.wearOn = isOn (v[idx::wearOn]);
    for (int w = 0; w < numWears; ++w)
        block.wearAmount[w] = (block.wearOn && isOn (v[(size_t) wearSwitch (w)])) ? v[(size_t) wearAmount (w)] : 0.0f;
    block.exactOn = isOn (v[(size_t) faultSwitch (exact)]);
    block.exactAmount = v[(size_t) faultAmount (exact)];
    block.teethOn = isOn (v[(size_t) faultSwitch (teeth)]);
    block.teethAmount = v[(size_t) faultAmount (teeth)];
    block.seed = paperSeed (v[idx::seed]);
}

//==============================================================================
void Engine::countVary (const ValueSet& v, int64_t row)
{
    // Counts a row once, as it starts while VARY is on. varyLastRow moves regardless, so switching
    // VARY on midway through a row does not count that row.
    if (isOn (v[idx::vary]) && row != varyLastRow)
        ++varyCount;
    varyLastRow = row;
}

// Draws the row's fault, or none. Its draws take the seed, the VARY count (0 while VARY is off)
// and the row number as their only inputs here, so a row is drawn the same way whenever these
// match.
void Engine::startRow (const ValueSet& v, int64_t row, float roll, float padY)
{
    static constexpr int drawable[] = { stick, skip, tear, rewind, jam, impossible, scatter, bounce, warp, buzz, flip };

    const uint64_t seed = paperSeed (v[idx::seed]);
    const uint32_t vary = isOn (v[idx::vary]) ? (uint32_t) varyCount : 0u;

    rowKey = paperRowKey (seed, vary, row);
    rowRandom = unitFloat (rowKey);
    fault = -1;

    // No fault with ROLL off or the roll nearly zero; rowKey and rowRandom are still set above.
    if (roll <= 0.02f || ! isOn (v[idx::rollOn]))
        return;

    // Each row looks at one of 16 cells, repeating every 16 rows: cell 1 forbids a fault, and cell
    // 2 forces one whenever any fault has weight.
    const int cell = choiceOf (v[(size_t) cardIndex ((int) (row & 15))], 2);
    if (cell == 1)
        return;

    // RUSH favours the forward faults, DRAG the backward ones.
    const float u = 0.8f * padY;
    float weights[std::size (drawable)];
    float total = 0.0f;
    for (size_t i = 0; i < std::size (drawable); ++i)
    {
        const int f = drawable[i];
        float factor = 1.0f;
        switch (f)
        {
            case stick: case skip: case impossible: case bounce: factor = 1.0f + u; break;
            case tear: case rewind: case jam: case flip: factor = 1.0f - u; break;
            case scatter: case buzz: factor = 1.0f + 0.5f * u; break;
            default: break;
        }
        const float amount = isOn (v[(size_t) faultSwitch (f)]) ? v[(size_t) faultAmount (f)] : 0.0f;
        weights[i] = amount * std::max (0.0f, factor);
        total += weights[i];
    }
    if (total <= 0.0f)
        return;

    // The chance of a fault: with roll 0.6 and total weight 1.4, it is 0.85 x 0.5 x 1 = 0.425. A
    // roll at or below 0.2 gives 0.
    const float p = cell == 2 ? 1.0f
                              : 0.85f * juce::jlimit (0.0f, 1.0f, (roll - 0.2f) / 0.8f) * std::min (1.0f, total / 1.4f);

    const uint64_t h1 = paperRowHash (seed, vary, row);
    if (unitFloat (draw (h1, 1)) >= p)
        return;

    // A weighted pick. With weights 0.5 and 0.3 and x = 0.6: 0.6 - 0.5 = 0.1 is still above zero,
    // and 0.1 - 0.3 is not, so the second fault is chosen.
    float x = unitFloat (draw (h1, 2)) * total;
    for (size_t i = 0; i < std::size (drawable); ++i)
    {
        if (weights[i] <= 0.0f)
            continue;
        x = x - weights[i];
        if (x <= 0.0f)
        {
            fault = drawable[i];
            break;
        }
    }

    if (fault >= 0)
        setUpFault (v, padY);
}

// Sets the chosen fault's per-row parameters from the row's random value, the pad's RUSH (y above
// 0) or DRAG (y below 0), and the fault's amount. faultHead() reads them for every sample of the
// row.
void Engine::setUpFault (const ValueSet& v, float padY)
{
    if (fault < 0)
        return;

    const float r = rowRandom;
    const float rush = std::max (0.0f, padY);
    const float drag = std::max (0.0f, -padY);
    const float amt = v[(size_t) faultAmount (fault)];
    const int n = stepsPerRow;

    switch (fault)
    {
        case stick:
        {
            const int k = juce::jlimit (0, 3, (int) std::floor (2.5f * r + 1.5f * rush + 0.6f * amt));
            // Halves the step k times, to at least 32 samples: a step of 6000 samples with k = 2
            // gives a 1500-sample slice.
            slice = std::max (32.0, std::max (1.0, stepSamples) / (double) (1 << k));
            break;
        }
        case skip:
        {
            // Reaches back one row for most draws, two for the rest, capped so that the read stays
            // inside the ring behind the latency and a margin.
            const double back = r < 0.7f ? rowSamples : 2.0 * rowSamples;
            const double cap = (double) (ringLength - latencySamples - 4096) - 2.0 * rowSamples;
            skipBack = std::min (cap, back);
            // Too long a row to reach back that far in the ring: the row plays cleanly.
            if (skipBack < rowSamples)
                fault = -1;
            break;
        }
        case tear:
        {
            // Each step is torn with probability 0.5 x amount + 0.3, and at least one step always
            // tears.
            tearMask = 0;
            for (int j = 0; j < n; ++j)
                if (unitFloat (draw (rowKey, (uint64_t) (10 + j))) < 0.5f * amt + 0.3f)
                    tearMask |= 1u << j;
            if (tearMask == 0)
                tearMask = 1u << juce::jlimit (0, n - 1, (int) (r * (float) n));
            break;
        }
        case impossible:
        {
            static constexpr double against[] = { 3.0, 5.0, 7.0, 6.0 };
            // The row is split into 3, 5, 7 or 6 slices by r, each at least 32 samples.
            slice = std::max (32.0, rowSamples / against[juce::jlimit (0, 3, (int) (4.0f * r))]);
            break;
        }
        case scatter:
        {
            // Each step reads from 1 to 2n - 1 steps back.
            const int most = 2 * n - 1;
            for (int j = 0; j < n; ++j)
            {
                const int back = 1 + (int) (unitFloat (draw (rowKey, (uint64_t) (40 + j))) * (float) most);
                scatterBack[(size_t) j] = (uint8_t) std::min (most, back);
            }
            break;
        }
        case bounce:
            // The first bounce is one step long, or two with strong DRAG; each later bounce is
            // shorter by bounceRatio, down to about 12 ms.
            bounceStart = 0.0;
            bounceLength = std::max (1.0, stepSamples) * (drag > 0.5f ? 2.0 : 1.0);
            bounceRatio = (double) (0.78f - 0.18f * amt - 0.08f * rush);
            bounceMinLength = std::max (64.0, 0.012 * sampleRate);
            bounceCount = 0;
            break;
        case warp:
        {
            static constexpr double speeds[] = { 0.5, 0.75, 1.5, 2.0 };
            int i = 0;
            // Strong RUSH picks one of the two fast speeds, strong DRAG one of the two slow ones,
            // and otherwise any of the four.
            if (padY > 0.25f)
                i = (int) (2.0f * r) + 2;
            else if (padY < -0.25f)
                i = (int) (2.0f * r);
            else
                i = (int) (4.0f * r);
            i = juce::jlimit (0, 3, i);
            warpSpeed = speeds[i];
            // The fast speeds start in the past so the row ends at the present.
            warpOffset = i >= 2 ? (1.0 - warpSpeed) * rowSamples : 0.0;
            break;
        }
        case buzz:
        {
            const double amount = juce::jlimit (0.0, 1.0, 0.6 * (double) r + 0.5 * (double) rush + 0.2 * (double) amt);
            // From 25 ms down to 3 ms as amount rises, at least 48 samples: 1200 samples at amount
            // 0 and 144 at amount 1, at 48 kHz.
            slice = std::max (48.0, (25.0 - 22.0 * amount) * 0.001 * sampleRate);
            break;
        }
        default:
            break;
    }
}

// Stopped, there is no row and no fault. A new row number, or a changed row length, starts a row
// and draws its fault.
void Engine::advanceRow (double ppqNow, double dryPosition, float roll, float padY)
{
    if (! playing)
    {
        lastRow = noRow;
        fault = -1;
        return;
    }

    const auto row = floorToInt (ppqNow / rowBeats);
    if (row != lastRow || std::abs (rowBeats - lastRowBeats) > 1e-9)
    {
        countVary (values, row);
        lastRow = row;
        lastRowBeats = rowBeats;
        rowSamples = rowSamplesNow;
        // How far into the row the sample lies; held near the row where a large position leaves
        // too few bits for it, so that nothing counted from the row line can run away.
        const double into = juce::jlimit (-rowBeats, 2.0 * rowBeats, ppqNow - (double) row * rowBeats);
        // Where the row began, in the same sample count as dryPosition.
        rowStart = dryPosition - into * samplesPerBeat;
        startRow (values, row, roll, padY);
    }

    const double t = std::max (0.0, dryPosition - rowStart);
    // The step within the row, capped at 31 to match the 32-entry tables.
    stepInRow = (int) std::min (31.0, t / std::max (1.0, stepSamples));
}

//==============================================================================
Engine::Head Engine::faultHead (double dryPosition)
{
    // The read head for one sample: an offset from the dry position, a rate, a gain and a gate
    // target. Whenever the segment id changes, process() crossfades from the head that played
    // last. Stopped, the head sits on the dry position.
    Head h;
    if (! playing)
    {
        h.segment = -2;
        return h;
    }

    const double t = std::max (0.0, dryPosition - rowStart);
    const int k = stepInRow;

    switch (fault)
    {
        case stick:
        case impossible:
        case buzz:
        {
            // Jumps back by whole slices, so the first slice of the row repeats: with t = 2500 and
            // a slice of 1000, m = 2, the offset is -2000 and the read falls 500 samples into the
            // row. Each repeat is a new segment.
            const auto m = floorToInt (t / slice);
            h.offset = -(double) m * slice;
            h.segment = segmentId (lastRow, m);
            break;
        }
        case skip:
            h.offset = -skipBack;
            h.segment = segmentId (lastRow, 0);
            break;
        case tear:
            // Torn steps close the gate; process() smooths it with rates.gate.
            h.gateTarget = ((tearMask >> k) & 1u) != 0 ? 0.0f : 1.0f;
            break;
        case rewind:
            // The read falls at rowStart - t, so the row plays backwards from its start.
            h.offset = -2.0 * t;
            h.rate = -1.0;
            h.segment = segmentId (lastRow, 0);
            break;
        case jam:
        {
            const double x = juce::jlimit (0.0, 1.0, t / rowSamples);
            // The read speed is the derivative of the offset plus one, 1 - x^0.6, which is what
            // rate reports: the row slows to a stop, and its gain falls to 0.2 by the row's end.
            h.offset = -rowSamples * std::pow (x, 1.6) / 1.6;
            h.rate = 1.0 - std::pow (x, 0.6);
            const auto xf = (float) x;
            h.gain = 1.0f - 0.8f * (xf * xf);
            h.segment = segmentId (lastRow, 0);
            break;
        }
        case scatter:
            // Each step is its own segment, read from its own distance back.
            h.offset = -(double) scatterBack[(size_t) k] * stepSamples;
            h.segment = segmentId (lastRow, k);
            break;
        case bounce:
            // Bounce state moves on across calls; each completed bounce starts a new, shorter one,
            // and the gain drops 3.5% per bounce, down to 0.45.
            while (t >= bounceStart + bounceLength)
            {
                bounceStart += bounceLength;
                bounceLength = std::max (bounceMinLength, bounceLength * bounceRatio);
                bounceCount += 1;
            }
            h.offset = -bounceStart;
            h.gain = std::max (0.45f, 1.0f - 0.035f * (float) bounceCount);
            h.segment = segmentId (lastRow, bounceCount);
            break;
        case warp:
            // The read falls at rowStart + warpSpeed x t + warpOffset; at speed 2 the offset is
            // minus one row, so the read reaches the row's end at the row's end.
            h.offset = (warpSpeed - 1.0) * t + warpOffset;
            h.rate = warpSpeed;
            h.segment = segmentId (lastRow, 0);
            break;
        case flip:
            // The read falls at rowStart + 2k x step - t, so each step plays the step before it
            // backwards, starting from its own start.
            h.offset = 2.0 * k * stepSamples - 2.0 * t;
            h.rate = -1.0;
            h.segment = segmentId (lastRow, k);
            break;
        default:
            break;
    }
    return h;
}

// Bounds a read so that all four of readCubic()'s taps fall on samples still held: the newest
// allowed tap is at writePosition, and the oldest is newer than the slot just overwritten.
double Engine::clampRead (double position) const noexcept
{
    const auto lower = (double) (writePosition - ringLength + 8);
    const auto upper = (double) (writePosition - 2);
    if (! (position >= lower)) // also catches NaN
        return lower;
    return std::min (position, upper);
}

// A four-point cubic through p0..p3: it returns p1 at f = 0 and approaches p2 as f nears 1. The
// mask also wraps a negative index into the ring.
float Engine::readCubic (const float* channel, double position) const noexcept
{
    const auto i = floorToInt (position);
    const auto f = (float) (position - (double) i);
    const float p0 = channel[(i - 1) & ringMask];
    const float p1 = channel[i & ringMask];
    const float p2 = channel[(i + 1) & ringMask];
    const float p3 = channel[(i + 2) & ringMask];
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c3 = 0.5f * (p3 - p0) + 1.5f * (p1 - p2);
    return p1 + f * (c1 + f * (c2 + f * c3));
}

void Engine::readFadingHead (double position, float& left, float& right) const noexcept
{
    // Clamped for the read only: the stored position runs on at its own rate.
    const double at = clampRead (position);
    left = readCubic (ring.getReadPointer (0), at);
    right = readCubic (ring.getReadPointer (1), at);
}

Engine::FadeMix Engine::mixFadingHeads (float wetL, float wetR, float gain) noexcept
{
    // The outgoing side's weight, which falls from 1 toward 0 as the fade runs; fadeTotal is
    // always at least 1.
    const float a = (float) fadeRemaining / (float) fadeTotal;
    float oldL = 0.0f, oldR = 0.0f;
    if (!fadeFromSilence)
        readFadingHead (oldPosition, oldL, oldR);

    // The outgoing side: the old head, or the old head still fading in over the older one.
    float outL = oldL, outR = oldR;
    float gainedL = oldL * oldGain, gainedR = oldR * oldGain;
    bool oneGain = oldGain == gain;
    if (older.remaining > 0)
    {
        const float b = (float) older.remaining / (float) older.total;
        float olderL = 0.0f, olderR = 0.0f;
        if (!older.fromSilence)
            readFadingHead (older.position, olderL, olderR);
        outL = oldL * (1.0f - b) + olderL * b;
        outR = oldR * (1.0f - b) + olderR * b;
        gainedL = oldL * oldGain * (1.0f - b) + olderL * older.gain * b;
        gainedR = oldR * oldGain * (1.0f - b) + olderR * older.gain * b;
        oneGain = oneGain && older.gain == gain;
    }

    // With a single gain, the caller still applies it. Otherwise the gains are applied here, and
    // gainApplied tells process() not to apply the head's gain again.
    if (oneGain)
        return {wetL * (1.0f - a) + outL * a, wetR * (1.0f - a) + outR * a, false};

    // Each head keeps the gain of the segment it belongs to through the fade, so a row that ends
    // quieter than the next one starts does not jump to the new gain.
    fadePeak[0] = wetL * (1.0f - a) + outL * a;
    fadePeak[1] = wetR * (1.0f - a) + outR * a;
    return {wetL * gain * (1.0f - a) + gainedL * a, wetR * gain * (1.0f - a) + gainedR * a, true};
}

// Both phases advance even at level 0, so the wobble carries on unbroken when the wear returns. At
// level 1 and 48 kHz the delay swings between 0 and 336 samples.
double Engine::wowDelay (float level) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        wowPhase[i] += rates.wowIncrement[i];
        if (wowPhase[i] > twoPi)
            wowPhase[i] -= twoPi;
    }
    if (! (level > 0.0f))
        return 0.0;
    // Up to 7 ms of delay, wobbling at 0.55 Hz (wow) and 6.3 Hz (flutter).
    return -0.007 * (double) level * sampleRate
           * (0.5 + 0.5 * (0.75 * std::sin (wowPhase[0]) + 0.25 * std::sin (wowPhase[1])));
}

float Engine::nextDustDraw() noexcept
{
    // One 48-bit linear congruential step; the top 32 of the 48 bits are scaled into [0, 1) and
    // held just below 1.
    dustState = (dustState * 0x5deece66dull + 11u) & ((1ull << 48) - 1u);
    return std::min (0.99999988f, (float) (dustState >> 16) * 0x1.0p-32f);
}

//==============================================================================
void Engine::process (float* const* channels, int numChannels, int numSamples, const BlockInput& in)
{
    // The per-block steps must run in this order: the grid needs the sanitised values, and the pad
    // and rows need the grid.
    sanitiseValues (*in.values);
    computeGrid (in, numSamples);
    takeResetRequest (in);
    movePad (in, numSamples);
    setBlockValues();

    float* left = channels[0];
    // A mono buffer reads as both sides, and the two results are averaged back into it.
    float* right = numChannels > 1 ? channels[1] : channels[0];
    float* ringL = ring.getWritePointer (0);
    float* ringR = ring.getWritePointer (1);
    const float c = rates.gate;
    const float sr = rates.srFloat;
    blockPeak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // 1. The input into the ring.
        const auto w = (int) (writePosition & ringMask);
        // The sample is written before any read, so clampRead()'s newest tap, at writePosition, is
        // already this sample.
        ringL[w] = boundedInput (left[i]);
        ringR[w] = boundedInput (right[i]);

        // 2. The smoothed pad, and the roll and wear it asks for.
        smoothedPad.x += (padTarget.x - smoothedPad.x) * rates.pad;
        smoothedPad.y += (padTarget.y - smoothedPad.y) * rates.pad;
        const float padX = smoothedPad.x, padY = smoothedPad.y;
        // A positive pad x sets the roll; a negative one drives the wears.
        const float roll = block.rollOn ? juce::jlimit (0.0f, 1.0f, padX) : 0.0f;
        const bool wearActive = block.wearOn && padX < 0.0f;
        float wearLevel[numWears] {};
        float wearAmountNow = 0.0f;
        if (wearActive)
        {
            wearAmountNow = std::min (1.0f, -padX);
            // Pad y weights the wears: at padY = 1, crush takes full weight while wow and dull
            // take 0.25.
            const float fUp = 0.25f + 0.75f * juce::jlimit (0.0f, 1.0f, 0.5f + 0.5f * padY);
            const float fDown = 0.25f + 0.75f * juce::jlimit (0.0f, 1.0f, 0.5f - 0.5f * padY);
            const float fDrop = 0.25f + 0.75f * juce::jlimit (0.0f, 1.0f, 0.5f + 0.25f * padY);
            wearLevel[crush] = wearAmountNow * block.wearAmount[crush] * fUp;
            wearLevel[dropout] = wearAmountNow * block.wearAmount[dropout] * fDrop;
            wearLevel[dust] = wearAmountNow * block.wearAmount[dust];
            wearLevel[wow] = wearAmountNow * block.wearAmount[wow] * fDown;
            wearLevel[dull] = wearAmountNow * block.wearAmount[dull] * fDown;
        }

        // 3. Where the sample sits.
        const int64_t dryPosition = writePosition - latencySamples;
        const double ppqNow = blockPpq + i * beatsPerSample;

        // 4. Rows.
        advanceRow (ppqNow, (double) dryPosition, roll, padY);

        // 5. Read heads and the segment crossfade.
        const Head head = faultHead ((double) dryPosition);
        double pos = (double) dryPosition + head.offset;
        pos += wowDelay (wearLevel[wow]);

        if (head.segment != segment)
        {
            if (fadeRemaining > 0 && older.remaining == 0)
            {
                // A new segment inside a running crossfade (a loop's next repetition just before
                // the row line, say): what was playing, both heads of that crossfade, fades out
                // as a whole. The running crossfade's old head becomes the older head and goes on
                // fading out under the head that was fading in.
                older = {oldPosition, oldRate, oldGain, fadeRemaining, fadeTotal, fadeFromSilence};
                oldPosition = prevPosition + prevRate;
                oldRate = prevRate;
                oldGain = prevGain;
                fadeFromSilence = oldHeadSilent;
            }
            else if (!(fadeRemaining > 0 && 2 * fadeRemaining > fadeTotal))
            {
                // The head that played last fades out. A change while the older head still fades
                // has no third head to spare: the old side stays while it is the louder one,
                // else it is let go.
                oldPosition = prevPosition + prevRate;
                oldRate = prevRate;
                oldGain = prevGain;
                fadeFromSilence = oldHeadSilent;
                older.remaining = 0;
            }
            // For a looping fault the fade fits inside a slice: a 144-sample slice shortens a
            // 144-sample fade to 57 samples.
            int length = fadeLength;
            if (playing && isLoopFault (fault))
                length = std::min (fadeLength, (int) (0.4 * slice));
            // At least 1, as mixFadingHeads() divides by fadeTotal.
            fadeRemaining = fadeTotal = std::max (1, length);
            segment = head.segment;
        }

        pos = clampRead (pos);
        gate += (head.gateTarget - gate) * c;

        float wetL = readCubic (ringL, pos);
        float wetR = readCubic (ringR, pos);
        bool gainApplied = false;
        if (fadeRemaining > 0)
        {
            const auto mixed = mixFadingHeads (wetL, wetR, head.gain);
            wetL = mixed.left;
            wetR = mixed.right;
            gainApplied = mixed.gainApplied;
        }

        const auto d = (int) (dryPosition & ringMask);
        const float dryL = ringL[d];
        const float dryR = ringR[d];

        // Both outgoing heads advance only after this sample's mix, and only while the fade runs.
        if (fadeRemaining > 0)
        {
            oldPosition += oldRate;
            fadeRemaining -= 1;
            // The older head lives only inside the crossfade that took it over.
            if (older.remaining > 0)
            {
                older.position += older.rate;
                older.remaining = fadeRemaining > 0 ? older.remaining - 1 : 0;
            }
        }

        // 6. Stiff faults: EXACT's step tails and level, TEETH's grid of levels.
        float e = 0.0f;
        // EXACT grows to full strength by a roll of 1/3. With e = 0.5, the part of each step past
        // 0.7 of its length is lowered to half gain.
        if (playing && block.exactOn)
            e = juce::jlimit (0.0f, 1.0f, 3.0f * roll) * block.exactAmount;
        float tailTarget = 1.0f;
        if (e > 0.0f && stepPhase (ppqNow, stepBeats, stepIsPowerOfTwo) > (double) (1.0f - 0.6f * e))
            tailTarget = 1.0f - e;
        tailGain += (tailTarget - tailGain) * c;

        float te = 0.0f;
        if (playing && block.teethOn)
            te = juce::jlimit (0.0f, 1.0f, (roll - 0.35f) / 0.65f) * block.teethAmount;
        teethHold.setLevel (te, 12.0f, 15.0f, 11.0f, 1.5f);
        const bool teethNow = teethHold.advance();

        // The head's gain applies here unless the crossfade already applied it.
        float gain = (gainApplied ? 1.0f : head.gain) * gate * tailGain;
        if (e > 0.0f)
        {
            const float peak = gainApplied ? std::max (std::abs (fadePeak[0]), std::abs (fadePeak[1]))
                                           : std::max (std::abs (wetL), std::abs (wetR));
            // The fast envelope jumps to each peak and decays in about 60 ms; the slow one holds
            // peaks for about 1.5 s. Their ratio, times 0.7, held to 0.5..2.5 and raised to e,
            // scales the gain.
            fastEnvelope = fastEnvelope < peak ? peak : fastEnvelope * rates.fast;
            slowEnvelope = std::max (slowEnvelope * rates.slow, peak);
            if (slowEnvelope > 1e-4f)
                gain = gain * std::pow (juce::jlimit (0.5f, 2.5f, 0.7f * slowEnvelope / (fastEnvelope + 1e-6f)), e);
        }

        float v[2] { wetL * gain, wetR * gain };
        if (te > 0.001f)
            teethHold.apply (v, teethNow);

        // 7. The wears, while the pad is on the wear side.
        if (wearActive)
        {
            float dropTarget = 1.0f;
            const float dropLevel = wearLevel[dropout];
            if (playing && dropLevel > 0.0f)
            {
                const auto step = floorToInt (ppqNow / stepBeats);
                // The dropout draw is made once per step and seed, then reused for every sample of
                // that step.
                if (step != dropoutStep.step || block.seed != dropoutStep.seed)
                {
                    const uint64_t hD = dropoutStepHash (block.seed, step);
                    dropoutStep.step = step;
                    dropoutStep.seed = block.seed;
                    dropoutStep.test = unitFloat (draw (hD, 21));
                    dropoutStep.cut = 0.3f + 0.7f * unitFloat (draw (hD, 22));
                }
                // The step drops out when 0.55 x level beats its draw; then the first `cut` of the
                // step falls to 0.03.
                if (0.55f * dropLevel > dropoutStep.test)
                    dropTarget = stepPhase (ppqNow, stepBeats, stepIsPowerOfTwo) < (double) dropoutStep.cut ? 0.03f : 1.0f;
            }
            dropGain += (dropTarget - dropGain) * c;
            v[0] = v[0] * dropGain;
            v[1] = v[1] * dropGain;

            const float crushLevel = wearLevel[crush];
            crushHold.setLevel (crushLevel, 14.0f, 13.0f, 10.0f, 1.6f);
            const bool crushNow = crushHold.advance();
            if (crushLevel > 0.001f)
                crushHold.apply (v, crushNow);

            const float dullLevel = wearLevel[dull];
            // Recomputed only when the level changes. The cutoff falls from 18 kHz at level 0 to
            // 600 Hz at level 1, at most 0.45 x sampleRate. Two one-pole low-passes then feed a
            // tanh, scaled back by g.
            if (dullLevel != dullSetting.level)
            {
                dullSetting.level = dullLevel;
                const float fc = std::min (0.45f * sr, 18000.0f * std::pow (1.0f / 30.0f, dullLevel));
                const float wc = 2.0f * juce::MathConstants<float>::pi * fc / sr;
                dullSetting.a = wc / (wc + 1.0f);
                dullSetting.g = 1.0f + 1.5f * dullLevel;
            }
            for (int s = 0; s < 2; ++s)
            {
                dullFirst[s] += (v[s] - dullFirst[s]) * dullSetting.a;
                dullSecond[s] += (dullFirst[s] - dullSecond[s]) * dullSetting.a;
                if (dullLevel > 0.001f)
                    v[s] = std::tanh (dullSecond[s] * dullSetting.g) / dullSetting.g;
            }

            const float dustLevel = wearLevel[dust];
            // Each sample starts a click with probability dustLevel x 35 / sampleRate, about 35
            // clicks a second at full level; between clicks the amplitude decays.
            if (dustLevel > 0.0f && nextDustDraw() < dustLevel * 35.0f / sr)
            {
                const float d2 = nextDustDraw();
                crackleAmp = dustLevel * 0.3f * (d2 * d2);
                // One more generator step decides the click's sign from bit 46.
                dustState = (dustState * 0x5deece66dull + 11u) & ((1ull << 48) - 1u);
                crackleSign = ((dustState >> 46) & 1u) != 0 ? 1.0f : -1.0f;
            }
            else
            {
                crackleAmp = crackleAmp * rates.dust;
            }
            for (int s = 0; s < 2; ++s)
            {
                const float hiss = nextDustDraw();
                // Hiss within ±0.003 x level, drawn separately for each side.
                v[s] = v[s] + crackleSign * crackleAmp + (2.0f * hiss - 1.0f) * dustLevel * 0.003f;
            }
        }
        else
        {
            // While wear is off, the filter states follow the signal, so the next use of the wear
            // starts from the current sound and not from stale state.
            dullFirst[0] = dullSecond[0] = v[0];
            dullFirst[1] = dullSecond[1] = v[1];
            dropGain = 1.0f;
        }

        // 8. MIX against the untouched, delayed input.
        const float outL = dryL + (v[0] - dryL) * block.mix;
        const float outR = dryR + (v[1] - dryR) * block.mix;

        if (numChannels > 1)
        {
            left[i] = outL;
            right[i] = outR;
        }
        else
        {
            left[i] = 0.5f * (outL + outR);
        }

        // prevPosition, prevRate and prevGain let the next segment change start the old head one
        // sample on from where it last read.
        ++writePosition;
        prevPosition = pos;
        prevRate = head.rate;
        prevGain = head.gain;
        oldHeadSilent = false;

        blockPeak = std::max (blockPeak, std::max (std::abs (outL), std::abs (outR)));
        // Only while playing do the step levels reach the display.
        if (playing)
            accountStep (ppqNow, outL, outR, in, head.gateTarget > 0.5f);

        lastRoll = roll;
        lastWear = wearAmountNow;
    }

    publishHeader (in, numSamples);
}

//==============================================================================
void Engine::accountStep (double ppqNow, float outL, float outR, const BlockInput& in, bool stepOpen)
{
    // Gathers the energy of each step and publishes its level when the next step begins. tryEnter
    // means the audio thread never waits: if the lock is busy, that step's entry is skipped.
    const auto s = floorToInt (ppqNow / stepBeats);
    const float energy = 0.5f * (outL * outL + outR * outR);
    if (s == displayStep)
    {
        displaySum += energy;
        displayCount += 1;
        return;
    }

    if (displayStep >= 0 && in.display != nullptr && in.displayLock != nullptr && in.displayLock->tryEnter())
    {
        // The display's steps form a ring of numSteps entries, indexed by step number.
        auto& entry = in.display->steps[(size_t) (displayStep % DisplayBlock::numSteps)];
        entry.step = displayStep;
        // RMS x 2.5, clamped to 0..1: an RMS of 0.2 shows as 0.5.
        entry.level = juce::jlimit (0.0f, 1.0f, std::sqrt (displaySum / (float) std::max (1, displayCount)) * 2.5f);
        entry.fault = displayFault;
        in.displayLock->exit();
    }

    displayStep = s;
    // A step takes the fault that was active at its first sample.
    displayFault = fault < 0 ? (uint8_t) 0xff : (uint8_t) fault;
    // A TEAR row marks only the steps it tears.
    if (fault == tear && stepOpen)
        displayFault = 0xff;
    displaySum = energy;
    displayCount = 1;
}

void Engine::publishHeader (const BlockInput& in, int numSamples)
{
    // Skipped when the lock is busy; the next block publishes again.
    if (in.display == nullptr || in.displayLock == nullptr || ! in.displayLock->tryEnter())
        return;

    auto& d = *in.display;
    d.pad[0] = smoothedPad.x;
    d.pad[1] = smoothedPad.y;
    d.roll = lastRoll;
    d.wear = lastWear;
    d.handPlaying = handPlaying;
    d.ppq = blockPpq + numSamples * beatsPerSample;
    d.stepBeats = stepBeats;
    d.rowBeats = rowBeats;
    d.bpm = bpm;
    d.beatsPerBar = beatsPerBar;
    d.fault = fault;
    d.row = (int64_t) std::floor (d.ppq / rowBeats);
    d.takeover = takeoverRamp;
    d.takeoverWaiting = takeoverWaiting;
    d.playing = playing;
    // The peak jumps up at once and falls by a fifth with each published block.
    d.peak = std::max (0.8f * d.peak, blockPeak);
    in.displayLock->exit();
}
} // namespace vrix::osmere
