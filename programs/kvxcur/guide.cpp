#include "guide.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "compute/markers.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "partmodel/database.hpp"
#include "partmodel/discretise.hpp"
#include "partmodel/transforms.hpp"
#include "services/axes.hpp"

namespace cur {

namespace {

// The discretiser's markers stand far above any part; points this high in
// z are not moved.
constexpr float MARKER_Z = 50000.0f;
constexpr float TOLERANCE_FACTOR = 0.1f;
constexpr float MIN_TOLERANCE = 0.001f;

// Words of a main record of the part database (0-based).
constexpr std::size_t WORD_KIND = 0, WORD_STATE = 2, WORD_VISU = 7;

std::vector<pm::Point> g_points;

void add_from_cad(GuideCurve& g, float x, float y, float z) {
    float xo = x, yo = y, zo = z;
    pm::ptrep(x, y, z, xo, yo, zo, svc::REPERE_CAD);
    g.add(xo, yo, zo);
}

// The chain of one entity in basevisu.bas from record first.
void add_chain(GuideCurve& g, std::int32_t first) {
    bool leading = true;
    for (std::int32_t r = first; r > 0; ++r) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        std::int32_t st = 0;
        pm::bsrdvisu(r, x, y, z, st);
        if (st != 0) return;
        if (leading && cmp::above_separator(x)) continue;
        leading = false;
        if (cmp::is_chain_end(x)) return;
        if (cmp::below_separator(x))
            add_from_cad(g, x, y, z);
        else
            g.add(x, y, z);
        if (r == INT32_MAX) return;
    }
}

}  // namespace

std::int32_t int_part(float v) {
    const double t = std::trunc(static_cast<double>(v));
    if (!(t > INT32_MIN)) return INT32_MIN;
    if (t > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(t);
}

void GuideCurve::clear() {
    X.clear();
    Y.clear();
    Z.clear();
}

void GuideCurve::add(float x, float y, float z) {
    X.push_back(x);
    Y.push_back(y);
    Z.push_back(z);
}

bool lectcur(float tol, std::string_view name, GuideCurve& g, std::int32_t maxpts) {
    g.clear();
    const float chord = std::max(TOLERANCE_FACTOR * tol, MIN_TOLERANCE);
    float scale = 1.0f;
    cmp::echelle(scale);
    const std::string file = cmp::expanded_name(name);
    g_points.assign(static_cast<std::size_t>(std::max(maxpts, 0)), pm::Point{});
    std::int32_t npts = 0, rc = 0;
    // A file that cannot be read is no error here: it gives no point.
    pm::trtcrv(scale, file, maxpts, g_points, npts, chord, rc);
    for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(npts, 0)); ++i) {
        const auto& p = g_points[i];
        if (p[2] < MARKER_Z)
            add_from_cad(g, p[0], p[1], p[2]);
        else
            g.add(p[0], p[1], p[2]);
    }
    return rc == pm::TRTCRV_FULL;
}

void courbmul(GuideCurve& g) {
    g.clear();
    std::int32_t st = 0;
    pm::bsopusib(st);
    pm::bsopvisu(st);
    std::array<float, pm::BS_WORDS> rec{};
    pm::bsread(pm::BS_HEADER, rec.data(), st);
    if (st != 0) return;
    const std::int32_t count = int_part(rec[0]);
    for (std::int32_t r = pm::BS_FIRST_ENTITY; r <= count; ++r) {
        // A record that cannot be read would leave the one before it in the
        // buffer, and its chain would come twice.
        pm::bsread(r, rec.data(), st);
        if (st != 0) return;
        if (rec[WORD_STATE] != static_cast<float>(pm::BS_STATE_ACTIVE)) continue;
        if (int_part(rec[WORD_KIND]) != pm::BS_ENTITY_CURVE || rec[WORD_VISU] == 0.0f) continue;
        add_chain(g, int_part(rec[WORD_VISU]));
        if (r == INT32_MAX) return;
    }
}

}  // namespace cur
