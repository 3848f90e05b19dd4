// Sorts and basic geometry primitives. Everything is computed in float, the
// precision the stored files and the other stages use: thresholds, ties and
// exact-equality tests depend on it.
#include "compute/geom.hpp"

#include <cmath>
#include <utility>

namespace cmp {

namespace {

// Integer part of a float toward zero, kept within the int range.
inline std::int32_t trunc_int(float v) {
    // 2147483520 is the largest float below 2^31; converting a float beyond the int range is
    // undefined in C++.
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<std::int32_t>(v);
}

inline float fmin2(float a, float b) { return b < a ? b : a; }
inline float fmax2(float a, float b) { return b > a ? b : a; }

// Number of Shell passes: the base-2 logarithm of n by the routine's own
// rounding (0 for n = 1).
std::int32_t shell_passes(std::int32_t n) {
    // For n = 100, 4.605 * 1.4427 is about 6.64, so 6 passes with gaps 50, 25, 12, 6, 3 and 1. The
    // small addend keeps exact powers of two from falling just under their whole number.
    return trunc_int(std::log(static_cast<float>(n)) * 1.4427f + 0.00001f);
}

// Shell sort into ascending order, halving the gap m at each pass. With WithIndex, ia is moved
// along with a; without it ia is not touched and may be null. The order is only complete after the
// pass with gap 1.
template <bool WithIndex>
void shell_sort(std::int32_t n, float* a, std::int32_t* ia) {
    if (n <= 0) return;
    const std::int32_t passes = shell_passes(n);
    std::int32_t m = n;
    for (std::int32_t p = 0; p < passes; ++p) {
        m /= 2;
        // For some n the pass count exceeds the number of halvings down to 1;
        // a gap of 0 would compare an element with itself for ever.
        if (m == 0) break;
        for (std::int32_t j = 0; j < n - m; ++j) {
            std::int32_t i = j;
            // Equal keys are swapped too, so their order is not kept: keys {5, 5} with indices {1,
            // 2} end with indices {2, 1}. The loop still ends, since i drops by m at each swap.
            while (i >= 0 && a[i] >= a[i + m]) {
                std::swap(a[i], a[i + m]);
                if constexpr (WithIndex) std::swap(ia[i], ia[i + m]);
                i -= m;
            }
        }
    }
}

template <bool WithIndex>
void insertion_sort(std::int32_t n, float* a, std::int32_t* ia) {
    for (std::int32_t i = 1; i < n; ++i) {
        const float v = a[i];
        std::int32_t iv = 0;
        if constexpr (WithIndex) iv = ia[i];
        std::int32_t j = i - 1;
        // The strict comparison stops at an equal key, so equal keys keep their order, unlike in
        // shell_sort. Changing one sort for the other can therefore change the indices returned
        // for ties.
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            if constexpr (WithIndex) ia[j + 1] = ia[j];
            --j;
        }
        a[j + 1] = v;
        if constexpr (WithIndex) ia[j + 1] = iv;
    }
}

} // namespace

void trir(std::int32_t n, float* a) { insertion_sort<false>(n, a, nullptr); }
void triri(std::int32_t n, float* a, std::int32_t* ia) { insertion_sort<true>(n, a, ia); }
void shellr(std::int32_t n, float* a) { shell_sort<false>(n, a, nullptr); }
void shellri(std::int32_t n, float* a, std::int32_t* ia) { shell_sort<true>(n, a, ia); }

// Gives 1 when the point is below the segment at its own x, -1 when above, and 0 when on it,
// outside its x range (ends included) or when the segment is vertical. For (0,0)-(10,10) and the
// point (5,3), ys is 5 and pos is 1.
void posseg(float x1, float y1, float x2, float y2, float px, float py, std::int32_t& pos) {
    pos = 0;
    if (x2 == x1) return;
    const float ys = y1 + (y2 - y1) * (px - x1) / (x2 - x1);
    if (px >= fmin2(x1, x2) && px <= fmax2(x1, x2)) {
        if (py < ys) pos = 1;
        else if (py > ys) pos = -1;
    }
}

void dist3d(float x1, float y1, float z1, float x2, float y2, float z2, float& d) {
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    d = std::sqrt(dx * dx + dy * dy + dz * dz);
}

float dist2d(float x1, float y1, float x2, float y2) {
    float d = 0.0f;
    dist3d(x1, y1, 0.0f, x2, y2, 0.0f, d);
    return d;
}

// Distance from P to the endless line through A and B: the length of AB x AP divided by that of
// AB. With A at the origin, B = (4,0,0) and P = (1,3,0) this is 12 / 4 = 3.
void dptdr(float px, float py, float pz, float ax, float ay, float az, float bx, float by, float bz,
           float& d) {
    float len;
    dist3d(ax, ay, az, bx, by, bz, len);
    // Written as a negation so that a NaN length also gives NO_ANSWER, as coinciding points do.
    if (!(len > 0.0f)) {
        d = NO_ANSWER;
        return;
    }
    const float ux = bx - ax, uy = by - ay, uz = bz - az;
    const float vx = px - ax, vy = py - ay, vz = pz - az;
    const float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    d = std::sqrt(cx * cx + cy * cy + cz * cz) / len;
}

// Shortest distance between two endless lines: the vector joining a point of each is projected on
// their common normal. Parallel lines, or a line given by two equal points, have no such normal
// and give NO_ANSWER.
void ddrdr(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
           float x4, float y4, float z4, float& d) {
    const float d1x = x2 - x1, d1y = y2 - y1, d1z = z2 - z1;
    const float d2x = x4 - x3, d2y = y4 - y3, d2z = z4 - z3;
    const float wx = x1 - x3, wy = y1 - y3, wz = z1 - z3;
    const float nx = d1y * d2z - d1z * d2y, ny = d1z * d2x - d1x * d2z, nz = d1x * d2y - d1y * d2x;
    const float n2 = nx * nx + ny * ny + nz * nz;
    if (!(n2 > 0.0f)) {
        d = NO_ANSWER;
        return;
    }
    d = std::fabs(wx * nx + wy * ny + wz * nz) / std::sqrt(n2);
}

// Side of P seen along 1 to 2: 1 on the left, -1 on the right, 0 only when w is exactly zero. For
// (0,0) to (1,0) and P = (0,1), w is -1 and side is 1.
void cote2d(float x1, float y1, float x2, float y2, float px, float py, std::int32_t& side) {
    const float w = (y1 - py) * (x2 - px) - (x1 - px) * (y2 - py);
    side = w < 0.0f ? 1 : (w > 0.0f ? -1 : 0);
}

// Turn from direction 1-2 to direction 3-4: 1 to the left, -1 to the right. The tolerance applies
// to the raw product, which grows with both lengths: two segments 0.005 long give 0 at any angle.
void cote2dt(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
             std::int32_t& side) {
    const float w = (y2 - y1) * (x4 - x3) - (x2 - x1) * (y4 - y3);
    if (std::fabs(w) < 0.0001f) side = 0;
    else side = w < 0.0f ? 1 : -1;
}

// r1, r2 and r3 are the rows of the matrix. The inputs are taken by value, so x, y and z may also
// be the output variables.
void matvec3(float x, float y, float z, float& xo, float& yo, float& zo, std::int32_t /*n*/,
             const float* r1, const float* r2, const float* r3) {
    xo = r1[0] * x + r1[1] * y + r1[2] * z;
    yo = r2[0] * x + r2[1] * y + r2[2] * z;
    zo = r3[0] * x + r3[1] * y + r3[2] * z;
}

void pascret(float r, float h, float& step) {
    // Outside 0 <= h <= 2r no ball leaves such a scallop; checked before the
    // division, which overflows for a tiny r.
    if (r <= 0.0f || !(h >= 0.0f && h <= 2.0f * r)) {
        step = 0.0f;
        return;
    }
    // The step is the chord of the circle at depth h. For r = 5 and h = 1, q = 0.8, s = 0.36 and
    // the step is 6.
    const float q = 1.0f - h / r;
    const float s = 1.0f - q * q;
    step = s > 0.0f ? 2.0f * r * std::sqrt(s) : 0.0f;
}

// Cuts the segment into k equal parts, k being the whole steps that fit, so the spacing is never
// finer than asked, rounding aside. Length 10 with step 3 gives k = 3 and 4 points. With k of 2 or
// less only the two ends are returned. The arrays need room for 1001 points, as k stops at 1000.
void subseg(float x1, float y1, float z1, float x2, float y2, float z2, float step, std::int32_t& n,
            float* xs, float* ys, float* zs) {
    n = 2;
    xs[0] = x1; ys[0] = y1; zs[0] = z1;
    xs[1] = x2; ys[1] = y2; zs[1] = z2;
    float len;
    dist3d(x1, y1, z1, x2, y2, z2, len);
    if (step < 0.000001f || len < 0.0001f) return;
    const float ratio = len / step;
    std::int32_t k = ratio >= 1000.0f ? 1000 : trunc_int(ratio);
    if (k <= 2) return;
    const float fk = static_cast<float>(k);
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    // (i - 1)(B - A) is divided by k at every point rather than stepping by a
    // pre-divided (B - A)/k: the two round differently in float.
    for (std::int32_t i = 0; i < k; ++i) {
        const float fi = static_cast<float>(i);
        xs[i] = x1 + fi * dx / fk;
        ys[i] = y1 + fi * dy / fk;
        zs[i] = z1 + fi * dz / fk;
    }
    // The end is copied rather than computed, so it carries no rounding.
    xs[k] = x2; ys[k] = y2; zs[k] = z2;
    n = k + 1;
}

// Cuts the circle by the line x = q (mode 1, results in y) or y = q (other modes, results in x).
// Radius 5 about the origin with q = 3 gives 4 and -4. A line that misses the circle gives the
// centre coordinate twice.
void intcax(std::int32_t mode, float r, float cx, float cy, float q, float& upper, float& lower) {
    const float off = mode == 1 ? cx - q : cy - q;
    const float s2 = r * r - off * off;
    const float s = s2 > 0.0f ? std::sqrt(s2) : 0.0f;
    const float c = mode == 1 ? cy : cx;
    upper = c + s;
    lower = c - s;
}

void intseg(std::int32_t& flag, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
            float y4, float& xi, float& yi) {
    constexpr float eps = 0.0000001f;
    constexpr float margin = 0.002f;
    flag = 0;
    xi = 0.0f;
    yi = 0.0f;
    // Segment A is the one reaching further left; on a tie the second one.
    float xa1, ya1, xa2, ya2, xb1, yb1, xb2, yb2;
    if (fmin2(x1, x2) < fmin2(x3, x4)) {
        xa1 = x1; ya1 = y1; xa2 = x2; ya2 = y2;
        xb1 = x3; yb1 = y3; xb2 = x4; yb2 = y4;
    } else {
        xa1 = x3; ya1 = y3; xa2 = x4; ya2 = y4;
        xb1 = x1; yb1 = y1; xb2 = x2; yb2 = y2;
    }
    const float axmin = fmin2(xa1, xa2), axmax = fmax2(xa1, xa2);
    const float aymin = fmin2(ya1, ya2), aymax = fmax2(ya1, ya2);
    const float bxmin = fmin2(xb1, xb2), bxmax = fmax2(xb1, xb2);
    const float bymin = fmin2(yb1, yb2), bymax = fmax2(yb1, yb2);
    // Segments whose bounding boxes are apart are dropped early, leaving flag, xi and yi at 0.
    if (axmin > bxmax + eps || axmax < bxmin - eps) return;
    if (aymin > bymax + eps || aymax < bymin - eps) return;

    flag = 1;
    auto same = [&](float xp, float yp, float xq, float yq) {
        return std::fabs(xp - xq) <= eps && std::fabs(yp - yq) <= eps;
    };
    // Common ends are looked for before the determinant test, so that segments in line with each
    // other that share an end still get an answer.
    if (same(xa1, ya1, xb1, yb1) || same(xa1, ya1, xb2, yb2)) {
        xi = xa1;
        yi = ya1;
        return;
    }
    if (same(xa2, ya2, xb1, yb1) || same(xa2, ya2, xb2, yb2)) {
        xi = xa2;
        yi = ya2;
        return;
    }

    // Shift the coordinates near the origin so that the products below keep
    // their digits for coordinates far from it.
    const float xlo = fmin2(axmin, bxmin), xhi = fmax2(axmax, bxmax);
    const float ylo = fmin2(aymin, bymin), yhi = fmax2(aymax, bymax);
    // Whole numbers taken from the bound of larger magnitude: x from 1000.25 to 1003.5 is shifted
    // by 1003, to -2.75 and 0.5. The boxes above stay unshifted, so x0 and y0 must be added back
    // before the final test.
    const float x0 = static_cast<float>(trunc_int(std::fabs(xlo) >= std::fabs(xhi) ? xlo : xhi));
    const float y0 = static_cast<float>(trunc_int(std::fabs(ylo) >= std::fabs(yhi) ? ylo : yhi));
    xa1 -= x0; xa2 -= x0; xb1 -= x0; xb2 -= x0;
    ya1 -= y0; ya2 -= y0; yb1 -= y0; yb2 -= y0;

    // Zero for parallel segments or one of no length; xi and yi then stay at 0.
    const float det = (ya2 - ya1) * (xb1 - xb2) - (yb2 - yb1) * (xa1 - xa2);
    if (std::fabs(det) <= eps) {
        flag = 0;
        return;
    }
    // Solves the two line equations by determinants. For (0,0)-(4,4) and (0,4)-(4,0) the shift is
    // 4, det = 32, ca = 16 and cb = 0, so xi = -64 / 32 + 4 = 2, and yi likewise.
    const float ca = ya2 * xa1 - ya1 * xa2;
    const float cb = yb2 * xb1 - yb1 * xb2;
    xi = (ca * (xb1 - xb2) - cb * (xa1 - xa2)) / det + x0;
    yi = (cb * (ya2 - ya1) - ca * (yb2 - yb1)) / det + y0;

    // The point must lie in both boxes, widened by margin. When it does not, flag is 0 but xi and
    // yi still hold the crossing of the extended lines.
    const bool in_x = xi >= axmin - margin && xi <= axmax + margin && xi >= bxmin - margin &&
                      xi <= bxmax + margin;
    const bool in_y = yi >= aymin - margin && yi <= aymax + margin && yi >= bymin - margin &&
                      yi <= bymax + margin;
    if (!(in_x && in_y)) flag = 0;
}

// Foot of the perpendicular from P on segment AB. For A at the origin, B = (10,0,0) and P =
// (3,4,0), t = 0.3 and the foot is (3,0,0).
void projseg(std::int32_t& flag, float px, float py, float pz, float ax, float ay, float az, float bx,
             float by, float bz, float& xf, float& yf, float& zf) {
    const float ux = bx - ax, uy = by - ay, uz = bz - az;
    // With flag 0 the outputs keep this vector B - A, which is not a point on the segment; callers
    // must test flag first.
    xf = ux;
    yf = uy;
    zf = uz;
    flag = 0;
    const float len2 = ux * ux + uy * uy + uz * uz;
    if (len2 <= 0.0000001f) return;
    const float t = ((px - ax) * ux + (py - ay) * uy + (pz - az) * uz) / len2;
    if (t < 0.0f || t > 1.0f) return;
    flag = 1;
    xf = ax + t * ux;
    yf = ay + t * uy;
    zf = az + t * uz;
}

} // namespace cmp
