// Sorts of real arrays and the basic 2D/3D primitives of the geometry code:
// distances, side tests, intersections, subdivision and projection.
//
// Conventions shared by the geometry modules (geom, polygon, geom2, offset):
//  - coordinates and lengths are float, counts and flags int32_t; a point is
//    passed as separate coordinates, a point list as parallel arrays; arrays
//    are plain pointers indexed from 0 (element 0 is the first point);
//  - results come back through the trailing reference/pointer arguments, in
//    the order the routine names them;
//  - 99999 (NO_ANSWER) in an output means "no answer" (zero-length reference,
//    parallel lines); flags say whether a crossing or projection exists;
//  - working values live in static storage: nothing is re-entrant.
// No routine divides by zero or produces a NaN on degenerate input.
#pragma once

#include <cstdint>

namespace cmp {

// The degenerate answer of the geometry routines.
constexpr float NO_ANSWER = 99999.0f;
// Capacity the output lists of subseg must have.
constexpr std::int32_t SUBSEG_MAX = 1001;

// Ascending insertion sort; equal elements keep their order. n <= 0: nothing.
void trir(std::int32_t n, float* a);
// As trir, ia(j) moving with a(j).
void triri(std::int32_t n, float* a, std::int32_t* ia);
// Ascending Shell sort (gap halved from n down to 1; equal elements are
// swapped as well, so the order of equal keys is the routine's own).
void shellr(std::int32_t n, float* a);
// As shellr, ia swapped with every swap of a.
void shellri(std::int32_t n, float* a, std::int32_t* ia);

// Vertical position of P against segment P1P2: +1 when the segment passes
// above P, -1 below, 0 on it, outside its x range [closed] or vertical.
void posseg(float x1, float y1, float x2, float y2, float px, float py, std::int32_t& pos);
// Euclidean distance of two points (2D callers pass z = 0).
void dist3d(float x1, float y1, float z1, float x2, float y2, float z2, float& d);
// The same of two points in the plane, as a value: dist3d with z = 0.
float dist2d(float x1, float y1, float x2, float y2);
// Distance of P to the line AB; NO_ANSWER when A = B.
void dptdr(float px, float py, float pz, float ax, float ay, float az, float bx, float by, float bz,
           float& d);
// Distance between the lines P1P2 and P3P4; NO_ANSWER when parallel.
void ddrdr(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
           float x4, float y4, float z4, float& d);
// side = +1 when P lies left of the directed line P1->P2, -1 right, 0 on it.
void cote2d(float x1, float y1, float x2, float y2, float px, float py, std::int32_t& side);
// Turn of P3->P4 against P1->P2: +1 left, -1 right, 0 within 0.0001.
void cote2dt(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
             std::int32_t& side);
// (xo, yo, zo) = rows r1, r2, r3 (each of n >= 3 elements) times (x, y, z).
void matvec3(float x, float y, float z, float& xo, float& yo, float& zo, std::int32_t n,
             const float* r1, const float* r2, const float* r3);
// Step-over of a ball of radius r for a scallop height h; 0 when r <= 0 (and
// when h < 0 or h > 2r, where no step leaves such a scallop).
void pascret(float r, float h, float& step);
// Densifies segment AB into n points (A first, B last, n <= SUBSEG_MAX):
// k = int(L / step) equal intervals, k capped at 1000; just A and B when
// step < 1e-6, L < 1e-4 or k <= 2. xs, ys, zs must hold SUBSEG_MAX points.
void subseg(float x1, float y1, float z1, float x2, float y2, float z2, float step, std::int32_t& n,
            float* xs, float* ys, float* zs);
// Crossings of the circle (cx, cy, r) with the line x = q (mode 1: the two y
// values) or y = q (other modes: the two x values), the larger first. A line
// missing the circle gives the tangent answer (both equal to the centre's).
void intcax(std::int32_t mode, float r, float cx, float cy, float q, float& upper, float& lower);
// Crossing of segments P1P2 and P3P4: flag 1 and (xi, yi), else flag 0
// (xi, yi then carry no point). A shared end is returned exactly; parallel and
// collinear segments give 0; a crossing up to 0.002 beyond an end counts.
void intseg(std::int32_t& flag, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
            float y4, float& xi, float& yi);
// Foot of the perpendicular from P on segment AB: flag 1 and the foot when it
// falls on the segment (t in [0, 1]); else flag 0 and the outputs hold B - A.
void projseg(std::int32_t& flag, float px, float py, float pz, float ax, float ay, float az, float bx,
             float by, float bz, float& xf, float& yf, float& zf);

} // namespace cmp
