#include "choice.hpp"

#include <algorithm>
#include <cmath>

namespace crv {

namespace {

// Distances within this of the least are equal (the later pass wins); only a
// least distance below the limit chooses.
constexpr float SAME_DISTANCE = 0.0001f;
constexpr float CHOICE_LIMIT = 100000.0f;

struct Near {
    float d;
    std::size_t pass, nearest;
    Pt q;
};

std::vector<Near> g_near;          // the free passes of the lead-in point in hand
std::vector<std::size_t> g_order;  // g_near by distance

}  // namespace

// Taking the passes in file order with a running least, the pass chosen is
// the last one within SAME_DISTANCE of the overall least among the passes
// whose approach is clear; a crossed approach only ever counts as farther.
// So the passes are tried from the nearest out, and the crossing test, which
// is the costly one, runs only until the least is known and its ties are seen.
Choice choose_pass(const PassTable& passes, const std::vector<bool>& taken, const Guide& guide, Pt l) {
    g_near.clear();
    for (std::size_t p = 0; p < passes.count(); ++p) {
        if (taken[p]) continue;
        Near n{};
        n.pass = p;
        dispoly(passes.x.data(), passes.y.data(), passes.first(p), passes.last[p], l, n.d, n.nearest, n.q);
        g_near.push_back(n);
    }
    g_order.resize(g_near.size());
    for (std::size_t k = 0; k < g_order.size(); ++k) g_order[k] = k;
    std::stable_sort(g_order.begin(), g_order.end(),
                     [](std::size_t a, std::size_t b) { return g_near[a].d < g_near[b].d; });
    Choice c;
    bool have_least = false;
    float least = 0.0f;
    for (std::size_t k : g_order) {
        const Near& n = g_near[k];
        if (have_least && !(std::fabs(n.d - least) < SAME_DISTANCE)) break;
        if (coupcrb(guide, l, n.q)) continue;
        if (!have_least) {
            least = n.d;
            have_least = true;
        }
        if (least < CHOICE_LIMIT && (!c.found || n.pass > c.pass)) c = {true, n.pass, n.nearest, n.d};
    }
    return c;
}

Pt start_point(const Guide& guide, float rlim, Pt l, float d) {
    if (!(d < rlim)) return l;
    float dg = 0.0f;
    std::size_t i = 0;
    Pt g;
    dispoly(guide.x.data(), guide.y.data(), 0, guide.size() - 1, l, dg, i, g);
    // On the guide curve itself there is no direction to move in.
    if (!(dg < rlim) || dg == 0.0f) return l;
    return {g.x + (l.x - g.x) * (rlim + dg) / dg, g.y + (l.y - g.y) * (rlim + dg) / dg};
}

}  // namespace crv
