// First phase of kvxcv2: the guide paths of $TMP/iso1.dat are simplified by
// chords and linked end to end in three cycles, then the contour step and
// the entry-point step run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compute/geom.hpp"

namespace cv2 {

struct Point2 {
    float x = 0.0f, y = 0.0f;
};

// The distance of two points of the plane (cmp::dist2d).
inline float dist2(Point2 a, Point2 b) { return cmp::dist2d(a.x, a.y, b.x, b.y); }

// The first phase (reads the parameters itself).
void simplif();

// Chord tolerance of a cycle (0, 1 or 2) for the tolerance tol.
float chord_tolerance(std::int32_t cycle, float tol);

// Stage A of a cycle: the records of iso1.dat (open on UNIT_ISO1) into
// iso.int (UNIT_ISO_INT), touching pieces joined; stops the program when
// fewer than 2 points were written; iso.int is left rewound.
void join_pieces(float chord);
// Stage B: the curves of iso.int simplified by chords into outil.inf
// (UNIT_OUTIL_INF, its first separator already written); closes both.
void simplify_curves(float chord);
// The points of one curve kept by the chord simplification (indices in
// order: the first, the anchors, the last).
std::vector<std::size_t> chord_points(const std::vector<Point2>& pts, float chord);

// One record that lieiso writes: a point of a linked curve with its code,
// or a separator.
struct LinkedRecord {
    bool separator = false;
    Point2 p;
    std::int32_t code = 0;
};
// The linking of lieiso on curves 1..n (curves[k-1] is curve k): the
// records it writes to iso1.dat, the separators included. ended_early is
// set when every curve was written by the chaining (the scratch file then
// stays).
std::vector<LinkedRecord> link_curves(const std::vector<std::vector<Point2>>& curves, std::int32_t cycle, float dlink,
                                      bool& ended_early);
// lieiso: reads outil.inf, writes iso1.dat.
void lieiso(std::int32_t cycle, float dlink);

}  // namespace cv2
