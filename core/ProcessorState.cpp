#include "core/FactoryPresets.h"
#include "core/MidiMap.h"
#include "core/NumberText.h"
#include "core/OsmereProcessor.h"
#include "core/XmlReader.h"
#include "pad/PadEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

using namespace vrix::osmere;

namespace
{
const juce::Identifier stateTypeId{"VRIX_OSMERE"};
const juce::Identifier presetNameId{"presetName"};
const juce::Identifier factoryId{"factory"};
const juce::Identifier versionId{"version"};
const juce::Identifier handLoopId{"handLoop"};
const juce::Identifier midiSettingsType{"MIDI_SETTINGS"};
const juce::Identifier paramType{"PARAM"};
const juce::Identifier channelId{"channel"};
const juce::Identifier programChangeId{"programChange"};
const juce::Identifier thruId{"thru"};
const juce::Identifier outChannelId{"outChannel"};

constexpr int handBytes = VrixOsmereProcessor::handSlots * 4;

// A state has about a hundred elements, two thousand more with every MIDI link there can be,
// and comes to under 100 kB; far more is not a state this program wrote, and is refused whole.
// What is accepted is kept and written again at every save, which must stay quick.
constexpr std::size_t largestStateElements = 8192;
constexpr std::size_t largestStateBytes = 256 * 1024;

// The hand loop as little-endian IEEE 754 singles, slot order, in standard Base64.
juce::String encodeHandLoop (const std::array<std::atomic<float>, VrixOsmereProcessor::handSlots>& loop)
{
    std::array<juce::uint8, handBytes> bytes{};
    for (size_t i = 0; i < loop.size(); ++i)
    {
        const float f = loop[i].load (std::memory_order_relaxed);
        juce::uint32 bits;
        std::memcpy (&bits, &f, sizeof (bits));
        for (size_t b = 0; b < 4; ++b)
            bytes[4 * i + b] = (juce::uint8) (bits >> (8 * b));
    }
    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

// Standard Base64 with its padding: whole groups of four, "=" only at the very end.
bool isBase64 (const juce::String& text)
{
    const int length = text.length();
    if (length % 4 != 0)
        return false;

    for (int i = 0; i < length; ++i)
    {
        const auto c = text[i];
        const bool symbol =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        const bool padding = c == '=' && i >= length - 2 && (i == length - 1 || text[length - 1] == '=');
        if (!symbol && !padding)
            return false;
    }
    return true;
}

// The floats of a "handLoop" text; none when the text is not Base64.
std::vector<float> decodeHandLoop (const juce::String& text)
{
    std::vector<float> floats;
    if (text.isEmpty() || !isBase64 (text))
        return floats;

    juce::MemoryOutputStream out;
    if (!juce::Base64::convertFromBase64 (out, text))
        return floats;

    const auto* bytes = static_cast<const juce::uint8*> (out.getData());
    const size_t count = std::min ((size_t) VrixOsmereProcessor::handSlots, out.getDataSize() / 4);
    floats.resize (count);
    for (size_t i = 0; i < count; ++i)
    {
        const juce::uint32 bits = juce::ByteOrder::littleEndianInt (bytes + 4 * i);
        std::memcpy (&floats[i], &bits, sizeof (float));
    }
    return floats;
}

// The pad lives in -1..1; a damaged loop must not send the machine anywhere else.
float sanePadValue (float value)
{
    return std::isfinite (value) ? juce::jlimit (-1.0f, 1.0f, value) : std::numeric_limits<float>::quiet_NaN();
}
} // namespace

juce::ValueTree VrixOsmereProcessor::makeStateTree()
{
    // Not the parameter tree's own copy: it writes what is pending with the undo manager, and a save
    // must leave the history as it is, whatever arrives meanwhile and whatever the user holds.
    applyHostChanges();
    auto tree = recorder.copyState();
    const auto held = published.identityNow();
    tree.setProperty (presetNameId, held.presetName, nullptr);
    tree.setProperty (factoryId, held.factory, nullptr);
    tree.setProperty (versionId, "1.0.3", nullptr);
    return tree;
}

VrixOsmereProcessor::Held VrixOsmereProcessor::identityForHost (Held identity, int pendingProgram)
{
    if (pendingProgram >= 0)
        identity = {getFactoryPresets()[(size_t) pendingProgram].name, pendingProgram};
    return identity;
}

bool VrixOsmereProcessor::handLoopPendingClear() const noexcept
{
    return host.initPending.load();
}

VrixOsmereProcessor::Held VrixOsmereProcessor::identity() const
{
    // The program first: the message thread publishes its identity before it lets it go.
    const int pendingProgram = host.program.load();
    return identityForHost (published.identityNow(), pendingProgram);
}

void VrixOsmereProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree tree;
    if (recorder.isMessageThread())
    {
        tree = makeStateTree();
    }
    else
    {
        // A host's thread, which may hold a lock the message thread is waiting for: the state as the
        // message thread last published it, with the values the parameters hold now. A program still
        // pending is read first: the message thread publishes its identity before it lets it go.
        const int pendingProgram = host.program.load();
        Held held;
        tree = published.copyTree (held);
        recorder.writeValuesInto (tree);
        held = identityForHost (held, pendingProgram);
        tree.setProperty (presetNameId, held.presetName, nullptr);
        tree.setProperty (factoryId, held.factory, nullptr);
        tree.setProperty (versionId, "1.0.3", nullptr);
    }

    if (midiMap != nullptr)
        tree.appendChild (midiMap->toTree(), nullptr);

    juce::ValueTree settings (midiSettingsType);
    settings.setProperty (channelId, channel.load(), nullptr);
    settings.setProperty (programChangeId, programChange.load(), nullptr);
    settings.setProperty (thruId, thru.load(), nullptr);
    settings.setProperty (outChannelId, outChannel.load(), nullptr);
    tree.appendChild (settings, nullptr);

    bool anyRecorded = false;
    for (size_t i = 0; i < handSlots && !anyRecorded && !handLoopPendingClear(); i += 2)
        anyRecorded = !std::isnan (handLoop[i].load (std::memory_order_relaxed));

    if (anyRecorded)
        tree.setProperty (handLoopId, encodeHandLoop (handLoop), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void VrixOsmereProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const bool onMessageThread = recorder.isMessageThread();
    if (onMessageThread)
        applyHostChanges();

    // The framework's wrapper: magic, length, text. Read as the framework reads it, but
    // parsed by the bounded reader of text from outside.
    if (data == nullptr || sizeInBytes < 9)
        return;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return;

    // The text ends at its length or at a zero byte, whichever comes first, as the framework reads it.
    auto text = std::string_view (bytes + 8, (size_t) std::min (sizeInBytes - 8, length));
    text = text.substr (0, text.find ('\0'));
    XmlLimits limits;
    limits.largestBytes = largestStateBytes;
    limits.maxElements = largestStateElements;
    const auto xml = parseOutsideXml (text, limits);
    if (xml == nullptr)
        return;

    const auto parsed = juce::ValueTree::fromXml (*xml);
    if (!parsed.isValid())
        return;

    // The first of each kind of child counts; copies after it are dropped, so a doubled
    // branch can never leave the restored state ambiguous. The kept children go to a new tree
    // rather than the rest being removed one by one, which takes time growing with the square
    // of their number.
    const auto midiMapTree = parsed.getChildWithName (vrix::MidiMap::treeType);
    const auto settings = parsed.getChildWithName (midiSettingsType);
    juce::ValueTree tree (parsed.getType());
    tree.copyPropertiesFrom (parsed, nullptr);
    {
        std::set<juce::String> seenTypes, seenParams;
        for (const auto& original : parsed)
        {
            const auto type = original.getType();
            if (type == vrix::MidiMap::treeType || type == midiSettingsType)
                continue;

            if (type == paramType)
            {
                const auto id = original.getProperty ("id").toString();
                auto* parameter = apvts.getParameter (id);
                if (parameter == nullptr || !seenParams.insert (id).second)
                    continue;

                // A value that is no finite number takes the default; one outside the range is
                // pulled into it.
                auto child = original.createCopy();
                const auto& range = parameter->getNormalisableRange();
                if (const auto value = readNumber (child.getProperty ("value")))
                {
                    const auto clamped = juce::jlimit ((double) range.start, (double) range.end, *value);
                    if (clamped != *value)
                        child.setProperty ("value", clamped, nullptr);
                }
                else
                {
                    child.setProperty ("value", range.convertFrom0to1 (parameter->getDefaultValue()), nullptr);
                }
                tree.appendChild (child, nullptr);
            }
            else if (seenTypes.insert (type.toString()).second)
            {
                // The parameter tree takes a parameter's value from any child carrying its id:
                // parameters come from PARAM children alone.
                auto child = original.createCopy();
                child.removeProperty ("id", nullptr);
                tree.appendChild (child, nullptr);
            }
        }
    }

    if (settings.isValid())
    {
        channel.store (readClampedInt (settings[channelId], 0, 16).value_or (0));
        programChange.store (readSwitch (settings[programChangeId]).value_or (true));
        thru.store (readSwitch (settings[thruId]).value_or (false));
        outChannel.store (readClampedInt (settings[outChannelId], 1, 16).value_or (1));
    }
    else
    {
        channel.store (0);
        programChange.store (true);
        thru.store (false);
        outChannel.store (1);
    }

    // The state type is fixed; a host thread must not read the live tree, which the message thread may replace.
    if (tree.hasType (stateTypeId))
    {
        const int last = std::max (1, getNumPrograms()) - 1;
        const Held identity{tree.hasProperty (presetNameId) ? tree[presetNameId].toString() : juce::String ("INIT"),
                            readClampedInt (tree[factoryId], 0, last).value_or (0)};

        const auto floats = decodeHandLoop (tree[handLoopId].toString());
        tree.removeProperty (handLoopId, nullptr);
        for (size_t i = 0; i < handSlots; ++i)
            handLoop[i].store (i < floats.size() ? sanePadValue (floats[i]) : std::numeric_limits<float>::quiet_NaN(),
                               std::memory_order_relaxed);

        if (onMessageThread)
        {
            setIdentity (identity);
            apvts.replaceState (tree);
            randomOriginal.reset();
            showingOriginal = false;
        }
        else
        {
            takeStateFromHost (std::move (tree), identity);
        }
    }

    if (midiMapTree.isValid() && midiMap != nullptr)
        midiMap->storeFileText (midiMap->restoreFromTree (midiMapTree));
}

void VrixOsmereProcessor::takeStateFromHost (juce::ValueTree tree, const Held& identity)
{
    // The tree as replacing the parameter tree leaves it: a branch added for each parameter it does not
    // name, in the order of their ids, and that parameter back at its default.
    const auto& all = getParameters();
    std::vector<juce::String> unnamed;
    for (auto* p : all)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && !tree.getChildWithProperty ("id", ranged->paramID).isValid())
            unnamed.push_back (ranged->paramID);
    std::sort (unnamed.begin(), unnamed.end(), [] (const auto& a, const auto& b) { return a.compare (b) < 0; });
    for (const auto& id : unnamed)
    {
        juce::ValueTree child (paramType);
        child.setProperty ("id", id, nullptr);
        tree.appendChild (child, nullptr);
    }

    // The values at once, as that replacement sets them: a parameter takes its value unless it holds it.
    // The pad takes the axes as the state sets them, as it does a replaced tree, and moves no target
    // over them: a tick under way writes nothing more.
    if (padEngine != nullptr)
        padEngine->stateReplacedElsewhere();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        if (p == nullptr || allRawValues[(size_t) i] == nullptr)
            continue;
        const auto child = tree.getChildWithProperty ("id", p->paramID);
        const auto value = (float) child.getProperty ("value", p->convertFrom0to1 (p->getDefaultValue()));
        if (value != allRawValues[(size_t) i]->load())
            setFromHost (i, p->convertTo0to1 (value), false);
    }

    if (padEngine != nullptr)
        padEngine->stateReplacedElsewhere();

    // What a host reads until the message thread has replaced the tree.
    auto view = tree.createCopy();
    const juce::ScopedLock handing (host.lock);
    // A program set before this state is replaced by it, INIT's clearing of the hand loop too: the state
    // brings its own.
    host.program.store (-1);
    host.initPending.store (false);
    for (int i = 0; i < all.size(); ++i)
        host.byProgram[(size_t) i].store (false);
    host.state = HostState{std::move (tree), identity, published.hold (std::move (view), identity)};
}
