// Discretisation of a curve file (entity text format, partmodel/entity.hpp)
// into one list of 3D points: every curve becomes a polyline whose point
// spacing follows its curvature within a chord tolerance, followed by a
// marker point.
//
// The point list
//   pts[i] = (x, y, z), i < npts: the points of each curve of the file in
//   file order, each curve followed by the marker (100000, 100000, 100000)
//   (cmp::CURVE_END). A reader tells a marker by |z| >= 90000
//   (cmp::is_z_marker). Consecutive curves whose end and start coincide
//   within 0.001 (in x, in y and in z) are joined into one polyline: the
//   marker between them and the first of the two coinciding points go (the
//   list is compacted near its capacity and once at the end when it holds
//   more than 10 points).
//
// Units
//   Points come back in file units times the factor of the last scale record
//   (type 100) before the curve. The caller's scale multiplies the curve
//   while it is sampled, so every length threshold (the chord tolerance, the
//   0.003 minimum piece, the 0.001 joint) applies in file units times the
//   scale; the points are divided by it again when copied out.
//
// Sampling
//   Polylines (type 22): one piece per segment; NURBS (9): one piece per
//   knot span within t0..t1; Bezier (1, 2, 6), power basis (4, 5), arcs
//   (14): one piece. Each piece gets the count of points crdchk
//   (partmodel/evaluation.hpp) finds for it (at most 500), at equal
//   parameter steps. Pieces shorter than 0.003 are dropped, except the
//   first piece of a polyline or a NURBS curve. Inner joints of a polyline
//   or a NURBS curve appear once. A Bezier, power-basis or arc entity whose
//   piece is dropped leaves no point and no marker.
//
// Other types in a curve file (15 composite, 27 segment, 11 and 13
// surfaces, or unknown ones) stop the program: fatal "calpoc"
// "type de courbe % inconnu". Read errors stop as the entity reader says.
//
// The library also holds a surface mode of kvxini31 (a curve read as a path
// of (u, v) pairs on a surface); no program uses it, see kvxini31.
//
// State (static, one per process): the chord tolerance (0.005 until the
// first trtcrv), the NURBS option (read once, at the first trtcrv, or by
// nrbopt), the output arrays of one entity (30000 points). Nothing is
// re-entrant.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "partmodel/evaluation.hpp"
#include "services/field.hpp"

namespace pm {

// Return codes of trtcrv.
inline constexpr std::int32_t TRTCRV_DONE = 0;     // the file was read to its end
inline constexpr std::int32_t TRTCRV_NO_FILE = 1;  // the file could not be opened; npts 0
inline constexpr std::int32_t TRTCRV_FULL = 2;     // the list is full; the points so far

// Points one entity may give (the output arrays).
inline constexpr std::int32_t ENTITY_POINTS_MAX = 30000;
inline constexpr float CHORD_TOLERANCE_START = 0.005f;
// Tolerance of trtcrd.
inline constexpr float TRTCRD_TOLERANCE = 0.001f;

// Discretises the curve file into pts[0 .. npts-1].
//   scale   the caller's scale (not 0: fatal "trtcrv" "Scale factor 0");
//   file    the file's name or path expression, left-justified in place and
//           opened on unit 15 (cmp::opensq, mode 1);
//   maxpts  the capacity: the list never holds more than maxpts - 10
//           points; when it reaches that many it is compacted, and when it
//           then still holds maxpts - 20 or more it is full. pts must hold
//           maxpts points (fatal "trtcrv" "Point list of % for % points"
//           otherwise);
//   tol     the chord tolerance (file units times the scale);
//   rc      TRTCRV_DONE, TRTCRV_NO_FILE (npts 0) or TRTCRV_FULL: the list
//           was full as said above, or one entity
//           gave more than ENTITY_POINTS_MAX points; the list then holds the
//           points appended so far, compacted, and the last curve is cut
//           (without its marker).
// The first call of the process reads the NURBS option (nrbopt).
void trtcrv(float scale, svc::Field file, std::int32_t maxpts, std::span<Point> pts, std::int32_t& npts,
            float tol, std::int32_t& rc);
void trtcrv(float scale, std::string_view file, std::int32_t maxpts, std::span<Point> pts, std::int32_t& npts,
            float tol, std::int32_t& rc);
// trtcrv with the tolerance 0.001.
void trtcrd(float scale, svc::Field file, std::int32_t maxpts, std::span<Point> pts, std::int32_t& npts,
            std::int32_t& rc);

// Clears the output arrays, reads headers from unit 15 (li15) up to a curve
// entity and discretises it into them; a scale record sets the scale factor to scale
// times its value. Types 1 and 2 are read as Bezier curves (6). end = 1 at
// the end of the file.
void trtent(float scale, std::int32_t& end);
// Discretises the entity whose header (count n, type) was just read: reads
// its body from unit 15, then appends its points and marker to the output
// arrays (which it does not clear: trtent and clear_entity_points do).
//
// surface 0 is the curve mode, which the programs use (flag is not used).
//
// Another surface is the surface mode: the curve is a path in the (u, v)
// parameters of that surface, and its pieces are sampled as in the curve
// mode but
//   - the scale factor is not applied and a NURBS body is read outside the
//     curve mode (litype9 scales its range as it says);
//   - every evaluated point gives the pair (u, v) of its first two
//     coordinates (z is dropped), exchanged when the NURBS option is on (a
//     NURBS's poles are exchanged as they are read, litype9's swap; the
//     other kinds' pairs after evaluation); the pair is not scaled (this
//     library holds no surface-mode scaling: the identity); calpouv adjusts
//     it when flag is 1;
//   - the chord check runs on the surface points calponul(surface, u, v,
//     (u, v, 0)), and srfcnt (partmodel/evaluation.hpp) on the pairs raises
//     the count when it asks for more (before the limit of 500);
//   - the pairs are stored, as (u, v, 0);
//   - at the start of a stored piece, when the last stored point is a marker
//     and the one before it lies within 0.00001 of the piece's first pair
//     (their plane distance), the marker is removed and that pair is not
//     stored: consecutive paths that meet become one.
// With the empty hooks of this library the surface is the (u, v) plane.
void kvxini31(std::int32_t n, std::int32_t type, std::int32_t surface, std::int32_t flag);
// kvxini31(n, type, 0, 0).
void inicrb(std::int32_t n, std::int32_t type);
// Point of the current entity at t: 9 NURBS, 4 power basis, 14 the arc, 6
// and 2 or below Bezier (a polyline's current segment); in curve mode times
// the scale factor. Another type: fatal "calpoc" "type de courbe % inconnu".
void calpoc(std::int32_t type, double t, Point& point);
// Compacts a point list in place: a marker (z > 90000) whose following
// point lies within 0.001 in x, in y and in z of the last point kept is
// dropped together with that point (the first point too); the last point
// is always kept.
void trtjoin(std::span<Point> pts, std::int32_t& npts);
// The NURBS option: 1 when ?CFG/nurbsopt.dat is found, else 0.
void nrbopt();
// The point-on-surface and (u, v) adjustment hooks of the surface mode:
// empty (the point, and the pair, are left as they were).
void calponul(std::int32_t surface, float u, float v, Point& point);
void calpouv(float& u, float& v);

// The output arrays: the points of the last entity trtent discretised, or
// of every entity kvxini31 appended since they were last cleared. They hold
// at most ENTITY_POINTS_MAX points: once full, kvxini31 stores no more and
// entity_points_full() is true until they are cleared.
std::span<const Point> entity_points();
bool entity_points_full();
// Empties the output arrays (trtent does it before each entity).
void clear_entity_points();
// The chord tolerance in force.
float chord_tolerance();

// Tests only: the first-call flag, the tolerance and the output arrays back
// to their start.
void discretise_reset_for_tests();

} // namespace pm
