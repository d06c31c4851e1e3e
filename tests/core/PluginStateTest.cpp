/*
 * Exercises the processor's saved state end to end through MidiStateFixture's helpers: saveState
 * gives the wrapped bytes, wrap and unwrap move between those bytes and the XML text, restore
 * feeds bytes back, and link and map reach the MIDI map, whose default file lives on disk. Saving
 * tests check the wrapper, the XML tree and the Base64 hand-loop attribute. Round-trip tests check
 * that a restored processor saves the same bytes. Restore tests check clamping, defaults,
 * duplicate children and foreign roots. Rejected, truncated and fuzzed inputs must never leave the
 * processor invalid, and an fsync interposer shows which thread writes the map file.
 */
#include "MidiStateFixture.h"

#include "core/FactoryPresets.h"
#include "core/NumberText.h"
#include "pad/PadEngine.h"

#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace vrix::osmere;
using namespace vrix::osmere::test;
using vrix::MidiMap;

namespace
{
using PluginStateTest = MidiStateFixture;

// A quiet NaN marks an empty hand-loop slot in the expectations below.
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
{
    return juce::parseXML (unwrap (state));
}

// A saved state's XML with one edit made to its root element.
template <typename Edit> juce::MemoryBlock edited (const juce::MemoryBlock& state, Edit&& edit)
{
    // The parsed tree is dereferenced without a check, so the state passed in must be one this
    // processor saved.
    auto xml = xmlOf (state);
    edit (*xml);
    // The edited tree is written on one line, as a save writes it, then wrapped again.
    return wrap (xml->toString (juce::XmlElement::TextFormat().singleLine()));
}

// Everything a restore may touch, to show that a rejected state changed nothing.
struct Observed
{
    juce::MemoryBlock state;
    juce::String mapFile;
    // Two observations are equal only when both the saved bytes and the map file text match, so a
    // restore that touched either one shows up.
    bool operator== (const Observed& o) const { return state == o.state && mapFile == o.mapFile; }
};
} // namespace

//==============================================================================
// Saving

TEST_F (PluginStateTest, WrapperLayoutAndTreeShape)
{
    // Non-default settings and one link, so the written attribute values can be told apart from
    // defaults.
    processor->channel = 5;
    processor->programChange = false;
    processor->thru = true;
    processor->outChannel = 9;
    link (1, 74, idx::padX);

    const auto state = saveState();
    const auto* bytes = static_cast<const juce::uint8*> (state.getData());
    // The wrapper takes nine bytes: four magic bytes, a four-byte little-endian length and a
    // trailing zero byte.
    ASSERT_GT (state.getSize(), 9u);

    // The magic must read the same as a little-endian integer and as characters, which pins the
    // byte order of the header.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length counts only the XML text, e.g. a 1009-byte state carries the length 1000.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) state.getSize() - 9);
    EXPECT_EQ (bytes[state.getSize() - 1], 0);

    const auto text = unwrap (state);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
    // No zero byte sits inside the text, since its C-string length equals the stored length.
    EXPECT_EQ (std::strlen (text.toRawUTF8()), (size_t) state.getSize() - 9);

    const auto xml = xmlOf (state);
    ASSERT_NE (xml, nullptr);
    // The root carries the preset identity; an untouched processor is INIT with factory 0.
    EXPECT_EQ (xml->getTagName(), "VRIX_OSMERE");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "INIT");
    EXPECT_EQ (xml->getStringAttribute ("factory"), "0");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.3");
    // With no recorded hand loop, the attribute is left out entirely.
    EXPECT_FALSE (xml->hasAttribute ("handLoop"));

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        params += child != nullptr;
    // Each parameter gets one PARAM child, the table entries and the pad axes alike.
    EXPECT_EQ (params, numAllParams);

    const int n = xml->getNumChildElements();
    ASSERT_GE (n, 2);
    // The MIDI map and the MIDI settings are expected as the last two children, in that order.
    auto* map = xml->getChildElement (n - 2);
    auto* settings = xml->getChildElement (n - 1);
    EXPECT_EQ (map->getTagName(), "MIDI_MAP");
    // The link made above names its parameter by id, here padX.
    EXPECT_EQ (map->getChildElement (0)->getStringAttribute ("param"), "padX");
    EXPECT_EQ (settings->getTagName(), "MIDI_SETTINGS");

    // The attributes are expected in this fixed order, with the two booleans written as 0 and 1.
    const juce::StringArray order{"channel", "programChange", "thru", "outChannel"};
    const juce::StringArray values{"5", "0", "1", "9"};
    ASSERT_EQ (settings->getNumAttributes(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (settings->getAttributeName (i), order[i]);
        EXPECT_EQ (settings->getAttributeValue (i), values[i]);
    }
}

TEST_F (PluginStateTest, MakeStateTreeCarriesNeitherMidiNorHandLoop)
{
    processor->handLoop[0] = 0.5f;
    link (1, 1, idx::mix);
    processor->loadFactoryPreset (3);

    // makeStateTree holds the preset content only: the name and factory index, but no MIDI map,
    // MIDI settings or hand loop, even though all three hold data here.
    const auto tree = processor->makeStateTree();
    EXPECT_EQ (tree.getType().toString(), "VRIX_OSMERE");
    // The name is the factory preset's own, and factory is the index that was loaded.
    EXPECT_EQ (tree["presetName"].toString(), getFactoryPresets()[3].name);
    EXPECT_EQ ((int) tree["factory"], 3);
    EXPECT_FALSE (tree.hasProperty ("handLoop"));
    EXPECT_FALSE (tree.getChildWithName ("MIDI_MAP").isValid());
    EXPECT_FALSE (tree.getChildWithName ("MIDI_SETTINGS").isValid());

    // A copy: the live parameter state is not touched.
    EXPECT_FALSE (tree == processor->apvts.state);
}

TEST_F (PluginStateTest, HandLoopIsSavedOnlyWithARecordedX)
{
    // Only y values: nothing is saved.
    for (size_t i = 1; i < VrixOsmereProcessor::handSlots; i += 2)
        processor->handLoop[i] = 0.25f;
    EXPECT_FALSE (xmlOf (saveState())->hasAttribute ("handLoop"));

    // One x: all 512 floats, little-endian singles, standard Base64.
    processor->handLoop[0] = 0.5f;
    // Slot 510 is an x slot, set to show that negative values are encoded as well.
    processor->handLoop[510] = -1.0f;
    const auto text = xmlOf (saveState())->getStringAttribute ("handLoop");
    // 512 floats of 4 bytes make 2048 bytes. Base64 turns each 3 bytes into 4 characters, so ceil
    // (2048 / 3) = 683 groups give 2732 characters.
    EXPECT_EQ (text.length(), 2732);
    EXPECT_TRUE (text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
    EXPECT_TRUE (text.startsWith ("AAAAPwAAgD4")) << "0.5f = 00 00 00 3F, 0.25f = 00 00 80 3E";
    EXPECT_TRUE (text.endsWith ("=")) << "2048 bytes end in a part group";

    juce::MemoryOutputStream decoded;
    // Decoding with JUCE's standard Base64 reader shows the text is plain Base64.
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, text));
    ASSERT_EQ (decoded.getDataSize(), 2048u);
    const auto* bytes = static_cast<const juce::uint8*> (decoded.getData());
    const juce::uint8 minusOne[] = {0x00, 0x00, 0x80, 0xBF};
    EXPECT_EQ (std::memcmp (bytes + 510 * 4, minusOne, 4), 0);
    const juce::uint8 quietNaN[] = {0x00, 0x00, 0xC0, 0x7F};
    // Slot 2 was never set, so it is written as the empty-slot NaN rather than skipped.
    EXPECT_EQ (std::memcmp (bytes + 2 * 4, quietNaN, 4), 0);
}

//==============================================================================
// Round trip

TEST_F (PluginStateTest, RoundTripThroughAFreshProcessorGivesTheSameBytes)
{
    // Moves every kind of state off its default: a factory preset, real, integer, boolean and
    // choice parameters, a pad axis, part of the hand loop, all four MIDI settings, and two links,
    // one of them to an action rather than a parameter.
    processor->loadFactoryPreset (12);
    setParam (idx::tempo, 133.3f);
    setParam (idx::mix, 0.37f);
    setParam (idx::seed, 417.0f);
    setParam (idx::rollOn, 0.0f);
    setParam (cardIndex (5), 2.0f);
    processor->apvts.getParameter (kPadPrefix + "Z")->setValueNotifyingHost (0.8f);
    for (size_t i = 0; i < 40; ++i)
        processor->handLoop[i] = (float) i / 40.0f - 0.5f;
    processor->channel = 7;
    processor->programChange = false;
    processor->thru = true;
    processor->outChannel = 3;
    link (2, 10, idx::mix);
    link (16, 127, MidiMap::actionBase + MidiMap::randomAction);

    const auto first = saveState();

    // makeProcessor replaces the processor, so only the saved bytes carry the state across.
    makeProcessor();
    restore (first);
    const auto second = saveState();
    EXPECT_EQ (unwrap (second), unwrap (first));
    // The texts are compared first for a readable failure, then the whole blocks, wrapper
    // included.
    EXPECT_TRUE (second == first);

    EXPECT_EQ (processor->identity().factory, 12);
    EXPECT_EQ (processor->identity().presetName, getFactoryPresets()[12].name);
    EXPECT_NEAR (plain (idx::tempo), 133.3f, 1.0e-3f);
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.37f);
    EXPECT_EQ (plain (idx::seed), 417.0f);
    EXPECT_EQ (plain (cardIndex (5)), 2.0f);
    EXPECT_FLOAT_EQ (processor->apvts.getParameter (kPadPrefix + "Z")->getValue(), 0.8f);
    EXPECT_FLOAT_EQ (processor->handLoop[39].load(), 39.0f / 40.0f - 0.5f);
    // The slots past the 40 that were written come back empty.
    EXPECT_TRUE (std::isnan (processor->handLoop[40].load()));
    EXPECT_EQ (processor->channel.load(), 7);
    EXPECT_FALSE (processor->programChange.load());
    EXPECT_TRUE (processor->thru.load());
    EXPECT_EQ (processor->outChannel.load(), 3);
    // The links compare in their saved order.
    EXPECT_EQ (map().getLinks(),
               (std::vector<MidiMap::Link>{{2, 10, idx::mix}, {16, 127, MidiMap::actionBase + MidiMap::randomAction}}));

    // A third processor reading the rewritten "MIDI Map.xml" starts with the same links.
    makeProcessor();
    // This processor was given no state, so its two links can only come from the map file the
    // restore wrote.
    EXPECT_EQ (map().getLinks().size(), 2u);
}

// A save writes each parameter's value as it stands, whether or not it has reached the parameter
// tree yet, and leaves a value read from a file as it was written when the parameter still holds it.
TEST_F (PluginStateTest, ASaveWithChangesPendingWritesWhatItWritesOnceTheyAreRecorded)
{
    // Restores a state whose mix entry reads 0.1, then changes three other parameters in three
    // ways: from another thread, by plain value and through the fixture's setter.
    restore (edited (saveState(), [] (juce::XmlElement& root)
                     { root.getChildByAttribute ("id", getParamSpec (idx::mix).id)->setAttribute ("value", "0.1"); }));
    std::thread ([this] { setParam (idx::tempo, 133.3f); }).join();
    processor->setParameterPlain (idx::padX, -0.25f);
    setParam (cardIndex (5), 2.0f);

    const auto pending = saveState();
    // The save before the recorder's record call and the one after must be identical, so a save
    // does not depend on whether the changes have been recorded yet.
    processor->recorder.record();
    const auto recorded = saveState();
    EXPECT_EQ (unwrap (pending), unwrap (recorded));
    EXPECT_TRUE (unwrap (pending).contains ("value=\"0.1\""));
    // The tempo set on the other thread already appears in the save taken before recording.
    EXPECT_NEAR (
        xmlOf (pending)->getChildByAttribute ("id", getParamSpec (idx::tempo).id)->getDoubleAttribute ("value"), 133.3,
        1.0e-3);
}

TEST_F (PluginStateTest, RestoreClearsUndoRandomMemoryAndStaleHandLoop)
{
    const auto clean = saveState(); // no hand loop

    processor->loadFactoryPreset (4);
    // Each of these is expected to be dropped by a restore: an undoable preset load, a stored
    // random original, the showing flag and a two-slot hand loop.
    processor->randomOriginal = std::array<float, 75>{};
    processor->showingOriginal = true;
    processor->handLoop[0] = 0.1f;
    processor->handLoop[1] = 0.2f;
    ASSERT_TRUE (processor->undoManager.canUndo());

    restore (clean);
    EXPECT_FALSE (processor->undoManager.canUndo());
    EXPECT_FALSE (processor->randomOriginal.has_value());
    EXPECT_FALSE (processor->showingOriginal);
    // Every slot must be empty afterwards, not just the two that were written.
    for (const auto& slot : processor->handLoop)
        EXPECT_TRUE (std::isnan (slot.load()));
    EXPECT_EQ (processor->identity().factory, 0);
    EXPECT_EQ (processor->identity().presetName, "INIT");
}

//==============================================================================
// Restoring: attributes and their defaults

TEST_F (PluginStateTest, MidiSettingsAreClampedAndDefaulted)
{
    struct Case
    {
        const char* settings; // the MIDI_SETTINGS element, or empty for none
        int channel;
        bool programChange;
        bool thru;
        int outChannel;
    };
    // Without settings, the defaults are channel 0, program change on, thru off and out channel 1.
    // Channel clamps to 0..16 and out channel to 1..16, 3.9 truncates to 3, true and false read as
    // booleans, unreadable values and 1e400 take the default, and of two MIDI_SETTINGS only the
    // first counts.
    const Case cases[] = {
        {"", 0, true, false, 1},
        {"<MIDI_SETTINGS/>", 0, true, false, 1},
        {R"(<MIDI_SETTINGS channel="20" programChange="0" thru="1" outChannel="0"/>)", 16, false, true, 1},
        {R"(<MIDI_SETTINGS channel="-4" outChannel="99"/>)", 0, true, false, 16},
        {R"(<MIDI_SETTINGS channel="3.9" programChange="false" thru="true" outChannel="2"/>)", 3, false, true, 2},
        {R"(<MIDI_SETTINGS channel="abc" programChange="maybe" thru="nan" outChannel="1e400"/>)", 0, true, false, 1},
        {R"(<MIDI_SETTINGS channel="4"/><MIDI_SETTINGS channel="9"/>)", 4, true, false, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.settings);
        // Non-default starting values show that each field is set on every restore, even when the
        // state holds no settings.
        processor->channel = 11;
        processor->programChange = false;
        processor->thru = true;
        processor->outChannel = 12;

        restore (wrap (juce::String ("<?xml version=\"1.0\"?><VRIX_OSMERE>") + c.settings + "</VRIX_OSMERE>"));
        EXPECT_EQ (processor->channel.load(), c.channel);
        EXPECT_EQ (processor->programChange.load(), c.programChange);
        EXPECT_EQ (processor->thru.load(), c.thru);
        EXPECT_EQ (processor->outChannel.load(), c.outChannel);
        EXPECT_FALSE (processor->apvts.state.getChildWithName ("MIDI_SETTINGS").isValid())
            << "settings do not stay in the parameter state";
    }
}

TEST_F (PluginStateTest, PresetIdentityIsClampedAndDefaulted)
{
    struct Case
    {
        const char* attributes;
        const char* presetName;
        int factory;
    };
    // factory clamps to 0..52, so 99 and 1e30 give 52 and -3 gives 0. A missing or unreadable
    // factory gives 0, a missing name gives INIT, and an empty name that is present stays empty.
    const Case cases[] = {
        {R"(presetName="Mine" factory="99")", "Mine", 52},
        {R"(presetName="" factory="-3")", "", 0},
        {R"(factory="7")", "INIT", 7},
        {R"(factory="seven")", "INIT", 0},
        {R"(factory="1e30")", "INIT", 52},
        {"", "INIT", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // Starting from preset 20, a restore that kept the old identity would fail.
        processor->loadFactoryPreset (20);
        restore (wrap (juce::String ("<VRIX_OSMERE ") + c.attributes + "/>"));
        EXPECT_EQ (processor->identity().presetName, c.presetName);
        EXPECT_EQ (processor->identity().factory, c.factory);
        // The host's current program follows the restored factory index.
        EXPECT_EQ (processor->getCurrentProgram(), c.factory);
    }
}

TEST_F (PluginStateTest, HandLoopTextsDecodeSafely)
{
    struct Case
    {
        const char* what;
        juce::String text;
        int recorded; // slots expected to hold a value, from slot 0
        float firstX;
    };

    juce::String full;
    {
        std::array<float, 600> floats{};
        floats.fill (0.75f);
        floats[0] = 5.0f; // beyond the pad: pulled onto its edge
        floats[1] = std::numeric_limits<float>::infinity();
        full = juce::Base64::toBase64 (floats.data(), sizeof (floats)); // 600 floats: the extra are ignored
    }

    // Six bytes hold one whole float, 0.5, plus two leftover bytes that are dropped. A text that
    // is malformed, has padding inside, uses JUCE's own encoding or is empty leaves no slot
    // recorded.
    const Case cases[] = {
        {"one x (6 bytes)", "AAAAPwAA", 1, 0.5f},
        {"too long", full, 512, 1.0f},
        {"not Base64", "AAAA*AAA", 0, noValue},
        {"broken group", "AAAAPwA", 0, noValue},
        {"padding inside", "AA==AAAA", 0, noValue},
        {"JUCE's own encoding", "2048.AAAAAAAA", 0, noValue},
        {"empty", "", 0, noValue},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Filling every slot with 0.3 first shows that even an unusable text clears the slots
        // rather than leaving them as they were.
        for (auto& slot : processor->handLoop)
            slot = 0.3f;

        restore (wrap ("<VRIX_OSMERE handLoop=\"" + c.text + "\"/>"));
        for (int i = 0; i < VrixOsmereProcessor::handSlots; ++i)
        {
            const float v = processor->handLoop[(size_t) i].load();
            // In the long case, slot 1 held infinity and slot 0 held 5, which is pulled to 1.0,
            // the expected first x.
            if (i == 1 && c.recorded > 1)
                EXPECT_TRUE (std::isnan (v)) << "an infinite entry becomes an empty one";
            else if (i < c.recorded)
                EXPECT_TRUE (v >= -1.0f && v <= 1.0f) << i;
            else
                ASSERT_TRUE (std::isnan (v)) << "slot " << i;
        }
        if (c.recorded > 0)
            EXPECT_EQ (processor->handLoop[0].load(), c.firstX);
        // The hand loop lives on the processor and is never copied into the parameter tree.
        EXPECT_FALSE (processor->apvts.state.hasProperty ("handLoop"));
    }
}

TEST_F (PluginStateTest, ParameterValuesThatAreNoNumbersTakeTheDefault)
{
    // Saved before the changes below, so base holds the defaults; the restore must still replace
    // each changed value.
    const auto base = saveState();
    setParam (idx::mix, 0.4f);
    setParam (idx::seed, 12.0f);
    setParam (idx::tempo, 150.0f);
    setParam (idx::vary, 1.0f);

    struct Case
    {
        const char* id;
        const char* value;
        int index;
        float expected;
    };
    // Each value fails to read as a whole number: plain text, nan, an overflowing 1e999, a number
    // with trailing characters, or nothing. Each must give the table default, e.g. tempo 96 and
    // mix 1.
    const Case cases[] = {
        {"mix", "abc", idx::mix, 1.0f}, // the default
        {"seed", "nan", idx::seed, 1.0f},      {"tempo", "1e999", idx::tempo, 96.0f}, {"vary", "1x", idx::vary, 0.0f},
        {"rollOn", "0abc", idx::rollOn, 1.0f}, {"rate", "", idx::rate, 1.0f},
    };

    const auto state = edited (base,
                               [&] (juce::XmlElement& root)
                               {
                                   for (auto* p : root.getChildWithTagNameIterator ("PARAM"))
                                       for (const auto& c : cases)
                                           if (p->getStringAttribute ("id") == c.id)
                                               p->setAttribute ("value", c.value);
                               });

    // rollOn is switched off only after the edit, so its default of 1 can only come from the
    // restore.
    setParam (idx::rollOn, 0.0f);
    restore (state);
    for (const auto& c : cases)
    {
        EXPECT_EQ (plain (c.index), c.expected) << c.id;
        // The processor's rawValues entry must be finite as well as the parameter.
        EXPECT_TRUE (std::isfinite (processor->rawValues[(size_t) c.index]->load())) << c.id;
    }

    // The repaired values are what the next save writes.
    const auto again = xmlOf (saveState());
    for (auto* p : again->getChildWithTagNameIterator ("PARAM"))
        EXPECT_TRUE (readNumber (p->getStringAttribute ("value")).has_value()) << p->getStringAttribute ("id");
}

TEST_F (PluginStateTest, OutOfRangeValuesArePulledIntoTheRange)
{
    // Each edit overshoots one end of a range: mix past its maximum of 1, tempo below 40, rate
    // past 2, seed past 999, and pad Y below normalised 0.
    const auto state = edited (saveState(),
                               [] (juce::XmlElement& root)
                               {
                                   for (auto* p : root.getChildWithTagNameIterator ("PARAM"))
                                   {
                                       const auto id = p->getStringAttribute ("id");
                                       if (id == "mix")
                                           p->setAttribute ("value", "7");
                                       if (id == "tempo")
                                           p->setAttribute ("value", "-1000");
                                       if (id == "rate")
                                           p->setAttribute ("value", "44");
                                       if (id == "seed")
                                           p->setAttribute ("value", "1e12");
                                       if (id == "vrixPadY")
                                           p->setAttribute ("value", "-3");
                                   }
                               });
    restore (state);

    EXPECT_EQ (plain (idx::mix), 1.0f);
    EXPECT_EQ (plain (idx::tempo), 40.0f);
    EXPECT_EQ (plain (idx::rate), 2.0f);
    EXPECT_EQ (plain (idx::seed), 999.0f);
    // Pad axes are compared in normalised form, so -3 clamps to 0.
    EXPECT_EQ (processor->apvts.getParameter (kPadPrefix + "Y")->getValue(), 0.0f);

    // And they are saved as the clamped values.
    const auto again = xmlOf (saveState());
    for (auto* p : again->getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == "mix")
            EXPECT_EQ (p->getDoubleAttribute ("value"), 1.0);
}

TEST_F (PluginStateTest, DuplicatedChildrenCountOnce)
{
    // Appends a second mix PARAM, a PARAM with an unknown id, one with no id, two extra MIDI_MAPs
    // after the saved one, and two EXTRA elements.
    const auto state = edited (saveState(),
                               [] (juce::XmlElement& root)
                               {
                                   // The first PARAM "mix" says 0.2; a later copy says 0.9.
                                   for (auto* p : root.getChildWithTagNameIterator ("PARAM"))
                                       if (p->getStringAttribute ("id") == "mix")
                                           p->setAttribute ("value", "0.2");
                                   auto* copy = root.createNewChildElement ("PARAM");
                                   copy->setAttribute ("id", "mix");
                                   copy->setAttribute ("value", "0.9");

                                   auto* stray = root.createNewChildElement ("PARAM");
                                   stray->setAttribute ("id", "noSuchParameter");
                                   stray->setAttribute ("value", "1");
                                   root.createNewChildElement ("PARAM"); // no id at all

                                   auto* map1 = root.createNewChildElement ("MIDI_MAP");
                                   auto* l1 = map1->createNewChildElement ("LINK");
                                   l1->setAttribute ("channel", 3);
                                   l1->setAttribute ("cc", 4);
                                   l1->setAttribute ("param", "seed");
                                   auto* map2 = root.createNewChildElement ("MIDI_MAP");
                                   auto* l2 = map2->createNewChildElement ("LINK");
                                   l2->setAttribute ("channel", 5);
                                   l2->setAttribute ("cc", 6);
                                   l2->setAttribute ("param", "mix");

                                   root.createNewChildElement ("EXTRA")->setAttribute ("n", 1);
                                   root.createNewChildElement ("EXTRA")->setAttribute ("n", 2);
                               });

    // The saved state already has a MIDI_MAP and MIDI_SETTINGS; the edit appended more after them.
    restore (state);
    // The first mix entry wins, so the value is 0.2 rather than 0.9.
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.2f);
    EXPECT_TRUE (map().getLinks().empty()) << "the first MIDI_MAP (the saved, empty one) counts";

    int mixParams = 0, strays = 0;
    // The restored tree keeps a single mix PARAM and no PARAM whose id names no parameter, the one
    // without an id included.
    for (const auto& child : processor->apvts.state)
    {
        mixParams += child.hasType ("PARAM") && child["id"].toString() == "mix";
        strays += child.hasType ("PARAM") && processor->apvts.getParameter (child["id"].toString()) == nullptr;
    }
    EXPECT_EQ (mixParams, 1);
    EXPECT_EQ (strays, 0);
    // Unknown children survive, but only the first of each tag.
    EXPECT_EQ (processor->apvts.state.getChildWithName ("EXTRA")["n"].toString(), "1");
    int extras = 0;
    for (const auto& child : processor->apvts.state)
        extras += child.hasType ("EXTRA");
    EXPECT_EQ (extras, 1);
    // The MIDI map is applied to the map object and is not kept in the parameter tree.
    EXPECT_FALSE (processor->apvts.state.getChildWithName ("MIDI_MAP").isValid());
}

TEST_F (PluginStateTest, OnlyParamChildrenSetParameters)
{
    // The parameter tree would take a value from any child carrying a parameter's id.
    setParam (idx::mix, 0.4f);
    setParam (idx::seed, 12.0f);
    // Adds an X child and a PAD child that carry parameter ids with unusable values, after the
    // real PARAM children.
    const auto state = edited (saveState(),
                               [] (juce::XmlElement& root)
                               {
                                   auto* foreign = root.createNewChildElement ("X");
                                   foreign->setAttribute ("id", "mix");
                                   foreign->setAttribute ("value", "nan");
                                   auto* pad = root.createNewChildElement ("PAD");
                                   pad->setAttribute ("id", "seed");
                                   pad->setAttribute ("value", "1e999");
                               });
    restore (state);
    // The values come from the PARAM children alone; the foreign ones change nothing.
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.4f);
    EXPECT_FLOAT_EQ (plain (idx::seed), 12.0f);

    // With only the foreign children, the two take what a state without them gives: the default.
    restore (wrap (
        R"(<?xml version="1.0"?><VRIX_OSMERE><X id="mix" value="nan"/><PAD id="seed" value="-5"/></VRIX_OSMERE>)"));
    // A state with no PARAM children sets each parameter to its default, here mix 1 and seed 1.
    EXPECT_FLOAT_EQ (plain (idx::mix), 1.0f);
    EXPECT_FLOAT_EQ (plain (idx::seed), 1.0f);
    // No parameter may end up NaN or infinite, and no saved value may spell nan.
    for (auto* p : processor->getParameters())
        EXPECT_TRUE (std::isfinite (p->getValue())) << p->getName (20);
    const auto again = xmlOf (saveState());
    for (auto* p : again->getChildWithTagNameIterator ("PARAM"))
        EXPECT_FALSE (p->getStringAttribute ("value").containsIgnoreCase ("nan")) << p->getStringAttribute ("id");
}

TEST_F (PluginStateTest, ManySiblingsRestoreInTimeLinearInTheirNumber)
{
    // Builds a state of one PARAM followed by n empty E siblings.
    auto siblings = [] (int n, const juce::String& param)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\"?><VRIX_OSMERE>" << param;
        for (int i = 0; i < n; ++i)
            text << "<E/>";
        text << "</VRIX_OSMERE>";
        return wrap (text.toString());
    };

    // Removing the copies one by one took seconds for these; a generous ceiling still catches that.
    setParam (idx::mix, 0.4f);
    // Both sizes must restore within two seconds, whether the state is taken or refused.
    for (int n : {8000, 300000})
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        restore (siblings (n, R"(<PARAM id="mix" value="0.25"/>)"));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0) << n;
    }

    // Eight thousand are still a state; three hundred thousand are far beyond any this program
    // writes and are refused whole.
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.25f);
    int extras = 0;
    for (const auto& child : processor->apvts.state)
        extras += child.hasType ("E");
    // The 8000-sibling state set mix to 0.25 and left a single E; the 300000 one that followed
    // changed neither.
    EXPECT_EQ (extras, 1) << "the first of a kind counts";

    // Sets mix back so that the refused restore below can be seen to leave it at 0.4.
    setParam (idx::mix, 0.4f);
    restore (siblings (300000, R"(<PARAM id="mix" value="0.25"/>)"));
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.4f);
}

// Earlier builds put a control character from a preset's file name or a typed template name into
// the state as a reference XML forbids; such a state restores whole, with U+FFFD in its place.
TEST_F (PluginStateTest, AStateHoldingANameWithAControlCharacterRestoresWhole)
{
    // The name holds two control characters, each expected back as U+FFFD.
    const auto name = juce::String ("Gr") + juce::String::charToString (0x0C) + juce::String::charToString (0x1F) + "e";
    const auto replaced =
        juce::String ("Gr") + juce::String::charToString (0xFFFD) + juce::String::charToString (0xFFFD) + "e";
    setParam (idx::mix, 0.37f);
    processor->setIdentity ({name, processor->identity().factory});
    processor->handLoop[0] = 0.25f;
    processor->padEngine->set ("template", "MY" + juce::String::charToString (0x01) + "PAD");
    link (2, 3, idx::mix);
    const auto links = map().getLinks();
    const auto state = saveState();
    // The save writes them as the decimal character references 12 and 31, which the restore must
    // still read.
    ASSERT_TRUE (unwrap (state).contains ("presetName=\"Gr&#12;&#31;e\""));

    // Changes the identity, the hand loop and the links, so each restored value has to come from
    // the state.
    processor->loadFactoryPreset (4);
    processor->handLoop[0] = noValue;
    link (5, 6, idx::seed);
    restore (state);

    EXPECT_FLOAT_EQ (plain (idx::mix), 0.37f);
    EXPECT_EQ (processor->identity().presetName, replaced);
    EXPECT_EQ (processor->handLoop[0].load(), 0.25f);
    EXPECT_EQ (processor->padEngine->templateName(), "MY" + juce::String::charToString (0xFFFD) + "PAD");
    // The links from before the save come back, so the seed link made afterwards is dropped.
    EXPECT_EQ (map().getLinks(), links);

    // Saved again, it holds no such reference, and reads back the same.
    const auto again = saveState();
    EXPECT_FALSE (unwrap (again).contains ("&#12;"));
    restore (again);
    EXPECT_EQ (processor->identity().presetName, replaced);
}

TEST_F (PluginStateTest, ForeignRootAppliesOnlyMidiSettingsAndMap)
{
    processor->loadFactoryPreset (9);
    setParam (idx::mix, 0.3f);
    processor->handLoop[0] = 0.4f;
    link (1, 1, idx::mix);
    const auto canUndo = processor->undoManager.canUndo();

    // A root with another tag: its PARAM, identity and hand loop are ignored, while its MIDI
    // settings and map still apply.
    restore (wrap (R"(<OTHER_PLUGIN presetName="X" factory="2" handLoop="AAAAPwAA">)"
                   R"(<PARAM id="mix" value="0.9"/>)"
                   R"(<MIDI_MAP><LINK channel="2" cc="3" action="4"/></MIDI_MAP>)"
                   R"(<MIDI_SETTINGS channel="6"/></OTHER_PLUGIN>)"));

    EXPECT_EQ (processor->identity().factory, 9);
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.3f);
    EXPECT_EQ (processor->handLoop[0].load(), 0.4f);
    // The undo history is neither cleared nor extended.
    EXPECT_EQ (processor->undoManager.canUndo(), canUndo);
    EXPECT_EQ (processor->channel.load(), 6);
    // An action attribute maps to actionBase plus its number, and the new map is written to the
    // default file.
    EXPECT_EQ (map().getLinks(), (std::vector<MidiMap::Link>{{2, 3, MidiMap::actionBase + 4}}));
    EXPECT_TRUE (MidiMap::defaultFile().loadFileAsString().contains ("action=\"4\""));

    // Without a MIDI_MAP the map and its file stay as they are.
    restore (wrap ("<OTHER_PLUGIN/>"));
    EXPECT_EQ (map().getLinks().size(), 1u);
    EXPECT_EQ (processor->channel.load(), 0) << "a missing MIDI_SETTINGS still resets the settings";
}

//==============================================================================
// Rejected states

TEST_F (PluginStateTest, RejectedWrappersChangeNothing)
{
    // Sets an identity, a setting, a hand loop and a link saved to the map file, so any partial
    // restore would change something visible.
    processor->loadFactoryPreset (6);
    processor->channel = 4;
    processor->handLoop[0] = 0.5f;
    link (1, 2, idx::mix);
    map().saveDefault();

    const auto good = saveState();
    const auto* goodBytes = static_cast<const char*> (good.getData());

    // Copies the good state and overwrites its length field little-endian, e.g. n = 0x80000000
    // writes the bytes 00 00 00 80 at offsets 4..7.
    auto withLength = [&] (juce::uint32 n)
    {
        juce::MemoryBlock b (good);
        auto* bytes = static_cast<juce::uint8*> (b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (juce::uint8) (n >> (8 * i));
        return b;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Each case fails at a different stage: too short for the header, wrong magic, a zero or
    // impossible length, text that does not parse or is cut off, a declaration with no element, or
    // nesting deeper than the parser's stack.
    const Case cases[] = {
        {"empty", juce::MemoryBlock()},
        {"8 bytes", juce::MemoryBlock (goodBytes, 8)},
        {"wrong magic", wrongMagic},
        {"zero length", withLength (0)},
        {"huge length", withLength (0xFFFFFFFFu)},
        {"length 2^31", withLength (0x80000000u)},
        {"not XML", wrap ("this is not XML at all")},
        {"torn XML", wrap ("<?xml version=\"1.0\"?><VRIX_OSMERE presetName=\"x\"><PARAM id=")},
        {"truncated state", juce::MemoryBlock (goodBytes, good.getSize() / 2)},
        {"declaration only", wrap ("<?xml version=\"1.0\"?>")},
        {"nested past the stack",
         wrap ("<VRIX_OSMERE>" + juce::String::repeatedString ("<a>", 300000) + "</VRIX_OSMERE>")},
    };

    // Captured once, before any bad case, and compared after each one.
    const Observed before{saveState(), MidiMap::defaultFile().loadFileAsString()};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (c.data);
        // A null pointer and a negative size are tried after each case as well, and both must be
        // refused.
        processor->setStateInformation (nullptr, 100);
        processor->setStateInformation (good.getData(), -1);
        const Observed after{saveState(), MidiMap::defaultFile().loadFileAsString()};
        EXPECT_TRUE (after == before);
        // A rejection keeps the undo history left by the factory preset load.
        EXPECT_TRUE (processor->undoManager.canUndo()) << "history kept";
    }
}

TEST_F (PluginStateTest, LengthBeyondTheDataReadsWhatIsThere)
{
    setParam (idx::mix, 0.25f);
    auto state = saveState();
    auto* bytes = static_cast<juce::uint8*> (state.getData());
    const juce::uint32 n = (juce::uint32) state.getSize() - 9 + 1000; // claims more than it has
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) (n >> (8 * i));

    makeProcessor();
    restore (state);
    // The whole text is present, so the mix value still comes back despite the inflated length.
    EXPECT_FLOAT_EQ (plain (idx::mix), 0.25f);
}

//==============================================================================
// Fuzz

TEST_F (PluginStateTest, FuzzedStatesNeverCrashOrLeaveANaN)
{
    // A fixed seed makes every round reproducible.
    juce::Random rng (20261216);

    processor->loadFactoryPreset (15);
    processor->handLoop[0] = 0.5f;
    link (1, 1, idx::mix);
    const auto valid = saveState();
    const auto validText = unwrap (valid);

    // What any restore must leave behind: normalised values finite and within 0..1, finite raw
    // values, hand-loop slots empty or within -1..1, channel within 0..16, out channel within
    // 1..16, and a factory index below 53.
    auto checkParameters = [&] (int round)
    {
        for (auto* p : processor->getParameters())
        {
            const float v = p->getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "round " << round << ": " << p->getName (40);
        }
        for (size_t i = 0; i < 75; ++i)
            ASSERT_TRUE (std::isfinite (processor->rawValues[i]->load())) << "round " << round;
        for (const auto& slot : processor->handLoop)
        {
            const float v = slot.load();
            ASSERT_TRUE (std::isnan (v) || (v >= -1.0f && v <= 1.0f)) << "round " << round;
        }
        ASSERT_TRUE (processor->channel.load() >= 0 && processor->channel.load() <= 16);
        ASSERT_TRUE (processor->outChannel.load() >= 1 && processor->outChannel.load() <= 16);
        ASSERT_TRUE (processor->identity().factory >= 0 && processor->identity().factory < 53);
    };

    // Values spliced into attributes: non-numbers, overflowing and boundary integers, a lone quote
    // or angle bracket, an entity and a cut-off exponent.
    static const char* const nasty[] = {"nan", "-inf", "1e400", "-0",   "",  "abc",        "9999999999999", "0x10",
                                        "\"",  "<",    "&amp;", "1.5e", "+", "2147483648", "-2147483649"};

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock data;
        switch (round % 4)
        {
            case 0: // raw bytes flipped in a valid state
            {
                data = valid;
                auto* bytes = static_cast<juce::uint8*> (data.getData());
                // One to eight bytes anywhere, header included, take random values.
                const int flips = 1 + rng.nextInt (8);
                for (int f = 0; f < flips; ++f)
                    bytes[rng.nextInt ((int) data.getSize())] = (juce::uint8) rng.nextInt (256);
                break;
            }
            case 1: // a valid wrapper around text with a nasty value spliced into an attribute
            {
                auto text = validText;
                for (int k = 0; k < 1 + rng.nextInt (6); ++k)
                {
                    // Finds the next attribute opening after a random position and replaces its
                    // value up to the closing quote.
                    const int at = text.indexOf (rng.nextInt (text.length()), "=\"");
                    if (at < 0)
                        continue;
                    const int end = text.indexOfChar (at + 2, '"');
                    text = text.substring (0, at + 2) + nasty[rng.nextInt ((int) std::size (nasty))] +
                           text.substring (end);
                }
                data = wrap (text);
                break;
            }
            case 2: // pure noise, sometimes behind a good header
            {
                // Up to 399 random bytes. For half of those long enough for a header, the four
                // magic bytes checked in the wrapper test are written over the start, so that only
                // the length field and the body are random.
                data.setSize ((size_t) rng.nextInt (400));
                rng.fillBitsRandomly (data.getData(), data.getSize());
                if (data.getSize() >= 8 && rng.nextBool())
                {
                    auto* bytes = static_cast<juce::uint8*> (data.getData());
                    bytes[0] = 0x56;
                    bytes[1] = 0x43;
                    bytes[2] = 0x32;
                    bytes[3] = 0x21;
                }
                break;
            }
            default: // a cut or a duplicated slice of the valid text
            {
                auto text = validText;
                const int a = rng.nextInt (text.length());
                // b lies between a and 200 characters past it, within the text; the slice from a
                // to b is then either cut out or repeated once.
                const int b = a + rng.nextInt (std::min (200, text.length() - a) + 1);
                text = rng.nextBool() ? text.substring (0, a) + text.substring (b)
                                      : text.substring (0, b) + text.substring (a, b) + text.substring (b);
                data = wrap (text);
                break;
            }
        }

        restore (data);
        checkParameters (round);
        // An ASSERT inside the lambda only returns from the lambda, so the loop checks for a fatal
        // failure itself and stops at the first bad round.
        if (::testing::Test::HasFatalFailure())
            return;
    }

    // The processor still takes a valid state and gives it back unchanged.
    restore (valid);
    // After all the damage, the valid state still saves back byte for byte.
    EXPECT_EQ (unwrap (saveState()), validText);
}

TEST_F (PluginStateTest, ARestoreOfTheMapTheFileHoldsLeavesTheFileAlone)
{
    link (2, 10, idx::mix);
    const auto state = saveState();
    // This restore writes the map to its default file, so the file now holds the mix link.
    restore (state);
    const auto file = MidiMap::defaultFile();
    const auto text = file.loadFileAsString();
    ASSERT_TRUE (text.contains ("param=\"mix\""));

    // Replaced, the file would be a new one (a new inode), however equal its bytes.
    const auto inodeOf = [&]
    {
        struct stat info
        {
        };
        // Gives the file's inode number, or 0 if stat fails.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : (ino_t) 0;
    };
    const auto before = inodeOf();
    restore (state);
    // Restoring a map equal to the file's leaves the file untouched rather than rewriting it with
    // the same bytes.
    EXPECT_EQ (inodeOf(), before);

    // Another map is written, byte for byte as a save of it writes.
    link (3, 11, idx::seed);
    const auto other = saveState();
    // Restoring the first state and then the other makes the map differ from the file, so this
    // time the file is replaced.
    restore (state);
    restore (other);
    EXPECT_NE (inodeOf(), before);
    const auto written = file.loadFileAsString();
    map().saveDefault();
    // The written file matches byte for byte what saveDefault writes for the same map.
    EXPECT_EQ (file.loadFileAsString(), written);
    EXPECT_TRUE (written.contains ("param=\"seed\""));
}

namespace
{
// Every sync to the disk in this process passes here, so a test can see on which thread it runs and
// whether that thread holds the message manager's lock at the time.
std::atomic<bool> watchingSyncs{false};
// Count syncs made off the message thread and, among those, syncs made while holding the message
// manager lock.
std::atomic<int> syncsOffTheMessageThread{0}, syncsUnderTheLock{0};
} // namespace

// Replaces the C library's fsync for the whole test process. While watching, it counts calls made
// off the message thread, then performs the sync through the raw system call, so the call never
// comes back into this function.
extern "C" int fsync (int fd)
{
    if (watchingSyncs && !juce::MessageManager::existsAndIsCurrentThread())
    {
        ++syncsOffTheMessageThread;
        if (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
            ++syncsUnderTheLock;
    }
    return (int) ::syscall (SYS_fsync, fd);
}

TEST_F (PluginStateTest, AHostThreadsRestoreSyncsTheMapFileOnlyOnceTheMessageThreadIsFree)
{
    link (4, 12, idx::mix);
    const auto state = saveState();
    map().forgetAll();

    std::atomic<bool> done{false};
    watchingSyncs = true;
    // The restore runs on a separate thread, as a host's would.
    std::thread host (
        [&]
        {
            restore (state);
            done = true;
        });
    // The host's restore waits for this loop to let it take the lock.
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
    watchingSyncs = false;

    // Exactly one sync happens off the message thread and none while holding the lock, so the file
    // is written only after the lock is released.
    EXPECT_EQ (syncsOffTheMessageThread.load(), 1) << "the map file is written by the restore, on the host's thread";
    EXPECT_EQ (syncsUnderTheLock.load(), 0);
    EXPECT_TRUE (MidiMap::defaultFile().loadFileAsString().contains ("<LINK channel=\"4\" cc=\"12\" param=\"mix\"/>"));
}
