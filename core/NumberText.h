#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

namespace vrix::osmere
{
// The finite number a stored value holds: a number, or a text that is exactly a decimal number
// ("-1.5", "2e3", " 7 "). Anything else ("abc", "12abc", "nan", "inf", "") holds none, so a
// damaged file can never slip a NaN or a half-read figure into the machine.
inline std::optional<double> readNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const double d = (double) value;
        return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
    }

    if (!value.isString())
        return std::nullopt;

    const auto text = value.toString().trim();
    auto p = text.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    while (p.isDigit())
    {
        ++p;
        ++digits;
    }
    if (*p == '.')
    {
        ++p;
        while (p.isDigit())
        {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!p.isDigit())
            return std::nullopt;
        while (p.isDigit())
            ++p;
    }

    if (!p.isEmpty())
        return std::nullopt;

    const double d = text.getDoubleValue();
    return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
}

// A stored switch: a number (on when not 0) or the texts "true" / "false".
inline std::optional<bool> readSwitch (const juce::var& value)
{
    if (const auto n = readNumber (value))
        return *n != 0.0;
    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase ("true"))
        return true;
    if (text.equalsIgnoreCase ("false"))
        return false;
    return std::nullopt;
}

// A stored whole number clamped to lo..hi (the fraction dropped), or none when not a number.
inline std::optional<int> readClampedInt (const juce::var& value, int lo, int hi)
{
    if (const auto n = readNumber (value))
        return (int) juce::jlimit ((double) lo, (double) hi, std::trunc (*n));
    return std::nullopt;
}
} // namespace vrix::osmere
