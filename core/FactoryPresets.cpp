/*
 * Builds the factory preset list once and hands out the same copy on every later call. Each preset
 * starts as a `Builder` holding the parameter table's defaults; chained setters then overwrite
 * only the values that differ. Parameters are found by id string, and choice parameters are stored
 * as the position of their text. `onlyFaults`/`onlyWears` replace a whole group of switches, and
 * `punch` fills the 16 card rows. `build()` copies each finished `Builder`'s preset into a vector,
 * so a preset's index is the order of its `add` call.
 */
#include "core/FactoryPresets.h"

namespace vrix::osmere
{
namespace
{
// Linear search over all `numParams` specs, comparing each spec's id with `id`; it runs once per
// setter call, which happens only while the list is built.
int indexOf (const char* id)
{
    for (int i = 0; i < numParams; ++i)
        if (getParamSpec (i).id == id)
            return i;
    // Stops debug builds so that a misspelled id in `build()` is caught at once; release builds
    // fall through to -1.
    jassertfalse;
    return -1;
}
} // namespace

// Copies in the whole default value set first, so a preset that sets nothing (like "INIT") is
// exactly the defaults.
Builder::Builder (const juce::String& name, const juce::String& bank)
{
    preset.name = name;
    preset.bank = bank;
    preset.values = defaultValues();
}

// Writes the value exactly as given, with no clamping or conversion, in whatever units the table
// uses for that parameter.
Builder& Builder::set (const char* id, float value)
{
    preset.values[(size_t) indexOf (id)] = value;
    // Returning the builder lets calls chain on one `Builder`, as every preset in `build()` does.
    return *this;
}

// Overload for choice parameters: the caller names the choice by its display text, such as "1/32"
// or "8 BARS".
Builder& Builder::set (const char* id, const char* choiceText)
{
    const int i = indexOf (id);
    // The stored value is the text's position in the spec's choices list, converted to float, so
    // the text must match an entry exactly.
    preset.values[(size_t) i] = (float) getParamSpec (i).choices.indexOf (choiceText);
    return *this;
}

// Makes the listed faults the only enabled ones, whatever the defaults had on; a preset that never
// calls this keeps the default switch states.
Builder& Builder::onlyFaults (std::initializer_list<Fault> on)
{
    // Clearing must come before setting: done the other way round, every listed fault would be
    // switched back off.
    for (int f = 0; f < numFaults; ++f)
        preset.values[(size_t) faultSwitch (f)] = 0.0f;
    // `faultSwitch` gives the value index of a fault's on/off switch; listing a fault twice just
    // writes 1.0f twice.
    for (auto f : on)
        preset.values[(size_t) faultSwitch (f)] = 1.0f;
    return *this;
}

// Same scheme as `onlyFaults`, for the wear switches: every wear goes off, then each listed one
// goes on.
Builder& Builder::onlyWears (std::initializer_list<Wear> on)
{
    for (int w = 0; w < numWears; ++w)
        preset.values[(size_t) wearSwitch (w)] = 0.0f;
    for (auto w : on)
        preset.values[(size_t) wearSwitch (w)] = 1.0f;
    return *this;
}

// Fills all 16 card rows by repeating the pattern. For "oooX", rows 3, 7, 11 and 15 get 2.0f and
// the other twelve get 1.0f.
Builder& Builder::punch (const juce::String& pattern)
{
    // An empty pattern leaves the rows alone; it also keeps the modulo below from dividing by
    // zero.
    if (pattern.isEmpty())
        return *this;
    // Exactly 16 rows are written; characters past the 16th in a longer pattern are never read.
    for (int r = 0; r < 16; ++r)
    {
        // `r % length` wraps short patterns. For "o..X", rows 0, 4, 8 and 12 read 'o', and rows 3,
        // 7, 11 and 15 read 'X'.
        const auto c = pattern[r % pattern.length()];
        // 'X' gives 2.0f and 'o' gives 1.0f. Any other character, such as '.', gives 0.0f, so the
        // rows depend on case.
        preset.values[(size_t) cardIndex (r)] = c == 'X' ? 2.0f : (c == 'o' ? 1.0f : 0.0f);
    }
    return *this;
}

namespace
{
// Each braced block makes a fresh `Builder` and adds its preset. The order of the blocks is the
// order of the returned vector, grouped by bank.
std::vector<Preset> build()
{
    // Filled in declaration order; nothing sorts it afterwards.
    std::vector<Preset> list;
    // Copies the builder's finished preset into the list, so the `Builder` can be destroyed at the
    // end of its block.
    auto add = [&list] (Builder& b) { list.push_back (b.preset); };

    { Builder b ("INIT", "INIT"); add (b); }

    { Builder b ("Too Perfect", "STIFF"); b.onlyFaults ({ exact }).set ("padX", 0.3f).set ("exactAmount", 1.0f); add (b); }
    { Builder b ("Punched Card", "STIFF"); b.onlyFaults ({ exact, teeth }).set ("padX", 0.33f).set ("seed", 11.0f).set ("teethAmount", 0.6f); add (b); }
    { Builder b ("Dust In The Felt", "STIFF"); b.onlyFaults ({ exact, tear, teeth }).set ("padX", 0.45f).set ("padY", -0.2f).set ("seed", 61.0f).set ("exactAmount", 0.3f).set ("tearAmount", 0.3f).set ("teethAmount", 0.9f); add (b); }
    { Builder b ("Cold Hands", "STIFF"); b.onlyFaults ({ exact }).set ("padX", 0.28f).set ("rate", "1/32").set ("seed", 2.0f).set ("exactAmount", 0.7f); add (b); }
    { Builder b ("Copper Teeth", "STIFF"); b.onlyFaults ({ exact, teeth }).set ("padX", 0.6f).set ("exactAmount", 0.5f).set ("teethAmount", 1.0f); add (b); }

    { Builder b ("Wet Paper", "BROKEN"); b.onlyFaults ({ exact, stick }).set ("padX", 0.6f).set ("padY", 0.5f).set ("seed", 3.0f).set ("exactAmount", 0.4f).set ("stickAmount", 0.9f); add (b); }
    { Builder b ("Torn Row", "BROKEN"); b.onlyFaults ({ skip, tear }).set ("padX", 0.6f).set ("padY", -0.4f).set ("seed", 17.0f).set ("skipAmount", 0.3f).set ("tearAmount", 0.9f); add (b); }
    { Builder b ("Motor Dying", "BROKEN"); b.onlyFaults ({ jam, teeth }).set ("padX", 0.7f).set ("padY", -0.9f).set ("row", "1 BAR").set ("seed", 5.0f).set ("jamAmount", 1.0f); add (b); }
    { Builder b ("Rewind Room", "BROKEN"); b.onlyFaults ({ skip, rewind }).set ("padX", 0.65f).set ("padY", -0.6f).set ("row", "1/2").set ("seed", 21.0f).set ("rewindAmount", 0.9f); add (b); }
    { Builder b ("The Roll Skips", "BROKEN"); b.onlyFaults ({ exact, skip }).set ("padX", 0.55f).set ("padY", 0.3f).set ("seed", 8.0f).set ("exactAmount", 0.5f).set ("skipAmount", 1.0f); add (b); }
    { Builder b ("Three Against Two", "BROKEN"); b.onlyFaults ({ impossible }).set ("padX", 0.6f).set ("padY", 0.7f).set ("row", "1/2").set ("seed", 32.0f).set ("impossibleAmount", 1.0f); add (b); }
    { Builder b ("Gears In Rain", "BROKEN"); b.set ("padX", 0.75f).set ("rate", "1/32").set ("seed", 44.0f); add (b); }
    { Builder b ("Copper Pins", "BROKEN"); b.onlyFaults ({ stick, teeth, impossible }).set ("padX", 0.5f).set ("padY", 0.85f).set ("rate", "1/32").set ("row", "1/8").set ("seed", 9.0f).set ("stickAmount", 1.0f).set ("teethAmount", 0.4f).set ("impossibleAmount", 0.5f); add (b); }
    { Builder b ("Broken Hymn", "BROKEN"); b.onlyFaults ({ tear, rewind, jam }).set ("padX", 0.85f).set ("padY", -0.3f).set ("rate", "1/8").set ("row", "1 BAR").set ("seed", 77.0f).set ("rewindAmount", 0.7f).set ("jamAmount", 0.6f); add (b); }
    { Builder b ("Sticky Keys", "BROKEN"); b.onlyFaults ({ stick }).set ("padX", 0.5f).set ("padY", 0.6f).set ("row", "1/8").set ("seed", 13.0f).set ("vary", 1.0f).set ("stickAmount", 0.7f); add (b); }
    { Builder b ("Every Fault At Once", "BROKEN"); b.set ("padX", 1.0f).set ("seed", 99.0f).set ("vary", 1.0f); add (b); }
    { Builder b ("Pressure Drop", "BROKEN"); b.onlyFaults ({ rewind, jam, teeth }).set ("padX", 0.9f).set ("padY", -1.0f).set ("row", "1/2").set ("seed", 4.0f).set ("rewindAmount", 0.6f).set ("jamAmount", 0.9f).set ("teethAmount", 0.6f); add (b); }
    { Builder b ("Shuffled Deck", "BROKEN"); b.onlyFaults ({ exact, scatter }).set ("padX", 0.7f).set ("padY", 0.2f).set ("row", "1/2").set ("seed", 31.0f).set ("exactAmount", 0.4f).set ("scatterAmount", 1.0f); add (b); }
    { Builder b ("Dropped Spoon", "BROKEN"); b.onlyFaults ({ bounce }).set ("padX", 0.65f).set ("padY", 0.6f).set ("seed", 12.0f).set ("bounceAmount", 1.0f); add (b); }
    { Builder b ("Marbles On Tin", "BROKEN"); b.onlyFaults ({ teeth, bounce, buzz }).set ("padX", 0.8f).set ("padY", 0.9f).set ("rate", "1/32").set ("seed", 66.0f).set ("teethAmount", 0.4f).set ("bounceAmount", 0.9f).set ("buzzAmount", 0.5f); add (b); }
    { Builder b ("Wasp In A Jar", "BROKEN"); b.onlyFaults ({ stick, buzz }).set ("padX", 0.7f).set ("padY", 0.8f).set ("row", "1/8").set ("seed", 50.0f).set ("stickAmount", 0.3f).set ("buzzAmount", 1.0f); add (b); }
    { Builder b ("Mirror Steps", "BROKEN"); b.onlyFaults ({ exact, flip }).set ("padX", 0.6f).set ("padY", -0.7f).set ("seed", 14.0f).set ("exactAmount", 0.3f).set ("flipAmount", 1.0f); add (b); }
    { Builder b ("Backwards Choir", "BROKEN"); b.onlyFaults ({ rewind, flip }).set ("padX", 0.75f).set ("padY", -0.5f).set ("rate", "1/8").set ("row", "1/2").set ("seed", 88.0f).set ("rewindAmount", 0.6f).set ("flipAmount", 0.8f); add (b); }
    { Builder b ("Fuse Box", "BROKEN"); b.onlyFaults ({ tear, teeth, scatter, buzz }).set ("padX", 0.9f).set ("padY", 0.4f).set ("rate", "1/32").set ("row", "1/8").set ("seed", 7.0f).set ("vary", 1.0f).set ("tearAmount", 0.5f).set ("teethAmount", 0.5f).set ("scatterAmount", 0.7f).set ("buzzAmount", 0.8f); add (b); }
    { Builder b ("Half The Ghost", "BROKEN"); b.onlyFaults ({ stick, scatter }).set ("padX", 0.55f).set ("seed", 19.0f).set ("mix", 0.5f).set ("stickAmount", 0.5f).set ("scatterAmount", 0.6f); add (b); }

    { Builder b ("Every Fourth Row", "CARDS"); b.set ("padX", 0.5f).set ("padY", 0.3f).set ("seed", 22.0f).punch ("oooX"); add (b); }
    { Builder b ("Clean Downbeats", "CARDS"); b.set ("padX", 0.85f).set ("seed", 40.0f).punch ("o..."); add (b); }
    { Builder b ("Break On The Two", "CARDS"); b.onlyFaults ({ stick, bounce }).set ("padX", 0.45f).set ("padY", 0.5f).set ("seed", 8.0f).set ("stickAmount", 0.8f).set ("bounceAmount", 0.6f).punch ("oXoo"); add (b); }
    { Builder b ("End Of The Phrase", "CARDS"); b.onlyFaults ({ rewind, jam }).set ("padX", 0.4f).set ("padY", -0.3f).set ("seed", 3.0f).set ("rewindAmount", 0.6f).set ("jamAmount", 1.0f).punch ("oooooooooooooooX"); add (b); }
    { Builder b ("Morse", "CARDS"); b.onlyFaults ({ stick, buzz }).set ("padX", 0.6f).set ("padY", 0.6f).set ("rate", "1/32").set ("row", "1/8").set ("seed", 5.0f).set ("stickAmount", 0.8f).set ("buzzAmount", 0.8f).punch ("XoXXoXooXoXXoooo"); add (b); }
    { Builder b ("Fill Before The One", "CARDS"); b.onlyFaults ({ scatter, bounce }).set ("padX", 0.35f).set ("padY", 0.7f).set ("row", "1/8").set ("seed", 77.0f).set ("scatterAmount", 0.7f).set ("bounceAmount", 0.9f).punch ("ooooooXX"); add (b); }
    { Builder b ("Two Clean, Two Wild", "CARDS"); b.set ("padX", 1.0f).set ("padY", 0.2f).set ("seed", 51.0f).set ("vary", 1.0f).punch ("ooXX"); add (b); }

    { Builder b ("Slow Reel", "WARPED"); b.onlyFaults ({ warp }).set ("padX", 0.6f).set ("padY", -0.8f).set ("row", "1/2").set ("seed", 4.0f).set ("warpAmount", 1.0f); add (b); }
    { Builder b ("Octave Up The Stairs", "WARPED"); b.onlyFaults ({ exact, warp }).set ("padX", 0.6f).set ("padY", 0.9f).set ("seed", 26.0f).set ("exactAmount", 0.3f).set ("warpAmount", 1.0f); add (b); }
    { Builder b ("Seasick", "WARPED"); b.onlyFaults ({ jam, warp }).set ("padX", 0.7f).set ("row", "1/2").set ("seed", 60.0f).set ("vary", 1.0f).set ("jamAmount", 0.5f).set ("warpAmount", 0.9f); add (b); }
    { Builder b ("Fifths In The Wire", "WARPED"); b.onlyFaults ({ warp, buzz }).set ("padX", 0.75f).set ("padY", 0.4f).set ("seed", 34.0f).set ("warpAmount", 0.8f).set ("buzzAmount", 0.5f); add (b); }

    { Builder b ("The Machine Wins", "TAKEOVER"); b.set ("padX", 0.15f); add (b); }
    { Builder b ("Wound Down", "TAKEOVER"); b.set ("padX", 0.8f).set ("padY", 0.4f).set ("takeoverTo", "THE GRID").set ("takeoverBars", "8 BARS"); add (b); }
    { Builder b ("Weather Front", "TAKEOVER"); b.set ("padX", 0.5f).set ("driveOn", 1.0f).set ("driveDepth", 0.9f).set ("driveBars", "16 BARS").set ("driveShape", "FIGURE 8"); add (b); }
    { Builder b ("Tide Of Gears", "TAKEOVER"); b.set ("padX", 0.45f).set ("seed", 23.0f).set ("driveOn", 1.0f).set ("driveDepth", 0.6f).set ("driveBars", "8 BARS").set ("driveShape", "FIGURE 8"); add (b); }
    { Builder b ("Slow Infection", "TAKEOVER"); b.set ("padX", 0.24f).set ("padY", 0.3f).set ("seed", 9.0f).set ("vary", 1.0f).set ("takeoverBars", "32 BARS").punch ("o..X"); add (b); }

    { Builder b ("Pawn Shop Sampler", "WORN"); b.onlyWears ({ crush, dropout }).set ("padX", -0.6f).set ("padY", 0.7f).set ("crushAmount", 0.8f).set ("dropoutAmount", 0.3f); add (b); }
    { Builder b ("Cassette In The Sun", "WORN"); b.onlyWears ({ dust, wow, dull }).set ("padX", -0.6f).set ("padY", -0.6f).set ("dustAmount", 0.3f).set ("wowAmount", 0.7f); add (b); }
    { Builder b ("Attic Record", "WORN"); b.onlyWears ({ dust, wow, dull }).set ("padX", -0.7f).set ("padY", -0.2f).set ("dustAmount", 0.8f).set ("wowAmount", 0.3f).set ("dullAmount", 0.5f); add (b); }
    { Builder b ("Bad Signal", "WORN"); b.onlyWears ({ crush, dropout }).set ("padX", -0.55f).set ("padY", 0.4f).set ("seed", 27.0f).set ("crushAmount", 0.4f).set ("dropoutAmount", 0.8f); add (b); }
    { Builder b ("Old Paper", "WORN"); b.onlyWears ({ wow, dull }).set ("padX", -0.45f).set ("padY", -0.8f).set ("wowAmount", 0.2f).set ("dullAmount", 0.9f); add (b); }
    { Builder b ("Everything Wears Out", "WORN"); b.set ("padX", -1.0f); add (b); }

    { Builder b ("Circling The Drain", "DRIVEN"); b.set ("padX", 0.5f).set ("seed", 15.0f).set ("driveOn", 1.0f).set ("driveDepth", 0.6f); add (b); }
    { Builder b ("Pendulum", "DRIVEN"); b.set ("driveOn", 1.0f).set ("driveDepth", 1.0f).set ("driveBars", "8 BARS").set ("driveShape", "SWEEP"); add (b); }
    { Builder b ("Square Dance", "DRIVEN"); b.set ("padX", 0.5f).set ("padY", 0.2f).set ("seed", 42.0f).set ("driveOn", 1.0f).set ("driveDepth", 0.7f).set ("driveBars", "2 BARS").set ("driveShape", "SQUARE"); add (b); }
    { Builder b ("Drifting Wreck", "DRIVEN"); b.set ("padX", -0.3f).set ("driveOn", 1.0f).set ("driveDepth", 0.8f).set ("driveBars", "16 BARS").set ("driveShape", "DRIFT"); add (b); }
    { Builder b ("Bouncing Needle", "DRIVEN"); b.set ("padX", -0.5f).set ("driveOn", 1.0f).set ("driveDepth", 0.6f).set ("driveBars", "2 BARS").set ("driveShape", "BOUNCE"); add (b); }
    // Every preset has been added by this point; later code relies on the vector's order staying
    // fixed.
    return list;
}
} // namespace

// Returns a reference to one shared list; callers must not expect a fresh copy.
const std::vector<Preset>& getFactoryPresets()
{
    // A function-local static is built on the first call only, and C++ makes that first
    // initialisation thread-safe; every later call reuses the same vector.
    static const std::vector<Preset> list = build();
    return list;
}
} // namespace vrix::osmere
