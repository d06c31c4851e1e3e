#include "core/OsmereProcessor.h"

juce::ValueTree VrixOsmereProcessor::makeStateTree()
{
    return apvts.copyState();
}

void VrixOsmereProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = makeStateTree().createXml())
        copyXmlToBinary (*xml, destData);
}

void VrixOsmereProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (apvts.state.getType()))
            apvts.replaceState (juce::ValueTree::fromXml (*xml));
}
