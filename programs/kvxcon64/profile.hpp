// The height of the tool over the curve base: at one point (approach
// heights) and along a segment (link paths, transit heights, orientation
// votes). The tool is a torus of corner radius Rt with its corner centres at
// the radius offset from the axis (a ball when the offset is 0); the height
// returned is that of the corner centre. Two kinds of contact count: the
// base curves themselves, sampled into contact circles in the vertical plane
// of the tool path, and the faces they bound, whose offset curves cross that
// plane in pairs between which the height is interpolated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compute/markers.hpp"
#include "curvebase.hpp"
#include "values.hpp"

namespace con64 {

// The height where nothing is under the tool, and the test for it.
constexpr float NOTHING = -cmp::SEPARATOR;
constexpr float NOTHING_BELOW = -cmp::SEPARATOR_THRESHOLD;
// Contact circles one request may collect.
constexpr std::size_t MAX_CIRCLES = 150000;
// Crossing pairs beyond which the console pause runs.
constexpr std::size_t PAUSE_PAIRS = 19000;

// A stretch (ya, yb) of the path plane covered by an offset curve.
struct CrossingPair {
    float ya = 0, za = 0, yb = 0, zb = 0;
};
// A contact at path position y and height z: for a ball the circle of
// radius r; for a torus r = rc and w = the squared distance from the plane.
struct ContactCircle {
    float y = 0, z = 0, r = 0, w = 0;
};
struct Contacts {
    std::vector<CrossingPair> pairs;
    std::vector<ContactCircle> circles;
};
// The part of the path plane a request looks at, for one entry.
struct Window {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// The tool's corner radius and radius offset, and the tool frame.
void inioutbase(float r, float offset, std::int32_t tool);
// The height zbase gives when the contact list overflows.
void set_safe_height(float z);

// The corner-centre height at (x, y) for the radius R + extra (NOTHING when
// nothing is under the tool); after an overflow of the contacts, flag 1 and
// the safe height.
void zbase(float x, float y, float extra, float& z, std::int32_t& flag);
// The height profile along the XY segment, sampled at most pitch apart, in
// the calculation frame; empty after an overflow of the contacts.
void profbase(float x1, float y1, float x2, float y2, float extra, float pitch, std::vector<Point3>& points);
// The highest profile height along the segment, points over nothing and an
// empty profile counting as dflt.
void zmaxseg(float x1, float y1, float x2, float y2, float& zmax, float dflt, float extra, float pitch);
// Checks and lifts a link profile: ok 1 when it is kept; with swap 1, x and
// y of every point are exchanged.
void verliais(float zsafe, std::vector<Point3>& points, std::int32_t& ok, std::int32_t swap);
// The older check of a link profile: the points are raised to the lower
// end's height (the first end when both are level) and every point but that
// end is lifted by 0.1; the same safe-height and refusal tests, the same
// swap.
void verliais_old(float zsafe, std::vector<Point3>& points, std::int32_t& ok, std::int32_t swap);

// Writes every curve point of the enabled entries of the curve base, in the
// calculation frame of the tool, to the toolpath-like file outil900.res of
// the current directory, so that the base can be seen beside a toolpath.
void ecbase();

// The crossing pairs and contact circles for the plane at first coordinate
// x0 and the path window [lo, hi], in the frame; flag 1 on an overflow.
void secbase(float rt, float offset, float x0, Contacts& contacts, float lo, float hi, const Frame& frame,
             std::int32_t& flag);
// One curve sampled into contact circles; found 1 when one of its segments
// reaches the window in x.
void cerbase(const BaseCurve& curve, float rt, float offset, float x0, Contacts& contacts, std::int32_t& found,
             float length, const Window& window, std::int32_t& flag);
// The crossing pairs of one curve with the plane at x0.
void crossings(const BaseCurve& curve, float x0, std::vector<CrossingPair>& pairs);
// The highest height that the pairs covering path position y give, start
// when none covers it.
float pairs_height(const std::vector<CrossingPair>& pairs, float y, float start);
// The height at path position y from the pairs and the first ncircles
// contact circles.
float height_at(const Contacts& contacts, std::size_t ncircles, float y, float offset);

}  // namespace con64
