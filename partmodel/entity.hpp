// The entity text reader: curve and surface files in the entity text format
// (the curve file outil<N>.cur of a tool is one), read into the tables of a
// file curve and into typed blocks of the block store (partmodel/blockstore).
//
// Format
//   Read list-directed: values separated by blanks or commas; each read
//   starts a new record and passes over what is left of the last record it
//   used. Every entity is a header record "count1 count2 type value"
//   (anything after the four values, such as " * (comment)", is ignored)
//   followed by its body records:
//     100  scale record: one record with a real factor
//     1, 6 Bezier curve of count1 poles on 0..1: count1 records x y z
//     2    the same in curve files; read by licorb as a 2D polyline of
//          count1 records x y (z = 0)
//     4    power-basis curve of count1 coefficient vectors (t^0 first) on
//          0..1: count1 records x y z
//     5    the same on its own range: a record t0 t1, then count1 records
//     22   3D polyline of count1 points: count1 records x y z
//     9    NURBS curve of count1 poles: count1 records x y z w; degree;
//          rational flag (1 rational, else every weight 1); t0 t1; one
//          record skipped; knot count k; k records of one knot; one record
//          skipped
//     14   circular arc: t0 t1 (radians); r; centre; three records with the
//          rows of a 3x3 matrix M; translation T. The point at t is
//          M (c + r (cos t, sin t, 0)) + T.
//     27   segment: t0 t1; first point; second point
//     15   composite of count1 complete entities (header and body)
//     11   surface of revolution: v0 v1; axis point; axis direction;
//          reference point; one complete curve entity (the profile)
//     13   ruled surface: i1; i2; u0 u1; a complete curve entity; u0 u1; a
//          complete curve entity
//
// File curves and references
//   Polylines, Bezier, power-basis and NURBS bodies read through licorb fill
//   the current file curve (one per process; the next such body replaces
//   it). A reference to a curve is a block address, or minus the type of the
//   file curve (-1 after a 3D polyline, whose type argument becomes 1). Each
//   file-curve component of a composite or surface keeps its own copy of the
//   file curve it was read as (partmodel/entity_impl.hpp).
//
// Tables and their limits (indices here are 0-based: the text's point k is
// element k-1)
//   polylines 15000 points, Bezier and power-basis curves 21 poles, NURBS
//   20000 poles, degree 0 to 28, at most 20029 knots. Exceeding one stops the
//   program with a fatal message; nothing is written past a table.
//
// Stops
//   fatal errors print "Fatal error in <routine> : ", the message and
//   "Program terminated." and stop with exit status 0 (compute/fatal.hpp).
//   Records read "without error branch" end the program with a run-time
//   input error (exit status 1) when malformed or missing.
//
// Body readers take the unit they read from (the curve unit 15 unless told);
// every routine keeps its state in this module. Nothing is re-entrant.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace pm {

inline constexpr std::int32_t CURVE_UNIT = 15;

inline constexpr std::int32_t POLYLINE_MAX = 15000;
inline constexpr std::int32_t POLES_MAX = 21;
inline constexpr std::int32_t NURBS_POLES_MAX = 20000;
inline constexpr std::int32_t NURBS_DEGREE_MAX = 28;
inline constexpr std::int32_t NURBS_KNOTS_MAX = NURBS_POLES_MAX + NURBS_DEGREE_MAX + 1;

// Entity types of the format.
inline constexpr std::int32_t ENT_BEZIER1 = 1;
inline constexpr std::int32_t ENT_BEZIER2 = 2;  // also licorb's 2D polyline
inline constexpr std::int32_t ENT_POWER = 4;
inline constexpr std::int32_t ENT_POWER_RANGE = 5;
inline constexpr std::int32_t ENT_BEZIER = 6;
inline constexpr std::int32_t ENT_NURBS = 9;
inline constexpr std::int32_t ENT_REVOLUTION = 11;
inline constexpr std::int32_t ENT_RULED = 13;
inline constexpr std::int32_t ENT_ARC = 14;
inline constexpr std::int32_t ENT_COMPOSITE = 15;
inline constexpr std::int32_t ENT_POLYLINE = 22;
inline constexpr std::int32_t ENT_SEGMENT = 27;
inline constexpr std::int32_t ENT_SCALE = 100;

// Polyline points x[k], y[k], z[k] for k < the count kept.
struct PolylineTable {
    std::vector<float> x, y, z;
};

// Bezier poles or power-basis coefficients p[k] = (x, y, z), n of them;
// t0 t1 the range of a type-5 body (0 and 1 otherwise).
struct PoleTable {
    std::array<std::array<double, 3>, POLES_MAX> p{};
    std::int32_t n = 0;
    double t0 = 0.0, t1 = 1.0;
};

// NURBS: n poles (x, y, z) with weights w; knots[0 .. nknots-1] as read or
// made, followed by zeros up to n + degree + 1 entries when the file gave
// fewer (so knots.size() >= n + degree + 1 whenever n >= 0); degree,
// rational flag as read (weights are all 1 unless it is 1); range t0 t1.
struct NurbsTable {
    std::vector<double> x, y, z, w, knots;
    std::int32_t n = 0, nknots = 0, degree = 0, rational = 0;
    double t0 = 0.0, t1 = 1.0;
};

// One file curve: the body type it was read from (22 for a 3D polyline, 2
// for licorb's 2D polyline, 1/6 Bezier, 4/5 power basis, 9 NURBS), its count
// (points kept, poles or coefficients) and the table that body fills.
struct FileCurve {
    std::int32_t type = 0;
    std::int32_t n = 0;
    PolylineTable line;
    PoleTable poles;
    NurbsTable nurbs;
};

// ------------------------------------------------------------------ headers

// Reads a header from the curve unit 15; end = 1 at the end of the file.
// A count of 0 becomes 1; type 1 with count2 other than 1 becomes 2. A
// malformed header closes the part database, prints
// "   Software error in subroutine li15 " and
// "  whilst reading surface.dat or kvx file  ", passes
// " Software error in subroutine li15 " to trtmsg and reports error 0 with
// trterr, which stops.
void li15(std::int32_t& count1, std::int32_t& count2, std::int32_t& type, float& value, std::int32_t& end);
// Reads a header from a unit, as it stands; end = 1 at the end of the file,
// else 0. A malformed header: lierrl, then fatal "Erreur de lecture".
void litete(std::int32_t unit, std::int32_t& count1, std::int32_t& count2, std::int32_t& type, float& value,
            std::int32_t& end);

// The real factor of a scale record (type 100), read without error branch.
float read_scale_record(std::int32_t unit = CURVE_UNIT);

// ------------------------------------------------------------ value readers

// One read of values.size() integers / reals (continuing on the next records
// when a record holds fewer). Error or end of file: lierrl, then fatal
// "erreur de lecture de % entiers" / "erreur de lecture de % reels".
void liints(std::int32_t unit, std::span<std::int32_t> values);
void lirels(std::int32_t unit, std::span<float> values);
void liint1(std::int32_t unit, std::int32_t& i1);
void liint2(std::int32_t unit, std::int32_t& i1, std::int32_t& i2);
void lirel1(std::int32_t unit, float& r1);
void lirel2(std::int32_t unit, float& r1, float& r2);
void lirel3(std::int32_t unit, float& r1, float& r2, float& r3);

// ------------------------------------------------------------- body readers

// n records x y (z = 0) into the table, simplified with a tolerance of
// 0.00001 times the smaller extent (at most 0.0001); n becomes the count
// kept. More than 15000 points prints "Software error in subroutine litype2 "
// and " <n>  : > 15000" on the console and on unit 0, closes the part
// database and stops.
void litype2(PolylineTable& table, std::int32_t& n, std::int32_t unit = CURVE_UNIT);
// n records x y z, simplified with the tolerance 0.001; as litype2 else.
void litype22(PolylineTable& table, std::int32_t& n, std::int32_t unit = CURVE_UNIT);
// n records of three values into the pole table (without error branch);
// more than 21: fatal "Too many poles : % : > 21".
void litype4(PoleTable& poles, std::int32_t n, std::int32_t unit = CURVE_UNIT);
// A record t0 t1 (kept in the table too), then as litype4.
void litype5(PoleTable& poles, std::int32_t n, double& t0, double& t1, std::int32_t unit = CURVE_UNIT);
// A NURBS body of n poles (without error branch). swap 1 exchanges the first
// two coordinates of every pole. Outside curve mode a range below 100 (10)
// is scaled by 10 (100), knots with it. Knots never decrease; k = 0 makes a
// uniform clamped vector; t1 is lowered to the last knot; the end knots are
// clamped unless the NURBS option is on or the knots start -3 -2 -1 0.
// Fatal: "Too many poles : % : > 20000", "Degree too high : % : > 28",
// "Invalid degree : %", "Too many knots : % : > 20029", "Not enough knots
// : % : < %" (k, degree + 1), "Not enough poles for degree : % : <= %" (k = 0
// with n <= degree).
void litype9(std::int32_t swap, std::int32_t n, NurbsTable& nurbs, std::int32_t unit = CURVE_UNIT);
// litype9 into the discretiser's entity tables, with their count n.
void litype9c(std::int32_t swap);

// ------------------------------------------------------------ block readers

// A type-14 block and its type-40 transform block, filled from an arc body;
// the matrix records are the rows of M (stored by columns in the block).
void liarc(std::int32_t unit, std::int32_t& address);
// An arc body through licrbs: the block address and the arc's range.
void lirarc(std::int32_t unit, std::int32_t& address, float& t0, float& t1);
// A type-27 block filled from a segment body.
void lisegm(std::int32_t unit, std::int32_t& address);
// The body of a simple curve by type (1, 6, 4, 5, 2, 22, 9 into the current
// file curve; 14, 27 into blocks); the reference is left in the reader state
// (current_reference). count1 becomes the count kept of a polyline; a type-22
// body turns type into 1. Another type: fatal "Type de courbe % inconnu".
void licorb(std::int32_t unit, std::int32_t& count1, std::int32_t count2, std::int32_t& type, float value);
// As licorb, and type 15 reads a composite of count1 components.
void licrbs(std::int32_t unit, std::int32_t& count1, std::int32_t count2, std::int32_t& type, float value);
// A header (litete) and then its curve (licrbs); the reference. End of file:
// lierrl, then fatal "Unexpected EOF unit %".
void licrba(std::int32_t unit, std::int32_t& reference);
// n components (complete entities) into one type-15 block. Fatal "Not enough
// memory (% needed) for % curves" (3n + 4, n) when no block is free; "Invalid
// curve count %" for n < 0.
void liccmp(std::int32_t unit, std::int32_t n, std::int32_t& address);
// A surface body of type 11 or 13 into a block, with the header's value in
// word 2. Another type: fatal "Surface type % unknown".
void lisrfa(std::int32_t unit, std::int32_t type, float value, std::int32_t& address);
void lisrev(std::int32_t unit, std::int32_t& address);
void lisrgl(std::int32_t unit, std::int32_t& address);

// The reference left by the last licorb / licrbs.
std::int32_t current_reference();

// ---------------------------------------------------------------- utilities

// Skips records whose first character is '#' and backspaces over the first
// other record. Returns 0, or -1 at the end of the file, 1 on an input error.
std::int32_t licomm(std::int32_t unit);
// Backspaces, re-reads the offending record as text (80 characters) and
// prints " line=[<record without trailing blanks>]"; nothing when the
// re-read fails.
void lierrl(std::int32_t unit);
// The scale factor (initially 1.0) that the discretiser applies.
void setscl(float factor);
// Distance of P from the segment AB: 1000 when the foot lies outside it;
// the distance from A when |AB|^2 is at most 0.0001.
float dstseg(float px, float py, float pz, float ax, float ay, float az, float bx, float by, float bz);
// The two 3x4 frames (by columns) of a surface of revolution from its axis
// point, axis direction and reference point: to-world maps (x, y, z) to
// xU + yV + zD + F, to-local is its inverse. Fatal "Degenerate axis frame"
// when the direction is null or the reference point lies on the axis.
void frmrev(const std::array<float, 3>& point, const std::array<float, 3>& direction,
            const std::array<float, 3>& reference, std::array<float, 12>& tolocal, std::array<float, 12>& toworld);
// Parameter range of the file curve of a type (5: the current file curve's
// t0 t1; others 0 and 1) / of a block curve (its words 2 and 3).
void rgfile(std::int32_t type, float& t0, float& t1);
void rgblc(std::int32_t address, float& t0, float& t1);

// Tests only: the reader state back to its initial values.
void entity_reset_for_tests();

} // namespace pm
