// The chains of kvxcon63 read into the section table and the point store,
// each forward half joined with its backward half; and the orientation of
// the sections by the side on which the part stands higher.
#pragma once

#include <cstdint>

namespace con64 {

// Sections read from kvxcon.tab at most, and records held in memory.
constexpr std::int32_t DIMTAB = 40000;
constexpr std::int32_t DIMPT = 200000;

// Orientation modes (integer part of rdata(34)).
constexpr std::int32_t SENSE_HIGH_RIGHT = 1;
constexpr std::int32_t SENSE_HIGH_LEFT = 2;
constexpr std::int32_t SENSE_KEEP = 3;

// Opens kvxcon.res and the output toolpath, reads the chains of kvxcon.tab
// and joins them; chains of fewer than 4 segments are emptied.
void lichaines(std::int32_t sense);
// Orients every section (nothing in SENSE_KEEP).
void orichaines(std::int32_t sense, float zsafe);
// The material side of the segment A->B: right = 1 when the part stands
// higher 2 to the right of A, left = 1 when to the left, neither when the
// heights differ by 0.2 or less or the segment is shorter than 0.01.
void cotebase(float xa, float ya, float xb, float yb, std::int32_t& right, std::int32_t& left, float zsafe);

}  // namespace con64
