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
    if (end == start || *end != 0 || !std::isfinite (value))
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
    if (!tree.hasType ("VRIX_OSMERE"))
        return std::nullopt;

    auto values = defaultValues();
    for (const auto& child : tree)
    {
        if (!child.hasProperty ("id") || !child.hasProperty ("value"))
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

    return xmlTextFromBytes (name);
}

bool writeUserPreset (const juce::File& file, const juce::ValueTree& state)
{
    auto xml = state.createXml();
    return xml != nullptr && replaceFileWith (file, xml->toString());
}

juce::Array<juce::File> listUserPresets (const juce::File& folder)
{
    juce::Array<juce::File> files;
    // Hidden files are no one's presets: "._Name.osmere" is what another desktop system leaves
    // beside each file it copies to a USB stick.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.osmere",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles))
        files.add (entry.getFile());
    return files;
}
} // namespace vrix::osmere
