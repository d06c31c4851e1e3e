#include "core/XmlReader.h"

#include "tests/core/XmlTrees.h"

#include <gtest/gtest.h>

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
    {
        const auto ours = parseOutsideXml (text, {});
        const auto theirs = frameworkParse (text);
        ASSERT_NE (ours, nullptr) << text;
        ASSERT_NE (theirs, nullptr) << text;
        EXPECT_EQ (describeTree (*ours), describeTree (*theirs)) << text;
    }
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
        {"<R/><!--\xe2\x82", false},              // cut at the end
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
