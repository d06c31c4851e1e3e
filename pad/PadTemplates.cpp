/*
 * Builds the built-in pad templates from parameter table indices and turns template lists into XML
 * and back. Each template holds parameter IDs, which idOf looks up once. The XML form has one
 * element per template with numbered attributes t0..t3, c0..c3 and d0..d3, and templatesFromXml
 * reads them back by the same names.
 */
#include "pad/PadTemplates.h"

#include "core/ParameterTable.h"

namespace vrix::pad
{
namespace
{
const juce::String& idOf (int index)
{
    // Looks the index up in the parameter table and returns that parameter's ID.
    return osmere::getParamSpec (index).id;
}

// An axes template fills only axisIds, in X, Y, Z, W order; its corner IDs stay empty and its down
// flags all stay false.
Template axes (const char* name, std::array<int, 4> indices)
{
    Template t;
    t.name = name;
    t.corners = false;
    for (size_t k = 0; k < 4; ++k)
        t.axisIds[k] = idOf (indices[k]);
    return t;
}

// A corners template fills cornerIds and down from each pair, and its axisIds stay empty.
Template corners (const char* name, std::array<std::pair<int, bool>, 4> cornersWithDown)
{
    Template t;
    t.name = name;
    t.corners = true;
    for (size_t k = 0; k < 4; ++k)
    {
        t.cornerIds[k] = idOf (cornersWithDown[k].first);
        t.down[k] = cornersWithDown[k].second;
    }
    return t;
}

juce::String attributeName (const char* letter, size_t k)
{
    // attributeName ("t", 2) gives "t2".
    return juce::String (letter) + juce::String ((int) k);
}

// "1", "t", "T", "y" or "Y" as the first character means true; a missing attribute is false.
bool flag (const juce::XmlElement& e, const juce::String& name)
{
    const auto first = e.getStringAttribute (name)[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}
} // namespace

std::vector<Template> padTemplates()
{
    // These names let each corner pair read as a direction: down pulls that corner's target toward
    // 0.
    constexpr bool up = false, down = true;
    return {
        axes ("THE MACHINE", {11, 13, 54, 25}),
        axes ("RUSH", {25, 27, 23, 31}),
        axes ("DRAG", {15, 17, 19, 33}),
        axes ("WORN OUT", {59, 67, 63, 61}),
        axes ("STIFF", {9, 21, 29, 65}),
        axes ("THE PAPER", {5, 7, 11, 13}),
        axes ("PUNCH CARD", {34, 38, 42, 46}),
        axes ("DEEP DRIVE", {54, 7, 29, 31}),
        corners ("FOUR FAULTS", {{{11, up}, {25, up}, {15, up}, {17, up}}}),
        corners ("TAPE AGAINST CHIP", {{{65, up}, {59, up}, {67, up}, {9, down}}}),
        corners ("BREAKDOWN", {{{23, up}, {19, up}, {7, down}, {54, up}}}),
        corners ("SETTLE", {{{7, down}, {54, down}, {13, down}, {59, down}}}),
    };
}

juce::String userTemplatesText (const std::vector<Template>& list)
{
    juce::XmlElement root ("PADTEMPLATES");
    // Built from the end, each put first: appending walks the whole list each time, which takes
    // seconds for the tens of thousands of templates a file from an earlier build may hold.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        const auto& t = *it;
        // root owns e once it is prepended, so e is not deleted here, and its attributes can still
        // be set through the pointer.
        auto* e = new juce::XmlElement ("TEMPLATE");
        root.prependChildElement (e);
        e->setAttribute ("name", t.name);
        e->setAttribute ("corners", t.corners ? "1" : "0");
        for (size_t k = 0; k < 4; ++k)
        {
            // Both ID sets and all four down flags are written for every template, whatever its
            // mode, so reading the text gives back the same template.
            e->setAttribute (attributeName ("t", k), t.axisIds[k]);
            e->setAttribute (attributeName ("c", k), t.cornerIds[k]);
            e->setAttribute (attributeName ("d", k), t.down[k] ? "1" : "0");
        }
    }
    return root.toString();
}

std::vector<Template> templatesFromXml (const juce::XmlElement& root)
{
    std::vector<Template> list;
    for (auto* e : root.getChildIterator())
    {
        // Text between elements is not a template.
        if (e->isTextElement())
            continue;

        Template t;
        t.name = e->getStringAttribute ("name");
        // Written as "1" or "0", so flag reads back what userTemplatesText stored.
        t.corners = flag (*e, "corners");
        for (size_t k = 0; k < 4; ++k)
        {
            t.axisIds[k] = e->getStringAttribute (attributeName ("t", k));
            t.cornerIds[k] = e->getStringAttribute (attributeName ("c", k));
            t.down[k] = flag (*e, attributeName ("d", k));
        }
        // A child element with no attributes still gives a template, with an empty name and empty
        // IDs.
        list.push_back (std::move (t));
    }
    return list;
}
} // namespace vrix::pad
