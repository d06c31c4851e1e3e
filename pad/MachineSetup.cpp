/*
 * Chooses which parameters of the table the pad may move and builds the Engine::Setup around them.
 * The chosen indices keep table order, so setup target k is the k-th chosen parameter, and groupOf
 * maps k back through the same list.
 */
#include "pad/MachineSetup.h"

#include "core/ParameterTable.h"

namespace vrix::pad
{
namespace
{
bool isPadTarget (int index)
{
    using namespace osmere;
    // The pad's own parameters are never targets, so the pad cannot move itself.
    if (partOf (index) == "PAD")
        return false;
    // Only every second index from the first amount counts; the odd offsets between are skipped.
    const bool isFaultAmount =
        index >= faultAmount (0) && index <= faultAmount (numFaults - 1) && (index - faultAmount (0)) % 2 == 0;
    const bool isWearAmount =
        index >= wearAmount (0) && index <= wearAmount (numWears - 1) && (index - wearAmount (0)) % 2 == 0;
    const bool card = index >= cardIndex (0) && index <= cardIndex (15);
    return isFaultAmount || isWearAmount || card || index == idx::seed || index == idx::mix || index == idx::driveDepth;
}
} // namespace

Engine::Setup machinePadSetup (const std::array<juce::RangedAudioParameter*, 75>& params,
                               const juce::File& userTemplateFile)
{
    std::vector<int> indices;
    for (int i = 0; i < osmere::numParams; ++i)
        if (isPadTarget (i))
            indices.push_back (i);

    Engine::Setup setup;
    for (const int i : indices)
        setup.targets.push_back (params[(size_t) i]);

    // indices is copied into the lambda so it outlives this call; k out of range yields an empty
    // group.
    setup.groupOf = [indices] (int k) -> juce::String
    {
        if (!juce::isPositiveAndBelow (k, (int) indices.size()))
            return {};
        const int i = indices[(size_t) k];
        if (i == osmere::idx::seed || i == osmere::idx::mix)
            return "ROLL";
        if (i == osmere::idx::driveDepth)
            return "MOTION";
        return osmere::partOf (i);
    };

    setup.templates = padTemplates();
    setup.userTemplateFile = userTemplateFile;
    setup.allowRandom = true;
    setup.idPrefix = osmere::kPadPrefix;
    return setup;
}
} // namespace vrix::pad
