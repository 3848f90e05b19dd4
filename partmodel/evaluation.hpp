// Evaluation of curves and surfaces, and the small point helpers that go
// with it. Points are three REALs x, y, z.
//
// Curves
//   Bezier and power-basis curves (pole tables of double precision, at most
//   21 poles) on 0..1 (a type-5 power basis on its own t0..t1); NURBS on its
//   knot range; arcs (block type 14) by their angle in radians; segments
//   (27) by t, P1 + t (P2 - P1); composites (15) from 0 to their total
//   parameter length. File curves (the tables the entity reader fills, see
//   partmodel/entity.hpp) are named by their type; block curves by the
//   address of their block in the block store (partmodel/blockstore.hpp).
//   A file curve read as a polyline (type 22, or licorb's 2D polyline 2) is
//   evaluated along its points, the parameter 0..1 spread evenly over its
//   segments.
//
// Surfaces
//   Ruled (13) on (u, v) in 0..1 x 0..1; revolution (11) with u along the
//   profile's own range and v an angle.
//
// 3x4 transforms
//   12 REALs by columns: x' = m[0] x + m[3] y + m[6] z + m[9],
//   y' = m[1] x + m[4] y + m[7] z + m[10], z' = m[2] x + m[5] y + m[8] z + m[11]
//   (words 2-13 of a type-40 block).
//
// Indices into tables here are 0-based (the text's knot i is knots[i-1]).
// Stops: the fatal errors named below print through cmp::fatal and end the
// program (exit status 0). Working values are static: nothing is re-entrant.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "partmodel/entity.hpp"

namespace pm {

using Point = std::array<float, 3>;
using Transform = std::array<float, 12>;

// d = the distance between the points p and q (each x, y, z), computed in
// REALs.
void distpt(const float* p, const float* q, float& d);

// ------------------------------------------------------------------ curves

// The n Bernstein values of degree n - 1 at t into b (n <= b.size()).
void bernst(std::int32_t n, double t, std::span<double> b);
// Bezier point of the first n poles at t: the sum over k of
// C(n-1, k) t^k (1-t)^(n-1-k) P_k. Fatal "Too many poles : % : > 21" when n
// exceeds the table; n <= 0 gives the origin.
void bezevl(std::span<const std::array<double, 3>> poles, std::int32_t n, double t, Point& point);
// The powers t^0 .. t^(n-1) into p (t^0 = 1, also for t = 0).
void powtu(std::int32_t n, double t, std::span<double> p);
// The sum over j < n of powers[j] C_j (C_0 first) into the point, in
// double precision. Fatal "powtv" "Too many poles : % : > 21" when n exceeds
// 21 or either table.
void powtv(std::span<const std::array<double, 3>> coefficients, std::int32_t n, std::span<const double> powers,
           Point& point);
// Power-basis point: the sum over j of C_j t^j (C_0 first), powtu then
// powtv. Fatal as bezevl.
void powevl(std::span<const std::array<double, 3>> coefficients, std::int32_t n, double t, Point& point);

// The basis table of nrbbas: v[k-1][j] is the basis function of order k
// (degree k-1) number first + j at t, for j = 0 .. degree; functions that do
// not exist or vanish at t are 0.
inline constexpr std::int32_t NURBS_ORDER_MAX = 30;
struct NurbsBasis {
    std::array<std::array<double, NURBS_ORDER_MAX>, NURBS_ORDER_MAX> v{};
};

// Basis functions of every order at t of a NURBS of n poles and the given
// degree over knots[0 .. n+degree]:
//   t not below the last knot becomes the last knot minus 1e-7 (the 1e-7
//   doubling until t is below it); t below the first knot becomes the
//   first knot;
//   span: the index with knots[span] <= t < knots[span+1]; first = span -
//   degree (negative for an unclamped start: those functions do not exist);
//   order 1 is 1 on the span; higher orders by the Cox-de Boor recurrence,
//   a term only where its knot difference is positive and the lower value
//   non-zero. Only the degree + 1 functions that can be non-zero at t are
//   computed; the others are 0 in the full sum as well.
// Fatal: "Degree too high : % : > 28", "Not enough knots : % : < %" (the
// table against n + degree + 1), "Empty knot range" when no span holds t.
void nrbbas(NurbsBasis& basis, std::span<const double> knots, std::int32_t degree, std::int32_t n, double t,
            std::int32_t& first, std::int32_t& span);
// NURBS point from the basis of nrbbas: the sum over the non-zero values N
// of N w P; divided by the sum of N w when rational is 1. Fatal "Sum of
// weights 0 at span %" (the span, counted from 1) when that sum is 0.
void nrbevl(const NurbsBasis& basis, const NurbsTable& nurbs, Point& point, std::int32_t rational,
            std::int32_t degree, std::int32_t n, std::int32_t first, std::int32_t span);
// The knot interval [a, b] of knots[first .. last] that holds t: the last
// one with knots[i] <= t < knots[i+1] (a t outside gives the first or the
// last interval).
void nrbspn(std::span<const double> knots, std::int32_t first, std::int32_t last, double t, double& a, double& b);

// Point of a block curve at t: 14 arc, 27 segment, 15 composite. Another
// type: fatal "evcrb" "Unknown curve type : %".
void evcrb(std::int32_t address, double t, Point& point);
// (cx + r cos t, cy + r sin t, cz), through the arc's type-40 block when
// its reference (word 8) is not 0.
void evcarc(std::int32_t address, double t, Point& point);
void evcsgm(std::int32_t address, double t, Point& point);
// The first component whose cumulative end + 0.0002 is at least t, at its
// start parameter + (t - the previous cumulative end); a file-curve
// component (start 0) through the tables kept for it. Fatal
// "Component curve not found,u*100=%" with the integer part of 100 t.
void evccmp(std::int32_t address, double t, Point& point);
// Point of the current file curve at t by type: 4 and 5 power basis, 1, 2
// and 6 Bezier, 9 NURBS (a polyline as said above). Another type: fatal
// "srfeval crbxyz" "unknown type %".
void crbxyz(std::int32_t type, double t, Point& point);

// ---------------------------------------------------------------- surfaces

// Point of a surface block: 13 ruled, 11 revolution. Another type: fatal
// "evsurf" "type % unknown". newu / newv are used by the revolution.
void evsurf(std::int32_t address, float u, float v, std::int32_t newu, std::int32_t newv, Point& point);
// (1 - v) C1(u) + v C2(u), each curve at t0 + (t1 - t0) u of its range.
void evsrgl(std::int32_t address, float u, float v, Point& point);
// The profile point at u in the local frame is kept between calls and
// recomputed only on the first call or when newu is not 0; the rotation by
// v about the local z axis likewise with newv. The point is the kept
// profile point rotated and taken back to the world.
void evsrev(std::int32_t address, float u, float v, std::int32_t newu, std::int32_t newv, Point& point);
// evsurf on the current surface (set_current_surface) after checking that
// its block has the given type.
void evsurc(std::int32_t type, float u, float v, std::int32_t newu, std::int32_t newv, Point& point);
// The surface block that evsurc evaluates (0: none, and evsurc stops with
// "Invalid address: 0").
void set_current_surface(std::int32_t address);

// -------------------------------------------------------------- transforms

// Applies the transform to the point in place.
void trfapp(const Transform& m, Point& point);
// trfapp with words 2-13 of the type-40 block at address (checked).
void trfblc(std::int32_t address, Point& point);
// out = b applied after a.
void trfmul(const Transform& a, const Transform& b, Transform& out);
// Prints the first len characters of the title and ":", then the four
// columns by "(3f10.6)", on the console.
void trfprt(std::string_view title, std::int32_t len, const Transform& m);
// The rotation by angle (radians, counter-clockwise seen from the tip of n)
// about the axis through p with direction n. Fatal "vector non-unitaire"
// when |n| differs from 1 by more than 1e-8 (in double); an angle of
// exactly 0 also prints "CRTMAX - n=" and the squared length of (nx, ny).
void crtmax(const Point& p, const Point& n, float angle, Transform& m);

// --------------------------------------------------------------- measures

// Radius of the circle through three points (xs, ys, zs: their x, y and z):
// 999999 when points 1 and 3 are closer than 0.004 or point 2 lies within
// 0.0001 of their segment (dstseg); (s^2 + h^2) / (2 s) otherwise, h half
// the distance of 1 and 3, s that of point 2 from their segment.
void rad3pt(const float* xs, const float* ys, const float* zs, float& radius);
// Sample count a curve piece needs within the chord tolerance tol, from the
// m + 1 samples (samples[0 .. m]) taken at equal parameter steps, and the
// piece's polygon length:
//   the step of a radius R is 20 above 90000, else, with R limited to
//   [0.3, 9000], 2 sqrt(R^2 - (R - tol)^2) (never below 0.02; a tolerance
//   beyond twice the radius gives that minimum); the local steps use tol / 4
//   where the limited radius exceeds 50;
//   needed = int(length / step of the smallest radius) + 2, at least 2,
//   raised to the integer part of the largest local demand
//   ((d1 + d2) / local step / 2 x m over the triples);
//   a closed piece (half its length above the distance of its ends) that
//   needs 2 points and is longer than 0.01 reports the length 0.01.
void crdchk(std::span<const Point> samples, std::int32_t& needed, float& length, std::int32_t m, float tol);
// Distance of P from the line through A with unit direction D.
float dstlin(const Point& p, const Point& d, const Point& a);
// out = a x b (vcros2 the same, for callers that pass an input as out).
void vcross(const Point& a, const Point& b, Point& out);
void vcros2(const Point& a, const Point& b, Point& out);
// plane = (unit direction d from P1 to P2, -(d . P1)); a null direction
// stays null.
void lindir(const Point& p1, const Point& p2, std::array<float, 4>& plane);
// As lindir; flag 0 (plane unchanged) when the points are closer than 0.01,
// else 1.
void unitv(const Point& p1, const Point& p2, std::array<float, 4>& plane, std::int32_t& flag);
// Unit normal of (unit P1 to P2) x (unit P1 to P3), turned so that its z is
// not negative: flag -1 when turned, 1 otherwise; flag 0 when a unitv fails,
// P2 and P3 are closer than 0.01 or the cross product is shorter than 0.02.
void nrm3pt(const Point& p1, const Point& p2, const Point& p3, Point& normal, std::int32_t& flag);
// Unit normal of (P2 - P1) x (P3 - P1) turned so that its z is not
// negative: flag -1 when turned, 1 otherwise, 0 (zero normal) when a side
// is shorter than 0.02 or the normal vanishes; pnrm3 also gives flag 0 when
// the z of the normal is below 0.0001.
void pnrm3(const Point& p1, const Point& p2, const Point& p3, Point& normal, std::int32_t& flag);
void pnrm3s(const Point& p1, const Point& p2, const Point& p3, Point& normal, std::int32_t& flag);
// Radius of the circle through three points in the plane of two of their
// coordinates (xs, ys: those coordinates; zs is not used): 9999900 when
// points 1 and 2 are closer than 0.02 or the distances of 2 to 3 or 1 to 3
// fall below 0.4 times that of 1 and 2; 9999999 when the construction
// degenerates (collinear points).
void circ3p(const float* xs, const float* ys, const float* zs, float& radius);
// y of the segment (x1, y1)-(x2, y2) at x: flag 1 when x lies within the
// segment's x range widened by the tolerance, else 0 (y then 99999); a
// segment narrower than the tolerance in x gives the mean of y1 and y2.
void intrpy(float x1, float y1, float x2, float y2, float x, float& y, std::int32_t& flag, float tolerance);
// Cosine of the turn at B between AB and BC; 1 when either leg is shorter
// than 0.01.
void cosang(const Point& a, const Point& b, const Point& c, float& cos);
// Point lists of x, y, z tables (at most 30000 points; more: fatal "Table
// x overflow, index=% > max=30000") with pieces parted by separators (x
// above 90000).
inline constexpr std::int32_t POINT_LIST_MAX = 30000;
// The polyline reduction of litype22 over points 0 .. n-1 in place (n
// becomes the count kept), with two more cuts: a separator as anchor or
// candidate, and a turn whose cosang is below 0.9 inside the span (it
// counts as 1000 intervals). Separators are kept.
void simp3d(std::span<float> x, std::span<float> y, std::span<float> z, std::int32_t& n, float tolerance);
// Reorders the pieces of points 0 .. n-1 into chains: taking the unused
// pieces in order, each chain grows by the unused piece whose start or end
// is nearest its end by |dx| + |dy| + |dz| (ties: the earlier piece, its
// start before its end), reversed when its end is the nearer, while that
// distance is below the tolerance; a chain of several pieces whose end lies
// within the tolerance of its start gets its first point moved onto its
// end. Each chain is followed by the separator (99999, 99999, 99999); the
// tables are rewritten in chain order and n becomes the new count. The
// tables must hold n + 1 points.
void chnord(std::span<float> x, std::span<float> y, std::span<float> z, std::int32_t& n, float tolerance);
// Copies of block words: 3 to 6 into out (4 values) / word 2.
void blkrd4(std::int32_t address, std::array<float, 4>& out);
void blkrd1(std::int32_t address, float& out);

// ------------------------------------------------------------ surface mode
//
// The surface mode of the discretiser (partmodel/discretise.hpp) maps (u, v)
// pairs onto a surface through the point-on-surface hook calponul, which is
// empty in this library (it leaves its point as it was). Every caller here
// hands the hook the point (u, v, 0), so the surface is the (u, v) plane
// itself, with the normal +z.
//
// This library holds no surface of its own for that mode: the parameters
// below stand for the surface that the hook would evaluate (the offset
// distance, parameter ranges and sample counts that offpt and offnrm use,
// the scale srfcnt applies to the second coordinates). Their defaults are
// the identity: no offset, the ranges 0..1, 10 samples each way, scale 1.
struct SurfaceParameters {
    float offset = 0.0f;            // distance of the offset surface
    float u0 = 0.0f, u1 = 1.0f;     // range in u
    float v0 = 0.0f, v1 = 1.0f;     // range in v
    std::int32_t nu = 10, nv = 10;  // sample counts in u and in v
    float scale = 1.0f;             // factor of the second coordinates in srfcnt
};
void set_surface_parameters(const SurfaceParameters& parameters);
const SurfaceParameters& surface_parameters();

// Sample count of a piece in the surface mode, from its m + 1 samples
// (samples[0 .. m]; their x and y are the (u, v) pairs, z is not used) and
// the length the chord check found for the piece (in the chord tolerance
// tol):
//   a length below 0.1 gives the count 0;
//   otherwise the second coordinates are multiplied by the surface's scale,
//   the samples are rescaled so that their plane (x, y) polygon length
//   equals length (samples of no plane length are left as they are), Rmin
//   is the smallest rad3pt of consecutive triples in the plane (999999 with
//   fewer than three samples), and the count is
//   int(plane length / step) + 1 with the step of Rmin: 20000 when Rmin
//   exceeds 90000, else, with R = Rmin limited to [0.3, 9000],
//   2 sqrt(R^2 - (R - tol)^2), never below 0.2 (also where the tolerance
//   exceeds twice the radius).
// The samples themselves are left as they are.
void srfcnt(std::span<const Point> samples, std::int32_t& count, float length, std::int32_t m, float tol);

// Point of the offset surface at (u, v):
//   the hook point P = calponul(surface, u, v, (u, v, 0)); with an offset
//   distance below 0.01 (a negative one included) P is the result;
//   otherwise the unit normal N of nrm3pt(P, the hook point one step further
//   in u, the one one step further in v), the step being the range over its
//   sample count, taken backwards when it would leave the range; P moves by
//   offset x sign(du) x sign(dv) x flag along N, which is along the
//   surface's own normal (d/du x d/dv);
//   when nrm3pt gives no normal, P moves by offset x flag along the normal
//   of offnrm (not at all when offnrm fails).
// Fatal "offpt" "Invalid sample count : %" when the point is to move (an
// offset of 0.01 or more) and a sample count is below 1.
void offpt(std::int32_t surface, float u, float v, Point& point);
// A normal from points near the start corner (u0, v0) of the ranges, for
// offpt where its own normal fails:
//   in u and then in v a step from the corner is searched: the step h
//   starts at a tenth of the range and the neighbour (the hook point at the
//   offset s = h from the corner); while the neighbour lies more than 0.1
//   from the corner's point, h halves and s goes back by h; while it lies
//   less than 0.01 away, s advances by h; the search ends in between, when
//   the next advance would leave the range, or after 64 tries;
//   with su and sv so found the four points are P0 the corner, P1 at
//   (u0 + su, v0), P2 at (u0, v0 + sv), P3 at (u0 + su, v0 + sv); the normal
//   is that of nrm3pt(P0, P1, P2), else of nrm3pt(P3, P2, P1) (both turned
//   up); flag is nrm3pt's flag times sign(su) x sign(sv), so that flag x
//   normal lies along d/du x d/dv.
// When neither gives a normal: prints "Software error offset surface
// kvxgen51" on the console and " Software error  offset surface kvxgen51 "
// on unit 0, then on the console, list-directed, the twelve coordinates of
// P0 to P3 and the normal's four values (x, y, z and flag, all 0); the
// normal is multiplied by the flag 0. Sample counts are not used here.
void offnrm(std::int32_t surface, Point& normal, std::int32_t& flag);

// Tests only: the kept state of the revolution, the current surface and the
// surface parameters back to their start.
void evaluation_reset_for_tests();

} // namespace pm
