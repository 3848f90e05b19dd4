#include "levels.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "compute/fatal.hpp"
#include "compute/fileio.hpp"
#include "compute/params.hpp"
#include "compute/program.hpp"
#include "platform/record.hpp"
#include "sections.hpp"

namespace con64 {

namespace {

namespace rec = plat::rec;

constexpr float RANGE_MARGIN = 1.0f;    // around the chains' Z range
constexpr float CONSTANT_SLACK = 0.1f;  // lowest level at most this below zmin
constexpr float END_RULE = 1.0f;        // zmin appended when the last level is this far above
constexpr float FILE_SLACK = 0.01f;
// Values of one level-file range the walk takes at most; a step that would
// need more is not a step.
constexpr float MAX_RANGE_VALUES = 1.0e8f;

enum Side { ON_LEVEL = 0, ABOVE = 1, BELOW = 2 };

Side side_of(float z, float zl) { return z > zl ? ABOVE : (z < zl ? BELOW : ON_LEVEL); }

struct Range {
    float zmin = 0.0f, zmax = 0.0f;
    void add(float z) {
        zmin = std::min(zmin, z);
        zmax = std::max(zmax, z);
    }
};

void add_level(std::vector<float>& levels, float z) {
    cmp::chktab("dniveau", "niveaux", MAX_LEVELS, static_cast<std::int32_t>(levels.size()) + 1);
    levels.push_back(z);
}

Range range_of(const Section& s) {
    Range r;
    r.zmin = r.zmax = point(s.first).z;
    for_points(s, [&r](const Point3& p) { r.add(p.z); });
    return r;
}

// Cuts section j at its first crossing of zl, if it has one; the new
// section after it is appended with its range.
void cut_section(std::size_t j, float zl, std::vector<Range>& ranges) {
    const Section s = section(j);
    const std::int32_t d = direction(s);
    Point3 a = point(s.first);
    Side sa = side_of(a.z, zl);
    Range seen;
    seen.zmin = seen.zmax = a.z;
    for (std::int32_t r = s.first + d; r != s.last + d; r += d) {
        const Point3 b = point(r);
        const Side sb = side_of(b.z, zl);
        if (sa == ON_LEVEL || sa == sb) {
            a = b;
            sa = sb;
            seen.add(b.z);
            continue;
        }
        Point3 i;
        intniv(a, b, zl, i);
        Section t;
        t.first = next_record();
        Range tr;
        tr.zmin = tr.zmax = sb == ON_LEVEL ? b.z : i.z;
        if (sb != ON_LEVEL) t.last = append_point(i);
        t.last = append_point(b);
        tr.add(b.z);
        for (std::int32_t k = r + d; k != s.last + d; k += d) {
            const Point3 p = point(k);
            t.last = append_point(p);
            tr.add(p.z);
        }
        append_section(t);
        ranges.push_back(tr);
        section_ref(j).last = r;
        ecpoint(r, i.x, i.y, i.z);
        seen.add(i.z);
        ranges[j] = seen;
        return;
    }
}

bool may_cross(const Range& r, float zl) { return r.zmin <= zl && zl <= r.zmax && r.zmin != r.zmax; }

}  // namespace

void intniv(const Point3& a, const Point3& b, float zl, Point3& i) {
    const float t = (zl - a.z) / (b.z - a.z);
    i.x = a.x + t * (b.x - a.x);
    i.y = a.y + t * (b.y - a.y);
    i.z = zl;
}

std::int32_t band_of(const std::vector<float>& levels, float zmin, float zmax) {
    for (std::size_t o = 1; o < levels.size(); ++o)
        if (levels[o] <= zmin && zmax <= levels[o - 1]) return static_cast<std::int32_t>(o);
    return 0;
}

namespace {

// What the constant step does with zmin after its last level.
enum class EndRule {
    // zmin appended when the last level lies more than 1 above it, else the
    // last level moved down (or up) to zmin.
    AppendOrReplace,
    // zmin appended when the last level lies more than min(|step| / 2, 1)
    // above it; the levels kept as they are otherwise.
    AppendOnly,
};

void level_list(float zmax, float zmin, float step, std::vector<float>& levels, std::int32_t tool, std::int32_t unit,
                float gap, EndRule rule) {
    levels.clear();
    if (step <= 0.0f) step = zmax - zmin;
    // A range without height: one level step of 1, as for a level-file range.
    if (!(step > 0.0f)) step = 1.0f;
    char buf[cmp::OPENSQ_NAME_LENGTH];
    svc::Field name(buf);
    name.blank();
    cmp::nomout(tool, name, ".niv");
    std::int32_t ierr = 0;
    cmp::opensq(unit, name, 1, ierr);
    if (ierr != 0) {
        const float count = (zmax - zmin + CONSTANT_SLACK) / step;
        // zmax far below zmin gives no level at all.
        const std::int32_t n = !(count > -1.0f)                         ? 0
                               : count < static_cast<float>(MAX_LEVELS) ? static_cast<std::int32_t>(count) + 1
                                                                        : MAX_LEVELS + 1;
        for (std::int32_t k = 0; k < n; ++k) add_level(levels, zmax - static_cast<float>(k) * step);
        if (levels.empty()) return;
        if (rule == EndRule::AppendOrReplace) {
            if (levels.back() > zmin + END_RULE)
                add_level(levels, zmin);
            else
                levels.back() = zmin;
        } else if (levels.back() > zmin + std::min(std::fabs(step) / 2.0f, END_RULE)) {
            add_level(levels, zmin);
        }
        return;
    }
    float scale = 1.0f;
    cmp::echelle(scale);
    float prev = zmax;
    float ztop = 0.0f, zbot = 0.0f, st = 0.0f;
    while (rec::read_list(unit, {ztop, zbot, st}, rec::Branch::Return) == rec::Result::Ok) {
        ztop *= scale;
        zbot *= scale;
        st *= scale;
        // A value that is no length ends the file like a read error.
        if (!usable_coord(ztop) || !usable_coord(zbot) || !std::isfinite(st)) break;
        if (levels.empty() && ztop >= prev) add_level(levels, zmax);
        if (st <= 0.0f) st = ztop - zbot;
        if (ztop == zbot) st = 1.0f;
        const float count = (ztop - zbot + FILE_SLACK) / st;
        if (count > MAX_RANGE_VALUES)
            cmp::stop_with_message(" kvxcon64 : level step " + std::to_string(st) + " too small in " + name.str());
        // A range that runs upwards gives its top at most.
        const std::int32_t n = count > -1.0f ? static_cast<std::int32_t>(count) + 1 : 0;
        for (std::int32_t k = 0; k < n; ++k) {
            const float z = ztop - static_cast<float>(k) * st;
            const float w = std::max(z, zmin);
            if (w < prev && (std::fabs(w - prev) >= gap || levels.empty())) {
                add_level(levels, w);
                prev = w;
            }
            // Every later value is zmin again: nothing more can be added.
            if (z < zmin) break;
        }
        const float w = std::max(zbot, zmin);
        if (w < prev && std::fabs(w - prev) >= gap) {
            add_level(levels, w);
            prev = w;
        }
    }
    rec::close(unit);
}

}  // namespace

void dniveau(float zmax, float zmin, float step, std::vector<float>& levels, std::int32_t tool, std::int32_t unit,
             float gap) {
    level_list(zmax, zmin, step, levels, tool, unit, gap, EndRule::AppendOrReplace);
}

void dniveau2(float zmax, float zmin, float step, std::vector<float>& levels, std::int32_t tool, std::int32_t unit,
              float gap) {
    level_list(zmax, zmin, step, levels, tool, unit, gap, EndRule::AppendOnly);
}

void coupniv(float step, std::int32_t tool, std::vector<float>& levels) {
    levels.clear();
    std::vector<Range> ranges(ntab());
    bool any = false;
    Range all;
    for (std::size_t j = 0; j < ntab(); ++j) {
        section_ref(j).flag = 0;
        if (is_empty(section(j))) continue;
        ranges[j] = range_of(section(j));
        if (!any) all = ranges[j];
        all.add(ranges[j].zmin);
        all.add(ranges[j].zmax);
        any = true;
    }
    // The marker's console line comes whether or not there is anything to
    // cut.
    std::int32_t pauser = 0;
    cmp::fexist("?CFG/pauser.dat", pauser);
    if (!any) {
        if (pauser != 0) rec::write_list(rec::CONSOLE, {"overlap for pauser "});
        return;
    }
    const float zs = std::round(header_h1());
    // A negative step counts as none: one step over the whole range.
    if (step < 0.0f) step = 0.0f;
    const float zmax = all.zmax + RANGE_MARGIN - zs;
    float zmin = all.zmin - RANGE_MARGIN - zs;
    if (step != 0.0f) zmin -= step;
    if (pauser != 0) rec::write_list(rec::CONSOLE, {"overlap for pauser "});
    dniveau(zmax, zmin, step, levels, tool, cmp::freunit(), LEVEL_GAP);
    if (pauser == 0)
        for (float& z : levels) z += zs;

    for (const float zl : levels)
        for (std::size_t j = 0; j < ntab(); ++j)
            if (!is_empty(section(j)) && may_cross(ranges[j], zl)) cut_section(j, zl, ranges);

    for (std::size_t j = 0; j < ntab(); ++j) {
        Section& s = section_ref(j);
        if (!is_empty(s)) s.band = band_of(levels, ranges[j].zmin, ranges[j].zmax);
    }
}

}  // namespace con64
