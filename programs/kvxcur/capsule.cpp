#include "capsule.hpp"

#include <cmath>

#include "compute/geom.hpp"

namespace cur {

namespace {

// Below this a difference of coordinates counts as none: the line is taken
// as vertical, the segment as parallel to it, the edge as a point.
constexpr float FLAT = 0.00001f;
constexpr float NO_LENGTH = 0.0000001f;
// An end circle that the line only grazes gives no crossings: near tangency
// the float square root would make a chord of noise.
constexpr float GRAZE = 0.001f;

void add(Crossings& c, float x, float y) {
    c.x[static_cast<std::size_t>(c.nc)] = x;
    c.y[static_cast<std::size_t>(c.nc)] = y;
    ++c.nc;
}

}  // namespace

void intlseg(std::int32_t& flag, float x1, float y1, float x2, [[maybe_unused]] float y2, float xa, float ya, float xb,
             float yb, float& xo, float& yo) {
    flag = 0;
    if (std::fabs(x1 - x2) >= FLAT) {
        // The line y = y1.
        if (y1 < std::fmin(ya, yb) || y1 > std::fmax(ya, yb)) return;
        xo = std::fabs(yb - ya) >= FLAT ? xa + (xb - xa) * (y1 - ya) / (yb - ya) : xa;
        yo = y1;
    } else {
        // The line x = x1.
        if (x1 < std::fmin(xa, xb) || x1 > std::fmax(xa, xb)) return;
        yo = std::fabs(xb - xa) >= FLAT ? ya + (x1 - xa) * (yb - ya) / (xb - xa) : ya;
        xo = x1;
    }
    flag = 1;
}

void offseg(std::int32_t sense, float x1, float y1, float x2, float y2, float d, float& xa, float& ya, float& xb,
            float& yb) {
    float len = 0.0f;
    dist2(x1, y1, x2, y2, len);
    if (len < FLAT) {
        xa = ya = xb = yb = cmp::NO_ANSWER;
        return;
    }
    const float dx = x2 - x1, dy = y2 - y1;
    const float ox = d * dy / len, oy = d * -dx / len;
    xa = x1 + ox;
    ya = y1 + oy;
    float w = 0.0f;
    prvec(xa, ya, x1, y1, x2, y2, w);
    if (static_cast<float>(sense) * w > 0.0f) {
        xb = x2 + ox;
        yb = y2 + oy;
    } else {
        xa = x1 - ox;
        ya = y1 - oy;
        xb = x2 - ox;
        yb = y2 - oy;
    }
}

void dptlig(float px, float py, float x1, float y1, float x2, float y2, float& d) {
    float len = 0.0f;
    dist2(x1, y1, x2, y2, len);
    if (len <= NO_LENGTH) {
        d = cmp::NO_ANSWER;
        return;
    }
    float w = 0.0f;
    prvec(x1, y1, x2, y2, px, py, w);
    d = std::fabs(w) / len;
}

void dist2(float x1, float y1, float x2, float y2, float& d) {
    const float dx = x2 - x1, dy = y2 - y1;
    d = std::sqrt(dx * dx + dy * dy);
}

void prvec(float x1, float y1, float x2, float y2, float x3, float y3, float& w) {
    w = (y3 - y1) * (x2 - x1) - (x3 - x1) * (y2 - y1);
}

void intcerc(std::int32_t mode, float r, float cx, float cy, float q, float& upper, float& lower) {
    cmp::intcax(mode, r, cx, cy, q, upper, lower);
}

void intcaps(float r, float x1, float y1, float x2, float y2, float xa, float ya, float xb, float yb, Crossings& c) {
    c.nc = 0;
    const bool vertical = x1 == x2;
    if (!vertical && y1 != y2) return;

    // The straight part, closed at A1: left side, end piece at B, right
    // side, end piece at A.
    float a1x, a1y, b1x, b1y, a2x, a2y, b2x, b2y;
    offseg(1, xa, ya, xb, yb, r, a1x, a1y, b1x, b1y);
    offseg(1, xb, yb, xa, ya, r, a2x, a2y, b2x, b2y);
    const float sides[4][4] = {{a1x, a1y, b1x, b1y}, {b1x, b1y, a2x, a2y}, {a2x, a2y, b2x, b2y}, {b2x, b2y, a1x, a1y}};
    for (const auto& s : sides) {
        std::int32_t flag = 0;
        float xo = 0.0f, yo = 0.0f;
        intlseg(flag, x1, y1, x2, y2, s[0], s[1], s[2], s[3], xo, yo);
        if (flag != 0) add(c, xo, yo);
    }

    const float ends[2][2] = {{xa, ya}, {xb, yb}};
    for (const auto& e : ends) {
        float d = 0.0f;
        dptlig(e[0], e[1], x1, y1, x2, y2, d);
        if (!(r - GRAZE > d)) continue;
        float upper = 0.0f, lower = 0.0f;
        if (vertical) {
            intcerc(1, r, e[0], e[1], x1, upper, lower);
            add(c, x1, upper);
            add(c, x1, lower);
        } else {
            intcerc(2, r, e[0], e[1], y1, upper, lower);
            add(c, upper, y1);
            add(c, lower, y1);
        }
    }
}

}  // namespace cur
