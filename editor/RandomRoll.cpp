/*
 * Builds the RANDOM and RESET results as functions over a ValueSet: each takes the current values
 * and the ticked group keys and returns a changed copy. rollValues visits the groups in a fixed
 * order, using a local Roller to nudge ranged values, flip switches and re-pick choices with
 * strengths derived from amount. It ends the FAULTS group with keepTwoFaultsOn. resetValues
 * returns each parameter of a ticked group to its default, and partTip gives each group key its
 * chip text.
 */
#include "editor/RandomRoll.h"

namespace vrix::osmere
{
juce::String partTip (const juce::String& key)
{
    static const std::pair<const char*, const char*> tips[] = {
        { "PAD", "PAD: where the pad sits (never on the grid; now and then on WEAR's side). RESET also puts HAND LOOP, SPRING, SNAP and HOLD back" },
        { "ROLL", "ROLL: STEP, ROW and a new PAPER (the faults' seed). MIX stays" },
        { "FAULTS", "FAULTS: each fault's light and amount (two always stay on)" },
        { "WEAR", "WEAR: each wear's light and amount (the pad's left side)" },
        { "CARD", "CARD: the 16 rows, mostly AUTO with some CLEAN and BREAK" },
        { "MOTION", "MOTION: DRIVE (shape, rate, depth), and where TAKEOVER goes and how long it takes" },
    };
    for (auto [k, tip] : tips)
        if (key == k)
            return tip;
    return key;
}

namespace
{
// Holds the working copy and generator for one roll. spread scales how far move() may push a
// value, as a fraction of its range, and repick is the chance that rePick draws a new choice.
struct Roller
{
    ValueSet& v;
    juce::Random& random;
    float spread, repick;

    float r() { return random.nextFloat(); }

    void move (int index) { v[(size_t) index] = movedValue (index, v[(size_t) index]); }

    float movedValue (int index, float value)
    {
        const auto& s = getParamSpec (index);
        // The offset is uniform within ±spread of the range, then clamped: with range 0..1, value
        // 0.5 and spread 0.575, r() = 1 gives 1.075, which is clamped to 1.
        return juce::jlimit (s.minValue, s.maxValue, value + (2.0f * r() - 1.0f) * (s.maxValue - s.minValue) * spread);
    }

    void flip (int index) { v[(size_t) index] = v[(size_t) index] > 0.5f ? 0.0f : 1.0f; }

    void rePick (int index)
    {
        // r() is drawn even when no new choice follows, so each call takes one draw, or two when
        // it re-picks.
        if (r() <= repick)
            v[(size_t) index] = (float) random.nextInt (getParamSpec (index).choices.size());
    }
};
} // namespace

void keepTwoFaultsOn (ValueSet& values)
{
    const auto playing = [&values] (int f) {
        return values[(size_t) faultSwitch (f)] > 0.5f && values[(size_t) faultAmount (f)] > 0.05f;
    };

    // Only faults other than exact and teeth count; a fault plays when its switch is above 0.5 and
    // its amount above 0.05.
    int count = 0;
    for (int f = 0; f < numFaults; ++f)
        if (f != exact && f != teeth && playing (f))
            ++count;

    // Turns on silent eligible faults in index order until two play, lifting each amount to at
    // least 0.3 so the 0.05 test then passes.
    for (int f = 0; f < numFaults && count < 2; ++f)
    {
        if (f == exact || f == teeth || playing (f))
            continue;
        values[(size_t) faultSwitch (f)] = 1.0f;
        values[(size_t) faultAmount (f)] = std::max (0.3f, values[(size_t) faultAmount (f)]);
        ++count;
    }
}

ValueSet rollValues (const ValueSet& current, const juce::StringArray& keys, float amount, juce::Random& random)
{
    ValueSet v = current;
    const float a = juce::jlimit (0.0f, 1.0f, amount);
    // At amount 0, spread is 0.15 and repick 0.35; at 1, both reach 1.0; at 0.5 they are 0.575 and
    // 0.675.
    Roller roll { v, random, 0.85f * a + 0.15f, 0.65f * a + 0.35f };

    if (keys.contains ("PAD"))
    {
        bool left = false;
        // The side is drawn only when wearOn is set, so every later draw shifts with that switch.
        if (v[idx::wearOn] > 0.5f)
            left = roll.r() < 0.25f * a + 0.15f;
        const float t = roll.movedValue (idx::padX, std::abs (v[idx::padX]));
        // The pad is moved from its absolute value and kept at 0.25 or more; the sign alone
        // carries the side.
        const float x = std::max (0.25f, std::abs (t));
        v[idx::padX] = left ? -x : x;
        roll.move (idx::padY);
    }

    if (keys.contains ("ROLL"))
    {
        roll.rePick (idx::rate);
        roll.rePick (idx::row);
        // The seed is a whole number from 1 to 999.
        v[idx::seed] = (float) (random.nextInt (999) + 1);
    }

    if (keys.contains ("FAULTS"))
    {
        for (int f = 0; f < numFaults; ++f)
        {
            if (roll.r() < 0.25f * a)
                roll.flip (faultSwitch (f));
            roll.move (faultAmount (f));
        }
        keepTwoFaultsOn (v);
    }

    if (keys.contains ("WEAR"))
    {
        for (int w = 0; w < numWears; ++w)
        {
            if (roll.r() < 0.3f * a)
                roll.flip (wearSwitch (w));
            roll.move (wearAmount (w));
        }
    }

    if (keys.contains ("CARD"))
    {
        // Each row draws once: below c/2 it becomes 1, below c it becomes 2, else 0. At amount 1,
        // c is 0.5, giving 25%, 25% and 50%.
        const float c = 0.4f * a + 0.1f;
        bool allClean = true;
        for (int row = 0; row < 16; ++row)
        {
            const float r = roll.r();
            const float cell = r < c / 2.0f ? 1.0f : (r < c ? 2.0f : 0.0f);
            v[(size_t) cardIndex (row)] = cell;
            allClean = allClean && cell == 1.0f;
        }
        // A card whose cells are all 1.0 gets one random row set to 0, which takes one more draw.
        if (allClean)
            v[(size_t) cardIndex (random.nextInt (16))] = 0.0f;
    }

    if (keys.contains ("MOTION"))
    {
        if (roll.r() < 0.4f * a)
            roll.flip (idx::driveOn);
        roll.move (idx::driveDepth);
        roll.rePick (idx::driveBars);
        roll.rePick (idx::driveShape);
        roll.rePick (idx::takeoverTo);
        roll.rePick (idx::takeoverBars);
    }

    return v;
}

ValueSet resetValues (const ValueSet& current, const juce::StringArray& keys)
{
    ValueSet v = current;
    for (int i = 0; i < numParams; ++i)
    {
        const auto group = partOf (i);
        // A parameter whose partOf is empty belongs to no group and is never reset.
        if (group.isNotEmpty() && keys.contains (group))
            v[(size_t) i] = getParamSpec (i).defaultValue;
    }
    return v;
}
} // namespace vrix::osmere
