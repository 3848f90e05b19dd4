// What the part-database modules share beyond the public routines.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace pm::detail {

// Positions of the words in a main record (w1 is at 0).
inline constexpr std::size_t W_KIND = 0;
inline constexpr std::size_t W_STATE = 2;
inline constexpr std::size_t W_CODE = 4;
inline constexpr std::size_t W_VALUE = 5;
inline constexpr std::size_t W_REAL = 6;      // w7
inline constexpr std::size_t W_VISU = 7;
inline constexpr std::size_t W_USIS = 9;      // with W_USIS_LOW
inline constexpr std::size_t W_FACE = 10;
inline constexpr std::size_t W_USIS_LOW = 11;
// The header's record count and entity counts of kinds 1 and 2.
inline constexpr std::size_t H_COUNT = 0;
inline constexpr std::size_t H_KIND1 = 1;
inline constexpr std::size_t H_KIND2 = 2;

// Clamps a whole number held in a double to INTEGER (NaN gives 0), so that
// damaged words never make an out-of-range conversion.
inline std::int32_t clamp_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// A word read as an integer: nearest, halves away from zero.
inline std::int32_t nint(float v) { return clamp_int(std::round(static_cast<double>(v))); }
// A word's integer part.
inline std::int32_t int_part(float v) { return clamp_int(std::trunc(static_cast<double>(v))); }

// The access mode in force.
std::int32_t access_mode();

} // namespace pm::detail
