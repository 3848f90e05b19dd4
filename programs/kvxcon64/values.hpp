// A point, the range of the values kvxcon64 takes from its input files,
// and the integer part of a REAL.
#pragma once

#include <cmath>
#include <cstdint>

namespace con64 {

struct Point3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Coordinates beyond this cannot come from a part; they would overflow the
// squared distances and the sample counts of the profiles.
constexpr float COORD_LIMIT = 1.0e6f;

inline bool usable_coord(float v) { return std::isfinite(v) && std::fabs(v) <= COORD_LIMIT; }

// The integer part (truncation towards zero) of a REAL; values beyond the
// INTEGER range, and NaN, give the given fallback.
inline std::int32_t int_part(float v, std::int32_t fallback = 0) {
    if (!(std::fabs(v) < 2147483520.0f)) return fallback;
    return static_cast<std::int32_t>(v);
}

}  // namespace con64
