// kvxcon62: first stage of the 3D curve chain. The feature points that the
// scan found on passes in two directions ($TMP/t1.res, $TMP/t2.res) get a
// weight; near-duplicates and points that the neighbouring passes do not
// confirm are marked; the points go to $TMP/kvxcon.tmp for kvxcon63. With
// the marker $TMP/con3d.tmp the nearest-neighbour variant runs and the extra
// points of $TMP/t3.res and $TMP/t4.res follow.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/guard.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "filter.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/fileblock.hpp"

namespace {

namespace rec = plat::rec;
using con62::DROPPED;
using con62::Pass;
using con62::Points;

constexpr std::string_view IDENT = "KVXCON62 V6.2 21/12/2026";

constexpr int MAX_PASS_POINTS = 400000;  // points kept from one pass file
constexpr float SEPARATOR_X = 90000.0f;
constexpr float STRONG = 9000.0f;
constexpr float WEAK = 1000.0f;
constexpr float EXTRA = 8000.0f;         // weight of the t3.res points
constexpr float EXTRA_DROPPED_Z = 90000.0f;
// Coordinates beyond this cannot come from a machine; they would overflow the
// squared distances of the filter.
constexpr float MAX_COORD = 1.0e15f;
constexpr int TEXT_LENGTH = 80;

enum class Variant { Plain, Nearest };

struct Run {
    Variant variant = Variant::Plain;
    bool debug = false;
    std::int32_t out = -1;         // kvxcon.tmp
    std::int32_t dbg_written = -1;  // outil997.res
    std::int32_t dbg_read = -1;     // outil998.res
    float vmax = 5000.0f;
    float s = 0.0f;   // scan step
    float s1 = 0.0f;  // largest x gap to a neighbour, and the base of the limits
    float y_drop = 0.0f, y_weak = 0.0f, z_weak = 0.0f, z_drop = 0.0f;
    float isolation = 0.0f;
};

Run g_run;
Points g_points;
std::vector<Pass> g_passes;
con62::Neighbours g_neighbours;

std::string resolved_name(std::string_view expression) {
    std::string name(expression);
    char buf[cmp::OPENSQ_NAME_LENGTH];
    svc::Field result(buf);
    result.blank();
    int status = 0;
    svc::wfind_file(svc::field_of(name), result, status);
    return result.view().empty() ? std::string(expression) : result.str();
}

// A program message: console and $TMP/kvxerror.prg, then the stop.
[[noreturn]] void give_up(const std::string& text) {
    cmp::trtmsg(text);
    rec::stop();
}

bool usable_coord(float v) { return std::isfinite(v) && std::fabs(v) <= MAX_COORD; }

[[noreturn]] void bad_value(std::string_view file, long record) {
    give_up(" kvxcon62 : invalid value in record " + std::to_string(record) + " of " + resolved_name(file));
}

// Opens a segmented input file; false when it is not there.
bool open_input(std::string_view name, std::int32_t& unit) {
    unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::openuf(unit, name, 1, ierr);
    return ierr == 0 && rec::is_open(unit);
}

std::int32_t open_pass_file(std::string_view name) {
    std::int32_t unit = -1;
    if (!open_input(name, unit)) give_up(" kvxcon62 : file not found: " + resolved_name(name));
    return unit;
}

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
        cmp::ecosep(g_run.dbg_written, 99999);
    }
}

// The set-up of both variants: t1.res (returned open, its header is read
// with its passes), a fresh kvxcon.tmp, the debug toolpaths, vmax and the
// scan step with the limits derived from it.
std::int32_t set_up() {
    std::int32_t in1 = -1;
    const bool have_t1 = open_input("$TMP/t1.res", in1);
    int st = 0;
    svc::wfbdel("$TMP/kvxcon.tmp", st);
    g_run.out = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(g_run.out, "$TMP/kvxcon.tmp", 2, ierr);
    if (ierr != 0) give_up(" kvxcon62 : unable to create " + resolved_name("$TMP/kvxcon.tmp"));
    if (!have_t1) give_up(" kvxcon62 : file not found: " + resolved_name("$TMP/t1.res"));

    std::int32_t yes = 0;
    cmp::fexist("dbug.tmp", yes);
    g_run.debug = yes != 0;
    if (g_run.debug) {
        rec::write_list(rec::CONSOLE, {IDENT});
        g_run.dbg_written = cmp::freunit();
        cmp::crres(g_run.dbg_written, 997, 0, 2.0f);
        g_run.dbg_read = cmp::freunit();
        cmp::crres(g_run.dbg_read, 998, 0, 2.0f);
    }

    float vmax = 5000.0f;
    const std::int32_t cfg = cmp::freunit();
    cmp::opensq(cfg, "?CFG/para37.con", 1, ierr);
    if (ierr == 0) {
        float v = 0.0f;
        // An infinite value is clamped below like any other; a NaN would make
        // every point weak without a word, so it counts as unreadable.
        if (rec::read_list(cfg, {v}, rec::Branch::Return) == rec::Result::Ok && !std::isnan(v)) vmax = v;
        rec::close(cfg);
    }
    if (vmax < 2000.0f) vmax = 2000.0f;
    if (vmax > 8000.0f) vmax = 8000.0f;
    g_run.vmax = vmax;
    rec::write_list(rec::CONSOLE, {"vmax", vmax});

    std::array<float, cmp::NPARAM> rdata{};
    std::vector<char> rtext(static_cast<std::size_t>(cmp::NPARAM) * TEXT_LENGTH, ' ');
    cmp::lioutil(rdata.data(), rtext.data(), TEXT_LENGTH);
    // Without a parameter file the scan step would be 0 and every pass would
    // be dropped without a word.
    if (rdata[0] == 0.0f) give_up(" rdata(1)=0 in kvxcon62");
    const float s = rdata[6];
    g_run.s = s;
    g_run.s1 = 1.01f * s;
    g_run.y_weak = 1.01f * g_run.s1;
    g_run.y_drop = 1.5f * g_run.s1;
    g_run.z_weak = 2.0f * g_run.s1;
    g_run.z_drop = 5.0f * g_run.s1;
    // Only the nearest-neighbour variant has an isolation test: squaring a
    // very large step in the plain one would trap on a value it never uses.
    if (g_run.variant == Variant::Nearest) {
        const float half = s / 2.0f;
        g_run.isolation = half * half;
    }
    return in1;
}

// Reading the passes of one file. A pass is closed by a record with x above
// 90000; the pass still open at the end is dropped.
void read_passes(std::int32_t unit, std::string_view name, bool exchange) {
    g_points.clear();
    g_passes.clear();
    float h1 = 0.0f, h2 = 0.0f;
    int next = 0;  // index of the next point
    int start = 0;
    long record = 1;
    if (rec::read_unf(unit, {h1, h2}, rec::Branch::Return) == rec::Result::Ok) {
        float x = 0.0f, y = 0.0f, z = 0.0f, v = 0.0f;
        while (rec::read_unf(unit, {x, y, z, v}, rec::Branch::Return) == rec::Result::Ok) {
            ++record;
            // A NaN would trap in the comparisons below; past the point limit
            // the record ends the reading as any other point record does.
            if (std::isnan(x)) {
                if (next >= MAX_PASS_POINTS) break;
                bad_value(name, record);
            }
            if (x > SEPARATOR_X) {
                g_passes.push_back({start, next});
                start = next;
                continue;
            }
            if (next >= MAX_PASS_POINTS) break;
            // A NaN feature value would trap in the comparison with vmax; an
            // infinite one compares as any other value.
            if (!usable_coord(x) || !usable_coord(y) || !usable_coord(z) || std::isnan(v)) bad_value(name, record);
            const float w = v >= g_run.vmax ? STRONG : WEAK;
            g_points.add(x, y, z, w);
            if (exchange)
                debug_read_point(y, x, z, w);
            else
                debug_read_point(x, y, z, w);
            ++next;
        }
    }
    rec::write_list(rec::CONSOLE, {"PASS...", static_cast<std::int32_t>(g_passes.size()),
                                   static_cast<std::int32_t>(next + 1)});
}

// The neighbour test of one point: the variant's rules on its nearest neighbours.
void apply_rules(int i) {
    const Run& r = g_run;
    float dymin = 0.0f, dzmin = 0.0f;
    if (r.variant == Variant::Plain) {
        g_neighbours.smallest_each(g_points.y[i], g_points.z[i], 99999.0f, dymin, dzmin);
        if (dymin > r.y_drop) g_points.y[i] = DROPPED;
        if (dymin > r.y_weak) g_points.w[i] = WEAK;
        if (dzmin > r.z_drop) g_points.y[i] = DROPPED;
    } else {
        g_neighbours.nearest(g_points.y[i], g_points.z[i], 9999999.0f, dymin, dzmin);
        if (dymin > r.y_drop) g_points.y[i] = DROPPED;
        if (dymin > r.y_weak) g_points.w[i] = WEAK;
        if (dzmin > r.z_weak) g_points.w[i] = WEAK;
        if (dzmin > r.z_drop) g_points.y[i] = DROPPED;
    }
}

// The filter of the file read: duplicates, then the neighbour test and
// the output of passes 2 to npass - 1.
void filter_passes(bool exchange) {
    for (const Pass& p : g_passes) con62::mark_duplicates(g_points, p);
    const int npass = static_cast<int>(g_passes.size());
    for (int p = 1; p + 1 < npass; ++p) {
        const Pass pass = g_passes[static_cast<std::size_t>(p)];
        g_neighbours.prepare(g_points, g_passes[static_cast<std::size_t>(p + 1)],
                             g_passes[static_cast<std::size_t>(p - 1)]);
        for (int i = pass.first; i < pass.end; ++i) {
            // A neighbour too far in x: the rest of the pass is left out.
            if (g_neighbours.far_in_x(g_points.x[i], g_run.s1)) break;
            apply_rules(i);
            if (exchange)
                write_point(g_points.y[i], g_points.x[i], g_points.z[i], g_points.w[i]);
            else
                write_point(g_points.x[i], g_points.y[i], g_points.z[i], g_points.w[i]);
        }
    }
}

void pass_file(std::int32_t unit, std::string_view name, bool exchange) {
    read_passes(unit, name, exchange);
    filter_passes(exchange);
}

// Appends the (x, y, z) records of an extra file with the given weight.
void read_extra(std::int32_t unit, std::string_view name, float weight) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    long record = 0;
    while (rec::read_unf(unit, {x, y, z}, rec::Branch::Return) == rec::Result::Ok) {
        ++record;
        if (!usable_coord(x) || !usable_coord(y) || !usable_coord(z)) bad_value(name, record);
        g_points.add(x, y, z, weight);
    }
}

// Both pass files; returns with the second still open.
std::int32_t both_pass_files() {
    const std::int32_t in1 = set_up();
    pass_file(in1, "$TMP/t1.res", false);
    rec::close(in1);
    const std::int32_t in2 = open_pass_file("$TMP/t2.res");
    pass_file(in2, "$TMP/t2.res", true);
    return in2;
}

void filtre() {
    g_run.variant = Variant::Plain;
    both_pass_files();
    rec::stop();
}

void filtre3d() {
    g_run.variant = Variant::Nearest;
    const std::int32_t in2 = both_pass_files();
    rec::close(in2);

    std::int32_t in3 = -1;
    if (!open_input("$TMP/t3.res", in3)) return;
    g_points.clear();
    read_extra(in3, "$TMP/t3.res", EXTRA);
    rec::close(in3);
    rec::write_list(rec::CONSOLE, {"t3= ", g_points.size()});
    std::int32_t in4 = -1;
    if (open_input("$TMP/t4.res", in4)) {
        read_extra(in4, "$TMP/t4.res", WEAK);
        rec::close(in4);
        rec::write_list(rec::CONSOLE, {"t3+t4= ", g_points.size()});
    }

    // A cell of at least s keeps every pair within s/2 in neighbouring cells.
    con62::mark_isolated(g_points, g_run.isolation, std::max(std::fabs(g_run.s), 0.01f));
    for (int i = 0; i < g_points.size(); ++i)
        if (g_points.z[i] < EXTRA_DROPPED_Z) write_point(g_points.x[i], g_points.y[i], g_points.z[i], g_points.w[i]);
}

} // namespace

int main() {
    cmp::program_start(plat::LibraryForm::Middle, IDENT, false);
    std::int32_t yes = 0;
    cmp::fexist("$TMP/con3d.tmp", yes);
    if (yes != 0) {
        rec::write_list(rec::CONSOLE, {"...newc3d.."});
        filtre3d();
    } else {
        filtre();
    }
    return cmp::program_end();
}
