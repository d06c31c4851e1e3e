#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vrix::osmere
{
// What one kind of document from outside may hold. Every bound keeps a read quick and its
// memory small whatever the text: the framework's tree and its pool of names grow in time and
// space with the square of some of these, and a real file comes nowhere near any of them.
struct XmlLimits
{
    // Both byte bounds count the text as it came, though a mended reference is longer than the one
    // written.
    std::size_t largestBytes = 4 * 1024 * 1024;
    std::size_t maxElements = 65536;        // elements and text nodes, the root included
    int maxDepth = 64;                      // the root is at depth 1
    int maxAttributes = 64;                 // on one element
    std::size_t maxNames = 512;             // distinct element and attribute names in the document
    std::size_t largestToken = 1024 * 1024; // one tag, comment or instruction, in bytes
    // For a file the framework's own parser reads after this check: that parser never ends on an
    // instruction inside an element that has text after it.
    bool instructionsInsideElements = true;
    std::string rootTag; // any root when empty
};

// Parses XML that came from outside the program (a host's saved state, a file the user may have
// edited) into the tree the framework's own parser builds for it, or nothing when the text breaks
// any bound of `limits`, has another root than `limits.rootTag`, or is not well-formed XML. The
// text is read as its declaration says when that is ISO-8859-1 or US-ASCII, else as UTF-8, which
// must then be well-formed; white space and a UTF-8 byte order mark before the declaration are
// skipped, and whatever follows the root's end is ignored, as the framework's parser does. A
// numeric reference to a character XML forbids (the framework's writer makes one for a control
// character in a name) reads as U+FFFD where the parser reads references: a CDATA section, a comment
// or an instruction keeps it as written. The parse streams and builds the tree with a stack of its
// own, so no nesting reaches the thread's stack; a document type refuses the text as soon as it
// starts, so no entity is ever declared or expanded, and nothing is loaded from anywhere else.
// The bytes are read up to `text.size()`, never to a trailing zero.
std::unique_ptr<juce::XmlElement> parseOutsideXml (std::string_view text, const XmlLimits& limits);

// parseOutsideXml() of a file's bytes, which a text editor may have saved as UTF-16: a file that
// starts with a UTF-16 byte order mark is read in the byte order it gives, whatever its declaration
// says, and the bounds judge its own bytes. White space and another mark before the declaration are
// skipped, an odd last byte is ignored, and the text ends before a half of a surrogate pair that
// stands alone.
std::unique_ptr<juce::XmlElement> parseOutsideXmlFile (std::string_view bytes, const XmlLimits& limits);

// `name` with each character XML forbids (a control character but tab and line ends, U+FFFE,
// U+FFFF, or what an undecodable file name turns into) replaced by U+FFFD. Every name that comes
// in from a file name, a typed text or a paste goes through this before it is stored, so that
// nothing the program writes holds a reference its reader must mend.
juce::String withoutForbiddenXmlCharacters (const juce::String& name);

// Text as the program may write it from bytes that may not be UTF-8 (a file name from an archive):
// each byte that is no part of a well-formed sequence, and each character XML forbids, becomes
// U+FFFD. The bytes are read up to `utf8.size()`.
juce::String xmlTextFromBytes (std::string_view utf8);
} // namespace vrix::osmere
