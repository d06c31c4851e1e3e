#include "core/MidiMap.h"
#include "core/OsmereProcessor.h"

void VrixOsmereProcessor::filterMidi (juce::MidiBuffer&) {}

void VrixOsmereProcessor::applyMidi (const juce::MidiBuffer&) {}

void VrixOsmereProcessor::runMidi() {}

juce::String VrixOsmereProcessor::describeMidiTarget (int target) const
{
    return vrix::osmere::getParamSpec (target).name;
}
