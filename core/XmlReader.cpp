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
// read our files.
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

// A text in the units the parser reads it in: its bytes, or the 16-bit units of a UTF-16 text in
// the order its byte order mark gave.
struct Units
{
    std::string_view bytes;
    std::size_t width = 1; // bytes a unit
    bool little = false;

    std::size_t size() const { return bytes.size() / width; }

    juce::uint32 operator[] (std::size_t i) const
    {
        if (width == 1)
            return (unsigned char) bytes[i];
        const auto first = (juce::uint32) (unsigned char) bytes[2 * i],
                   second = (juce::uint32) (unsigned char) bytes[2 * i + 1];
        return little ? first | second << 8 : first << 8 | second;
    }

    bool holdsAt (std::size_t i, std::string_view ascii) const
    {
        if (size() - i < ascii.size())
            return false;
        for (std::size_t k = 0; k < ascii.size(); ++k)
            if ((*this)[i + k] != (unsigned char) ascii[k])
                return false;
        return true;
    }

    // Where `ascii` first starts at or after `from`, or size() when nowhere.
    std::size_t find (std::string_view ascii, std::size_t from) const
    {
        while (from < size() && !holdsAt (from, ascii))
            ++from;
        return std::min (from, size());
    }

    std::string encoded (std::string_view ascii) const
    {
        std::string out;
        for (const auto c : ascii)
        {
            if (width == 2 && !little)
                out += '\0';
            out += c;
            if (width == 2 && little)
                out += '\0';
        }
        return out;
    }
};

// A text rewritten for a second parse, and where its bytes were in the text as written, so that
// the bounds judge what was written: each shift is the end of one rewritten reference in both.
struct Rewrite
{
    struct Shift
    {
        juce::uint32 rewritten, written;
    };
    std::string text;
    std::vector<Shift> shifts;
};

// Where the parser's byte `at` of a rewritten text was in the text as written.
XML_Index writtenOffset (const std::vector<Rewrite::Shift>& shifts, XML_Index at)
{
    const auto after = std::upper_bound (shifts.begin(), shifts.end(), at,
                                         [] (XML_Index i, const Rewrite::Shift& s) { return i < s.rewritten; });
    if (after == shifts.begin())
        return at;
    const auto& shift = *(after - 1);
    return at - shift.rewritten + shift.written;
}

// `text` with every numeric reference to a character XML forbids made one to U+FFFD. The
// framework's writer makes such a reference for a control character in a name, and its own
// parser read it; the standard's parser refuses the whole text for it. Only references the
// parser reads are rewritten: a CDATA section, a comment or an instruction keeps its text as written.
Rewrite withForbiddenReferencesReplaced (const Units& text)
{
    static constexpr std::pair<std::string_view, std::string_view> verbatim[] = {
        {"<![CDATA[", "]]>"}, {"<!--", "-->"}, {"<?", "?>"}};
    const auto replacement = text.encoded ("&#65533;");
    const auto size = text.size();
    Rewrite out;
    out.text.reserve (text.bytes.size());
    std::size_t copiedUpTo = 0;
    for (std::size_t i = 0; i < size;)
    {
        if (text[i] == '<')
        {
            const auto* const skipped = std::find_if (std::begin (verbatim), std::end (verbatim),
                                                      [&] (const auto& v) { return text.holdsAt (i, v.first); });
            i = skipped == std::end (verbatim)
                    ? i + 1
                    : std::min (size, text.find (skipped->second, i + skipped->first.size()) + skipped->second.size());
            continue;
        }
        if (!text.holdsAt (i, "&#"))
        {
            ++i;
            continue;
        }

        const auto at = i;
        i += 2;
        const bool hex = i < size && text[i] == 'x';
        const auto digits = i += hex ? 1 : 0;
        juce::uint32 value = 0;
        for (; i < size; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i]);
            if (digit < 0 || (!hex && digit > 9))
                break;
            value = std::min<juce::uint32> (value * (hex ? 16 : 10) + (juce::uint32) digit, 0x110000);
        }
        if (i == digits || i == size || text[i] != ';' || isXmlCharacter (value))
            continue;
        out.text.append (text.bytes.substr (copiedUpTo * text.width, (at - copiedUpTo) * text.width));
        out.text += replacement;
        copiedUpTo = ++i;
        out.shifts.push_back ({(juce::uint32) out.text.size(), (juce::uint32) (copiedUpTo * text.width)});
    }
    out.text.append (text.bytes.substr (copiedUpTo * text.width));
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

// `shifts` place a rewritten text's bytes in the text as written (none for the text as written).
Outcome parse (std::string_view text, const char* encoding, const XmlLimits& limits,
               const std::vector<Rewrite::Shift>& shifts, std::unique_ptr<juce::XmlElement>& root)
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
        const auto gathering = writtenOffset (shifts, (XML_Index) at) - writtenOffset (shifts, builder.parsedUpTo());
        if (last || gathering > (XML_Index) limits.largestToken)
            return Outcome::refused;
    }
}

std::unique_ptr<juce::XmlElement> parseUnits (const Units& text, const char* encoding, const XmlLimits& limits)
{
    std::unique_ptr<juce::XmlElement> root;
    auto outcome = parse (text.bytes, encoding, limits, {}, root);
    if (outcome == Outcome::forbiddenReference)
    {
        const auto rewritten = withForbiddenReferencesReplaced (text);
        outcome = parse (rewritten.text, encoding, limits, rewritten.shifts, root);
    }
    return outcome == Outcome::read ? std::move (root) : nullptr;
}

bool withinSize (std::string_view text, const XmlLimits& limits)
{
    return text.size() <= limits.largestBytes && text.size() <= (size_t) std::numeric_limits<int>::max();
}

// How many units of `text` come before its first half of a surrogate pair without the other half.
std::size_t pairedUnits (const Units& text)
{
    const auto isHigh = [] (juce::uint32 c) { return c >= 0xD800 && c < 0xDC00; };
    const auto isLow = [] (juce::uint32 c) { return c >= 0xDC00 && c < 0xE000; };
    std::size_t i = 0;
    for (const auto size = text.size(); i < size; ++i)
    {
        if (isHigh (text[i]) && i + 1 < size && isLow (text[i + 1]))
            ++i;
        else if (isHigh (text[i]) || isLow (text[i]))
            break;
    }
    return i;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseOutsideXml (std::string_view text, const XmlLimits& limits)
{
    if (!withinSize (text, limits))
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
    return parseUnits ({text}, markedUtf8 ? "UTF-8" : encodingOf (text), limits);
}

std::unique_ptr<juce::XmlElement> parseOutsideXmlFile (std::string_view bytes, const XmlLimits& limits)
{
    const bool little = bytes.substr (0, 2) == "\xff\xfe";
    if (!little && bytes.substr (0, 2) != "\xfe\xff")
        return parseOutsideXml (bytes, limits);
    if (!withinSize (bytes, limits))
        return nullptr;

    // An odd last byte is no character, as the framework has always read such a file.
    Units text{bytes.substr (2, (bytes.size() - 2) & ~(std::size_t) 1), 2, little};
    std::size_t skipped = text.size() > 0 && text[0] == 0xFEFF ? 1 : 0;
    while (skipped < text.size() && text[skipped] < 0x80 && isXmlSpace ((char) text[skipped]))
        ++skipped;
    // A half of a pair on its own is no character: the text ends before it, so the file reads only
    // when its root has ended by then.
    text.bytes.remove_prefix (2 * skipped);
    text.bytes = text.bytes.substr (0, 2 * pairedUnits (text));
    // The parser reads the units as the mark says, whatever the declaration says.
    return parseUnits (text, little ? "UTF-16LE" : "UTF-16BE", limits);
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
