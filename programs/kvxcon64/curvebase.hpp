// The curve base: the second model of the part, a set of 3D polylines tied
// to surfaces of the part database, against which the tool's height is
// computed. $KVXZONE/base.dim holds one index entry per curve group (direct
// file block, 15 REALs per record), $KVXZONE/base.res all the values (one
// REAL per record). The first ENTRY_CACHE entries and VALUE_CACHE values are
// kept in memory; the others are read from the files on each request.
//
// Also the tool frame and the small rotation helpers of the profiles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace con64 {

constexpr std::int32_t ENTRY_CACHE = 10000;
constexpr std::int32_t VALUE_CACHE = 1500000;
constexpr float BASE_TOLERANCE = 0.06f;

// One index entry of base.dim (record k, 2 .. nentries()).
struct BaseEntry {
    std::int32_t first = 0;                                // index of the first curve in base.res; 0 = disabled
    std::int32_t second = 0;                               // index one past the last curve
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0;  // box, as read
    float length = 0;                                      // added to the tool radius, work-zone scale applied
    std::int32_t int10 = 0;                                // read, not used
    std::int32_t surface = 0;                              // record of the part database
};

// One curve of base.res: m points x, y, z and its direction vector.
struct BaseCurve {
    std::int32_t m = 0;
    std::array<float, 3> header{};
    std::vector<float> xyz;  // 3 m values
};

// A 3x3 rotation by rows; m[0] == NO_ROTATION means none applies.
struct Frame {
    std::array<float, 9> m{};
};
constexpr float NO_ROTATION = -9999.0f;
inline bool rotates(const Frame& f) { return f.m[0] != NO_ROTATION; }

// Opens base.dim on file-block unit1 and base.res on unit2 and fills the
// caches: status 0, or 1 when a file is missing or unreadable, the entry
// count is below 2, or a part-database record cannot be read.
void inibase(std::int32_t unit1, std::int32_t unit2, std::int32_t& status);

// Counts the openings of the curve base, so that what callers keep of it
// can tell when it is stale.
std::int32_t base_generation();

// The number of the last entry record (entries are 2 .. nentries()).
std::int32_t nentries();
void lientree(std::int32_t k, BaseEntry& entry);
// The curve at index; index is advanced past it.
void licourbe(BaseCurve& curve, std::int32_t& index);
// Value i of base.res as a REAL, and truncated to an integer.
float livalb(std::int32_t i);
std::int32_t livalbi(std::int32_t i);

void deftol(float tol);
float tolerance();

// No rotation, and the calculation system from the tool's .mul file with
// the work-zone scale.
void defmul(std::int32_t tool, Frame& frame);
// A point (or a vector, without translation and divided by the scale) from
// axis system 1 to the calculation system, then through the frame.
void versmul(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame);
void demul(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame);
// P' = M P, and back with the transpose; a copy without rotation.
void rotpt(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame);
void rotpt_back(float x, float y, float z, float& xo, float& yo, float& zo, const Frame& frame);
// The frame whose second axis is the XY direction of the segment: the
// segment runs along the second coordinate at a constant first one.
void repseg(float x1, float y1, float x2, float y2, Frame& frame);

// Tests only: every file closed and the caches emptied.
void curvebase_reset_for_tests();

}  // namespace con64
