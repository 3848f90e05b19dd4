// The band module's own plane geometry: an axis-parallel scan line against
// the capsule of one guide edge (the two sides at distance r and the end
// circles), and the small primitives it is made of. Everything is computed
// in REAL (float): the band's thresholds (0.001, 0.00001, 1e-7) are tested
// on float values, as the files the stages exchange carry them.
#pragma once

#include <array>
#include <cstdint>

namespace cur {

// A scan line crosses the four straight sides of a capsule at most once
// each and its two end circles at most twice each.
inline constexpr std::int32_t CAPSULE_CROSSINGS_MAX = 8;

// The crossings of a scan line with one capsule, in the order they were
// found: x[k], y[k] for k < nc.
struct Crossings {
    std::int32_t nc = 0;
    std::array<float, CAPSULE_CROSSINGS_MAX> x{}, y{};
};

// Crossings of the axis-parallel line through P1, P2 (vertical when
// x1 = x2, horizontal when y1 = y2, anything else gives none) with the
// capsule of radius r of the edge A-B: first the sides A1B1, B1A2, A2B2,
// B2A1 (A1, B1 left of A->B, A2, B2 right of it), then for each end A, B
// whose distance to the line is below r - 0.001 the two points of its
// circle: (q, larger y), (q, smaller y) on a vertical line x = q, (larger x,
// q), (smaller x, q) on a horizontal one. An edge shorter than 0.00001 has
// no sides, only its circles.
void intcaps(float r, float x1, float y1, float x2, float y2, float xa, float ya, float xb, float yb, Crossings& c);

// Crossing of the axis-parallel line through P1, P2 with segment A-B; the
// line's own extent is not used. When |x1 - x2| >= 0.00001 the line is
// y = y1, otherwise x = x1. flag 0 when the line misses the segment's closed
// range; else flag 1 and (xo, yo) on the line, the segment's first end's
// coordinate taken when the segment is (nearly) parallel to the line.
void intlseg(std::int32_t& flag, float x1, float y1, float x2, float y2, float xa, float ya, float xb, float yb,
             float& xo, float& yo);

// Segment P1P2 moved sideways by d: A opposite P1, B opposite P2. With
// sense 1 and d > 0 the moved segment lies left of P1->P2; sense -1 takes
// the right. Four 99999 values when |P1P2| < 0.00001.
void offseg(std::int32_t sense, float x1, float y1, float x2, float y2, float d, float& xa, float& ya, float& xb,
            float& yb);

// Distance of P to the line P1P2 in the plane; 99999 when |P1P2| <= 1e-7.
void dptlig(float px, float py, float x1, float y1, float x2, float y2, float& d);

// Plane distance of two points.
void dist2(float x1, float y1, float x2, float y2, float& d);

// w = (y3 - y1)(x2 - x1) - (x3 - x1)(y2 - y1): positive when P3 lies left of
// P1->P2.
void prvec(float x1, float y1, float x2, float y2, float x3, float y3, float& w);

// The two crossings of the circle (cx, cy, r) with the line x = q (mode 1:
// y values) or y = q (other modes: x values), the larger first. The caller
// makes sure that the line meets the circle.
void intcerc(std::int32_t mode, float r, float cx, float cy, float q, float& upper, float& lower);

}  // namespace cur
