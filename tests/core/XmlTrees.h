#pragma once

#include <juce_core/juce_core.h>

namespace vrix::osmere::test
{
// How two parsers may differ on well-formed text, by the XML standard's own rules: a raw tab or
// line end in an attribute value counts as a space, and a raw carriage return anywhere as a line
// feed. The framework's parser keeps them as they are; a standard one does not.
enum class Fold
{
    nothing,
    standardWhiteSpace
};

inline juce::String folded (juce::String s, Fold fold, bool attribute)
{
    if (fold == Fold::nothing)
        return s;
    s = s.replace ("\r\n", "\n").replaceCharacter ('\r', '\n');
    return attribute ? s.replaceCharacter ('\n', ' ').replaceCharacter ('\t', ' ') : s;
}

// A tree as one comparable text: every element with its attributes in order, every text node.
inline juce::String describeTree (const juce::XmlElement& root, Fold fold = Fold::nothing)
{
    juce::String out;
    struct Step
    {
        const juce::XmlElement* element;
        int depth;
    };
    juce::Array<Step> todo{{&root, 0}};
    while (!todo.isEmpty())
    {
        const auto [e, depth] = todo.removeAndReturn (todo.size() - 1);
        out << juce::String::repeatedString (" ", depth);
        if (e->isTextElement())
        {
            out << "text[" << folded (e->getText(), fold, false) << "]\n";
            continue;
        }
        out << "<" << e->getTagName();
        for (int i = 0; i < e->getNumAttributes(); ++i)
            out << " " << e->getAttributeName (i) << "=[" << folded (e->getAttributeValue (i), fold, true) << "]";
        out << ">\n";
        juce::Array<Step> children;
        for (auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            children.add ({child, depth + 1});
        for (int i = children.size(); --i >= 0;)
            todo.add (children[i]);
    }
    return out;
}
} // namespace vrix::osmere::test
