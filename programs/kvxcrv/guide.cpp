/*
 * Loads the guide curve into a flat point table, indexes its edges by bounding box, and serves
 * crossing tests and the densified copy from that table. The index holds record positions, so it
 * must be rebuilt whenever the table changes; reading does this as its last step. Searches reuse
 * scratch buffers, one of them shared by the whole file, so they must not run concurrently.
 */
#include "guide.hpp"

#include <algorithm>
#include <cmath>

#include "compute/geom.hpp"
#include "compute/markers.hpp"
#include "compute/program.hpp"
#include "input.hpp"
#include "platform/record.hpp"

namespace crv {

namespace rec = plat::rec;

namespace {

// intseg takes crossings up to 0.002 beyond an end; a box search wider than
// that cannot miss one.
constexpr double CROSSING_MARGIN = 0.01;

std::vector<std::size_t> g_edges;  // edges near the segment of coupcrb

}  // namespace

void Guide::index() {
    edge_.clear();
    std::vector<pm::DBox> boxes;
    for (std::size_t k = 0; k + 1 < x.size(); ++k) {
        if (cmp::is_separator(x[k]) || cmp::is_separator(x[k + 1])) continue;
        // Grows in step with boxes, so box number e stands for record edge_[e]: x = 100000, 1, 2,
        // 100000, 5, 6 gives edge_ = {1, 4}.
        edge_.push_back(k);
        boxes.push_back(
            {std::min(x[k], x[k + 1]), std::max(x[k], x[k + 1]), std::min(y[k], y[k + 1]), std::max(y[k], y[k + 1])});
    }
    grid_.build(boxes, pm::BoxGrid::Axes::Both);
}

void Guide::edges_near(const pm::DBox& box, std::vector<std::size_t>& out) const {
    grid_.query(box, hits_);
    out.clear();
    for (std::size_t e : hits_) out.push_back(edge_[e]);
}

GuideRead read_guide(std::string_view name, Guide& guide) {
    GuideRead result;
    guide.x.clear();
    guide.y.clear();
    std::int32_t unit = -1;
    if (!cmp::open_if_present(name, cmp::FileForm::Segmented, unit)) {
        // Empties an index left by an earlier read; otherwise edges_near could return records the
        // cleared table no longer has.
        guide.index();
        return result;
    }
    result.found = true;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (long record = 1; cmp::read_record(unit, cmp::FileForm::Segmented, {x, y, z}); ++record) {
        check_point(unit, record, x, y, z);
        guide.x.push_back(x);
        guide.y.push_back(y);
        if (!cmp::is_separator(x) && !cmp::is_separator(z)) {
            result.has_point = true;
            result.zmax = std::max(result.zmax, z);
        }
    }
    rec::close(unit);
    guide.index();
    return result;
}

void write_densified(std::int32_t unit, const Guide& guide) {
    std::vector<Pt3> pts;
    const float zero = 0.0f;
    // Written as k + 1 < size because size() - 1 would wrap around on an empty guide.
    for (std::size_t k = 0; k + 1 < guide.size(); ++k) {
        if (cmp::is_separator(guide.x[k]) || cmp::is_separator(guide.x[k + 1])) continue;
        subseg5({guide.x[k], guide.y[k], zero}, {guide.x[k + 1], guide.y[k + 1], zero}, ESSAI_STEP, pts);
        for (const Pt3& p : pts) rec::write_unf(unit, {p.x, p.y, zero});
    }
}

bool coupcrb(const Guide& guide, Pt p, Pt q) {
    guide.edges_near({std::min(p.x, q.x) - CROSSING_MARGIN, std::max(p.x, q.x) + CROSSING_MARGIN,
                      std::min(p.y, q.y) - CROSSING_MARGIN, std::max(p.y, q.y) + CROSSING_MARGIN},
                     g_edges);
    // The box search only narrows the candidates; intseg decides, and the first crossing ends the
    // search.
    for (std::size_t k : g_edges) {
        std::int32_t flag = 0;
        float xi = 0.0f, yi = 0.0f;
        cmp::intseg(flag, p.x, p.y, q.x, q.y, guide.x[k], guide.y[k], guide.x[k + 1], guide.y[k + 1], xi, yi);
        if (flag == 1) return true;
    }
    return false;
}

}  // namespace crv
