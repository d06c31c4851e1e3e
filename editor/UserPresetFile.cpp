#include "editor/UserPresetFile.h"

#include "core/UserFolder.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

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
        const auto id = child["id"].toString();
        float value = 0.0f;
        const bool finite = parseFloat (child["value"].toString(), value);
        for (int i = 0; i < numParams; ++i)
        {
            const auto& spec = getParamSpec (i);
            if (spec.id == id)
                values[(size_t) i] = finite ? juce::jlimit (spec.minValue, spec.maxValue, value) : spec.defaultValue;
        }
    }

    values[idx::tempo] = currentTempo;
    values[idx::takeover] = currentTakeover;
    return values;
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
