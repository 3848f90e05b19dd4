#include "stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "filter.hpp"
#include "input.hpp"
#include "platform/record.hpp"
#include "services/fileblock.hpp"

namespace con62 {

namespace {

namespace rec = plat::rec;

constexpr std::string_view OUTPUT = "$TMP/kvxcon.tmp";
constexpr std::string_view PARAMETERS = "$TMP/outil.par";
constexpr float DEFAULT_VMAX = 5000.0f;
constexpr float LOWEST_VMAX = 2000.0f, HIGHEST_VMAX = 8000.0f;
// The code of the separators after the written points in the plain
// variant's debug toolpath.
constexpr std::int32_t WRITTEN_SEPARATOR_CODE = 99999;

// The run: what the set-up found and opened.
struct Run {
    Variant variant = Variant::Plain;
    bool debug = false;
    std::int32_t out = -1;          // kvxcon.tmp
    std::int32_t dbg_written = -1;  // outil997.res
    std::int32_t dbg_read = -1;     // outil998.res
    float vmax = DEFAULT_VMAX;
    float s = 0.0f;  // scan step
    Limits limits;
};

Run g_run;
Points g_points;
std::vector<Pass> g_passes;

std::int32_t code_of(float w) { return static_cast<std::int32_t>(w); }

// A point read from a pass file, to the read-points toolpath.
void debug_read_point(float a, float b, float z, float w) {
    if (!g_run.debug) return;
    cmp::ecores(g_run.dbg_read, a, b, z, code_of(w));
    if (g_run.variant == Variant::Plain) {
        cmp::ecores(g_run.dbg_read, a, b, z, code_of(w));
        cmp::ecosep(g_run.dbg_read, code_of(w));
    }
}

// One line of kvxcon.tmp, and its copy in the written-points toolpath.
void write_point(float a, float b, float z, float w) {
    rec::write_list(g_run.out, {a, b, z, w});
    if (!g_run.debug) return;
    cmp::ecores(g_run.dbg_written, a, b, z, code_of(w));
    if (g_run.variant == Variant::Plain) {
        cmp::ecores(g_run.dbg_written, a, b, z, code_of(w));
        cmp::ecosep(g_run.dbg_written, WRITTEN_SEPARATOR_CODE);
    }
}

// A fresh kvxcon.tmp: no stale output survives a run that stops early.
void open_output() {
    int st = 0;
    svc::wfbdel(OUTPUT, st);
    g_run.out = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(g_run.out, OUTPUT, 2, ierr);
    if (ierr != 0) cmp::stop_with_message(" kvxcon62 : unable to create " + cmp::expanded_name(OUTPUT));
}

// With dbug.tmp in the current directory: the identification line and the
// debug toolpaths of tools 997 (points written) and 998 (points read).
void open_debug_toolpaths() {
    std::int32_t yes = 0;
    cmp::fexist("dbug.tmp", yes);
    g_run.debug = yes != 0;
    if (!g_run.debug) return;
    rec::write_list(rec::CONSOLE, {IDENT});
    g_run.dbg_written = cmp::freunit();
    cmp::crres(g_run.dbg_written, 997, 0, 2.0f);
    g_run.dbg_read = cmp::freunit();
    cmp::crres(g_run.dbg_read, 998, 0, 2.0f);
}

// vmax, the feature value of a strong point: ?CFG/para37.con, 5000 when the
// file or its value is missing, clamped to 2000 .. 8000.
void read_vmax() {
    float vmax = DEFAULT_VMAX;
    std::int32_t cfg = -1;
    if (cmp::open_if_present("?CFG/para37.con", cmp::FileForm::Text, cfg)) {
        float v = 0.0f;
        // An infinite value is clamped below like any other; a NaN would make
        // every point weak without a word, so it counts as unreadable.
        if (rec::read_list(cfg, {v}, rec::Branch::Return) == rec::Result::Ok && !std::isnan(v)) vmax = v;
        rec::close(cfg);
    }
    vmax = std::clamp(vmax, LOWEST_VMAX, HIGHEST_VMAX);
    g_run.vmax = vmax;
    rec::write_list(rec::CONSOLE, {"vmax", vmax});
}

// The scan step s = rdata(7) of tool 0 and the limits derived from it.
void read_scan_step() {
    const cmp::Rdata rdata = cmp::read_rdata();
    // Without a usable parameter file, or without a step above 0, every pass
    // would be dropped without a word.
    if (rdata(1) == 0.0f) cmp::stop_with_message(" rdata(1)=0 in kvxcon62 : " + cmp::expanded_name(PARAMETERS));
    const float s = rdata(7);
    if (!(s > 0.0f))
        cmp::stop_with_message(" kvxcon62 : scan step rdata(7) not above 0 in " + cmp::expanded_name(PARAMETERS));
    g_run.s = s;
    g_run.limits = limits_for(s, g_run.variant);
}

// The open pass file's passes: read, filtered, written; then the console
// line "PASS..." with the pass count and the point count plus one.
void pass_file(std::int32_t unit, std::string_view name, bool exchange) {
    const std::size_t kept = read_passes(unit, name, g_run.vmax, g_points, g_passes, [exchange](std::size_t i) {
        const Points& p = g_points;
        if (exchange)
            debug_read_point(p.y[i], p.x[i], p.z[i], p.w[i]);
        else
            debug_read_point(p.x[i], p.y[i], p.z[i], p.w[i]);
    });
    rec::write_list(rec::CONSOLE,
                    {"PASS...", static_cast<std::int32_t>(g_passes.size()), static_cast<std::int32_t>(kept + 1)});
    filter_passes(g_points, g_passes, g_run.limits, g_run.variant, [exchange](std::size_t i) {
        const Points& p = g_points;
        if (exchange)
            write_point(p.y[i], p.x[i], p.z[i], p.w[i]);
        else
            write_point(p.x[i], p.y[i], p.z[i], p.w[i]);
    });
}

std::int32_t open_pass_file(std::string_view name) {
    std::int32_t unit = -1;
    if (!cmp::open_if_present(name, cmp::FileForm::Segmented, unit))
        cmp::stop_with_message(" kvxcon62 : file not found: " + cmp::expanded_name(name));
    return unit;
}

// The set-up and both pass files; returns with the second still open.
std::int32_t both_pass_files(Variant variant) {
    g_run.variant = variant;
    // t1.res is looked for before kvxcon.tmp is made anew, and missed after:
    // a run without it still leaves an empty kvxcon.tmp.
    std::int32_t in1 = -1;
    const bool have_t1 = cmp::open_if_present("$TMP/t1.res", cmp::FileForm::Segmented, in1);
    open_output();
    if (!have_t1) cmp::stop_with_message(" kvxcon62 : file not found: " + cmp::expanded_name("$TMP/t1.res"));
    open_debug_toolpaths();
    read_vmax();
    read_scan_step();
    pass_file(in1, "$TMP/t1.res", false);
    rec::close(in1);
    const std::int32_t in2 = open_pass_file("$TMP/t2.res");
    pass_file(in2, "$TMP/t2.res", true);
    return in2;
}

// The corner points of t3.res (CORNER) and t4.res (WEAK), when t3.res is
// there; the isolated ones are left out, the others written as read.
void corner_points() {
    std::int32_t in3 = -1;
    if (!cmp::open_if_present("$TMP/t3.res", cmp::FileForm::Segmented, in3)) return;
    g_points.clear();
    read_extra(in3, "$TMP/t3.res", CORNER, g_points);
    rec::close(in3);
    rec::write_list(rec::CONSOLE, {"t3= ", static_cast<std::int32_t>(g_points.size())});
    std::int32_t in4 = -1;
    if (cmp::open_if_present("$TMP/t4.res", cmp::FileForm::Segmented, in4)) {
        read_extra(in4, "$TMP/t4.res", WEAK, g_points);
        rec::close(in4);
        rec::write_list(rec::CONSOLE, {"t3+t4= ", static_cast<std::int32_t>(g_points.size())});
    }
    // A cell of at least s keeps every pair within s/2 in neighbouring cells.
    mark_isolated(g_points, g_run.limits.isolation, std::max(std::fabs(g_run.s), 0.01f));
    for (std::size_t i = 0; i < g_points.size(); ++i)
        if (cmp::below_separator(g_points.z[i]))
            write_point(g_points.x[i], g_points.y[i], g_points.z[i], g_points.w[i]);
}

}  // namespace

void filtre() {
    both_pass_files(Variant::Plain);
    rec::stop();
}

void filtre3d() {
    rec::close(both_pass_files(Variant::Nearest));
    corner_points();
}

}  // namespace con62
