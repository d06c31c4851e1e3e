#include "core/FactoryPresets.h"
#include "core/MidiMap.h"
#include "core/OsmereProcessor.h"
#include "core/UserFolder.h"

using namespace vrix::osmere;
using vrix::MidiMap;

namespace
{
// What prepareToPlay reserves for the scratch buffer. The filter never writes more, so it
// never grows the buffer on the audio thread; an event that no longer fits is dropped for that
// block, and smaller ones after it still pass while there is room.
constexpr int midiScratchBytes = 8192;

// Bytes one event takes in a MidiBuffer: its sample position, its size, its data.
constexpr int midiEventOverhead = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
} // namespace

void VrixOsmereProcessor::filterMidi (juce::MidiBuffer& midi)
{
    const int listen = channel.load();
    const bool programs = programChange.load();

    if (listen == 0 && programs)
        return;

    // Until prepareToPlay has reserved the scratch buffer, copying into it would allocate.
    const int budget = engine.isPrepared() ? midiScratchBytes : 0;
    int used = 0;

    midiScratch.clear();

    for (const auto event : midi)
    {
        if (event.numBytes < 1)
            continue;

        const auto status = event.data[0];
        bool keep = status >= 0xF0 || status < 0x80;

        if (!keep)
        {
            const bool onChannel = listen == 0 || (status & 0x0F) + 1 == listen;
            const bool isProgram = (status & 0xF0) == 0xC0;
            keep = onChannel && (programs || !isProgram);
        }

        if (!keep)
            continue;

        const int size = event.numBytes + midiEventOverhead;
        if (used + size > budget)
            continue;
        used += size;

        midiScratch.addEvent (event.data, event.numBytes, event.samplePosition);
    }

    // Copied back rather than swapped: the kept events fit in the block's own storage, and the
    // scratch buffer keeps the storage reserved for it, so neither ever grows here.
    midi.clear();
    midi.addEvents (midiScratch, 0, -1, 0);
}

void VrixOsmereProcessor::applyMidi (const juce::MidiBuffer& midi)
{
    if (midiMap == nullptr)
        return;

    for (const auto event : midi)
    {
        if (event.numBytes < 2)
            continue;

        const auto* bytes = event.data;
        const int type = bytes[0] & 0xF0;

        // Data bytes have their top bit clear; anything else is a torn message.
        if (bytes[0] < 0x80 || bytes[1] >= 0x80)
            continue;

        if (type == 0xC0)
            midiMap->postProgram (bytes[1]);
        else if (type == 0xB0 && event.numBytes >= 3 && bytes[2] < 0x80)
            midiMap->handleControlChange ((bytes[0] & 0x0F) + 1, bytes[1], bytes[2]);
    }
}

void VrixOsmereProcessor::runMidi()
{
    if (midiMap == nullptr)
        return;

    auto say = [this] (const juce::String& text)
    {
        if (onStatus)
            onStatus (text);
    };

    const int learned = midiMap->justLearned.exchange (0);
    if (learned > 0 && learned <= MidiMap::numSlots)
    {
        const int slot = learned - 1;
        const int target = midiMap->links[(size_t) slot].load() - 1;
        const auto write = midiMap->saveDefault();
        say ("MIDI  |  " + describeMidiTarget (target) + "  <  CC " + juce::String (slot % MidiMap::numControllers) +
             ", CHANNEL " + juce::String (slot / MidiMap::numControllers + 1) +
             writeReportText (write, MidiMap::defaultFile()));
    }

    const int action = midiMap->pendingAction.exchange (-1);
    const int program = midiMap->pendingProgram.exchange (-1);
    const int count = getNumPrograms();

    if (program >= 0 && program < count)
    {
        loadFactoryPreset (program);
        say ("MIDI  |  PROGRAM " + juce::String (program) + "  |  " + identity().presetName.toUpperCase());
    }

    switch (action)
    {
        case MidiMap::randomAction:
            randomRequested = true;
            break;

        case MidiMap::nextPreset:
        case MidiMap::previousPreset:
            if (count > 0)
            {
                const int step = action == MidiMap::nextPreset ? 1 : count - 1;
                loadFactoryPreset ((juce::jlimit (0, count - 1, identity().factory) + step) % count);
                say ("MIDI  |  " + identity().presetName.toUpperCase());
            }
            break;

        case MidiMap::takeoverAction:
        {
            // A control's switch, as a learned control's move: not the user's step to undo.
            const vrix::osmere::ChangeRecorder::Outside outside (&recorder);
            auto* p = params[idx::takeover];
            const bool wasOn = p->convertFrom0to1 (p->getValue()) > 0.5f;
            p->beginChangeGesture();
            p->setValueNotifyingHost (wasOn ? 0.0f : 1.0f);
            p->endChangeGesture();
            say (wasOn ? "MIDI  |  TAKEOVER LET GO" : "MIDI  |  TAKEOVER  |  FROM THE NEXT BAR");
            break;
        }

        case MidiMap::backToTheGrid:
            centrePad();
            say ("MIDI  |  BACK TO THE GRID");
            break;

        default:
            break;
    }
}

juce::String VrixOsmereProcessor::describeMidiTarget (int target) const
{
    if (juce::isPositiveAndBelow (target, numParams))
        return getParamSpec (target).name.toUpperCase();

    if (target >= numParams && target < numAllParams)
        return "WXYZ " + juce::String::charToString ("XYZW"[target - numParams]);

    static const char* const actionNames[] = {"RANDOM", "NEXT PRESET", "PREVIOUS PRESET", "TAKEOVER",
                                              "BACK TO THE GRID"};
    if (target >= MidiMap::actionBase && target < MidiMap::actionBase + MidiMap::numActions)
        return actionNames[target - MidiMap::actionBase];

    return {};
}
