/*
 * Finds the base curve nearest to a point in 3D and the height of that curve's cross-section at
 * the point. procbase drops entries by their boxes, reads the curves of the others one by one and
 * measures their segments. A curve that beats the best so far is then flattened into its own
 * frame, where its crossing pairs show whether they cover the point. The curve and the pairs sit
 * in buffers shared by all calls, so two searches must not overlap.
 */
#include "basesearch.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "compute/markers.hpp"
#include "profile.hpp"

namespace con64 {

namespace {

constexpr float VERTICAL = 0.0001f;
constexpr float SEARCH_MARGIN = 10.0f;
constexpr std::int32_t FIRST_ENTRY = 2;

BaseCurve g_curve;
std::vector<CrossingPair> g_pairs;

// The inputs are taken by value, so the outputs may be the same variables; flatten_curve turns its
// points in place this way.
void turn(const float m[9], float x, float y, float z, float& xo, float& yo, float& zo) {
    xo = m[0] * x + m[1] * y + m[2] * z;
    yo = m[3] * x + m[4] * y + m[5] * z;
    zo = m[6] * x + m[7] * y + m[8] * z;
}

// The point of segment AB nearest to P, and its distance.
float to_segment(const Point3& p, const float* a, const float* b, Point3& nearest) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const float len2 = dx * dx + dy * dy + dz * dz;
    float t = 0.0f;
    // Clamping keeps the foot on the segment: for A (0,0,0), B (10,0,0) and P (12,3,0), t = 1.2
    // becomes 1 and B is nearest. A segment of no length keeps t = 0, which gives A.
    if (len2 > 0.0f) t = std::clamp(((p.x - a[0]) * dx + (p.y - a[1]) * dy + (p.z - a[2]) * dz) / len2, 0.0f, 1.0f);
    nearest = {a[0] + t * dx, a[1] + t * dy, a[2] + t * dz};
    return distance3(p.x, p.y, p.z, nearest.x, nearest.y, nearest.z);
}

// Where P lies against the curve seen along its direction vector: the
// height of the crossing pairs of the flattened curve that cover it.
float section_height(BaseCurve& curve, const Point3& p) {
    float m[9];
    vector_frame(curve.header.data(), m);
    flatten_curve(curve, m);
    float x = 0, y = 0, unused = 0;
    turn(m, p.x, p.y, p.z, x, y, unused);
    g_pairs.clear();
    crossings(curve, x, g_pairs);
    return pairs_height(g_pairs, y, OUTSIDE_SECTION);
}

}  // namespace

float distance3(float x1, float y1, float z1, float x2, float y2, float z2) {
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void vector_frame(const float v[3], float m[9]) {
    const float h = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The first axis divides by h, so a nearly vertical vector takes the identity, even when it
    // points down.
    if (h < VERTICAL || n == 0.0f) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(identity, identity + 9, m);
        return;
    }
    // For v = (3, 4, 0) the rows are (0.8, -0.6, 0), (0, 0, -1) and (0.6, 0.8, 0), a right-handed
    // frame.
    const float e1[3] = {v[1] / h, -v[0] / h, 0.0f};
    const float e3[3] = {v[0] / n, v[1] / n, v[2] / n};
    const float e2[3] = {e3[1] * e1[2] - e3[2] * e1[1], e3[2] * e1[0] - e3[0] * e1[2], e3[0] * e1[1] - e3[1] * e1[0]};
    const float rows[9] = {e1[0], e1[1], e1[2], e2[0], e2[1], e2[2], e3[0], e3[1], e3[2]};
    std::copy(rows, rows + 9, m);
}

void transpose3(const float m[9], float t[9]) {
    const float c[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    std::copy(c, c + 9, t);
}

void flatten_curve(BaseCurve& curve, const float m[9]) {
    for (std::size_t j = 0; j + 2 < curve.xyz.size(); j += 3) {
        float* p = &curve.xyz[j];
        // Tested before turning, since a turned separator could no longer be recognised as a
        // break.
        if (cmp::above_separator(p[0])) {
            p[0] = p[1] = p[2] = cmp::SEPARATOR;
            continue;
        }
        float unused = 0;
        turn(m, p[0], p[1], p[2], p[0], p[1], unused);
        p[2] = FLAT_HEIGHT;
    }
}

void procbase(float x, float y, float z, float radius, NearestCurve& best) {
    best = NearestCurve{};
    const Point3 p{x, y, z};
    const float reach = radius + SEARCH_MARGIN;
    auto near_point = [&](const float* q) {
        return q[0] >= x - reach && q[0] <= x + reach && q[1] >= y - reach && q[1] <= y + reach;
    };
    BaseEntry e;
    for (std::int32_t k = FIRST_ENTRY; k <= nentries(); ++k) {
        lientree(k, e);
        // A first index of 0 marks an entry whose surface is not active.
        if (e.first == 0) continue;
        if (x < e.x1 - radius || x > e.x2 + radius || y < e.y1 - radius || y > e.y2 + radius) continue;
        std::int32_t index = e.first;
        while (index < e.second) {
            // Moves index to the next curve: a curve of 2 points takes 4 + 6 values, so 1 becomes
            // 11.
            licourbe(g_curve, index);
            // Starting from the best so far means a curve at an equal distance does not replace an
            // earlier one.
            float nearest = best.distance;
            Point3 at;
            const std::size_t m = static_cast<std::size_t>(g_curve.m);
            for (std::size_t j = 0; j + 1 < m; ++j) {
                const float* a = &g_curve.xyz[3 * j];
                const float* b = &g_curve.xyz[3 * j + 3];
                if (cmp::above_separator(a[0]) || cmp::above_separator(b[0])) continue;
                if (!near_point(a) || !near_point(b)) continue;
                Point3 q;
                const float d = to_segment(p, a, b, q);
                if (d < nearest) {
                    nearest = d;
                    at = q;
                }
            }
            if (!(nearest < best.distance)) continue;
            best.distance = nearest;
            best.point = at;
            best.surface = e.surface;
            // Must follow the distance loop, because it flattens g_curve in place.
            best.section = section_height(g_curve, p);
        }
    }
}

}  // namespace con64
