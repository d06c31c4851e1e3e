#include "editor/UserPresetFile.h"

#include "core/UserFolder.h"
#include "core/XmlReader.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vrix::osmere
{
namespace
{
// A user preset is a few kilobytes, under 200 kB with every MIDI link there can be; anything far
// larger is not one of ours, and a bound keeps every read of one quick.
constexpr juce::int64 largestPresetFile = 1024 * 1024;

bool parseFloat (const juce::String& text, float& out)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;
    // Read the same whatever the host's locale: a decimal comma there must not cut "0.37" to 0.
    static const locale_t cLocale = ::newlocale (LC_ALL_MASK, "C", nullptr);
    auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = ::strtod_l (start, &end, cLocale);
    if (end == start || *end != 0 || ! std::isfinite (value))
        return false;
    out = (float) value;
    return std::isfinite (out);
}
// The table index of a parameter's id, or -1: found in a map, since a preset names every
// parameter and a search of the table for each would cost more than the rest of the read.
int parameterIndexOf (const juce::String& id)
{
    static const auto indices = []
    {
        std::unordered_map<juce::String, int> map;
        for (int i = 0; i < numParams; ++i)
            map.emplace (getParamSpec (i).id, i);
        return map;
    }();
    const auto found = indices.find (id);
    return found != indices.end() ? found->second : -1;
}
} // namespace

std::optional<ValueSet> readUserPreset (const juce::File& file, float currentTempo, float currentTakeover)
{
    const auto read = readUserXml (file, {largestPresetFile, "VRIX_OSMERE"});
    if (read.xml == nullptr)
        return std::nullopt;

    const auto tree = juce::ValueTree::fromXml (*read.xml);
    if (! tree.hasType ("VRIX_OSMERE"))
        return std::nullopt;

    auto values = defaultValues();
    for (const auto& child : tree)
    {
        if (! child.hasProperty ("id") || ! child.hasProperty ("value"))
            continue;
        const auto index = parameterIndexOf (child["id"].toString());
        if (index < 0)
            continue;
        float value = 0.0f;
        const bool finite = parseFloat (child["value"].toString(), value);
        const auto& spec = getParamSpec (index);
        values[(size_t) index] = finite ? juce::jlimit (spec.minValue, spec.maxValue, value) : spec.defaultValue;
    }

    values[idx::tempo] = currentTempo;
    values[idx::takeover] = currentTakeover;
    return values;
}

juce::String presetNameOf (const juce::File& file)
{
    // The framework's string functions count the characters of bytes that are not UTF-8 one way
    // and cut them another: the extension is cut from the bytes here.
    const std::string path = file.getFullPathName().toRawUTF8();
    auto name = std::string_view (path).substr (path.rfind ('/') + 1);
    if (const auto dot = name.rfind ('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr (0, dot);

    juce::String decoded;
    const auto* p = reinterpret_cast<const unsigned char*> (name.data());
    const auto* const end = p + name.size();
    while (p < end)
    {
        // One well-formed sequence, or U+FFFD for its first byte.
        const unsigned char c = *p;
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
        bool whole = c < 0x80 || (more > 0 && end - p > more && p[1] >= lo && p[1] <= hi);
        for (int k = 2; whole && k <= more; ++k)
            whole = (p[k] & 0xC0) == 0x80;
        if (whole)
            decoded += juce::String::fromUTF8 (reinterpret_cast<const char*> (p), more + 1);
        else
            decoded += juce::String::charToString ((juce::juce_wchar) 0xFFFD);
        p += whole ? more + 1 : 1;
    }
    return withoutForbiddenXmlCharacters (decoded);
}

bool writeUserPreset (const juce::File& file, const juce::ValueTree& state)
{
    auto xml = state.createXml();
    return xml != nullptr && replaceFileWith (file, xml->toString());
}

juce::Array<juce::File> listUserPresets (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.osmere",
                                                            juce::File::findFiles))
        files.add (entry.getFile());
    return files;
}
} // namespace vrix::osmere
