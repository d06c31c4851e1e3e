#include "core/XmlReader.h"

#include <expat.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace vrix::osmere
{
namespace
{
// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF, no sequence
// cut short. The framework's text classes read a cut sequence past the end of its buffer.
bool isWellFormedUtf8 (std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.data());
    const auto* const end = p + text.size();
    while (p < end)
    {
        const unsigned char c = *p;
        if (c < 0x80)
        {
            ++p;
            continue;
        }

        int more = 0;
        unsigned char lo = 0x80, hi = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF)
        {
            more = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            more = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
            return false;

        if (end - p <= more || p[1] < lo || p[1] > hi)
            return false;
        for (int k = 2; k <= more; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}

// Builds the framework's tree from the parser's events as its own parser would: text runs
// merge across comments and split at instructions, CDATA and elements; a run of only white
// space is dropped, a CDATA section never is.
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser p, const XmlLimits& l) : parser (p), limits (l)
    {
        XML_SetUserData (parser, this);
        XML_SetStartDoctypeDeclHandler (parser, [] (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
                                        { static_cast<TreeBuilder*> (self)->refuse(); });
        XML_SetElementHandler (
            parser,
            [] (void* self, const XML_Char* name, const XML_Char** attributes)
            { static_cast<TreeBuilder*> (self)->open (name, attributes); },
            [] (void* self, const XML_Char*) { static_cast<TreeBuilder*> (self)->close(); });
        XML_SetCharacterDataHandler (parser, [] (void* self, const XML_Char* s, int length)
                                     { static_cast<TreeBuilder*> (self)->text.append (s, (size_t) length); });
        XML_SetCdataSectionHandler (
            parser, [] (void* self) { static_cast<TreeBuilder*> (self)->flushText(); },
            [] (void* self)
            {
                auto& builder = *static_cast<TreeBuilder*> (self);
                builder.addText (builder.text);
                builder.text.clear();
            });
        XML_SetProcessingInstructionHandler (parser,
                                             [] (void* self, const XML_Char*, const XML_Char*)
                                             {
                                                 auto& builder = *static_cast<TreeBuilder*> (self);
                                                 if (!builder.stack.empty() &&
                                                     !builder.limits.instructionsInsideElements)
                                                     return builder.refuse();
                                                 builder.flushText();
                                             });
        // Everything else (declarations, comments, white space outside the root) only moves the
        // parse on.
        XML_SetDefaultHandlerExpand (parser, [] (void*, const XML_Char*, int) {});
    }

    // Where the last event the parser reported ended: what lies beyond it is a token the parser
    // is still gathering.
    XML_Index parsedUpTo() const { return XML_GetCurrentByteIndex (parser) + XML_GetCurrentByteCount (parser); }

    bool refused = false;
    std::unique_ptr<juce::XmlElement> root;

private:
    // An element whose children are still coming: they are linked in when it closes, since
    // appending to the framework's list one by one walks the whole list each time.
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    bool countElement()
    {
        if (++elements <= limits.maxElements)
            return true;
        refuse();
        return false;
    }

    // The name as the framework keeps it, made once per distinct name: making one goes through the
    // framework's shared pool of names, which takes a lock and a search.
    const juce::Identifier* known (const XML_Char* name)
    {
        auto [at, added] = names.try_emplace (name);
        if (added)
        {
            if (names.size() > limits.maxNames)
            {
                refuse();
                return nullptr;
            }
            at->second = juce::Identifier (juce::String::fromUTF8 (name));
        }
        return &at->second;
    }

    void open (const XML_Char* name, const XML_Char** attributes)
    {
        flushText();
        const auto* tag = refused || (int) stack.size() >= limits.maxDepth || !countElement() ? nullptr : known (name);
        if (tag == nullptr)
            return refuse();

        auto element = std::make_unique<juce::XmlElement> (*tag);
        for (int i = 0; attributes[2 * i] != nullptr; ++i)
        {
            const auto* attribute = i < limits.maxAttributes ? known (attributes[2 * i]) : nullptr;
            if (attribute == nullptr)
                return refuse();
            element->setAttribute (*attribute, juce::String::fromUTF8 (attributes[2 * i + 1]));
        }
        stack.push_back ({std::move (element), {}});
    }

    void close()
    {
        flushText();
        if (refused || stack.empty())
            return refuse();

        auto done = std::move (stack.back());
        stack.pop_back();
        for (auto child = done.children.rbegin(); child != done.children.rend(); ++child)
            done.element->prependChildElement (child->release());

        if (stack.empty())
            root = std::move (done.element);
        else
            stack.back().children.push_back (std::move (done.element));
    }

    void addText (const std::string& utf8)
    {
        if (stack.empty() || !countElement())
            return;
        stack.back().children.emplace_back (
            juce::XmlElement::createTextElement (juce::String::fromUTF8 (utf8.data(), (int) utf8.size())));
    }

    void flushText()
    {
        if (text.empty())
            return;
        if (juce::String::fromUTF8 (text.data(), (int) text.size()).containsNonWhitespaceChars())
            addText (text);
        text.clear();
    }

    XML_Parser parser;
    const XmlLimits& limits;
    std::vector<Open> stack;
    std::string text;
    std::size_t elements = 0;
    std::unordered_map<std::string, juce::Identifier> names;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseOutsideXml (std::string_view utf8, const XmlLimits& limits)
{
    if (utf8.size() > limits.largestBytes || utf8.size() > (size_t) std::numeric_limits<int>::max() ||
        !isWellFormedUtf8 (utf8))
        return nullptr;

    // Files are read as UTF-8 whatever their declaration says, as the framework reads them.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return nullptr;

    // Handed over in pieces, so that a token the parser would only take in whole (a start tag of
    // a million attributes, which costs it seconds) is refused while it is still being gathered.
    TreeBuilder builder (parser.get(), limits);
    constexpr std::size_t piece = 64 * 1024;
    for (std::size_t at = 0;;)
    {
        const auto size = std::min (piece, utf8.size() - at);
        const bool last = at + size == utf8.size();
        if (XML_Parse (parser.get(), utf8.data() + at, (int) size, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK ||
            builder.refused)
            return nullptr;
        at += size;
        if (last)
            break;
        if ((XML_Index) at - builder.parsedUpTo() > (XML_Index) limits.largestToken)
            return nullptr;
    }
    return std::move (builder.root);
}
} // namespace vrix::osmere
