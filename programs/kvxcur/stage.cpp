#include "stage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "band.hpp"
#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "guide.hpp"
#include "plan.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/field.hpp"

namespace cur {

namespace {

namespace rec = plat::rec;

constexpr std::int32_t TITLE_LINE = 166;

// Units of the written files.
constexpr std::int32_t UNIT_FILES = 10, UNIT_DIFF1 = 12, UNIT_DIFF2 = 14;

// The operation code whose run needs the guide curve only.
constexpr float CODE_CURVE_ONLY = 710.0f;
// Raise of the chord tolerance while the curve file gives too many points.
constexpr float TOLERANCE_RAISE = 0.02f;
constexpr float DMAX_CAP = 0.05f;
constexpr float STEP_CAP = 1.0f;
// Two parallel edges RLIM apart widen the band by DMAX, when DMAX is at
// least this.
constexpr float WIDEN_FROM = 0.02f;
constexpr std::int32_t BAND_COUNT = 200;
constexpr std::int32_t BAND_INDEX = 1;

// rdata(i) of the text is rdata[i - 1].
constexpr std::size_t TOOL = 1, RADIUS1 = 2, RADIUS2 = 3, TOLERANCE = 8, ALLOWANCE = 9, CODE = 27;

// The guide curve from the tool's curve file, read again with a coarser
// tolerance while it gives too many points; rdata(9) is raised with it.
void read_curve_file(const std::string& name, float& tolerance, GuideCurve& g) {
    bool full = lectcur(tolerance, name, g, GUIDE_POINTS_MAX);
    while (g.size() > GUIDE_POINTS_WANTED) {
        const GuideCurve before = g;
        tolerance += TOLERANCE_RAISE;
        const bool was_full = full;
        full = lectcur(tolerance, name, g, GUIDE_POINTS_MAX);
        if (g.size() <= GUIDE_POINTS_WANTED) break;
        // A file of polylines gives the same count at any tolerance: once
        // the count stops falling, no coarser tolerance will help. A list
        // that filled up twice holds the capacity, not the file's count:
        // the tolerance still helps while the points that fit change.
        const bool stalled =
            full && was_full ? g.X == before.X && g.Y == before.Y && g.Z == before.Z : g.size() >= before.size();
        if (stalled) cmp::stop_with_message("npmax overflow");
    }
}

std::int32_t create_segmented(std::int32_t unit, std::string_view name) {
    std::int32_t ierr = 0;
    cmp::openuf(unit, name, 2, ierr);
    return unit;
}

void create_text(std::int32_t unit, std::string_view name) {
    std::int32_t ierr = 0;
    cmp::opensq(unit, name, 2, ierr);
    if (ierr != 0) cmp::stop_with_message(" kvxcur : unable to create " + cmp::expanded_name(name));
}

// curve.ori, with the box and the plan copy built on the way.
void write_guide(const GuideCurve& g, Box& box, PlanCopy& plan) {
    create_segmented(UNIT_FILES, "$TMP/curve.ori");
    const float sep = cmp::SEPARATOR;
    rec::write_unf(UNIT_FILES, {sep, sep, sep});
    for (std::size_t i = 0; i < g.size(); ++i) {
        rec::write_unf(UNIT_FILES, {g.X[i], g.Y[i], g.Z[i]});
        box.add(g.X[i], g.Y[i]);
        plan.add(g.X[i], g.Y[i]);
    }
    rec::close(UNIT_FILES);
}

struct BandValues {
    float rlim = 0.0f, dmax = 0.0f, step = 0.0f;
};

// RLIM, DMAX and STEP. A radius of DMAX / 2 or less (0 included), or a
// tolerance of 0, leaves no chord height for a step: the lines would not
// move, or the square root would take a negative number.
BandValues band_values(const std::array<float, cmp::NPARAM>& rdata) {
    BandValues v;
    v.rlim = std::max(rdata[RADIUS1], rdata[RADIUS2]) + rdata[ALLOWANCE];
    v.dmax = std::min(rdata[TOLERANCE], DMAX_CAP);
    const float rest = v.rlim - v.dmax;
    const float h2 = v.rlim * v.rlim - rest * rest;
    if (!(h2 > 0.0f)) {
        std::string text;
        rec::format_string(text, "(a,f12.5,a,f12.5,a)",
                           {std::string_view(" kvxcur : no scan step for the tool radius RLIM ="), v.rlim,
                            std::string_view(" and the tolerance DMAX ="), v.dmax,
                            std::string_view(" (RLIM must exceed DMAX / 2, DMAX must be above 0)")});
        cmp::stop_with_message(text);
    }
    v.step = std::min(2.0f * std::sqrt(h2), STEP_CAP);
    return v;
}

void write_parameter_files(const BandValues& v) {
    create_text(UNIT_FILES, "$TMP/opt01");
    rec::write_list(UNIT_FILES, {v.step});
    rec::close(UNIT_FILES);
    create_text(UNIT_FILES, "$TMP/dmax.dat");
    rec::write_list(UNIT_FILES, {v.dmax, BAND_COUNT});
    rec::close(UNIT_FILES);
    create_text(UNIT_FILES, "$TMP/indice.dat");
    rec::write_list(UNIT_FILES, {BAND_INDEX});
    rec::close(UNIT_FILES);
}

void write_band(const PlanCopy& plan, const Box& box, const BandValues& v) {
    write_parameter_files(v);
    const std::int32_t zero = 0;
    for (auto [unit, name] : {std::pair{UNIT_DIFF1, "$TMP/diff1.res"}, std::pair{UNIT_DIFF2, "$TMP/diff2.res"}}) {
        create_segmented(unit, name);
        rec::write_unf(unit, {v.rlim, zero, zero});
    }
    std::int32_t flag = 0;
    parall(plan.X(), plan.Y(), v.rlim, flag);
    const float rb = flag == 1 && v.dmax >= WIDEN_FROM ? v.rlim + v.dmax : v.rlim;
    std::vector<EndPoint> unused1, unused2;
    offzone(plan.X(), plan.Y(), box.xmin, box.xmax, box.ymin, box.ymax, rb, v.step, UNIT_DIFF1, UNIT_DIFF2, unused1,
            unused2);
    rec::close(UNIT_DIFF1);
    rec::close(UNIT_DIFF2);
}

}  // namespace

void kvxcur() {
    cmp::blank_line();
    rec::write_list(rec::CONSOLE, {cmp::title_line(TITLE_LINE) + " ..."});
    std::array<float, cmp::NPARAM> rdata = cmp::read_rdata().values;
    const std::int32_t n = int_part(rdata[TOOL]);

    cmp::define_calculation_system(n);

    GuideCurve g;
    const std::string cur = cmp::tool_file_name(n, ".cur");
    std::int32_t yes = 0;
    cmp::fexist(cur, yes);
    if (yes != 0)
        read_curve_file(cur, rdata[TOLERANCE], g);
    else
        courbmul(g);

    Box box;
    PlanCopy plan;
    write_guide(g, box, plan);
    if (rdata[CODE] != CODE_CURVE_ONLY) write_band(plan, box, band_values(rdata));
    cmp::blank_line();
}

}  // namespace cur
