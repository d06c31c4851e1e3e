#pragma once

#include "pad/PadEngine.h"

#include <array>

namespace vrix::pad
{
// The pad setup of this machine: the 37 parameters the pad may move (PAPER, MIX, the fault
// amounts, the card rows, DRIVE DEPTH and the wear amounts, in table order), their menu groups,
// the built-in templates and the user template file.
Engine::Setup machinePadSetup (const std::array<juce::RangedAudioParameter*, 75>& params,
                               const juce::File& userTemplateFile);
} // namespace vrix::pad
