// The limit contour of a tool: the closed polyline inside which its guide
// curves are kept, in the calculation system as it stands (no transform).
//
// outil<N>.bin (segmented records of 4-byte reals): one record x, y, z per
// limit point in contour order; z is not used. Read when rdata(40) is not 0;
// a file that cannot be opened gives an empty contour, inside which nothing
// lies. Otherwise the contour is the tool's view window (records 10 and 11
// of outil<N>.mul) grown by 0.2 on every side.
#pragma once

#include <cstdint>
#include <vector>

namespace cv0 {

struct Limit {
    // The limit points in contour order, without the end marker (the lists
    // of the crossing-parity test and of intpoly).
    std::vector<float> x, y;
    // The same points as x, y pairs followed by the end marker (99999,
    // 99999): the contour list of clip.
    std::vector<float> pairs;

    std::int32_t count() const { return static_cast<std::int32_t>(x.size()); }
    void add(float px, float py);
    // Appends the end marker to the pairs.
    void close();
};

// The view window's growth on every side.
inline constexpr float WINDOW_MARGIN = 0.2f;

// The limit of tool n: from outil<n>.bin when from_file, else the view window.
Limit read_limit(std::int32_t tool, bool from_file);

// The crossing-parity test of the point against the contour (dansc with
// flag 0): true when it lies inside. A contour of fewer than 3 points has
// no inside.
bool inside(const Limit& limit, float px, float py);

// The first crossing of segment P1-P2 with the polyline of the n points
// (cx, cy), edge by edge in order, and the z of P1-P2 there (interpolated
// along x, or along y when P1 and P2 are within 0.01 in x). (99999, 99999,
// 99999) when there is none or when P1 and P2 are closer than 0.1 in x, y.
void intpoly(std::int32_t n, const float* cx, const float* cy, float x1, float y1, float z1, float x2, float y2,
             float z2, float& px, float& py, float& pz);

}  // namespace cv0
