// The machining Z levels and the cutting of the sections where they cross
// a level. Levels are strictly decreasing from the highest; band o is the
// slice between level o (top) and level o + 1, counted from 1.
#pragma once

#include <cstdint>
#include <vector>

#include "values.hpp"

namespace con64 {

constexpr std::int32_t MAX_LEVELS = 2000;
constexpr float LEVEL_GAP = 0.05f;

// Levels for the chains of the table (from the tool's level file or the
// constant step), every section cut at every level it crosses and given
// its band; the flags set to 0. No level when no section has a point.
void coupniv(float step, std::int32_t tool, std::vector<float>& levels);
// The level list from zmax down to zmin: the records of outil<tool>.niv
// (read on unit), else the constant step.
void dniveau(float zmax, float zmin, float step, std::vector<float>& levels, std::int32_t tool, std::int32_t unit,
             float gap);
// The older level list, kept beside dniveau though no step calls it: the
// same but for the end of the constant step, where zmin is appended only
// when the last level lies more than min(|step| / 2, 1) above it, and the
// last level is never moved to zmin.
void dniveau2(float zmax, float zmin, float step, std::vector<float>& levels, std::int32_t tool, std::int32_t unit,
              float gap);
// The point where the segment A->B reaches the height zl.
void intniv(const Point3& a, const Point3& b, float zl, Point3& i);
// The band (1 .. levels - 1) that holds [zmin, zmax], or 0.
std::int32_t band_of(const std::vector<float>& levels, float zmin, float zmax);

}  // namespace con64
