// Quarter-circle lead-in and lead-out arcs of the final toolpath, shrunk
// when they come too close to the guide curves, and the moves around them.
// This module owns what the arc routines share with the final phase: the
// settings of the run, the guide points of $TMP/essai.dat and the last
// written point.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "simplify.hpp"

namespace cv2 {

struct Point3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct ArcSettings {
    std::int32_t tool = 0;       // N: the journal of the PP records
    std::int32_t operation = 0;  // the operation code
    float clearance = 0.0f;      // R: kept from the guide points
    float zr = 0.0f;             // height of the rapid moves
    float approach = 0.0f;       // rdata(20): approach height above a point
    std::int32_t cut = 0, lead = 0, rapid = 0;
    float factor = 1.0f;        // internal to listing lengths
    std::int32_t listing = -1;  // journal.tmp
};

// Starts the arcs of a run: the settings and the guide points (records with
// x of 99990 or more skipped).
void arcs_begin(const ArcSettings& settings, const std::vector<Point2>& guide);
// The guide points of a segmented point file (none when it is missing).
std::vector<Point2> read_guide(std::string_view name);

// A cutting move to p on the unit; p becomes the last written point.
void write_cut(std::int32_t unit, const Point3& p);
const Point3& last_written();

// Lead-in to the pass point P with the centre (ox, oy) and radius r; the
// centre comes back changed when the arc was shrunk or replaced.
void arcapp(std::int32_t n, std::int32_t unit, std::int32_t s, float r, float& ox, float& oy, float px, float py,
            float pz);
// Lead-out from the last written point with the centre (ox, oy) and radius r.
void arcdeg(std::int32_t unit, std::int32_t s, float r, float& ox, float& oy);
// Foot (fx, fy) of the perpendicular from (px, py) onto the line through
// (lx, ly) of slope m.
void projdr(float px, float py, float lx, float ly, float m, float& fx, float& fy);

// Arc construction, in degrees. The step for the current radius rc with the
// chord tolerance of the given radius.
float arc_step(float rc, float chord);
float arc_chord(float r);
// Lead-in points: P rotated about O by -a*s for a = 90, 90 - step, ... >= 0.
std::vector<Point2> lead_in_arc(Point2 p, Point2 o, std::int32_t s, float step);
// Lead-out points: L rotated about O by +a*s for a = 0, step, ... <= 90.
std::vector<Point2> lead_out_arc(Point2 l, Point2 o, std::int32_t s, float step);
// The centre o moved toward the fixed end of the arc for the radius rc that
// replaces `previous`: fixed + (o - fixed) * rc / previous.
Point2 shrunk_centre(Point2 fixed, Point2 o, float rc, float previous);
// Distance of q to the segment ab: to the foot of the perpendicular when it
// falls on the segment, else to the nearer end.
float segment_distance(Point2 q, Point2 a, Point2 b);

}  // namespace cv2
