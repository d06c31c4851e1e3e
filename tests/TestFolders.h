#pragma once

#include <juce_core/juce_core.h>

namespace vrix::osmere::test
{
// The editor's settings folder for the whole test run (a scratch folder, never ~/.config).
juce::File scratchSettingsFolder();
} // namespace vrix::osmere::test
