/*
 * Builds the contour that bounds a tool's guide curves, then tests points and segments against it.
 * Points enter through add, which fills separate coordinate lists and an interleaved one in step.
 * close ends only the interleaved list, so it must come once, after the last add. The tests read
 * the separate lists, which hold no marker.
 */
#include "limit.hpp"

#include <cmath>
#include <string>

#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/polygon.hpp"
#include "compute/program.hpp"
#include "exchange.hpp"
#include "partmodel/transforms.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"

namespace cv0 {

namespace {

constexpr float NEAR_IN_PLANE = 0.1f;
constexpr float FLAT_IN_X = 0.01f;

}  // namespace

void Limit::add(float px, float py) {
    x.push_back(px);
    y.push_back(py);
    pairs.push_back(px);
    pairs.push_back(py);
}

void Limit::close() {
    pairs.push_back(cmp::SEPARATOR);
    pairs.push_back(cmp::SEPARATOR);
}

Limit read_limit(std::int32_t tool, bool from_file) {
    Limit limit;
    if (from_file) {
        std::int32_t unit = -1;
        if (cmp::open_if_present(cmp::tool_file_name(tool, ".bin"), cmp::FileForm::Segmented, unit)) {
            float px = 0.0f, py = 0.0f, pz = 0.0f;
            while (read_xyz(unit, px, py, pz)) limit.add(px, py);
            plat::rec::close(unit);
        }
    } else {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        pm::multvu(tool, x1, x2, y1, y2);
        const float m = WINDOW_MARGIN;
        limit.add(x1 - m, y1 - m);
        limit.add(x2 + m, y1 - m);
        limit.add(x2 + m, y2 + m);
        limit.add(x1 - m, y2 + m);
        // The first corner again: intpoly adds no closing edge, so without it crossings of the
        // side at x1 - m would be missed.
        limit.add(x1 - m, y1 - m);
    }
    limit.close();
    return limit;
}

bool inside(const Limit& limit, float px, float py) {
    std::int32_t in = 0;
    cmp::dansc(0, px, py, in, limit.count(), limit.x.data(), limit.y.data());
    return in != 0;
}

void intpoly(std::int32_t n, const float* cx, const float* cy, float x1, float y1, float z1, float x2, float y2,
             float z2, float& px, float& py, float& pz) {
    px = py = pz = cmp::NO_ANSWER;
    float d = 0.0f;
    cmp::dist3d(x1, y1, 0.0f, x2, y2, 0.0f, d);
    if (d < NEAR_IN_PLANE) return;
    for (std::int32_t k = 0; k + 1 < n; ++k) {
        const std::size_t a = static_cast<std::size_t>(k), b = a + 1;
        std::int32_t flag = 0;
        float xi = 0.0f, yi = 0.0f;
        cmp::intseg(flag, x1, y1, x2, y2, cx[a], cy[a], cx[b], cy[b], xi, yi);
        if (flag == 0) continue;
        px = xi;
        py = yi;
        // When x differs by 0.01 or less, the length test above leaves about 0.0995 or more in y,
        // so neither divisor is near 0. With x from 0 to 4, z from 0 to 10 and px = 1, pz is 2.5.
        if (std::fabs(x2 - x1) > FLAT_IN_X)
            pz = z1 + (z2 - z1) * (px - x1) / (x2 - x1);
        else
            pz = z1 + (z2 - z1) * (py - y1) / (y2 - y1);
        // The first edge hit in contour order wins, even if a later one crosses nearer to P1.
        return;
    }
}

}  // namespace cv0
