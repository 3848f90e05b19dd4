#include "insertion.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/geom.hpp"
#include "compute/guard.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "exchange.hpp"
#include "parameters.hpp"
#include "platform/record.hpp"

namespace cv0 {

namespace rec = plat::rec;

namespace {

constexpr std::string_view DENSE = "$TMP/essai.tmp";
constexpr std::string_view GROUPS = "$TMP/essai.dat";
constexpr std::string_view SCALLOP_FILE = "?CFG/cur.par";

constexpr float NO_SCALLOP_BOUND = 100.0f;
constexpr float LEAST_HEIGHT = 0.001f;
constexpr float STEP_ROOM = 0.001f;
constexpr std::int32_t MOST_GROUP = 48, LEAST_GROUP = 5, LEAST_CHOICE = 4, CHOICES = 4;
constexpr std::int64_t POINTS_PER_GROUP_STEP = 3500;
constexpr std::int32_t GROUP_LIMIT = 50;
constexpr float SEGMENT_SHARE = 0.3f;
constexpr float NO_INSERT_STEP = 1e6f;
constexpr std::size_t BUFFER_POINTS = 10000;
// The codes without the densification, and the one without inserted points.
constexpr float SKIP_A_FROM = 740.0f, SKIP_A_TO = 750.0f, SKIP_B_FROM = 710.0f, SKIP_B_TO = 719.0f;
constexpr float NO_INSERT_CODE = 730.0f;
constexpr float NO_INSERT_MARK = 3.0f;

struct Xyz {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool operator==(const Xyz&) const = default;
};

void write_xyz(std::int32_t unit, const Xyz& p) { rec::write_unf(unit, {p.x, p.y, p.z}); }
void write_separator(std::int32_t unit) { write_xyz(unit, {cmp::SEPARATOR, cmp::SEPARATOR, cmp::SEPARATOR}); }

float scallop_bound() {
    std::int32_t unit = -1;
    if (!cmp::open_if_present(SCALLOP_FILE, cmp::FileForm::Text, unit)) return NO_SCALLOP_BOUND;
    float hmax = 0.0f;
    rec::read_list(unit, {hmax});
    rec::close(unit);
    rec::write_list(rec::CONSOLE, {std::string_view("cur.par found")});
    return hmax;
}

struct Spacing {
    float step = 0.0f;
    std::int32_t nbpts = 0;
};

// The step between inserted points and the first group size, from the tool
// radius and the scallop height.
Spacing spacing(float radius, float hmax, float tolerance) {
    float h = std::fmin(hmax, tolerance);
    if (h <= LEAST_HEIGHT) h = LEAST_HEIGHT;
    // Without a radius, or with a scallop deeper than the tool, the circle
    // has no width at that depth: no step to densify by.
    if (!(radius > 0.0f)) cmp::stop_with_message("Tool radius R <= 0 in kvxcv0");
    if (h > 2.0f * radius) cmp::stop_with_message("Scallop height above 2R in kvxcv0");
    Spacing s;
    const float a = 1.0f - h / radius;
    s.step = 2.0f * radius * std::sqrt(1.0f - a * a);
    s.nbpts = std::clamp(whole(2.0f * radius / (s.step + STEP_ROOM)), LEAST_GROUP, MOST_GROUP);
    return s;
}

// piece.dat into iso1.dat and, densified, into essai.tmp; returns the
// number of points the subdivisions gave.
std::int64_t densify(std::int32_t in, std::int32_t iso1, std::int32_t dense, float step, bool no_insert) {
    std::vector<float> xs(cmp::SUBSEG_MAX), ys(cmp::SUBSEG_MAX), zs(cmp::SUBSEG_MAX);
    std::int64_t total = 0;
    bool have_prev = false, wrote = false;
    Xyz prev;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t code = 0;
    while (read_point_line(in, x, y, z, code)) {
        cmp::ecores(iso1, x, y, z, code);
        if (cmp::is_piece_end(x)) {
            if (wrote) write_separator(dense);
            wrote = false;
            have_prev = false;
            continue;
        }
        const Xyz q{x, y, z};
        if (!have_prev) {
            prev = q;
            have_prev = true;
            continue;
        }
        float d = 0.0f;
        cmp::dist3d(prev.x, prev.y, prev.z, q.x, q.y, q.z, d);
        const float s = no_insert ? NO_INSERT_STEP : std::fmin(step, SEGMENT_SHARE * d);
        std::int32_t n = 0;
        cmp::subseg(prev.x, prev.y, prev.z, q.x, q.y, q.z, s, n, xs.data(), ys.data(), zs.data());
        write_xyz(dense, prev);
        for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) write_xyz(dense, {xs[k], ys[k], zs[k]});
        write_xyz(dense, q);
        wrote = true;
        total += n;
        prev = q;
    }
    write_separator(dense);
    return total;
}

// One path's points into essai.dat in groups of g, each later group
// beginning with the last point of the group before it.
void write_groups(std::int32_t out, const std::vector<Xyz>& buf, std::int32_t nbpts) {
    const std::int32_t g = group_size(static_cast<std::int32_t>(buf.size()), nbpts);
    write_separator(out);
    std::int32_t counted = 0;
    for (const Xyz& p : buf) {
        write_xyz(out, p);
        if (++counted == g) {
            write_separator(out);
            write_xyz(out, p);
            counted = 0;
        }
    }
    write_separator(out);
}

// essai.tmp, from its beginning, into the groups of essai.dat. A path
// longer than the buffer is written in parts that share their end point,
// so that no point and no segment is lost.
void regroup(std::int32_t dense, std::int32_t out, std::int32_t nbpts) {
    rec::rewind(dense);
    std::vector<Xyz> buf;
    buf.reserve(BUFFER_POINTS);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (read_xyz(dense, x, y, z)) {
        if (cmp::is_pen_up(x)) {
            if (!buf.empty()) write_groups(out, buf, nbpts);
            buf.clear();
            continue;
        }
        const Xyz p{x, y, z};
        if (!buf.empty() && buf.back() == p) {
            buf.back() = p;
            continue;
        }
        if (buf.size() == BUFFER_POINTS) {
            write_groups(out, buf, nbpts);
            const Xyz shared = buf.back();
            buf.clear();
            buf.push_back(shared);
        }
        buf.push_back(p);
    }
}

}  // namespace

std::int32_t group_size(std::int32_t n, std::int32_t nbpts) {
    std::int32_t best = nbpts, rest = -1;
    for (std::int32_t k = nbpts; k >= std::max(nbpts - CHOICES, LEAST_CHOICE); --k) {
        if (n % k >= rest) {
            rest = n % k;
            best = k;
        }
    }
    return best;
}

void insert() {
    ToolParameters par;
    par.read();
    const float code = par.operation();
    if ((code >= SKIP_A_FROM && code < SKIP_A_TO) || (code >= SKIP_B_FROM && code < SKIP_B_TO)) return;
    const float hmax = scallop_bound();
    const Spacing sp = spacing(par.radius(), hmax, par[CURVE_TOLERANCE]);
    // Code 719 and the codes below 710 reach this point after the linking
    // wrote the toolpath instead of piece.dat: nothing is left to densify.
    std::int32_t in = -1;
    if (!cmp::open_if_present(PIECE_FILE, cmp::FileForm::Text, in)) return;

    const std::int32_t iso1 = cmp::create_file(ISO1_FILE, cmp::FileForm::Text);
    const std::int32_t dense = cmp::create_file(DENSE, cmp::FileForm::Segmented);
    const std::int64_t total = densify(in, iso1, dense, sp.step, code == NO_INSERT_CODE);
    const std::int64_t by_total = total / POINTS_PER_GROUP_STEP + 1;
    const std::int64_t nbpts = std::max<std::int64_t>(sp.nbpts, by_total);
    if (nbpts > GROUP_LIMIT) {
        cmp::trtmsg("nbpts > 50");
        cmp::stop_with_message("subroutine insert, kvxcv0");
    }
    const std::int32_t out = cmp::create_file(GROUPS, cmp::FileForm::Segmented);
    regroup(dense, out, static_cast<std::int32_t>(nbpts));
    rec::close(dense, rec::CloseStatus::Delete);
    rec::close(in, rec::CloseStatus::Delete);
    rec::close(out);
    rec::close(iso1);
    if (code == NO_INSERT_CODE) {
        par.set(INSERT_MARK, NO_INSERT_MARK);
        par.write();
    }
}

}  // namespace cv0
