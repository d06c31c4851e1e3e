#include "core/XmlReader.h"

#include "core/UserFolder.h"
#include "tests/core/XmlTrees.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

using namespace vrix::osmere;
using vrix::osmere::test::describeTree;

namespace
{
std::unique_ptr<juce::XmlElement> frameworkParse (const std::string& text)
{
    // Decoded as the framework decodes a file's text, which drops a byte order mark.
    juce::XmlDocument document (juce::String::createStringFromData (text.data(), (int) text.size()));
    auto xml = document.getDocumentElement();
    return document.getLastParseError().isEmpty() ? std::move (xml) : nullptr;
}

// Both parsers read `text`, to the same tree.
void expectTheFrameworksTree (const std::string& text)
{
    const auto ours = parseOutsideXml (text, {});
    const auto theirs = frameworkParse (text);
    ASSERT_NE (ours, nullptr) << text;
    ASSERT_NE (theirs, nullptr) << text;
    EXPECT_EQ (describeTree (*ours), describeTree (*theirs)) << text;
}

std::string repeated (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * (size_t) n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string nested (int depth)
{
    return repeated ("<a>", depth) + repeated ("</a>", depth);
}
} // namespace

// Whatever a person or an earlier build may have written, the tree is the one the framework's
// parser builds: text runs merge across comments, split at instructions and CDATA, and white
// space alone is no text.
TEST (XmlReader, BuildsTheFrameworksTreeForWellFormedText)
{
    const char* cases[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<R a=\"1\" b='two'>\r\n  <C "
        "x=\"&lt;&amp;&gt;&quot;&apos;\"/>\r\n</R>\r\n",
        "<R>text</R>",
        "<R>  lead and trail  </R>",
        "<R>a<!-- gap -->b</R>",
        "<R>a<?pi data?><C/>b</R>",
        "<R>a<![CDATA[ <not/> &amp; ]]>b<![CDATA[]]><![CDATA[  ]]></R>",
        "<R>\r\n  <C/>\r\n  <!-- c -->\r\n  <D>x\r\ny</D>\r\n</R>",
        "<R>&#65;&#x42;&#x20AC;&#128512;</R>",
        "<R v=\"&#10;&#13;&#9;\" w=\"caf\xc3\xa9 \xe2\x82\xac\"/>",
        "\xef\xbb\xbf<R/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R n=\"\xe9\"/>",
        "<!-- before --><?pi?>\n<R><C><D><E/></D></C></R>\n<!-- after -->",
        "<R xmlns:x=\"u\" x:a=\"1\"><x:C/></R>",
        "<R>a &amp; b &lt;c&gt;</R>",
    };
    for (const char* text : cases)
        expectTheFrameworksTree (text);
}

TEST (XmlReader, RefusesTextThatBreaksABoundOrIsNotWellFormed)
{
    XmlLimits small;
    small.largestBytes = 1000;
    small.maxElements = 10;
    small.maxAttributes = 3;
    small.maxNames = 5;

    std::string manyNames = "<R>";
    for (int i = 0; i < 5; ++i)
        manyNames += "<n" + std::to_string (i) + "/>";
    manyNames += "</R>";

    const std::pair<std::string, bool> cases[] = {
        {"<R>" + repeated ("<a/>", 9) + "</R>", true},
        {"<R>" + repeated ("<a/>", 10) + "</R>", false},
        {"<R>" + repeated ("x<?p?>", 10) + "</R>", false}, // text nodes count too
        {"<R a='1' b='2' c='3'/>", true},
        {"<R a='1' b='2' c='3' d='4'/>", false},
        {"<R><a b='1' c='2' d='3'/></R>", true},
        {manyNames, false},
        {"<R>" + std::string (1000, ' ') + "</R>", false},
        {"<!DOCTYPE R><R/>", false},
        {"<?xml version=\"1.0\"?><?pi?><!DOCTYPE R [<!ENTITY a \"x&a;\">]><R>&a;</R>", false},
        {"<!DOCTYPE R SYSTEM \"outside.dtd\"><R/>", false},
        {"<R>&undeclared;</R>", false},
        {"<R a=\"\xc0\xaf\"/>", false},           // an overlong form
        {"<R a=\"\xed\xa0\x80\"/>", false},       // a surrogate
        {"<R a=\"\xf4\x90\x80\x80\"/>", false},   // past U+10FFFF
        {"<R><!--\xe2\x82", false},               // cut at the end
        {std::string ("<R>a\0b</R>", 10), false}, // a zero byte
        {"", false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ (parseOutsideXml (text, small) != nullptr, accepted) << text.substr (0, 200);

    // The default bounds take the deepest a file of ours goes and refuse the first level past it.
    EXPECT_NE (parseOutsideXml (nested (64), {}), nullptr);
    EXPECT_EQ (parseOutsideXml (nested (65), {}), nullptr);
    EXPECT_EQ (parseOutsideXml (nested (200000), {}), nullptr);
}

// Never read past the given length: the text is cut inside a multi-byte sequence and has no zero
// after it, in a buffer of exactly its size (the address sanitizer sees any read beyond).
TEST (XmlReader, ReadsNoFurtherThanTheLengthItIsGiven)
{
    const std::string text = "<R a=\"\xe2\x82\xac\">\xe2\x82";
    auto exact = std::make_unique<char[]> (text.size());
    std::memcpy (exact.get(), text.data(), text.size());
    EXPECT_EQ (parseOutsideXml (std::string_view (exact.get(), text.size()), {}), nullptr);

    const std::string whole = "<R a=\"\xe2\x82\xac\"/>";
    auto exactWhole = std::make_unique<char[]> (whole.size());
    std::memcpy (exactWhole.get(), whole.data(), whole.size());
    const auto xml = parseOutsideXml (std::string_view (exactWhole.get(), whole.size()), {});
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("a"), juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")));
}

namespace
{
juce::String withCharacter (const char* before, juce::juce_wchar c, const char* after)
{
    return juce::String (before) + juce::String::charToString (c) + after;
}

// Every character XML 1.0 forbids that a string can hold.
std::vector<juce::juce_wchar> forbiddenCharacters()
{
    std::vector<juce::juce_wchar> list;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            list.push_back (c);
    list.push_back (0xFFFE);
    list.push_back (0xFFFF);
    return list;
}
} // namespace

// The framework's writer puts a character XML forbids into a name as a numeric reference; the
// whole text still reads, with U+FFFD in its place.
TEST (XmlReader, AReferenceToAForbiddenCharacterReadsAsTheReplacementCharacter)
{
    const auto replaced = withCharacter ("Gr", 0xFFFD, "e");
    for (const auto c : forbiddenCharacters())
    {
        juce::XmlElement written ("R");
        written.setAttribute ("presetName", withCharacter ("Gr", c, "e"));
        written.setAttribute ("mix", "0.37");
        written.addTextElement (withCharacter ("Gr", c, "e"));
        const auto text = written.toString();
        SCOPED_TRACE (text);
        const auto xml = parseOutsideXml (text.toStdString(), {});
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("presetName"), replaced);
        EXPECT_EQ (xml->getStringAttribute ("mix"), "0.37");
        EXPECT_EQ (xml->getAllSubText(), replaced);
    }

    // Any other spelling of such a reference; a well-formed one to an allowed character, and text
    // in a CDATA section, are as they were.
    const std::pair<const char*, const char*> cases[] = {
        {"<R a=\"&#x1F;&#x0c;&#0000012;\"/>", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"<R a=\"&#0;|&#xD800;|&#57343;|&#1114112;|&#99999999999999999999;\"/>",
         "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd"},
        {"<R a=\"&#9;&#65533;&#x10FFFF;&#12\"/>", nullptr},
        {"<R a=\"&#9;&#65533;&#x10FFFF;&#X0C;\"/>", nullptr},
        {"<R a=\"&#9;&#65533;&#x10FFFF;\"/>", "\t\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
    };
    for (const auto& [text, value] : cases)
    {
        const auto xml = parseOutsideXml (text, {});
        ASSERT_EQ (xml != nullptr, value != nullptr) << text;
        if (xml != nullptr)
            EXPECT_EQ (xml->getStringAttribute ("a"), juce::String::fromUTF8 (value)) << text;
    }
    const auto cdata = parseOutsideXml ("<R><![CDATA[&#12;]]></R>", {});
    ASSERT_NE (cdata, nullptr);
    EXPECT_EQ (cdata->getAllSubText(), "&#12;");
}

// Only the references the parser reads are mended: a CDATA section, a comment or an instruction
// keeps its text as written, whatever it holds, up to its own end.
TEST (XmlReader, ReferencesAreMendedOnlyWhereTheParserReadsThem)
{
    const struct
    {
        const char* text;
        const char* subText;
    } cases[] = {
        {"<R a=\"&#1;\"><![CDATA[&#1;]]></R>", "&#1;"},
        {"<R a=\"&#1;\"><!-- <![CDATA[ -->&#1;<![CDATA[&#x1F;]]><!-- ]]> --></R>", "\xef\xbf\xbd&#x1F;"},
        {"<R a=\"&#1;\"><![CDATA[<!--]]>&#1;<![CDATA[-->&#1;]]></R>", "<!--\xef\xbf\xbd-->&#1;"},
        {"<?xml version=\"1.0\"?><?p <![CDATA[?><R a=\"&#1;\">&#1;<?p ]]>?><![CDATA[&#1;?>]]></R>",
         "\xef\xbf\xbd&#1;?>"},
    };
    for (const auto& [text, subText] : cases)
    {
        const auto xml = parseOutsideXml (text, {});
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_EQ (xml->getStringAttribute ("a"), juce::String::fromUTF8 ("\xef\xbf\xbd")) << text;
        EXPECT_EQ (xml->getAllSubText(), juce::String::fromUTF8 (subText)) << text;
    }
}

// A mended reference is longer than the one written (twice as long at most), but the bounds judge
// the text as written: a token of references to forbidden characters is bounded as one of any
// other references, also where the rest of the text grows little.
TEST (XmlReader, BoundsJudgeTheTextAsWritten)
{
    const auto largestToken = XmlLimits().largestToken;
    const auto under = largestToken - 1024, over = largestToken + 128 * 1024;
    const std::string longText = "<t>" + std::string (2500 * 1000, 'x') + "</t>";
    const struct
    {
        const char* reference;
        std::size_t tokenBytes;
        bool withLongText;
        bool reads;
    } cases[] = {
        {"&#65;", under, false, true}, {"&#0;", under, false, true}, {"&#0;", under, true, true},
        {"&#65;", over, false, false}, {"&#0;", over, false, false}, {"&#0;", over, true, false},
    };
    for (const auto& row : cases)
    {
        const auto tag =
            "<S a=\"" + repeated (row.reference, (int) ((row.tokenBytes - 9) / std::strlen (row.reference))) + "\"/>";
        const auto text = "<R>" + (row.withLongText ? longText : std::string()) + tag + "</R>";
        const auto xml = parseOutsideXml (text, {});
        EXPECT_EQ (xml != nullptr, row.reads) << row.reference << " " << row.tokenBytes << " " << row.withLongText;
        if (xml != nullptr && std::string_view (row.reference) == "&#0;")
            EXPECT_TRUE (xml->getChildByName ("S")->getStringAttribute ("a").startsWith (
                juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd")));
    }
}

namespace
{
std::string utf16File (const std::u16string& text, bool little)
{
    std::string bytes = little ? "\xff\xfe" : "\xfe\xff";
    for (const auto unit : text)
    {
        const char low = (char) (unit & 0xff), high = (char) (unit >> 8);
        bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

juce::String fromUtf16 (const std::u16string& text)
{
    return juce::String (
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text.c_str())));
}
} // namespace

// A file a text editor saved as UTF-16 reads in the byte order its mark gives, whatever its
// declaration names, and is judged on its own bytes: the same text in UTF-8 may take half as many
// again, which no bound holds against it.
TEST (XmlReader, AUtf16FileReadsByItsMarkAndIsJudgedOnItsOwnBytes)
{
    const UserFileKind kind (1024 * 1024, "R"); // a user file's cap
    const auto cjk = [] (std::size_t n) { return std::u16string (n, u'\x6f22'); };
    const std::u16string fffd = u"\xfffd";
    const struct
    {
        std::u16string text;
        std::optional<std::u16string> attributeAndText; // none when refused
    } cases[] = {
        {u"<R>" + cjk (500002) + u"</R>", u"|" + cjk (500002)}, // 1,000,020 bytes
        {u"<R a=\"" + cjk (500001) + u"\"/>", cjk (500001) + u"|"},
        {u"<R>" + cjk (524285) + u"</R>", std::nullopt}, // 1,048,586 bytes
        {u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R a=\"\xe9\"/>", u"\xe9|"},
        {u"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><R a=\"\xe9\"/>", u"\xe9|"},
        {u"\xfeff \r\n<?xml version='1.0' encoding='UTF-16'?><R a=\"\xe9\"/>", u"\xe9|"},
        {u"<R a=\"&#1;\"><![CDATA[&#1;]]>&#x1F;</R>", fffd + u"|&#1;" + fffd},
        {u"<R a=\"b\"/>\xd800", u"b|"},
    };
    for (const auto& row : cases)
        for (const bool little : {true, false})
        {
            FileBytes file;
            file.outcome = FileBytes::Outcome::read;
            file.bytes = utf16File (row.text, little);
            SCOPED_TRACE (juce::String (file.bytes.size()) + " bytes, " + (little ? "little" : "big") + ": " +
                          fromUtf16 (row.text).substring (0, 80));
            const auto read = parseUserXml (file, kind);
            EXPECT_EQ (read.xml != nullptr, row.attributeAndText.has_value());
            if (read.xml == nullptr || !row.attributeAndText.has_value())
                continue;
            const auto got = read.xml->getStringAttribute ("a") + "|" + read.xml->getAllSubText();
            EXPECT_TRUE (got == fromUtf16 (*row.attributeAndText))
                << got.substring (0, 80) << " (" << got.length() << " characters)";
        }
}

// A name gets no forbidden character where it enters; one without any keeps its very bytes, so
// what the program writes for it stays as it was.
TEST (XmlReader, NamesLoseOnlyTheCharactersXmlForbids)
{
    for (const auto c : forbiddenCharacters())
        EXPECT_EQ (withoutForbiddenXmlCharacters (withCharacter ("A", c, "B")), withCharacter ("A", 0xFFFD, "B"))
            << (int) c;

    // The file name "Gr\xfc\xdf" of a Latin-1 archive decodes to U+000C U+001F.
    const auto latin1 = juce::String (juce::CharPointer_UTF8 ("Gr\xfc\xdf"
                                                              "e"));
    EXPECT_EQ (withoutForbiddenXmlCharacters (latin1),
               withCharacter ("Gr", 0xFFFD, "") + juce::String::charToString (0xFFFD) + "e");

    for (const char* clean : {"My Take", "tab\there", "caf\xc3\xa9 \xe2\x98\x85 \xf0\x9f\x98\x80", ""})
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (clean));
        EXPECT_STREQ (withoutForbiddenXmlCharacters (name).toRawUTF8(), clean);
    }

    // A paste of bytes that are not UTF-8, a sequence cut short at the end among them: each such byte
    // is no character, and nothing past the end is read.
    const struct
    {
        const char* bytes;
        const char* expected;
    } pasted[] = {
        {"Gr\xe9"
         "e",
         "Gr\xef\xbf\xbd"
         "e"},
        {"cut \xe2\x98", "cut \xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80x", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"},
    };
    for (const auto& row : pasted)
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (row.bytes)); // the bytes as they are
        EXPECT_STREQ (withoutForbiddenXmlCharacters (name).toRawUTF8(), row.expected) << row.bytes;
    }
}

// Files a person edited by hand that the framework's parser read: white space before the
// declaration, a declared single-byte encoding, anything after the root's end.
TEST (XmlReader, ReadsHandEditsAsTheFrameworksParserDid)
{
    const char* same[] = {
        "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R a=\"1\"><C/></R>\n",
        " \t\r\n<?xml version=\"1.0\"?><R/>",
        "\xef\xbb\xbf\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?><R/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<R n=\"Gr\xfc\xdf"
        "e\">caf\xe9</R>",
        "<?xml version='1.0' encoding = 'iso-8859-1'?><R n=\"\xe9\"/>",
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><R n=\"plain\"/>",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><R n=\"caf\xc3\xa9\"/>",
        "<R/>trailing",
        "<R><C/></R><R/>",
        "<R>x</R>\n<!DOCTYPE R><!-- after",
        "<R/>\xef\xbb\xbf<",
        "<R/>\xe9\xff",
    };
    for (const char* text : same)
        expectTheFrameworksTree (text);

    const char* refused[] = {
        "<R n=\"caf\xe9\"/>",                                                         // not UTF-8, and nothing declared
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R n=\"caf\xe9\"/>",               // declared, and not
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><R n=\"caf\xe9\"/>",            // not ASCII
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R n=\"\xe9\"/>", // marked as UTF-8
        "text<R/>",
        "\n\n",
    };
    for (const char* text : refused)
        EXPECT_EQ (parseOutsideXml (text, {}), nullptr) << text;
}

TEST (XmlReader, TakesOnlyItsOwnRoot)
{
    XmlLimits limits;
    limits.rootTag = "R";
    EXPECT_NE (parseOutsideXml ("<R><S/></R>", limits), nullptr);
    EXPECT_EQ (parseOutsideXml ("<S><R/></S>", limits), nullptr);
    EXPECT_EQ (parseOutsideXml ("<RR/>", limits), nullptr);
}
