#include "core/XmlReader.h"

#include <expat.h>

#include <algorithm>

#include <string>
#include <unordered_map>
#include <vector>

namespace vrix::osmere
{
namespace
{
bool isXmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The characters XML 1.0 allows in a document.
bool isXmlCharacter (juce::uint32 c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(),
                       [] (char x, char y)
                       {
                           return juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) x) ==
                                  juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) y);
                       });
}

// The encoding the parser reads `text` in: the one its declaration names where that is one of
// the single-byte ones the parser knows, UTF-8 for everything else, as the framework has always
// read our files (a text that was UTF-16 is UTF-8 by now, whatever its declaration still says).
const char* encodingOf (std::string_view text)
{
    if (text.size() < 6 || text.substr (0, 5) != "<?xml" || !isXmlSpace (text[5]))
        return "UTF-8";
    auto declaration = text.substr (0, text.find ("?>"));
    const auto at = declaration.find ("encoding");
    if (at == std::string_view::npos)
        return "UTF-8";
    declaration.remove_prefix (at + 8);
    auto skipSpace = [&declaration]
    {
        while (!declaration.empty() && isXmlSpace (declaration.front()))
            declaration.remove_prefix (1);
    };
    skipSpace();
    if (declaration.empty() || declaration.front() != '=')
        return "UTF-8";
    declaration.remove_prefix (1);
    skipSpace();
    if (declaration.empty() || (declaration.front() != '"' && declaration.front() != '\''))
        return "UTF-8";
    const auto quote = declaration.front();
    declaration.remove_prefix (1);
    const auto name = declaration.substr (0, declaration.find (quote));
    for (const char* known : {"ISO-8859-1", "US-ASCII"})
        if (equalsIgnoringCase (name, known))
            return known;
    return "UTF-8";
}

// `text` with every numeric reference to a character XML forbids made one to U+FFFD. The
// framework's writer makes such a reference for a control character in a name, and its own
// parser read it; the standard's parser refuses the whole text for it.
std::string withForbiddenReferencesReplaced (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    std::size_t copiedUpTo = 0;
    for (auto at = text.find ("&#"); at != std::string_view::npos; at = text.find ("&#", at + 2))
    {
        auto i = at + 2;
        const bool hex = i < text.size() && text[i] == 'x';
        const auto digits = i += hex ? 1 : 0;
        juce::uint32 value = 0;
        for (; i < text.size(); ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);
            if (digit < 0 || (!hex && digit > 9))
                break;
            value = std::min<juce::uint32> (value * (hex ? 16 : 10) + (juce::uint32) digit, 0x110000);
        }
        if (i == digits || i == text.size() || text[i] != ';' || isXmlCharacter (value))
            continue;
        out.append (text.substr (copiedUpTo, at - copiedUpTo));
        out += "&#65533;";
        copiedUpTo = i + 1;
    }
    out.append (text.substr (copiedUpTo));
    return out;
}

// Whether a run of text is more than white space, as the framework's parser decides it: the
// common cases from the bytes alone, without making a string.
bool holdsMoreThanWhiteSpace (const std::string& utf8)
{
    bool beyondAscii = false;
    for (const auto c : utf8)
    {
        if ((unsigned char) c >= 0x80)
            beyondAscii = true;
        else if (!juce::CharacterFunctions::isWhitespace (c))
            return true;
    }
    return beyondAscii && juce::String::fromUTF8 (utf8.data(), (int) utf8.size()).containsNonWhitespaceChars();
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
    const juce::Identifier* lookUp (const XML_Char* name)
    {
        lookup.assign (name);
        if (const auto found = names.find (lookup); found != names.end())
            return &found->second;
        if (names.size() >= limits.maxNames)
        {
            refuse();
            return nullptr;
        }
        return &names.emplace (lookup, juce::Identifier (juce::String::fromUTF8 (name))).first->second;
    }

    // The name at `position` of a tag (0 for its own name, then its attributes'): siblings mostly
    // repeat the names of the element before them, which a comparison finds quicker than a search.
    const juce::Identifier* known (const XML_Char* name, std::size_t position)
    {
        if (position < recent.size() && recent[position].first == name)
            return recent[position].second;
        const auto* identifier = lookUp (name);
        if (identifier != nullptr)
        {
            if (position >= recent.size())
                recent.resize (position + 1);
            recent[position] = {name, identifier};
        }
        return identifier;
    }

    void open (const XML_Char* name, const XML_Char** attributes)
    {
        flushText();
        const bool foreignRoot = stack.empty() && !limits.rootTag.empty() && limits.rootTag != name;
        const auto* tag = refused || foreignRoot || (int) stack.size() >= limits.maxDepth || !countElement()
                              ? nullptr
                              : known (name, 0);
        if (tag == nullptr)
            return refuse();

        auto element = std::make_unique<juce::XmlElement> (*tag);
        for (int i = 0; attributes[2 * i] != nullptr; ++i)
        {
            const auto* attribute = i < limits.maxAttributes ? known (attributes[2 * i], (std::size_t) i + 1) : nullptr;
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
        {
            // What follows the root's end is no part of the document, as for the framework's parser.
            root = std::move (done.element);
            XML_StopParser (parser, XML_FALSE);
        }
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
        if (holdsMoreThanWhiteSpace (text))
            addText (text);
        text.clear();
    }

    XML_Parser parser;
    const XmlLimits& limits;
    std::vector<Open> stack;
    std::string text;
    std::size_t elements = 0;
    std::unordered_map<std::string, juce::Identifier> names;
    std::string lookup; // reused, so that a name already known costs no allocation
    std::vector<std::pair<std::string, const juce::Identifier*>> recent;
};

struct ParserDeleter
{
    void operator() (XML_Parser p) const { XML_ParserFree (p); }
};
} // namespace

namespace
{
enum class Outcome
{
    read,
    refused,
    forbiddenReference // a reference to a character XML forbids, which a second parse mends
};

Outcome parse (std::string_view text, const char* encoding, const XmlLimits& limits,
               std::unique_ptr<juce::XmlElement>& root)
{
    // The encoding given here is the one the parser keeps, whatever the declaration says. Each
    // thread keeps its parser for the next text, since making one costs as much as parsing a preset.
    thread_local std::unique_ptr<XML_ParserStruct, ParserDeleter> kept;
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (
        kept != nullptr && XML_ParserReset (kept.get(), encoding) ? kept.release() : XML_ParserCreate (encoding));
    if (parser == nullptr)
        return Outcome::refused;
    // A parser that read a large text holds its buffers: that one is let go.
    struct KeepSmall
    {
        std::unique_ptr<XML_ParserStruct, ParserDeleter>& parser;
        bool small;
        ~KeepSmall()
        {
            if (small)
                kept = std::move (parser);
        }
    } keepSmall{parser, text.size() <= 64 * 1024};

    // Handed over in pieces, so that a token the parser would only take in whole (a start tag of
    // a million attributes, which costs it seconds) is refused while it is still being gathered.
    TreeBuilder builder (parser.get(), limits);
    constexpr std::size_t piece = 64 * 1024;
    for (std::size_t at = 0;;)
    {
        const auto size = std::min (piece, text.size() - at);
        const bool last = at + size == text.size();
        const auto status = XML_Parse (parser.get(), text.data() + at, (int) size, last ? XML_TRUE : XML_FALSE);
        if (builder.refused)
            return Outcome::refused;
        if (builder.root != nullptr)
        {
            root = std::move (builder.root);
            return Outcome::read;
        }
        if (status != XML_STATUS_OK)
            return XML_GetErrorCode (parser.get()) == XML_ERROR_BAD_CHAR_REF ? Outcome::forbiddenReference
                                                                             : Outcome::refused;
        at += size;
        if (last || (XML_Index) at - builder.parsedUpTo() > (XML_Index) limits.largestToken)
            return Outcome::refused;
    }
}
} // namespace

std::unique_ptr<juce::XmlElement> parseOutsideXml (std::string_view text, const XmlLimits& limits)
{
    if (text.size() > limits.largestBytes || text.size() > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    // A byte order mark says UTF-8 whatever the declaration says; white space before the
    // declaration, which a hand edit may leave, is skipped as the framework's parser skips it.
    const bool markedUtf8 = text.substr (0, 3) == "\xef\xbb\xbf";
    if (markedUtf8)
        text.remove_prefix (3);
    while (!text.empty() && isXmlSpace (text.front()))
        text.remove_prefix (1);

    // The parser refuses any byte that is not of the encoding, in UTF-8 an overlong form, a
    // surrogate, a sequence cut short or anything past U+10FFFF: the framework's text classes would
    // read a cut sequence past the end of its buffer.
    const auto* encoding = markedUtf8 ? "UTF-8" : encodingOf (text);

    std::unique_ptr<juce::XmlElement> root;
    auto outcome = parse (text, encoding, limits, root);
    if (outcome == Outcome::forbiddenReference)
        outcome = parse (withForbiddenReferencesReplaced (text), encoding, limits, root);
    return outcome == Outcome::read ? std::move (root) : nullptr;
}

juce::String xmlTextFromBytes (std::string_view utf8)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*> (utf8.data());
    const auto size = utf8.size();
    std::string kept;
    kept.reserve (size);
    for (std::size_t i = 0; i < size;)
    {
        const unsigned char c = bytes[i];
        std::size_t more = 0;
        juce::uint32 character = c;
        unsigned char lo = 0x80, hi = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF)
            more = 1, character = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2, character = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, character = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;

        bool wellFormed = c < 0x80 || (more > 0 && size - i > more && bytes[i + 1] >= lo && bytes[i + 1] <= hi);
        for (std::size_t k = 1; wellFormed && k <= more; ++k)
        {
            wellFormed = (bytes[i + k] & 0xC0) == 0x80;
            character = character << 6 | (bytes[i + k] & 0x3F);
        }

        if (wellFormed && isXmlCharacter (character))
            kept.append (utf8.substr (i, more + 1));
        else
            kept += "\xef\xbf\xbd"; // U+FFFD
        i += wellFormed ? more + 1 : 1;
    }
    return juce::String::fromUTF8 (kept.data(), (int) kept.size());
}

juce::String withoutForbiddenXmlCharacters (const juce::String& name)
{
    // Read from the bytes up to their end, not with the framework's decoding: a name pasted as bytes
    // that are not UTF-8 may end in a cut sequence, which that decoding reads past.
    return xmlTextFromBytes (name.toRawUTF8());
}
} // namespace vrix::osmere
