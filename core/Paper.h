#pragma once

#include <cstdint>

// The machine's hash: every "random" choice of the machine (which rows break, how, which steps
// drop out) and the views' textures come from these few functions, so a song position always
// breaks the same way for the same PAPER seed.
namespace vrix::osmere
{
constexpr uint64_t paperG = 0x9e3779b97f4a7c15ull;
constexpr uint64_t paperC = 0x632be59bd9b4e019ull;

// The SplitMix64 finaliser.
constexpr uint64_t mix64 (uint64_t z) noexcept
{
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}

// The i-th value drawn from the key h.
constexpr uint64_t draw (uint64_t h, uint64_t i) noexcept
{
    return mix64 (h * paperG + paperC + i);
}

// 0..1 from the top 53 bits; exact in double, then rounded once to float.
inline float unitFloat (uint64_t h) noexcept
{
    return (float) ((double) (h >> 11) * 0x1.0p-53);
}

// The key of a row's break test and fault choice.
constexpr uint64_t paperRowHash (uint64_t seed, uint32_t vary, int64_t row) noexcept
{
    const uint64_t k = seed * 0x4e67c6a7ull + vary;
    return mix64 (k * paperG + (uint64_t) row + paperC);
}

// The key hR of the row random and of the drawn fault's shape.
constexpr uint64_t paperRowKey (uint64_t seed, uint32_t vary, int64_t row) noexcept
{
    const uint64_t hA = mix64 (seed * paperG + (uint64_t) row + paperC);
    return mix64 (hA * paperG + paperC + (uint64_t) (uint32_t) (vary + 3u));
}

// The key of DROPOUT's decision for one step.
constexpr uint64_t dropoutStepHash (uint64_t seed, int64_t step) noexcept
{
    return mix64 ((seed + 7777u) * paperG + paperC + (uint64_t) step);
}

// PAPER as the seed: truncated toward zero, as an unsigned number (1..999 in practice).
inline uint64_t paperSeed (float paper) noexcept
{
    return (paper > -1.0e9f && paper < 1.0e9f) ? (uint64_t) (int64_t) paper : 0u;
}
} // namespace vrix::osmere
