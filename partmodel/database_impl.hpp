// What the part-database modules share beyond the public routines.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pm::detail {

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
