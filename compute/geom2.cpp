// Further geometry primitives.
#include "compute/geom2.hpp"

#include <cmath>
#include <cstdio>

#include "compute/geom.hpp"
#include "compute/polygon.hpp"
#include "platform/record.hpp"

namespace cmp {

namespace {

constexpr float TWO_PI = 6.2831853f;

// Edge lengths and labels of chemin.
float g_edge[CHEMIN_MAX][CHEMIN_MAX];
// Labels of the search in chemin. The flags and distances are indexed from 0, but g_pred holds
// node numbers counted from 1, so the predecessor of node k is g_pred[k - 1].
std::int32_t g_done[CHEMIN_MAX];
std::int32_t g_pred[CHEMIN_MAX];
float g_dist[CHEMIN_MAX];

// Kept samples of arcpoly.
float g_ax[999], g_ay[999];

// Truncates towards zero after clamping, because converting a float outside the int32_t range is
// undefined. 2147483520 is the largest float below 2^31, where neighbouring floats are 128 apart.
inline std::int32_t trunc_int(float v) {
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<std::int32_t>(v);
}

} // namespace

void det3(std::int32_t /*n*/, const float* r1, const float* r2, const float* r3, float& v) {
    const float d = r1[0] * r2[1] * r3[2] + r1[1] * r2[2] * r3[0] + r1[2] * r2[0] * r3[1] -
                    r1[2] * r2[1] * r3[0] - r1[0] * r2[2] * r3[1] - r1[1] * r2[0] * r3[2];
    v = std::fabs(d);
}

// The sign carries the turn as well as the size: (0,0), (1,0), (0,1) gives (1 * 1 - 0 * 0) / 2 =
// +0.5, and swapping the last two points gives -0.5. decalage relies on this sign to tell the two
// sides apart.
void aire2d(float x1, float y1, float x2, float y2, float x3, float y3, float& s) {
    s = ((y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1)) / 2.0f;
}

// Only the differences matter, so the two vectors may start anywhere; arctan3d passes P2 both as
// the end of the first and as the start of the second.
void prodvec(float ax, float ay, float az, float bx, float by, float bz, float px, float py, float pz,
             float qx, float qy, float qz, float& wx, float& wy, float& wz) {
    const float ux = bx - ax, uy = by - ay, uz = bz - az;
    const float vx = qx - px, vy = qy - py, vz = qz - pz;
    wx = uy * vz - uz * vy;
    wy = uz * vx - ux * vz;
    wz = ux * vy - uy * vx;
}

void divseg(float x1, float y1, float x2, float y2, float k, float& xo, float& yo) {
    // At k = -1 the weights cancel and the divisor is zero. Elsewhere k is the weight of P2
    // against 1 for P1: k = 1 gives the midpoint, k = 3 the point three quarters of the way to P2.
    if (std::fabs(k + 1.0f) <= 0.00001f) {
        xo = NO_ANSWER;
        yo = NO_ANSWER;
        return;
    }
    xo = (x1 + k * x2) / (1.0f + k);
    yo = (y1 + k * y2) / (1.0f + k);
}

void prolseg(float x1, float y1, float x2, float y2, float d, std::int32_t mode, float& xo, float& yo) {
    // This comes before the length test, so a tiny or negative d returns the chosen end even when
    // P1 and P2 coincide.
    if (d < 0.00001f) {
        xo = mode == 1 ? x1 : x2;
        yo = mode == 1 ? y1 : y2;
        return;
    }
    float len;
    dist3d(x1, y1, 0.0f, x2, y2, 0.0f, len);
    if (len < 0.00001f) {
        xo = NO_ANSWER;
        yo = NO_ANSWER;
        return;
    }
    const float f = d / len;
    if (mode == 1) {
        xo = x1 + f * (x1 - x2);
        yo = y1 + f * (y1 - y2);
    } else {
        xo = x2 + f * (x2 - x1);
        yo = y2 + f * (y2 - y1);
    }
}

void centarc(float x1, float y1, float x2, float y2, float r, float& xo, float& yo) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float l2 = dx * dx + dy * dy;
    xo = (x1 + x2) / 2.0f;
    yo = (y1 + y2) / 2.0f;
    // Coincident points have no centre: the midpoint (the point itself).
    if (l2 < 1e-20f) return;
    // The centre lies sqrt(r^2 - l^2/4) from the midpoint, which equals (l/2) * sqrt(4r^2/l^2 -
    // 1). As (-dy, dx) already has length l, scaling it by half the root is enough. For (0,0),
    // (6,0) and r = 5, q is 1.778, the root 1.333 and the centre (3, 4). A negative q means the
    // chord exceeds the diameter, and the midpoint stays.
    const float q = 4.0f * r * r / l2 - 1.0f;
    const float h = q > 0.0f ? std::sqrt(q) : 0.0f;
    const float s = r >= 0.0f ? h : -h;
    xo += (s / 2.0f) * -dy;
    yo += (s / 2.0f) * dx;
}

void int2cerc(float x1, float y1, float r1, float x2, float y2, float r2, float& xa, float& ya,
              float& xb, float& yb) {
    xa = ya = xb = yb = NO_ANSWER;
    float d;
    dist3d(x1, y1, 0.0f, x2, y2, 0.0f, d);
    const float a1 = std::fabs(r1), a2 = std::fabs(r2);
    // The first test rejects circles too far apart, the second one circle lying inside the other
    // without touching. Both leave a tolerance of 0.00001, so tangent circles still get an answer.
    if (d - (a1 + a2) >= 0.00001f || std::fabs(a1 - a2) - d > 0.00001f) return;
    // Concentric circles (equal radii pass the tests above) meet nowhere or
    // everywhere: no answer either way.
    if (!(d > 0.0f)) return;
    const float ux = (x2 - x1) / d, uy = (y2 - y1) / d;
    const float den = 2.0f * d * a1;
    if (a1 == 0.0f || !(den > 0.0f)) {
        // A circle of radius 0 is its centre, which lies on the other circle.
        xa = xb = x1;
        ya = yb = y1;
        return;
    }
    // Law of cosines for the angle at P1 between the line of centres and an intersection. Circles
    // of radius 5 about (0,0) and (6,0) give c = 36 / 60 = 0.6 and s = 0.8, so along = 3, across =
    // -4, A = (3, -4) and B = (3, 4).
    float c = (r1 * r1 + d * d - r2 * r2) / den;
    // Circles that only meet within the tolerance, at a scale far below it,
    // give a cosine whose square overflows: take them as tangent.
    if (std::fabs(c) > 1e18f) c = c > 0.0f ? 1.0f : -1.0f;
    // Near tangency rounding can push c slightly past 1; the absolute value keeps the root real.
    const float s = std::sqrt(std::fabs(1.0f - c * c));
    const float along = a1 * c;
    // A negative r1 has the same circle but exchanges A and B, so the sign of the radius selects
    // which intersection comes first.
    const float across = r1 >= 0.0f ? -a1 * s : a1 * s;
    xa = x1 + along * ux + across * -uy;
    ya = y1 + along * uy + across * ux;
    xb = x1 + along * ux - across * -uy;
    yb = y1 + along * uy - across * ux;
}

void decalage(std::int32_t sense, float x1, float y1, float x2, float y2, float d, float& xa,
              float& ya, float& xb, float& yb) {
    float len;
    dist3d(x1, y1, 0.0f, x2, y2, 0.0f, len);
    if (len < 0.00001f) {
        xa = ya = xb = yb = NO_ANSWER;
        return;
    }
    const float dx = x2 - x1, dy = y2 - y1;
    // (dy, -dx) points right of P1->P2, so this is the right-hand offset when d is positive.
    const float ox = d * dy / len, oy = d * -dx / len;
    xa = x1 + ox;
    ya = y1 + oy;
    float s;
    // The area of A, P1, P2 is negative when A lies right of the segment. For (0,0) to (1,0) with
    // d = 1, A starts at (0, -1) and s = -0.5; sense 1 then makes the product negative and the
    // offset is flipped to (0, 1). With a nonzero sense the sign of d therefore has no effect,
    // while sense 0 keeps the first offset.
    aire2d(xa, ya, x1, y1, x2, y2, s);
    if (static_cast<float>(sense) * s >= 0.0f) {
        xb = x2 + ox;
        yb = y2 + oy;
    } else {
        xa = x1 - ox;
        ya = y1 - oy;
        xb = x2 - ox;
        yb = y2 - oy;
    }
}

void arcpoly(float& h, float cx, float cy, float r, float x1, float y1, float x2, float y2,
             std::int32_t& m, float* x, float* y) {
    m = 0;
    // Keeps h / r at most 1 for the acos below, so the angular step never exceeds half a turn. The
    // caller sees the lowered value.
    if (r < h) h = r;
    x[m] = x1;
    y[m] = y1;
    ++m;
    std::int32_t side = 0;
    cote2d(x1, y1, x2, y2, cx, cy, side);
    float step = 0.0f;
    // A chord spanning the angle s has height r(1 - cos(s/2)), solved here for s. With r = 10 and
    // h = 5, acos(0.5) is 60 degrees and the step 120 degrees.
    if (r > 0.0f && h > 0.0f) step = 2.0f * std::acos(1.0f - h / r);
    std::int32_t kept = 0, nearest = 0;
    if (side != 0 && step > 0.0f) {
        float chord;
        dist3d(x1, y1, 0.0f, x2, y2, 0.0f, chord);
        // With the centre left of P1->P2 the samples run counter-clockwise, otherwise clockwise,
        // so that they follow the direction from P1 to P2.
        const float st = side > 0 ? step : -step;
        const float start = side > 0 ? 0.0f : TWO_PI;
        const float end = side > 0 ? TWO_PI : 0.0f;
        // st has the sign of end - start, so the quotient is positive; the added st counts the
        // starting angle too.
        const std::int32_t count = trunc_int((end - start + st) / st);
        float best = 9999.0f;
        float a = start;
        for (std::int32_t c = 0; c < count && kept < 999; ++c, a += st) {
            const float px = cx + r * std::cos(a);
            const float py = cy + r * std::sin(a);
            float d1, d2, dl;
            dist3d(px, py, 0.0f, x1, y1, 0.0f, d1);
            dist3d(px, py, 0.0f, x2, y2, 0.0f, d2);
            dptdr(px, py, 0.0f, x1, y1, 0.0f, x2, y2, 0.0f, dl);
            // The whole circle is sampled and filtered here: neither end may be farther away than
            // the chord length, and the sample must be closer than r to the line P1P2. The limit
            // of 999 kept samples leaves room for both ends within ARCPOLY_MAX.
            if (chord >= d1 && chord >= d2 && dl < r) {
                g_ax[kept] = px;
                g_ay[kept] = py;
                if (d1 <= best) {
                    best = d1;
                    nearest = kept;
                }
                ++kept;
            }
        }
    }
    // The samples start wherever angle 0 falls: rotate them to run from P1.
    for (std::int32_t i = nearest; i < kept; ++i, ++m) {
        x[m] = g_ax[i];
        y[m] = g_ay[i];
    }
    for (std::int32_t i = 0; i < nearest; ++i, ++m) {
        x[m] = g_ax[i];
        y[m] = g_ay[i];
    }
    x[m] = x2;
    y[m] = y2;
    ++m;
}

// Runs a full Dijkstra search for each threshold t and returns at the first one that connects
// point 1 to point n. The path is therefore the shortest for that threshold; a larger one might
// allow a shorter path with longer edges.
void chemin(float a, float b, std::int32_t n, const float* x, const float* y, const float* z,
            std::int32_t* path, float& len) {
    len = 0.0f;
    // The static tables hold CHEMIN_MAX nodes, so this must come before they are filled.
    if (n > CHEMIN_MAX) plat::rec::stop(" n > 300");
    if (n < 1) return;
    float step = std::fabs(b - a) / 4.0f;
    if (step < 0.2f) step = 0.2f;
    // Counts both ends of the range: a = 1 and b = 5 give step 1 and five thresholds, 1 to 5. The
    // minimum step of 0.2 keeps the divisor away from zero when a = b.
    const std::int32_t count = trunc_int((b - a + step) / step);
    float t = a;
    for (std::int32_t pass = 0; pass < count; ++pass, t += step) {
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t j = 0; j < n; ++j) {
                float d;
                dist3d(x[i], y[i], z[i], x[j], y[j], z[j], d);
                // NO_ANSWER serves as infinity: a sum containing it is never below a stored
                // distance, so such an edge is never taken.
                g_edge[i][j] = d <= t ? d : NO_ANSWER;
            }
            path[i] = 0;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            g_done[i] = 0;
            g_pred[i] = 1;
            g_dist[i] = NO_ANSWER;
        }
        g_dist[0] = 0.0f;
        g_done[0] = 1;
        std::int32_t cur = 0;
        for (;;) {
            std::int32_t next = -1;
            float best = NO_ANSWER;
            for (std::int32_t k = 0; k < n; ++k) {
                if (g_done[k]) continue;
                // One scan does both halves of the search: it improves each open node through cur,
                // the node settled last, and picks the closest open node as the next one.
                const float nd = g_edge[k][cur] + g_dist[cur];
                if (nd < g_dist[k]) {
                    g_dist[k] = nd;
                    g_pred[k] = cur + 1;
                }
                if (g_dist[k] < NO_ANSWER && (next < 0 || g_dist[k] < best)) {
                    next = k;
                    best = g_dist[k];
                }
            }
            // The nodes still open cannot be reached at this threshold; go on to the next larger
            // one.
            if (next < 0) break;
            g_done[next] = 1;
            cur = next;
            if (cur == n - 1) {
                len = g_dist[cur];
                path[n - 1] = n;
                std::int32_t p = n - 1;
                std::int32_t node = n;  // 1-based
                // Walks the predecessors back to node 1, filling path from its end. With n = 5 and
                // the route 1, 3, 5 the result is 0, 0, 1, 3, 5, so a reader must skip the leading
                // zeros.
                while (node != 1 && p > 0) {
                    node = g_pred[node - 1];
                    --p;
                    path[p] = node;
                }
                return;
            }
        }
    }
}

// Each probed edge votes: the midpoint of its left-hand offset is inside the contour when the
// contour runs counter-clockwise. The majority decides and a tie gives +1. The default for d is
// written back to the caller.
void senscont(std::int32_t n, const float* x, const float* y, float& d, std::int32_t& sense) {
    if (d <= 0.0f) d = 0.2f;
    float probe = 0.1f * d;
    if (probe > 1.0f) probe = 1.0f;
    sense = 1;
    if (n <= 0) return;
    std::int32_t stride = 1;
    if (n > 50) {
        // Long contours are sampled at about ten edges: n = 100 gives stride 10 and edges 0, 10,
        // ... 90.
        stride = trunc_int(0.1f * static_cast<float>(n));
        if (stride < 1) stride = 1;
    }
    std::int32_t in = 0, out = 0;
    for (std::int32_t i = 0; i < n - 1; i += stride) {
        float len;
        dist3d(x[i], y[i], 0.0f, x[i + 1], y[i + 1], 0.0f, len);
        // Very short edges get no vote; this also keeps the NO_ANSWER of decalage out of the
        // inside test.
        if (len < 0.1f) continue;
        float xa, ya, xb, yb;
        decalage(1, x[i], y[i], x[i + 1], y[i + 1], probe, xa, ya, xb, yb);
        std::int32_t inside;
        dansc(0, (xa + xb) / 2.0f, (ya + yb) / 2.0f, inside, n, x, y);
        if (inside == 1) ++in;
        else ++out;
    }
    sense = in < out ? -1 : 1;
}

void remonte() {
    // The newline after the escape sequence moves down again, so the net movement is one line up.
    // The flush sends it out at once.
    std::fputs("\x1b[2A\n", stdout);
    std::fflush(stdout);
}

void arctan3d(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3,
              float z3, std::int32_t& m, float* x, float* y, float* z, float& r, std::int32_t& err) {
    m = 1;
    err = 0;
    // Error result set in advance, so the early returns only need to set err. r is not written on
    // those paths.
    x[0] = y[0] = z[0] = 0.0f;
    float len;
    dist3d(x1, y1, z1, x2, y2, z2, len);
    if (len <= 0.0000001f) {
        err = 1;
        return;
    }
    const float ux = (x2 - x1) / len, uy = (y2 - y1) / len, uz = (z2 - z1) / len;
    float nx, ny, nz;
    prodvec(x1, y1, z1, x2, y2, z2, x2, y2, z2, x3, y3, z3, nx, ny, nz);
    const float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (nl <= 0.0000001f) {
        err = 1;
        return;
    }
    const float wx = nx / nl, wy = ny / nl, wz = nz / nl;
    // v = w x u is the unit vector in the plane of the three points, perpendicular to the tangent
    // and pointing to the side of P3. In this frame P3 has the coordinates (a, b) with P1 as
    // origin.
    const float vx = wy * uz - wz * uy, vy = wz * ux - wx * uz, vz = wx * uy - wy * ux;
    const float px = x3 - x1, py = y3 - y1, pz = z3 - z1;
    const float a = ux * px + uy * py + uz * pz;
    const float b = vx * px + vy * py + vz * pz;
    if (std::fabs(b) <= 0.0000001f) {
        err = 1;
        return;
    }
    // A circle tangent to u at P1 has its centre at (0, r), and passing through (a, b) requires r
    // = (a^2 + b^2) / (2b). For a = 4 and b = 2 that is 20 / 4 = 5.
    r = (a * a + b * b) / (2.0f * std::fabs(b));
    // Keeps r above the largest t, so the root below stays real at the far end. When this raises
    // r, the first point keeps the position a along the tangent but no longer coincides with P3.
    if (r < a + 0.5f) r = a + 0.5f;
    // Ten steps of a tenth bring t from a back to 0, hence eleven points, the last one at P1.
    const float dt = -0.1f * a;
    float t = a;
    for (std::int32_t i = 0; i < ARCTAN3D_POINTS; ++i, t += dt) {
        const float q = r * r - t * t;
        const float off = r - (q > 0.0f ? std::sqrt(q) : 0.0f);
        x[i] = x1 + t * ux + off * vx;
        y[i] = y1 + t * uy + off * vy;
        z[i] = z1 + t * uz + off * vz;
    }
    m = ARCTAN3D_POINTS;
}

void intbande(float r, float x1, float y1, float x2, float y2, float qx1, float qy1, float qx2,
              float qy2, std::int32_t& m, float* x, float* y) {
    m = 0;
    const bool vertical = x1 == x2;
    const bool horizontal = y1 == y2;
    if (!vertical && !horizontal) return;
    float a1x, a1y, b1x, b1y, a2x, a2y, b2x, b2y;
    decalage(1, qx1, qy1, qx2, qy2, r, a1x, a1y, b1x, b1y);
    // Reversing Q1Q2 turns the left-hand offset into the other side of the band. The corners then
    // follow each other around the rectangle, and px, py repeat the first one to close it.
    decalage(1, qx2, qy2, qx1, qy1, r, a2x, a2y, b2x, b2y);
    // A band of a zero-length segment has no sides, only its end circle.
    if (a1x != NO_ANSWER) {
        const float px[5] = {a1x, b1x, a2x, b2x, a1x};
        const float py[5] = {a1y, b1y, a2y, b2y, a1y};
        for (std::int32_t i = 0; i < 4; ++i) {
            std::int32_t flag;
            float xi, yi;
            intseg(flag, x1, y1, x2, y2, px[i], py[i], px[i + 1], py[i + 1], xi, yi);
            if (flag == 1) {
                x[m] = xi;
                y[m] = yi;
                ++m;
            }
        }
    }
    const float qx[2] = {qx1, qx2}, qy[2] = {qy1, qy2};
    for (std::int32_t e = 0; e < 2; ++e) {
        float d;
        dptdr(qx[e], qy[e], 0.0f, x1, y1, 0.0f, x2, y2, 0.0f, d);
        // The margin of 0.001 leaves out circles the line merely touches. intcax works on the
        // whole line, so these points may lie beyond P1P2. Four edges and two circles give at most
        // 8 points, which is INTBANDE_MAX.
        if (!(d < r - 0.001f)) continue;
        float upper, lower;
        if (vertical) {
            intcax(1, r, qx[e], qy[e], x1, upper, lower);
            x[m] = x1; y[m] = upper; ++m;
            x[m] = x1; y[m] = lower; ++m;
        } else {
            intcax(2, r, qx[e], qy[e], y1, upper, lower);
            x[m] = upper; y[m] = y1; ++m;
            x[m] = lower; y[m] = y1; ++m;
        }
    }
}

void prochseg(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float d,
              std::int32_t& near) {
    near = 0;
    const float ax0 = x1 < x2 ? x1 : x2, ax1 = x1 < x2 ? x2 : x1;
    const float ay0 = y1 < y2 ? y1 : y2, ay1 = y1 < y2 ? y2 : y1;
    const float bx0 = x3 < x4 ? x3 : x4, bx1 = x3 < x4 ? x4 : x3;
    const float by0 = y3 < y4 ? y3 : y4, by1 = y3 < y4 ? y4 : y3;
    // Quick rejection: the bounding boxes are still apart after widening one of them by d.
    if (ax0 - d > bx1 || ax1 + d < bx0 || ay0 - d > by1 || ay1 + d < by0) return;
    const float ex[4] = {x1, x2, x3, x4}, ey[4] = {y1, y2, y3, y4};
    bool any = false;
    for (std::int32_t e = 0; e < 4; ++e) {
        std::int32_t flag;
        float xf, yf, zf;
        // Ends 0 and 1 are projected on P3P4, ends 2 and 3 on P1P2.
        if (e < 2) projseg(flag, ex[e], ey[e], 0.0f, x3, y3, 0.0f, x4, y4, 0.0f, xf, yf, zf);
        else projseg(flag, ex[e], ey[e], 0.0f, x1, y1, 0.0f, x2, y2, 0.0f, xf, yf, zf);
        if (flag != 1) continue;
        any = true;
        if (std::fabs(xf - ex[e]) + std::fabs(yf - ey[e]) < d) near = 1;
    }
    if (near == 1) return;
    // Crossing segments have at least one end that projects: the foot of the end nearest the
    // crossing is no farther from it than that end, so it falls on the other segment. With no
    // projection the crossing test can be skipped.
    if (any) {
        std::int32_t flag;
        float xi, yi;
        intseg(flag, x1, y1, x2, y2, x3, y3, x4, y4, xi, yi);
        if (flag == 1) {
            near = 1;
            return;
        }
    }
    // Ends that stand close while neither projects near the other segment
    // (an end whose foot falls off the other segment) still make the pair
    // near, whether or not some other end projected.
    const std::int32_t pairs[4][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
    for (const auto& p : pairs) {
        float dd;
        dist3d(ex[p[0]], ey[p[0]], 0.0f, ex[p[1]], ey[p[1]], 0.0f, dd);
        if (dd < d) near = 1;
    }
}

} // namespace cmp
