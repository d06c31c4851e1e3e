#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace vrix::osmere
{
// What a look over XML text finds without parsing it.
struct XmlOutline
{
    int deepest = 0;           // how deep the elements nest
    std::size_t elements = 0;  // opening tags
    bool declarations = false; // a document type or any other <!...> markup but comments and CDATA
};

// Outlines `utf8`, stopping early once the nesting passes `limit`. Comments, CDATA,
// declarations and instructions are skipped so that tags written inside them are not
// counted; an unclosed one counts as too deep.
inline XmlOutline outlineXml (std::string_view utf8, int limit)
{
    XmlOutline outline;
    int depth = 0;
    int& deepest = outline.deepest;
    size_t i = 0;
    const size_t n = utf8.size();

    auto skipTo = [&] (std::string_view close) -> bool
    {
        const auto end = utf8.find (close, i);
        if (end == std::string_view::npos)
            return false;
        i = end + close.size();
        return true;
    };

    while (i < n && deepest <= limit)
    {
        if (utf8[i] != '<')
        {
            ++i;
            continue;
        }

        const auto rest = utf8.substr (i);
        auto startsWith = [&rest] (std::string_view head) { return rest.substr (0, head.size()) == head; };

        if (startsWith ("<!") || startsWith ("<?"))
        {
            const bool comment = startsWith ("<!--"), data = startsWith ("<![CDATA["), instruction = startsWith ("<?");
            outline.declarations = outline.declarations || !(comment || data || instruction);
            const bool closed = comment       ? skipTo ("-->")
                                : data        ? skipTo ("]]>")
                                : instruction ? skipTo ("?>")
                                              : skipTo (">");
            if (!closed)
            {
                deepest = limit + 1;
                return outline;
            }
            continue;
        }

        if (i + 1 >= n)
            break;

        if (utf8[i + 1] == '/')
        {
            depth = std::max (0, depth - 1);
            ++i;
            continue;
        }

        // An opening tag: find its end outside quoted attribute values.
        ++outline.elements;
        ++depth;
        deepest = std::max (deepest, depth);
        char quote = 0;
        for (++i; i < n; ++i)
        {
            const char c = utf8[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                if (utf8[i - 1] == '/')
                    depth = std::max (0, depth - 1); // an empty element closes itself
                ++i;
                break;
            }
        }
    }

    return outline;
}

// How deep the elements of `utf8` nest; see outlineXml().
inline int xmlNestingDepth (std::string_view utf8, int limit)
{
    return outlineXml (utf8, limit).deepest;
}

// Parses XML text that came from outside (a host's saved state, a file the user may have
// edited), refusing text whose elements nest deeper than `maxDepth`. The framework's parser
// and the value-tree conversion recurse once per level, so a few hundred thousand nested
// tags would otherwise exhaust the stack of whichever thread restores the state.
// No document this program writes declares a document type or entities, and the
// framework's parser expands an entity that names itself without end, or a large one many
// times over: any such declaration refuses the document. Parsing text rather than a file
// leaves the document nowhere to load other files from; an entity it cannot resolve, like
// any other fault the parser reads past, makes the whole document malformed rather than
// half read. More than `maxElements` elements refuse it too.
inline std::unique_ptr<juce::XmlElement> parseXmlOfModestDepth (const juce::String& text, int maxDepth = 64,
                                                                std::size_t maxElements = SIZE_MAX)
{
    const auto utf8 = text.toStdString();
    const auto outline = outlineXml (utf8, maxDepth);
    if (outline.deepest > maxDepth || outline.declarations || outline.elements > maxElements)
        return nullptr;
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (document.getLastParseError().isNotEmpty())
        return nullptr;
    return xml;
}
} // namespace vrix::osmere
