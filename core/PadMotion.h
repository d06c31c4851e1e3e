#pragma once

#include <cstdint>

namespace vrix::osmere
{
// A point on THE PAD: x from WEAR (-1) to ROLL (1), y from DRAG (-1) to RUSH (1).
struct PadPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

enum DriveShape
{
    circle, figureEight, sweep, bounceShape, square, drift, numDriveShapes
};

// The point of DRIVE SHAPE `shape` (0..5, clamped) at `cycles` cycles into the motion.
PadPoint driveShapeAt (int shape, double cycles) noexcept;

// DRIVE RATE `rateChoice` (0..7) as one cycle in beats.
double driveCycleBeats (int rateChoice, int beatsPerBar) noexcept;
} // namespace vrix::osmere
