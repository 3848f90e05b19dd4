// The band linking into the toolpath: band by band from the top level
// down, always on with the nearest remaining section, short gaps linked by
// a cutting move or by a path that follows the part over the curve base,
// the others by a retract, a transit at a height that clears the curve base
// and an approach. Also the chain file of operation 603 and the debug
// toolpath of the sections.
#pragma once

#include <cstdint>
#include <vector>

#include "values.hpp"

namespace con64 {

struct LinkSettings {
    float s = 0.0f;      // scan step
    float zsafe = 0.0f;  // safe height
    float h = 0.0f;      // approach height
    float limit = 0.0f;  // link limit L
    bool fixed_approach = false;
    bool plunge_retract = false;
};

// Links the sections of bands 1 .. levels.size() into the toolpath.
void band_linking(const std::vector<float>& levels, const LinkSettings& settings);

// The approach height at a point: z + h, raised to the tool height over
// the curve base for the radius R + h unless the approach is fixed.
void zdegag(float x, float y, float z, float& zd, float h, bool fixed);
// The link path from P to Q (the end of the last section and the start of
// the next); empty when the link is refused.
void liaison(const Point3& q, const Point3& p, std::vector<Point3>& points, float zsafe);
// Simplifies a polyline in place: points within tol of the line through
// their retained neighbours go.
void simpli3(std::vector<Point3>& points, float tol);
// $TMP/c0.c3d: the sections as chains of points.
void ecc3d(float h1);
// outil900.res in the work zone: the sections as a toolpath.
void ecsect();

}  // namespace con64
