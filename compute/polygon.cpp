// Polygon algorithms: inside test, farthest inside point, polyline filters.
#include "compute/polygon.hpp"

#include <cmath>

#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "platform/record.hpp"

namespace cmp {

namespace {

// The inside tests and the centres skip a pen-up marker above 99990; the
// filters keep the points below it (compute/markers.hpp).

// Parity of the edges of one contour strictly bracketing tx, counted above
// and below (tx, ty); edges ending at a marker are skipped.
inline void count_crossings(std::int32_t first, std::int32_t last, const float* x, const float* y,
                            float tx, float ty, std::int32_t& above, std::int32_t& below) {
    for (std::int32_t i = first; i < last; ++i) {
        const float xa = x[i], xb = x[i + 1];
        const float lo = xa < xb ? xa : xb;
        const float hi = xa < xb ? xb : xa;
        if (!(lo < tx && tx < hi) || above_pen_up(hi)) continue;
        std::int32_t pos;
        posseg(xa, y[i], xb, y[i + 1], tx, ty, pos);
        if (pos == 1) ++above;
        else if (pos == -1) ++below;
    }
}

// Distance of (px, py) to the edges first .. last-1 of a contour, minimum
// starting at 1000000: the perpendicular foot when it falls on the edge,
// else the edge's first point.
inline void contour_distance(std::int32_t first, std::int32_t last, const float* x, const float* y,
                             float px, float py, float& dmin) {
    for (std::int32_t i = first; i < last; ++i) {
        float d;
        std::int32_t flag = 0;
        float xf = 0.0f, yf = 0.0f, zf = 0.0f;
        if (below_separator(x[i]) && below_separator(x[i + 1]))
            projseg(flag, px, py, 0.0f, x[i], y[i], 0.0f, x[i + 1], y[i + 1], 0.0f, xf, yf, zf);
        if (flag == 1) dist3d(px, py, 0.0f, xf, yf, 0.0f, d);
        else dist3d(px, py, 0.0f, x[i], y[i], 0.0f, d);
        if (d < dmin) dmin = d;
    }
}

struct Box {
    float xmin, xmax, ymin, ymax;
};

// Grid search of the inside point farthest from the contours: rings about
// the box centre, 73 candidates per ring. `each` calls its argument with the
// [first, last] index pair of every contour of the point list.
template <typename ForEachContour>
void grid_search(const Box& box, const float* x, const float* y, ForEachContour each, float& xc,
                 float& yc, float& dist) {
    const float cx = (box.xmin + box.xmax) / 2.0f;
    const float cy = (box.ymin + box.ymax) / 2.0f;
    const float w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    const float r0 = 0.005f * (w > h ? w : h);
    const float hd = std::sqrt(w * w + h * h) / 2.0f;
    const float ring = hd / 20.0f;
    for (std::int32_t i = 1; i <= 1000; ++i) {
        const float r = r0 + static_cast<float>(i - 1) * ring;
        if (r > hd) break;
        for (std::int32_t k = 0; k <= 72; ++k) {
            const float a = static_cast<float>(k * 5) * 3.14159f / 180.0f;
            const float px = cx + r * std::cos(a);
            const float py = cy + r * std::sin(a);
            if (px < box.xmin || px > box.xmax || py < box.ymin || py > box.ymax) continue;
            std::int32_t above = 0, below = 0;
            each([&](std::int32_t first, std::int32_t last) {
                count_crossings(first, last, x, y, px, py, above, below);
            });
            if (above % 2 == 0 || below % 2 == 0) continue;
            float dmin = 1000000.0f;
            each([&](std::int32_t first, std::int32_t last) {
                contour_distance(first, last, x, y, px, py, dmin);
            });
            if (dmin > dist) dist = dmin;
            if (dmin == dist) {
                xc = px;
                yc = py;
            }
        }
    }
}

// Simplified copy of the contour that centcont searches (at most 498 points
// plus a closing point; more only when no tolerance can bring it lower).
float g_cx[SIMPOL_MAX + 1], g_cy[SIMPOL_MAX + 1], g_cz[SIMPOL_MAX + 1];
float g_zero[CENTCONT_MAX];
// Angle-filtered list of simpol.
float g_qx[FILTANG_MAX], g_qy[FILTANG_MAX], g_qz[FILTANG_MAX];

// The box of the points of a list, passing over the marker points.
Box point_box(std::int32_t n, const float* x, const float* y) {
    Box box{100000.0f, -99999.0f, 100000.0f, -99999.0f};
    for (std::int32_t i = 0; i < n; ++i) {
        if (above_pen_up(x[i])) continue;
        if (x[i] < box.xmin) box.xmin = x[i];
        if (x[i] > box.xmax) box.xmax = x[i];
        if (y[i] < box.ymin) box.ymin = y[i];
        if (y[i] > box.ymax) box.ymax = y[i];
    }
    return box;
}

} // namespace

void dansc(std::int32_t flag, float px, float py, std::int32_t& inside, std::int32_t n,
           const float* x, const float* y) {
    inside = 0;
    if (n < 3) return;
    float tx = px;
    const float ty = py;
    float xmin = 100000.0f, ymin = 100000.0f, xmax = -100000.0f, ymax = -100000.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float xi = x[i];
        if (above_pen_up(xi)) continue;
        if (xi < xmin) xmin = xi;
        if (xi > xmax) xmax = xi;
        if (y[i] < ymin) ymin = y[i];
        if (y[i] > ymax) ymax = y[i];
        // Keeps the vertical ray off the vertices; shifts add up.
        if (std::fabs(tx - xi) < 0.001f) tx += 0.001f;
    }
    if (flag == 0 && !(xmin < tx && tx < xmax && ymin < ty && ty < ymax)) return;
    std::int32_t above = 0, below = 0;
    count_crossings(0, n - 1, x, y, tx, ty, above, below);
    const bool in = (above % 2 == 1) && (below % 2 == 1);
    inside = (flag == 0) == in ? 1 : 0;
}

void centcont(std::int32_t n, const float* x, const float* y, float& xc, float& yc, float& dist) {
    xc = 0.0f;
    yc = 0.0f;
    dist = -10000.0f;
    if (n > CENTCONT_MAX) plat::rec::stop("nn > 5000");
    if (n < 3) return;
    const Box box = point_box(n, x, y);
    // Beyond the box diagonal a larger tolerance changes nothing: stop there
    // rather than retry for ever on a list that cannot get shorter.
    const float bw = box.xmax - box.xmin, bh = box.ymax - box.ymin;
    const float tol_max = std::sqrt(bw * bw + bh * bh) + 1.0f;
    float tol = n >= 1000 ? static_cast<float>(n / 1000) * 0.02f : 0.0f;
    std::int32_t m = 0;
    for (;;) {
        tol += 0.02f;
        simpol(tol, n, x, y, g_zero, m, g_cx, g_cy, g_cz);
        if (m <= 498 || tol > tol_max) break;
    }
    if (m > 0 && (g_cx[m - 1] != g_cx[0] || g_cy[m - 1] != g_cy[0])) {
        g_cx[m] = g_cx[0];
        g_cy[m] = g_cy[0];
        ++m;
    }
    grid_search(
        box, g_cx, g_cy, [m](auto&& fn) { fn(0, m - 1); }, xc, yc, dist);
}

void centconts(std::int32_t n, const float* x, const float* y, std::int32_t nc,
               const std::int32_t* ends, float& xc, float& yc, float& dist) {
    xc = 0.0f;
    yc = 0.0f;
    dist = -10000.0f;
    if (n < 3 || nc <= 0) return;
    const Box box = point_box(n, x, y);
    // Contour ends outside the list or going backwards are held to it, so a
    // bad table reads no point beyond the list.
    auto each = [n, nc, ends](auto&& fn) {
        std::int32_t start = 0;
        for (std::int32_t j = 0; j < nc; ++j) {
            std::int32_t end = ends[j];
            if (end > n) end = n;
            if (end < start) end = start;
            if (end - start >= 2) fn(start, end - 1);
            start = end;
        }
    };
    grid_search(box, x, y, each, xc, yc, dist);
}

void angdir(float xa1, float ya1, float za1, float xa2, float ya2, float za2, float xb1, float yb1,
            float zb1, float xb2, float yb2, float zb2, float& ang) {
    float la, lb;
    dist3d(xa1, ya1, za1, xa2, ya2, za2, la);
    dist3d(xb1, yb1, zb1, xb2, yb2, zb2, lb);
    const float ll = la * lb;
    if (ll == 0.0f) {
        ang = NO_ANSWER;
        return;
    }
    const float dot = (xa2 - xa1) * (xb2 - xb1) + (ya2 - ya1) * (yb2 - yb1) + (za2 - za1) * (zb2 - zb1);
    float q = std::fabs(dot) / ll;
    if (q > 1.0f) q = 1.0f;
    ang = std::acos(q);
}

void filtang(float tol, std::int32_t n, const float* x, const float* y, const float* z,
             std::int32_t& m, float* x2, float* y2, float* z2) {
    float t = tol < 0.0001f ? 0.0001f : tol;
    for (;;) {
        m = 0;
        float acc = 0.0f;
        bool full = false;
        for (std::int32_t i = 0; i < n; ++i) {
            if (m >= 2 && below_pen_up(x2[m - 2]) && below_pen_up(x2[m - 1]) && below_pen_up(x[i])) {
                float a;
                angdir(x2[m - 2], y2[m - 2], z2[m - 2], x2[m - 1], y2[m - 1], z2[m - 1], x2[m - 1],
                       y2[m - 1], z2[m - 1], x[i], y[i], z[i], a);
                if ((a < t || a > 4.0f) && acc < 0.005f) {
                    --m;
                    acc += std::fabs(a) * 0.5f;
                } else {
                    acc = 0.0f;
                }
            }
            if (m == FILTANG_MAX) {
                full = true;
                break;
            }
            x2[m] = x[i];
            y2[m] = y[i];
            z2[m] = z[i];
            ++m;
        }
        if (!full) return;
        // Angles lie in [0, pi/2]: past that a larger tolerance drops nothing
        // more, and a long zig-zag would be retried for ever. The last pass,
        // cut at the table size, is the best result there is.
        if (t >= 2.0f) return;
        t *= 2.0f;
    }
}

void simpol(float tol, std::int32_t n, const float* x, const float* y, const float* z,
            std::int32_t& m, float* x2, float* y2, float* z2) {
    m = 0;
    if (n <= 0) return;
    std::int32_t k = 0;
    float ta = 0.005f;
    for (;;) {
        filtang(ta, n, x, y, z, k, g_qx, g_qy, g_qz);
        if (k < SIMPOL_MAX + 1) break;
        // Past pi/2 the pre-filter cannot drop more; go on with what it kept.
        if (ta > 1.6f) break;
        ta += 0.005f;
    }
    // Only a list the pre-filter could not bring under the table size needs
    // the guard: the slots left are kept for the last point.
    auto emit = [&](std::int32_t i) {
        if (m >= SIMPOL_MAX - 1 && i != k - 1) return;
        if (m >= SIMPOL_MAX) return;
        x2[m] = g_qx[i];
        y2[m] = g_qy[i];
        z2[m] = g_qz[i];
        ++m;
    };
    if (k <= 2 || tol < 0.01f) {
        for (std::int32_t i = 0; i < k; ++i) emit(i);
    } else {
        std::int32_t s = 0;
        emit(0);
        std::int32_t e = s + 1;
        while (e < k) {
            bool exceed = false;
            const bool ends_ok = below_pen_up(g_qx[s]) && below_pen_up(g_qx[e]);
            for (std::int32_t j = s + 1; j < e; ++j) {
                float dj = 10000000.0f;
                if (ends_ok) {
                    std::int32_t flag;
                    float xf, yf, zf;
                    projseg(flag, g_qx[j], g_qy[j], g_qz[j], g_qx[s], g_qy[s], g_qz[s], g_qx[e],
                            g_qy[e], g_qz[e], xf, yf, zf);
                    if (flag == 1) dist3d(g_qx[j], g_qy[j], g_qz[j], xf, yf, zf, dj);
                }
                if (dj > tol) {
                    exceed = true;
                    break;
                }
            }
            if (exceed) {
                s = e - 1;
                emit(s);
                e = s + 1;
                continue;
            }
            ++e;
        }
        emit(k - 1);
    }
    if (m > 0 && m < SIMPOL_MAX &&
        (x2[m - 1] != g_qx[k - 1] || y2[m - 1] != g_qy[k - 1] || z2[m - 1] != g_qz[k - 1])) {
        x2[m] = g_qx[k - 1];
        y2[m] = g_qy[k - 1];
        z2[m] = g_qz[k - 1];
        ++m;
    }
}

} // namespace cmp
