#include "simplify.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "common.hpp"
#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "compute/toolpath.hpp"
#include "contours.hpp"
#include "entries.hpp"
#include "platform/record.hpp"

namespace cv2 {

namespace rec = plat::rec;

namespace {

constexpr float SMALL_TOOL = 0.2f;
// Scans of the chaining; a curve that writes nothing is never marked used,
// so the count is what ends such a run. It grows with the curve count, so
// that a long list is not cut short (each curve needs at most two scans).
constexpr std::int32_t MIN_SCANS = 10000;
constexpr float NO_CHAIN_END = 999.0f;
const Point2 START_PREVIOUS{100000.0f, 100000.0f};

void write_point(std::int32_t unit, Point2 p, std::int32_t code) { cmp::ecores(unit, p.x, p.y, 0.0f, code); }

// The curves of outil.inf: curve k holds the points recorded with code k;
// the count is the last code read.
std::vector<std::vector<Point2>> read_curves() {
    std::vector<std::vector<Point2>> curves;
    std::int32_t last = 0;
    std::size_t records = 0;
    Record r;
    while (read_record(UNIT_OUTIL_INF, r, true)) {
        ++records;
        last = r.code;
        if (cmp::is_separator(r.x)) continue;
        // The curve numbers are the ones stage B wrote, 1, 2, ... in order;
        // a number no earlier record could lead to cannot come from there.
        if (r.code < 1 || static_cast<std::size_t>(r.code) > records) continue;
        const std::size_t k = static_cast<std::size_t>(r.code);
        if (curves.size() < k) curves.resize(k);
        curves[k - 1].push_back({r.x, r.y});
    }
    curves.resize(last > 0 ? static_cast<std::size_t>(last) : 0);
    return curves;
}

// The curves the chaining may still take, by scan position, and the ends of
// every curve in square cells a little larger than the link distance. A scan
// takes the first curve in scan order that applies; the index finds that same
// curve without walking the whole list.
class ChainIndex {
public:
    ChainIndex(const std::vector<std::vector<Point2>>& curves, const std::vector<char>& used, std::int32_t cycle,
               float dlink)
        : curves_(curves), reverse_(cycle == 1), dlink_(dlink), n_(curves.size()) {
        for (std::size_t i = 0; i < n_; ++i)
            if (!used[i]) free_.insert(position(i));
        cell_ = static_cast<double>(dlink) * 1.001;
        cells_on_ = dlink > 0.0f && std::isfinite(cell_);
        if (!cells_on_) return;
        for (std::size_t i = 0; i < n_; ++i) {
            if (curves[i].empty()) continue;
            cells_[key(curves[i].front())].push_back(i);
            if (key(curves[i].back()) != key(curves[i].front())) cells_[key(curves[i].back())].push_back(i);
        }
    }

    // The first free curve in scan order but the current one.
    bool first_free(bool have_current, std::size_t current, std::size_t& pick) const {
        for (std::size_t pos : free_) {
            const std::size_t i = curve_at(pos);
            if (have_current && i == current) continue;
            pick = i;
            return true;
        }
        return false;
    }

    // The first free curve in scan order (but the current one) whose first
    // point, or else its last point, lies closer than the link distance to p.
    bool touching(Point2 p, bool have_current, std::size_t current, const std::vector<char>& used, std::size_t& pick,
                  bool& forward) const {
        if (!cells_on_) return false;
        const std::int64_t cx = coord(p.x), cy = coord(p.y);
        bool found = false;
        std::size_t best = 0;
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto it = cells_.find(pack(cx + dx, cy + dy));
                if (it == cells_.end()) continue;
                for (std::size_t i : it->second) {
                    if (used[i] || (have_current && i == current)) continue;
                    const std::size_t pos = position(i);
                    if (found && pos >= best) continue;
                    if (dist2(curves_[i].front(), p) < dlink_)
                        forward = true;
                    else if (dist2(curves_[i].back(), p) < dlink_)
                        forward = false;
                    else
                        continue;
                    found = true;
                    best = pos;
                    pick = i;
                }
            }
        if (found) forward = dist2(curves_[pick].front(), p) < dlink_;
        return found;
    }

    void remove(std::size_t i) { free_.erase(position(i)); }

private:
    std::size_t position(std::size_t i) const { return reverse_ ? n_ - 1 - i : i; }
    std::size_t curve_at(std::size_t pos) const { return reverse_ ? n_ - 1 - pos : pos; }
    std::int64_t coord(float v) const {
        const double c = std::floor(static_cast<double>(v) / cell_);
        constexpr double limit = 1.0e15;  // far beyond any part; keeps the cast defined
        return static_cast<std::int64_t>(std::max(std::min(c, limit), -limit));
    }
    static std::uint64_t pack(std::int64_t x, std::int64_t y) {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
    }
    std::uint64_t key(Point2 p) const { return pack(coord(p.x), coord(p.y)); }

    const std::vector<std::vector<Point2>>& curves_;
    bool reverse_;
    float dlink_;
    std::size_t n_;
    double cell_ = 1.0;
    bool cells_on_ = false;
    std::set<std::size_t> free_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
};

}  // namespace

float chord_tolerance(std::int32_t cycle, float tol) {
    return cycle == 1 ? std::min(0.5f * tol, 0.5f) : std::min(0.1f * tol, 0.1f);
}

void simplif() {
    const Params rdata = cmp::read_rdata();
    if (rdata(1) == 0.0f) cmp::stop_with_message("rdata(1)=0 in kvxcv2");
    const std::int32_t code = trunc_int(rdata(28));
    const float tol = tool_radius(rdata);
    if (!(tol < SMALL_TOOL && code >= 720 && code < 730)) {
        const float dlink = std::min(tol, 1.0f);
        for (std::int32_t cycle = 0; cycle <= 2; ++cycle) {
            open_text(UNIT_ISO1, "$TMP/iso1.dat", 1);
            open_text(UNIT_ISO_INT, "$TMP/iso.int", -2);
            open_text(UNIT_OUTIL_INF, "$TMP/outil.inf", -2);
            cmp::ecosep(UNIT_OUTIL_INF, 0);
            const float chord = chord_tolerance(cycle, tol);
            join_pieces(chord);
            simplify_curves(chord);
            lieiso(cycle, dlink);
        }
        rec::close(UNIT_ISO1);
        contours();
    }
    pointent(code);
}

void join_pieces(float chord) {
    Point2 previous = START_PREVIOUS;
    std::int32_t count = 0;
    Record r;
    while (read_record(UNIT_ISO1, r, true)) {
        if (!cmp::is_separator(r.x)) {
            cmp::ecores(UNIT_ISO_INT, r.x, r.y, r.z, 0);
            previous = {r.x, r.y};
            ++count;
            continue;
        }
        Record next;
        if (!read_record(UNIT_ISO1, next, true)) break;
        // A piece that starts where the previous one ended continues it.
        if (dist2({next.x, next.y}, previous) > chord) {
            cmp::ecosep(UNIT_ISO_INT, 0);
            cmp::ecores(UNIT_ISO_INT, next.x, next.y, next.z, 0);
            previous = {next.x, next.y};
            ++count;
        }
    }
    if (count < 2) cmp::stop_with_message("no data point in kvxcv2");
    cmp::ecosep(UNIT_ISO_INT, 0);
    rec::rewind(UNIT_ISO_INT);
}

std::vector<std::size_t> chord_points(const std::vector<Point2>& pts, float chord) {
    std::vector<std::size_t> kept;
    const std::size_t n = pts.size();
    if (n <= 2) {
        for (std::size_t i = 0; i < n; ++i) kept.push_back(i);
        return kept;
    }
    std::size_t anchor = 0;
    kept.push_back(anchor);
    std::size_t e = anchor + 1;
    while (e < n) {
        bool within = true;
        for (std::size_t l = anchor + 1; l < e; ++l) {
            float d = 0.0f;
            cmp::dptdr(pts[l].x, pts[l].y, 0.0f, pts[anchor].x, pts[anchor].y, 0.0f, pts[e].x, pts[e].y, 0.0f, d);
            if (d > chord) {
                within = false;
                break;
            }
        }
        if (!within) {
            anchor = e - 1;
            kept.push_back(anchor);
        }
        ++e;
    }
    kept.push_back(n - 1);
    return kept;
}

void simplify_curves(float chord) {
    std::int32_t k = 0;
    std::vector<Point2> pts;
    for (;;) {
        pts.clear();
        Record r;
        bool ended_by_separator = false;
        while (read_record(UNIT_ISO_INT, r, true)) {
            if (cmp::is_separator(r.x)) {
                ended_by_separator = true;
                break;
            }
            pts.push_back({r.x, r.y});
        }
        // A separator with no point before it (the one that opens the file,
        // or one that follows another) opens no curve.
        if (pts.empty()) {
            if (ended_by_separator) continue;
            break;
        }
        ++k;
        for (std::size_t i : chord_points(pts, chord)) write_point(UNIT_OUTIL_INF, pts[i], k);
        if (!ended_by_separator) break;
        cmp::ecores(UNIT_OUTIL_INF, r.x, r.y, r.z, k);
    }
    close_delete(UNIT_ISO_INT);
    rec::close(UNIT_OUTIL_INF);
}

std::vector<LinkedRecord> link_curves(const std::vector<std::vector<Point2>>& curves, std::int32_t cycle, float dlink,
                                      bool& ended_early) {
    ended_early = false;
    std::vector<LinkedRecord> out;
    const std::size_t n = curves.size();
    auto separator = [&out] { out.push_back({true, {}, 0}); };
    auto point = [&out](Point2 p, std::int32_t code) { out.push_back({false, p, code}); };

    // Of the link table only its diagonal is ever consulted: a curve is
    // closed when its ends lie within the link distance.
    std::vector<char> used(n, 0), closed(n, 0);
    std::size_t used_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (curves[i].empty()) {
            used[i] = 1;  // nothing to link
            ++used_count;
            continue;
        }
        closed[i] = dlink > dist2(curves[i].front(), curves[i].back()) ? 1 : 0;
    }

    std::size_t closed_written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (curves[i].empty() || !(closed[i] || n == 1)) continue;
        used[i] = 1;
        ++used_count;
        if (curves[i].size() >= 2) {
            separator();
            for (Point2 p : curves[i]) point(p, static_cast<std::int32_t>(i + 1));
            if (closed[i]) ++closed_written;
        }
    }

    if (!(closed_written == n || n == 1)) {
        Point2 end{NO_CHAIN_END, NO_CHAIN_END};
        bool chain_open = false;
        bool have_current = false;
        std::size_t current = 0;
        std::int32_t chains = 0;
        const std::size_t scans = std::max<std::size_t>(MIN_SCANS, 4 * n);
        ChainIndex index(curves, used, cycle, dlink);
        for (std::size_t scan = 0; scan < scans; ++scan) {
            bool forward = true;
            std::size_t pick = 0;
            const bool taken = chain_open ? index.touching(end, have_current, current, used, pick, forward)
                                          : index.first_free(have_current, current, pick);
            if (taken && !chain_open) {
                separator();
                ++chains;
                chain_open = true;
                forward = cycle != 2;
            }
            if (!taken) {
                chain_open = false;
                if (used_count == n) break;
                continue;
            }
            have_current = true;
            current = pick;
            const std::int32_t code = static_cast<std::int32_t>(closed_written) + chains;
            const std::vector<Point2>& c = curves[pick];
            for (std::size_t k = 0; k < c.size(); ++k) {
                const Point2 p = forward ? c[k] : c[c.size() - 1 - k];
                if (dist2(p, end) < dlink) continue;
                point(p, code);
                end = p;
                if (!used[pick]) {
                    used[pick] = 1;
                    ++used_count;
                    index.remove(pick);
                }
            }
            if (used_count == n) {
                separator();
                ended_early = true;
                return out;
            }
        }
    }
    separator();
    return out;
}

void lieiso(std::int32_t cycle, float dlink) {
    open_text(UNIT_OUTIL_INF, "$TMP/outil.inf", 1);
    open_text(UNIT_ISO1, "$TMP/iso1.dat", -2);
    const std::vector<std::vector<Point2>> curves = read_curves();
    bool ended_early = false;
    for (const LinkedRecord& r : link_curves(curves, cycle, dlink, ended_early)) {
        if (r.separator)
            cmp::ecosep(UNIT_ISO1, 0);
        else
            write_point(UNIT_ISO1, r.p, r.code);
    }
    rec::close(UNIT_ISO1);
    if (cycle == 2 && !ended_early)
        close_delete(UNIT_OUTIL_INF);
    else
        rec::close(UNIT_OUTIL_INF);
}

}  // namespace cv2
