#include "partmodel/clipping.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "compute/fatal.hpp"
#include "compute/markers.hpp"
#include "partmodel/boxgrid.hpp"

namespace pm {

namespace {

struct Pt {
    float x, y;
};

struct Box {
    float xmin, xmax, ymin, ymax;
};

// A contour whose box comes within this of a segment's box is searched.
constexpr float NEAR_CONTOUR = 0.01f;
// Parameter tolerance along segment and edge, and the parallel test.
constexpr double EPS = 0.000001;
// A crossing at a vertex is decided with the vertex moved this far aside.
constexpr double VERTEX_SHIFT = 0.01;
// Crossings closer than this along a segment are one crossing.
constexpr double SAME_CROSSING = 0.001;
constexpr float MIN_PIECE_LENGTH = 0.05f;
// The test point lies on the first segment longer than this (|dx| + |dy|).
constexpr float TEST_SEGMENT = 0.1f;
// Scan lines: edge ends this close to the line are moved off it, and edges
// whose ends then differ by less than the flat limit do not cross it.
constexpr float SCAN_END = 0.001f;
constexpr float SCAN_FLAT = 0.0001f;
// A test segment steeper than this is retested along horizontal lines.
constexpr float RETEST_STEEP = 0.98f;
// Pieces meeting closer than this (|dx| + |dy|) are joined.
constexpr float JOIN = 0.01f;
// The count an odd scan sets: larger than any count of even scans.
constexpr int ODD_SCAN = 4;

constexpr float NO_POINT = -99999.0f;

inline float manhattan(Pt a, Pt b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y); }

// t and u of P + t d = E1 + u (E2 - E1), false when the two are parallel.
bool solve(double px, double py, double qx, double qy, double e1x, double e1y, double e2x, double e2y,
           double& t, double& u) {
    const double dx = qx - px, dy = qy - py;
    const double ex = e1x - e2x, ey = e1y - e2y;
    const double det = ey * dx - ex * dy;
    if (std::fabs(det) < EPS) return false;
    const double rx = e1x - px, ry = e1y - py;
    t = (rx * ey - ry * ex) / det;
    u = (dx * ry - dy * rx) / det;
    return true;
}

// The crossing of segment PQ with edge E1E2, as the parameter t along PQ.
// A crossing at an end of the edge or of the segment is decided with that
// end moved 0.01 to a fixed side, so that a path through a vertex is cut
// there once.
bool edge_crossing(Pt p, Pt q, Pt e1, Pt e2, double& t) {
    const double px = p.x, py = p.y, qx = q.x, qy = q.y;
    const double e1x = e1.x, e1y = e1.y, e2x = e2.x, e2y = e2.y;
    double u;
    if (!solve(px, py, qx, qy, e1x, e1y, e2x, e2y, t, u)) return false;
    if (t < -EPS || t > 1.0 + EPS || u < -EPS || u > 1.0 + EPS) return false;
    double t2, u2;
    const bool at_e1 = std::fabs(u) < EPS;
    if (at_e1 || std::fabs(1.0 - u) < EPS) {
        // Right-hand side of PQ.
        const double dx = qx - px, dy = qy - py, len = std::sqrt(dx * dx + dy * dy);
        const double ox = VERTEX_SHIFT * dy / len, oy = -VERTEX_SHIFT * dx / len;
        if (at_e1) return solve(px, py, qx, qy, e1x + ox, e1y + oy, e2x, e2y, t2, u2) && u2 >= 0.0;
        return solve(px, py, qx, qy, e1x, e1y, e2x + ox, e2y + oy, t2, u2) && u2 <= 1.0;
    }
    if (std::fabs(t) < EPS || std::fabs(1.0 - t) < EPS) {
        // Left-hand side of E1E2.
        const double fx = e2x - e1x, fy = e2y - e1y, len = std::sqrt(fx * fx + fy * fy);
        const double ox = -VERTEX_SHIFT * fy / len, oy = VERTEX_SHIFT * fx / len;
        return solve(px + ox, py + oy, qx, qy, e1x, e1y, e2x, e2y, t2, u2) && t2 >= 0.0;
    }
    return true;
}

struct Contours {
    std::vector<Pt> pts;                  // without separators
    std::vector<std::size_t> first;       // contour k: points first[k] .. first[k+1]-1
    std::vector<Box> box;                 // per contour, no margin
    std::vector<std::size_t> edge_start;  // edge e joins points edge_start[e] and edge_start[e]+1
    std::vector<std::size_t> edge_contour;
    std::vector<std::size_t> first_edge;  // contour k: edges first_edge[k] .. first_edge[k+1]-1

    void read(const float* cont, std::size_t n) {
        first.assign(1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const float x = cont[2 * i], y = cont[2 * i + 1];
            if (cmp::is_contour_end(x)) {
                if (i > 0) first.push_back(pts.size());
            } else {
                pts.push_back({x, y});
            }
        }
        pts.resize(first.back());  // points without a separator after them are no contour
        const std::size_t count = first.size() - 1;
        first_edge.assign(1, 0);
        for (std::size_t k = 0; k < count; ++k) {
            Box b{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                  std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
            for (std::size_t j = first[k]; j < first[k + 1]; ++j) {
                b.xmin = std::min(b.xmin, pts[j].x);
                b.xmax = std::max(b.xmax, pts[j].x);
                b.ymin = std::min(b.ymin, pts[j].y);
                b.ymax = std::max(b.ymax, pts[j].y);
            }
            box.push_back(b);
            for (std::size_t j = first[k]; j + 1 < first[k + 1]; ++j) {
                edge_start.push_back(j);
                edge_contour.push_back(k);
            }
            first_edge.push_back(edge_start.size());
        }
    }
    std::size_t count() const { return box.size(); }
    std::size_t edges() const { return edge_start.size(); }
    Pt e1(std::size_t e) const { return pts[edge_start[e]]; }
    Pt e2(std::size_t e) const { return pts[edge_start[e] + 1]; }
};

class Clipper {
public:
    Clipper(bool indexed, const float* cont, std::size_t ncont, std::int32_t mode)
        : indexed_(indexed), inside_(mode == CLIP_INSIDE) {
        contours_.read(cont, ncont);
        contour_mark_.assign(contours_.count(), 0);
        contour_near_.assign(contours_.count(), false);
        if (indexed_) build_index();
    }

    // Appends the output list of one polyline.
    void polyline(const Pt* p, std::size_t n, std::vector<float>& out) {
        kept_.clear();
        kept_first_.assign(1, 0);
        if (n == 0) return;
        piece_.assign(1, p[0]);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            crossings(p[i], p[i + 1]);
            if (cross_.empty()) {
                piece_.push_back(p[i + 1]);
                continue;
            }
            piece_.push_back(cross_.front());
            decide();
            for (std::size_t j = 0; j + 1 < cross_.size(); ++j) {
                piece_.assign({cross_[j], cross_[j + 1]});
                decide();
            }
            piece_.assign({cross_.back(), p[i + 1]});
        }
        if (piece_.size() >= 2) decide();
        write(out);
    }

private:
    void build_index() {
        std::vector<DBox> boxes(contours_.edges());
        for (std::size_t e = 0; e < contours_.edges(); ++e) {
            const Pt a = contours_.e1(e), b = contours_.e2(e);
            boxes[e] = widened(a, b);
        }
        segment_grid_.build(boxes, BoxGrid::Axes::Both);
        // An end within SCAN_END of a scan line is moved onto the far side of
        // it, so an edge reaches the line from that far.
        const double reach = 2.0 * SCAN_END;
        for (std::size_t e = 0; e < contours_.edges(); ++e) {
            const Pt a = contours_.e1(e), b = contours_.e2(e);
            boxes[e] = {std::min<double>(a.x, b.x) - reach, std::max<double>(a.x, b.x) + reach, 0.0, 0.0};
        }
        vertical_grid_.build(boxes, BoxGrid::Axes::X);
        for (std::size_t e = 0; e < contours_.edges(); ++e) {
            const Pt a = contours_.e1(e), b = contours_.e2(e);
            boxes[e] = {0.0, 0.0, std::min<double>(a.y, b.y) - reach, std::max<double>(a.y, b.y) + reach};
        }
        horizontal_grid_.build(boxes, BoxGrid::Axes::Y);
    }

    // The box of a segment or an edge, widened beyond where a crossing
    // within the parameter tolerances can lie: an edge and a segment whose
    // widened boxes are apart have no crossing.
    static DBox widened(Pt a, Pt b) {
        const double w = 0.001 + 0.00001 * (std::fabs(static_cast<double>(b.x) - a.x) +
                                            std::fabs(static_cast<double>(b.y) - a.y));
        return {std::min<double>(a.x, b.x) - w, std::max<double>(a.x, b.x) + w, std::min<double>(a.y, b.y) - w,
                std::max<double>(a.y, b.y) + w};
    }

    bool contour_near(std::size_t k, const Box& s) const {
        const Box& b = contours_.box[k];
        return b.xmin <= s.xmax && b.xmax >= s.xmin && b.ymin <= s.ymax && b.ymax >= s.ymin;
    }

    void test_edge(Pt p, Pt q, std::size_t e) {
        double t;
        if (edge_crossing(p, q, contours_.e1(e), contours_.e2(e), t)) params_.push_back(t);
    }

    // cross_ = the crossings of PQ with the contours, in order along PQ.
    void crossings(Pt p, Pt q) {
        params_.clear();
        cross_.clear();
        const Box s{std::min(p.x, q.x) - NEAR_CONTOUR, std::max(p.x, q.x) + NEAR_CONTOUR,
                    std::min(p.y, q.y) - NEAR_CONTOUR, std::max(p.y, q.y) + NEAR_CONTOUR};
        if (indexed_) {
            segment_grid_.query(widened(p, q), candidates_);
            ++mark_;
            for (std::size_t e : candidates_) {
                const std::size_t k = contours_.edge_contour[e];
                if (contour_mark_[k] != mark_) {
                    contour_mark_[k] = mark_;
                    contour_near_[k] = contour_near(k, s);
                }
                if (contour_near_[k]) test_edge(p, q, e);
            }
        } else {
            for (std::size_t k = 0; k < contours_.count(); ++k) {
                if (!contour_near(k, s)) continue;
                for (std::size_t e = contours_.first_edge[k]; e < contours_.first_edge[k + 1]; ++e)
                    test_edge(p, q, e);
            }
        }
        if (params_.empty()) return;
        std::sort(params_.begin(), params_.end());
        const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
        for (std::size_t i = 0; i < params_.size(); ++i) {
            if (i + 1 < params_.size() && params_[i + 1] - params_[i] < SAME_CROSSING) continue;
            const double t = params_[i];
            cross_.push_back({static_cast<float>(p.x + t * dx), static_cast<float>(p.y + t * dy)});
        }
    }

    // One scan line through (tx, ty): along x = tx (vertical) or y = ty. The
    // crossing values of the edges are sorted; an odd number of them sets
    // the count to ODD_SCAN, otherwise the count grows by one when the test
    // point lies in one of the pairs (first, second), (third, fourth), ...
    // The ends moved off the line and the crossing values are REALs, as the
    // test point is: only the parameters along a segment need double.
    // "Within" a tolerance means closer than it, as for the crossings merged
    // along a segment.
    int scan(int count, bool vertical, float tx, float ty) {
        const float s = vertical ? tx : ty;
        const float o = vertical ? ty : tx;
        values_.clear();
        auto test = [&](std::size_t e) {
            const Pt p1 = contours_.e1(e), p2 = contours_.e2(e);
            float a1 = vertical ? p1.x : p1.y;
            const float b1 = vertical ? p1.y : p1.x;
            float a2 = vertical ? p2.x : p2.y;
            const float b2 = vertical ? p2.y : p2.x;
            if (std::fabs(a1 - s) < SCAN_END) a1 = s + SCAN_END;
            if (std::fabs(a2 - s) < SCAN_END) a2 = s + SCAN_END;
            if (s < std::min(a1, a2) || s > std::max(a1, a2) || std::fabs(a1 - a2) < SCAN_FLAT) return;
            values_.push_back(b1 + (s - a1) * (b2 - b1) / (a2 - a1));
        };
        if (indexed_) {
            BoxGrid& grid = vertical ? vertical_grid_ : horizontal_grid_;
            grid.query(vertical ? DBox{s, s, 0.0, 0.0} : DBox{0.0, 0.0, s, s}, candidates_);
            for (std::size_t e : candidates_) test(e);
        } else {
            for (std::size_t e = 0; e < contours_.edges(); ++e) test(e);
        }
        if (values_.size() % 2 != 0) return ODD_SCAN;
        std::sort(values_.begin(), values_.end());
        for (std::size_t j = 0; j + 1 < values_.size(); j += 2)
            if (values_[j] <= o && o <= values_[j + 1]) return count + 1;
        return count;
    }

    bool keeps(int count) const { return inside_ ? count == 2 : count == 0; }

    // Keeps piece_ or drops it.
    void decide() {
        const std::size_t n = piece_.size();
        float length = 0.0f;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const float dx = piece_[i + 1].x - piece_[i].x, dy = piece_[i + 1].y - piece_[i].y;
            length += std::sqrt(dx * dx + dy * dy);
        }
        if (length < MIN_PIECE_LENGTH) return;

        bool has_segment = false;
        Pt start{0.0f, 0.0f};
        float dx = 0.0f, dy = 0.0f;
        Pt test = piece_[n / 2];
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const float sx = piece_[i + 1].x - piece_[i].x, sy = piece_[i + 1].y - piece_[i].y;
            if (std::fabs(sx) + std::fabs(sy) > TEST_SEGMENT) {
                has_segment = true;
                start = piece_[i];
                dx = sx;
                dy = sy;
                test = {(piece_[i].x + piece_[i + 1].x) * 0.5f, (piece_[i].y + piece_[i + 1].y) * 0.5f};
                break;
            }
        }
        int count = scan(0, true, test.x, test.y);
        count = scan(count, false, test.x, test.y);
        bool keep;
        if (count <= 2) {
            keep = keeps(count);
        } else if (!has_segment) {
            // No segment to retest across: the piece is under 0.1 in every
            // step and ambiguous where it lies.
            keep = false;
        } else {
            const bool horizontal = std::fabs(dy) / std::sqrt(dx * dx + dy * dy) > RETEST_STEEP;
            const Pt a{start.x + dx / 3.0f, start.y + dy / 3.0f};
            const Pt b{start.x + 2.0f * dx / 3.0f, start.y + 2.0f * dy / 3.0f};
            count = scan(0, !horizontal, a.x, a.y);
            count = scan(count, !horizontal, b.x, b.y);
            keep = keeps(count);
        }
        if (!keep) return;
        kept_.insert(kept_.end(), piece_.begin(), piece_.end());
        kept_first_.push_back(kept_.size());
    }

    void put(std::vector<float>& out, Pt p) {
        out.push_back(p.x);
        out.push_back(p.y);
    }

    // Writes the kept pieces of the polyline.
    void write(std::vector<float>& out) {
        const std::size_t pieces = kept_first_.size() - 1;
        if (pieces == 0) return;
        auto first_of = [&](std::size_t k) { return kept_[kept_first_[k]]; };
        auto last_of = [&](std::size_t k) { return kept_[kept_first_[k + 1] - 1]; };
        std::size_t from = 0;
        for (std::size_t k = 1; k < pieces; ++k)
            if (manhattan(first_of(k), last_of(k - 1)) > JOIN) {
                from = k;
                break;
            }
        Pt last{NO_POINT, NO_POINT};
        for (std::size_t m = 0; m < pieces; ++m) {
            const std::size_t k = (from + m) % pieces;
            std::size_t i = kept_first_[k];
            if (manhattan(kept_[i], last) < JOIN) {
                ++i;
            } else {
                put(out, {cmp::SEPARATOR, cmp::SEPARATOR});
            }
            for (; i < kept_first_[k + 1]; ++i) put(out, kept_[i]);
            last = last_of(k);
        }
        put(out, {cmp::SEPARATOR, cmp::SEPARATOR});
    }

    bool indexed_;
    bool inside_;
    Contours contours_;
    BoxGrid segment_grid_, vertical_grid_, horizontal_grid_;
    std::vector<std::size_t> candidates_;
    std::vector<std::size_t> contour_mark_;
    std::vector<bool> contour_near_;
    std::size_t mark_ = 0;
    std::vector<double> params_;
    std::vector<float> values_;
    std::vector<Pt> cross_, piece_, kept_;
    std::vector<std::size_t> kept_first_;
};

std::size_t count_of(std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

void run(bool indexed, const float* cont, std::int32_t ncont, const float* pol, std::int32_t npol,
         std::vector<float>& out, std::int32_t& nout, std::int32_t mode) {
    Clipper clipper(indexed, cont, count_of(ncont), mode);
    out.clear();
    std::vector<Pt> line;
    const std::size_t n = count_of(npol);
    for (std::size_t i = 0; i <= n; ++i) {
        const bool end = i == n || cmp::is_polyline_end(pol[2 * i]);
        if (!end) {
            line.push_back({pol[2 * i], pol[2 * i + 1]});
            continue;
        }
        if (!line.empty()) clipper.polyline(line.data(), line.size(), out);
        line.clear();
    }
    const std::size_t points = out.size() / 2;
    if (points > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        cmp::fatal_stop("clip", "Table out overflow");
    nout = static_cast<std::int32_t>(points);
}

} // namespace

void clip(const float* cont, std::int32_t ncont, const float* pol, std::int32_t npol, std::vector<float>& out,
          std::int32_t& nout, std::int32_t mode) {
    run(true, cont, ncont, pol, npol, out, nout, mode);
}

void clip_direct(const float* cont, std::int32_t ncont, const float* pol, std::int32_t npol,
                 std::vector<float>& out, std::int32_t& nout, std::int32_t mode) {
    run(false, cont, ncont, pol, npol, out, nout, mode);
}

} // namespace pm
