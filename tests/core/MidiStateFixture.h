#pragma once

#include "../ProcessorFixture.h"
#include "core/MidiMap.h"

#include <cstring>
#include <vector>

namespace vrix::osmere::test
{
// The framework's state wrapper around an XML text.
inline juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto utf8 = xmlText.toRawUTF8();
    const auto n = (int) std::strlen (utf8);
    out.writeInt (n);
    out.write (utf8, (size_t) n);
    out.writeByte (0);
    out.flush();
    return block;
}

// The XML text inside a saved state.
inline juce::String unwrap (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto n = juce::ByteOrder::littleEndianInt (bytes + 4);
    return juce::String::fromUTF8 (bytes + 8, (int) n);
}

// A prepared processor that starts from no "MIDI Map.xml" and leaves none behind, with helpers
// to play MIDI into blocks and to move the plug-in state around.
class MidiStateFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        vrix::MidiMap::defaultFile().deleteFile();
        ProcessorFixture::SetUp();
        prepare();
        statuses.clear();
        processor->onStatus = [this] (const juce::String& text) { statuses.add (text); };
    }

    void TearDown() override
    {
        processor.reset();
        vrix::MidiMap::defaultFile().deleteFile();
    }

    vrix::MidiMap& map() { return *processor->midiMap; }

    // One short block carrying the given events, in order.
    void play (const std::vector<juce::MidiMessage>& events)
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e, 0);
        playBuffer (midi);
    }

    void playBuffer (juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> audio (2, 32);
        audio.clear();
        processor->processBlock (audio, midi);
        EXPECT_TRUE (midi.isEmpty()) << "the block must leave no MIDI behind";
    }

    static juce::MidiMessage cc (int channel, int controller, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, controller, value);
    }

    static juce::MidiMessage program (int channel, int number)
    {
        return juce::MidiMessage::programChange (channel, number);
    }

    // Links a slot the way a completed learn does, without the audio thread.
    void link (int channel, int controller, int target)
    {
        map().links[(size_t) vrix::MidiMap::slotOf (channel, controller)].store (target + 1);
    }

    float plain (int index) const
    {
        auto* p = processor->params[(size_t) index];
        return p->convertFrom0to1 (p->getValue());
    }

    juce::MemoryBlock saveState() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)
    {
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::StringArray statuses;
};
} // namespace vrix::osmere::test
