#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace vrix::pad
{
// A named pad setup: the mode and both sets of targets, as parameter IDs so that a template
// survives changes of the target list (an ID that names no target simply gives none).
struct Template
{
    juce::String name;
    bool corners = false;
    std::array<juce::String, 4> axisIds;   // X, Y, Z, W
    std::array<juce::String, 4> cornerIds; // corners W, X, Y, Z
    std::array<bool, 4> down{};            // corner k pulls its target toward 0
};

// The twelve built-in templates; the first, THE MACHINE, is the setup of a pad that has none.
std::vector<Template> padTemplates();

// The user template file's text form: root "PADTEMPLATES", one "TEMPLATE" per entry.
juce::String userTemplatesText (const std::vector<Template>& list);

// Reads templates from any XML element: one per child element, whatever the tag names;
// missing attributes read as empty or false.
std::vector<Template> templatesFromXml (const juce::XmlElement& root);
} // namespace vrix::pad
