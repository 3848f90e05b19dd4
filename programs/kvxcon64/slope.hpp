// The slope filter: every section is split into pieces by the steepness of
// its segments, and each piece gets the direction and the priority in which
// it is machined. The pieces replace the section table; the band linking
// takes the pieces with flag 2 of a band before the others.
#pragma once

#include <cstdint>
#include <vector>

#include "sections.hpp"
#include "values.hpp"

namespace con64 {

// Slope classes of a segment.
constexpr std::int32_t STEEP_UP = 1;
constexpr std::int32_t FLAT = 0;
constexpr std::int32_t STEEP_DOWN = -1;

constexpr std::int32_t MAX_SLOPE_POINTS = 50000;
constexpr float MAX_SLOPE_ANGLE = 80.0f;

// Modes of the filter: 1 machines steep descents uphill, 2 every steep
// stretch downhill with priority.
enum class SlopeMode { Uphill = 1, Downhill = 2 };

// A stretch of segments of one class, from point first to point last
// (indexes from 1 in the section's direction), with its 3D length.
struct SlopeRun {
    std::int32_t first = 0, last = 0;
    float length = 0.0f;
    std::int32_t cls = FLAT;
};

// A piece from point start to point end (start > end: it runs backwards).
struct Piece {
    std::int32_t start = 0, end = 0;
    std::int32_t flag = FLAG_PLAIN;
};

// The whole stage (nothing when the slope angle rdata(70) is 0).
void filpente();
// The class of a slope against the limit tangent t.
std::int32_t clpente(float slope, float t);
// The runs of the points of a section.
void trpente(const std::vector<Point3>& points, float t, float dist_inf, std::vector<SlopeRun>& runs);
void piecmod1(const std::vector<SlopeRun>& runs, std::vector<Piece>& pieces);
void piecmod2(const std::vector<SlopeRun>& runs, float dist_sup, std::vector<Piece>& pieces);

}  // namespace con64
