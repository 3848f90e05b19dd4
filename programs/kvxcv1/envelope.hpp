// Phase 1 of kvxcv1: the envelope that a tool of radius R sweeps around the
// densified guide curves of kvxcv0.
//
// Inputs in $TMP: essai.dat (segmented records x, y, z; a record whose x is
// 99988 or more ends a curve) and cur.lim (one list-directed record xmin,
// xmax, ymin, ymax: the box of the guide paths).
//
// Scan lines in x, then in y, run across the box grown by R, by steps of s
// (a running REAL sum). On each line every curve near it gives the outermost
// crossings of the line with the circles of radius R about its points; the
// crossings that no other curve's band covers, and that do not come from a
// free end of a curve, are the envelope points.
//
// Output: $TMP/cont.res, segmented records:
//   record 1   INTEGER      the number of curves
//   then       REAL x, y, z, INTEGER zone, INTEGER curve (1-based)
//              one per envelope point, x-sweep points first
// The zone is column * 10 + row of a g x g grid over the box of cur.lim
// grown by R (g from the number of points read, 1 to 9).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv1 {

// Phase 1; s receives the scan step, which the chaining phase needs.
void enveloppe(float& s);

// The zone code of a point under the zones of the run. A coordinate that
// fits no column (row) keeps the column (row) of the previous call; before
// any fit, column 1 and row 1.
void numzone(float x, float y, std::int32_t& zone);

// The height z of the envelope point (px, py) found from point q of curve k
// (both 1-based): the height of the curve segment towards which the point
// lies, else the height of point q itself. R: the envelope radius.
void bordcourb(float R, float& z, float px, float py, std::int32_t k, std::int32_t q);

// --- The curves and the zones as the phase holds them. enveloppe sets them
// up from its files; tests set them up directly.

struct CurvePoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Curve {
    std::size_t first = 0;  // index of its first point in CurveSet::points
    std::size_t count = 0;
    float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
    bool start_connected = false, end_connected = false;
};

struct CurveSet {
    std::vector<CurvePoint> points;
    std::vector<Curve> curves;
    // Every point record read, those of dropped curves included.
    std::int64_t points_read = 0;
    float zmin = 1.0e6f, zmax = -1.0e6f;

    const CurvePoint& point(std::size_t curve, std::size_t q) const { return points[curves[curve].first + q]; }
    const CurvePoint& first_point(std::size_t curve) const { return point(curve, 0); }
    const CurvePoint& last_point(std::size_t curve) const { return point(curve, curves[curve].count - 1); }
};

// Adds a curve from its points (tests; the reader keeps its own order).
void add_curve(CurveSet& set, const std::vector<CurvePoint>& points);
// The box of every curve and the z range of all points.
void measure_curves(CurveSet& set);
// The end flags: an end closer than e (2D) to an end of another curve is
// connected, unless the far end of its own curve coincides with that other
// end exactly.
void connect_ends(CurveSet& set, float e);
// Makes the set the curves that bordcourb reads.
void use_curves(CurveSet set);
const CurveSet& curves_in_use();

// The zones of the run over the box (xmin, xmax, ymin, ymax) grown by R,
// sized from the number of points read; numzone starts again at column 1 and
// row 1. Returns g.
std::int32_t define_zones(float xmin, float xmax, float ymin, float ymax, float R, std::int64_t points_read);

// The coverage test of one scan line: intervals (lo, hi), one per curve, and
// whether a value lies strictly inside the interval of some other curve.
class Coverage {
public:
    void clear();
    void add(std::size_t curve, float lo, float hi);
    // After the last add, before the first covered.
    void prepare();
    bool covered(std::size_t curve, float v) const;

private:
    struct Span {
        float lo, hi;
        std::size_t curve;
    };
    struct Best {
        float hi;
        std::size_t curve;
        float second;  // greatest hi of the other curves
    };
    std::vector<Span> spans_;
    std::vector<float> los_;
    std::vector<Best> best_;  // over the spans up to each position, by lo
};

}  // namespace cv1
