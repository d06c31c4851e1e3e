/*
 * Maps a DRIVE SHAPE and a position counted in cycles to a point on the pad, and a DRIVE RATE
 * choice to the length of one cycle in beats. Each shape but DRIFT uses only the fractional part
 * of the position, so it repeats every cycle; DRIFT uses the whole position, so it does not.
 */
#include "core/PadMotion.h"

#include <algorithm>
#include <cmath>

namespace vrix::osmere
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

PadPoint driveShapeAt (int shape, double cycles) noexcept
{
    // Wraps into 0..1 for negative positions too: -0.25 cycles gives phase 0.75.
    const double phase = cycles - std::floor (cycles);
    const double a = twoPi * phase;

    // Out-of-range shapes are clamped: negatives play circle, and 6 or more play DRIFT, which is
    // handled by the default branch.
    switch (std::clamp (shape, 0, (int) numDriveShapes - 1))
    {
        case circle:
            return { (float) std::cos (a), (float) std::sin (a) };
        case figureEight:
            return { (float) std::sin (a), (float) std::sin (2.0 * a) };
        case sweep:
            return { (float) std::sin (a), 0.0f };
        case bounceShape:
            // x is a triangle from -1 at phase 0 up to 1 at phase 0.5 and back down; y folds a
            // sine into -1..1.
            return { (float) (1.0 - 4.0 * std::abs (phase - 0.5)), (float) (2.0 * std::abs (std::sin (2.0 * a)) - 1.0) };
        case square:
        {
            // Eased travel round the four corners, a quarter cycle per side.
            static constexpr float cx[] = { -1.0f, 1.0f, 1.0f, -1.0f };
            static constexpr float cy[] = { -1.0f, -1.0f, 1.0f, 1.0f };
            const double q = 4.0 * phase;
            const int i = ((int) q) % 4;
            const int j = (i + 1) % 4;
            // Smoothstep easing. At phase 0.6: q = 2.4, corner 2 to corner 3, t = 0.4, s = 0.352,
            // giving (0.296, 1).
            const float t = (float) (q - std::floor (q));
            const float s = t * t * (3.0f - 2.0f * t);
            return { cx[i] + s * (cx[j] - cx[i]), cy[i] + s * (cy[j] - cy[i]) };
        }
        default:
        {
            // Incommensurate sines of the unwrapped position: a motion that never repeats.
            const double b = twoPi * cycles;
            return { (float) (0.6 * std::sin (b + 0.3) + 0.4 * std::sin (2.71 * b + 1.3)),
                     (float) (0.6 * std::sin (1.37 * b + 0.4) + 0.4 * std::sin (3.13 * b + 2.1)) };
        }
    }
}

double driveCycleBeats (int rateChoice, int beatsPerBar) noexcept
{
    const int i = std::clamp (rateChoice, 0, 7);
    if (i == 0)
        return 1.0;
    if (i == 1)
        return 2.0;
    // Choices 0 and 1 are fixed at 1 and 2 beats. From choice 2 on, the cycle doubles per step in
    // bars: choice 4 in 4/4 gives 4 × 4 = 16 beats.
    return std::ldexp (1.0, i - 2) * (double) beatsPerBar;
}
} // namespace vrix::osmere
