/*
 * Builds the flat picture of the guide curve that the band search works on. Box and PlanCopy each
 * take one point per call in curve order; PlanCopy settles whether a point stays only when its
 * successor arrives, judging the turn with angcol. The finished copy goes to parall, which gathers
 * the positions of long axis-parallel edges and compares them pairwise.
 */
#include "plan.hpp"

#include <cmath>
#include <cstddef>

#include "compute/markers.hpp"

namespace cur {

namespace {

constexpr float DEGENERATE_PRODUCT = 0.0000001f;
constexpr float DEGENERATE_ANGLE = 999.0f;
// Turns below this are straight; angles above this can only be the
// degenerate answer.
constexpr float STRAIGHT = 0.001f;
// Real answers of angcol end at pi/2, about 1.571, so 4 separates them from 999.
constexpr float NOT_AN_ANGLE = 4.0f;
constexpr float RUN_LIMIT = 0.001f;
constexpr float BOX_SHRINK = 0.1f;

constexpr float AXIS_PARALLEL = 0.0001f;
constexpr float MIN_EDGE = 3.0f;
constexpr float SAME_POSITION = 0.0001f;
constexpr float RADIUS_MATCH = 0.001f;
constexpr std::size_t MAX_POSITIONS = 900;

bool strictly_between(float v, float a, float b) {
    return std::fmin(a, b) + BOX_SHRINK < v && v < std::fmax(a, b) - BOX_SHRINK;
}

// True when two different entries lie r apart.
bool pair_apart(const std::vector<float>& pos, float r) {
    // The cost is quadratic: a full list of 900 positions takes about 810000 comparisons, which
    // MAX_POSITIONS bounds.
    for (std::size_t i = 0; i < pos.size(); ++i)
        for (std::size_t j = 0; j < pos.size(); ++j)
            if (i != j && std::fabs(std::fabs(pos[i] - pos[j]) - r) < RADIUS_MATCH) return true;
    return false;
}

// Appends v unless it repeats the last entry; false when the list is then
// over its limit.
bool list_position(std::vector<float>& pos, float v) {
    if (!pos.empty() && std::fabs(v - pos.back()) < SAME_POSITION) return true;
    pos.push_back(v);
    return pos.size() <= MAX_POSITIONS;
}

}  // namespace

void angcol(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float& ang) {
    const float ux = x2 - x1, uy = y2 - y1, vx = x4 - x3, vy = y4 - y3;
    const float prod = (ux * ux + uy * uy) * (vx * vx + vy * vy);
    if (prod < DEGENERATE_PRODUCT) {
        ang = DEGENERATE_ANGLE;
        return;
    }
    // Rounding can lift the quotient just above 1, where acos would give NaN. The absolute value
    // makes a reversal of direction count as no turn.
    ang = std::acos(std::fmin(std::fabs(ux * vx + uy * vy) / std::sqrt(prod), 1.0f));
}

void Box::add(float x, float y) {
    if (!cmp::below_separator(x)) return;
    xmin = std::fmin(xmin, x);
    xmax = std::fmax(xmax, x);
    ymin = std::fmin(ymin, y);
    ymax = std::fmax(ymax, y);
}

void PlanCopy::add(float x, float y) {
    const std::size_t m = x_.size();
    if (m >= 2 && cmp::below_separator(x_[m - 2]) && cmp::below_separator(x_[m - 1]) && cmp::below_separator(x)) {
        const float xp = x_[m - 2], yp = y_[m - 2], xm = x_[m - 1], ym = y_[m - 1];
        float a = 0.0f;
        angcol(xp, yp, xm, ym, xm, ym, x, y, a);
        if ((a < STRAIGHT || a > NOT_AN_ANGLE) && removed_ < RUN_LIMIT) {
            // This test also keeps the tip of a path that doubles back: for (0, 0), (10, 10), (5,
            // 5) the angle is 0, but 10 is not below 9.9.
            if (strictly_between(xm, xp, x) && strictly_between(ym, yp, y)) {
                x_.pop_back();
                y_.pop_back();
                // Half the turn limits the drift that many tiny turns could add up to: turns of
                // 0.0008 add 0.0004 each, so three go before the sum passes 0.001.
                removed_ += std::fabs(a) * 0.5f;
            }
        } else {
            removed_ = 0.0f;
        }
    }
    x_.push_back(x);
    y_.push_back(y);
}

void parall(std::span<const float> X2, std::span<const float> Y2, float r, std::int32_t& flag) {
    flag = 0;
    std::vector<float> vertical, horizontal;
    for (std::size_t i = 0; i + 1 < X2.size(); ++i) {
        const float dx = std::fabs(X2[i + 1] - X2[i]), dy = std::fabs(Y2[i + 1] - Y2[i]);
        if (dx < AXIS_PARALLEL && dy > MIN_EDGE && !list_position(vertical, X2[i])) return;
        if (dy < AXIS_PARALLEL && dx > MIN_EDGE && !list_position(horizontal, Y2[i])) return;
    }
    if (pair_apart(vertical, r) || pair_apart(horizontal, r)) flag = 1;
}

}  // namespace cur
