// The contour step of the first phase: the linked curves become closed
// contours, the contours that hold an entry point get further entry points
// inside the contour passes of $TMP/kvxcon.sup (angular search), and the
// entry points go to $TMP/outil.per.
#pragma once

#include <cstdint>
#include <vector>

#include "simplify.hpp"

namespace cv2 {

struct Box {
    float xmin = 0.0f, ymin = 0.0f, xmax = 0.0f, ymax = 0.0f;
};

struct Segment {
    Point2 a, b;
};

struct Contour {
    std::vector<Segment> segments;
    Box box;
    float xmax_y = 0.0f;    // the y of the point of largest x (the last one met)
    std::int32_t mark = 0;  // the entry point that marks it (1-based), 0 none
};

struct EntryPoint {
    float x = 0.0f, y = 0.0f, r = 0.0f;
};

// The contour step (reads the parameters itself).
void contours();
// Whether kvxcv0 left its entry points ($TMP/outil.poi) for the contour step:
// without them the user gave no lead-in point, and the final phase has no
// toolpath to write. An empty list that kvxcv0 did leave, or one whose every
// entry the entry-point step set aside, still gives a toolpath of its header.
bool entries_given();

// The box holds the point, bounds included.
bool box_holds(const Box& b, float x, float y);
// Box a lies strictly inside box b.
bool box_inside(const Box& a, const Box& b);
// The parity test: the point lies in the contour's box and the segments
// whose x range strictly holds its x are odd in number above it and below it.
bool contour_holds(const Contour& c, float x, float y);

// Angular search for a point inside one pass of n points with the given box
// and lead-in radius r: (ex, ey), or (99999, 99999) when there is none.
void balayang(std::int32_t n, const float* px, const float* py, float xmax, float xmin, float ymax, float ymin, float r,
              float& ex, float& ey);

}  // namespace cv2
