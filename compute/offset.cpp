// Contour offset module.
#include "compute/offset.hpp"

#include <cmath>
#include <vector>

#include "compute/geom.hpp"
#include "compute/geom2.hpp"
#include "compute/markers.hpp"
#include "compute/offset_pairs.hpp"
#include "compute/polygon.hpp"
#include "platform/process.hpp"
#include "platform/record.hpp"

namespace cmp {

namespace {

constexpr float CHORD_H = 0.01f;      // arc chord height
constexpr float DUP = 0.01f;          // duplicate distance of output points
constexpr float LOOP_DIST = 0.05f;    // small-loop detection distance
// Takes the place of a join's length when the join is refused; a value this large or larger is
// read as "not allowed", so real lengths have to stay below it.
constexpr float PENALTY = 100000000.0f;

// Tests a square, not a circle: with tol 0.01, two points 0.009 apart on both axes pass although
// their distance is about 0.0127. Both comparisons are strict.
inline bool near_both(float x1, float y1, float x2, float y2, float tol) {
    return std::fabs(x1 - x2) < tol && std::fabs(y1 - y2) < tol;
}

// A point list with a fixed capacity; push refuses (returns false) when full.
template <std::int32_t Cap>
struct Points {
    float x[static_cast<std::size_t>(Cap)];
    float y[static_cast<std::size_t>(Cap)];
    std::int32_t n = 0;
    bool push(float px, float py) {
        if (n >= Cap) return false;
        x[n] = px;
        y[n] = py;
        ++n;
        return true;
    }
};

// --- offcont1 working storage -------------------------------------------
Points<OFFCONT_RAW_MAX> g_raw;          // raw offset
// Edge numbers start at 1 (edge i of the contour is stored as i + 1), which leaves 0 free to mark
// arc samples.
std::int32_t g_raw_edge[OFFCONT_RAW_MAX];  // edge index of each raw point (0: arc)
// The raw segment from this point to the next rounds a corner (an arc that
// may be too short to hold a sample point of its own).
bool g_raw_corner[OFFCONT_RAW_MAX];
bool g_raw_use[OFFCONT_RAW_MAX];        // segment from this point takes part in the crossings
SegmentPairs g_pairs;
std::vector<std::int32_t> g_cand;
Points<OFFCONT_MAX> g_res;              // crossings kept
Points<OFFCONT_MAX> g_pcs;              // validated pieces, point after point
// Piece p covers the points from entry p up to, but not including, entry p + 1; the extra entry
// holds the end of the last piece.
std::int32_t g_pcs_start[OFFCONT_PIECES + 1];
bool g_pcs_used[OFFCONT_PIECES];
float g_simp_x[SIMPOL_MAX], g_simp_y[SIMPOL_MAX], g_simp_z[SIMPOL_MAX];
// Zero z coordinates for simpol, which works on three coordinates while the contours here are
// flat.
float g_zero[OFFCONT_MAX];
float g_arc_x[ARCPOLY_MAX], g_arc_y[ARCPOLY_MAX];

// --- offcont working storage ----------------------------------------------
float g_ctr_x[OFFCONT_MAX + 1], g_ctr_y[OFFCONT_MAX + 1];  // one collected contour
Points<OFFCONT_MAX> g_one;          // offset of one contour
Points<OFFCONT_MAX> g_all;          // pieces of all contours, each ended by a marker
std::int32_t g_all_end[OFFCONT_PIECES];

// --- fusoff working storage ------------------------------------------------
constexpr std::int32_t FUS_POINTS = 2 * OFFCONT_MAX;
Points<FUS_POINTS> g_sub;           // sub-piece points
Points<FUS_POINTS> g_seq;           // one piece with its cuts
bool g_seq_cut[FUS_POINTS];
std::int32_t g_sub_start[OFFCONT_SUBPIECES + 1];
std::int32_t g_sub_piece[OFFCONT_SUBPIECES];
bool g_sub_keep[OFFCONT_SUBPIECES];
float g_cut_x[OFFCONT_SUBPIECES], g_cut_y[OFFCONT_SUBPIECES];
struct PieceInfo {
    std::int32_t first, last;  // point range [first, last] without the marker
    float xmin, xmax, ymin, ymax;
    std::int32_t sense;
};
PieceInfo g_piece[OFFCONT_PIECES];

// Failed means that another try at a larger distance may succeed; Limit means that a table is
// full, and offcont1 then gives up without another try.
enum class Attempt { Done, Failed, Limit };
// The older form's message for the table that filled up.
const char* g_limit = "";

// Older form stops where the current form reports a status.
void older_stop(const char* line) {
    if (plat::older_form()) plat::rec::stop(line);
}

// The contour as offcont1 was given it, for the phases of one try.
struct Contour {
    std::int32_t n;
    const float* x;
    const float* y;
    // The comparison is exact, without tolerance. An almost closed contour counts as open and gets
    // neither its last corner nor its closing point, which is why offcont copies the first point
    // to the end beforehand.
    bool closed() const { return n > 1 && x[n - 1] == x[0] && y[n - 1] == y[0]; }
};

// Raw offset into g_raw: the edges moved left by dd, arcs round the corners
// that open up. False when the table fills up.
bool raw_offset(const Contour& c, float dd) {
    const std::int32_t n = c.n;
    const float* x = c.x;
    const float* y = c.y;
    g_raw.n = 0;
    bool have_prev = false;
    float pbx = 0.0f, pby = 0.0f;
    auto raw_push = [&](float px, float py, std::int32_t e) {
        if (g_raw.n >= OFFCONT_RAW_MAX) {
            g_limit = "mb > 20000";
            return false;
        }
        // Both side tables are written at index g_raw.n before push raises it, so entry k of each
        // belongs to raw point k.
        g_raw_edge[g_raw.n] = e;
        g_raw_corner[g_raw.n] = false;
        g_raw.push(px, py);
        return true;
    };
    auto corner = [&](std::int32_t iv, std::int32_t ip, std::int32_t in, float ax, float ay) {
        float turn;
        aire2d(x[ip], y[ip], x[iv], y[iv], x[in], y[in], turn);
        // Only a negative turn opens a gap between the two moved edges and needs an arc. At other
        // corners they overlap, and self_crossings finds the point where they meet.
        if (!(turn < 0.0f)) return true;
        // Marks the end of the previous edge, so that the link across the corner still counts when
        // the arc has no inner sample and the next raw point already belongs to the next edge.
        if (g_raw.n > 0) g_raw_corner[g_raw.n - 1] = true;
        float h = CHORD_H;
        std::int32_t na = 0;
        arcpoly(h, x[iv], y[iv], dd, pbx, pby, ax, ay, na, g_arc_x, g_arc_y);
        // The first and last arc points are left out because they are the ends of the two moved
        // edges, which the main loop pushes itself.
        for (std::int32_t k = 1; k + 1 < na; ++k)
            if (!raw_push(g_arc_x[k], g_arc_y[k], 0)) return false;
        return true;
    };
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        float ax, ay, bx, by;
        decalage(1, x[i], y[i], x[i + 1], y[i + 1], dd, ax, ay, bx, by);
        // An edge without an answer from decalage adds no points; pbx and pby keep the end of the
        // last edge that had one.
        if (ax == NO_ANSWER) continue;
        if (i >= 1 && have_prev && !corner(i, i - 1, i + 1, ax, ay)) return false;
        if (!raw_push(ax, ay, i + 1) || !raw_push(bx, by, i + 1)) return false;
        have_prev = true;
        pbx = bx;
        pby = by;
    }
    // The main loop treats inner vertices only, so a closed contour still lacks the corner at
    // vertex 0. Point n - 1 repeats point 0, so the neighbours are n - 2 and 1. The first raw
    // point is then pushed again to close the list.
    if (c.closed() && g_raw.n > 0 && n >= 3) {
        if (!corner(0, n - 2, 1, g_raw.x[0], g_raw.y[0])) return false;
        if (!raw_push(g_raw.x[0], g_raw.y[0], g_raw_edge[0])) return false;
    }
    return true;
}

enum class Crossings { None, Found, Limit };

// Crossings of the raw offset with itself into g_res, shared vertices
// included; what comes too close to the contour is cut away.
Crossings self_crossings(const Contour& c, std::int32_t sense, float dd) {
    g_res.n = 0;
    const std::int32_t nr = g_raw.n;
    auto valid_seg = [&](std::int32_t k) {
        // Drops the links that are neither a moved edge nor part of a rounded corner. With edge
        // numbers 1, 1, 2, 2 and no corner flag, the segment from the second to the third point
        // merely joins two overlapping edges, and its crossings would be false ones.
        const std::int32_t e1 = g_raw_edge[k], e2 = g_raw_edge[k + 1];
        return e1 == e2 || e1 == 0 || e2 == 0 || g_raw_corner[k];
    };
    for (std::int32_t k = 0; k + 1 < nr; ++k) g_raw_use[k] = valid_seg(k);
    g_pairs.build(nr, g_raw.x, g_raw.y, g_raw_use);
    // Far away from any part, so the quick test cannot succeed before prochct has found a contour
    // point.
    float lnx = 10000000.0f, lny = 10000000.0f;
    const float quick = dd - 0.01f;
    for (std::int32_t k = 0; k + 1 < nr; ++k) {
        if (!g_raw_use[k]) continue;
        g_pairs.candidates(k, g_cand);
        for (const std::int32_t l : g_cand) {
            std::int32_t flag;
            float xi, yi;
            intseg(flag, g_raw.x[k], g_raw.y[k], g_raw.x[k + 1], g_raw.y[k + 1], g_raw.x[l],
                   g_raw.y[l], g_raw.x[l + 1], g_raw.y[l + 1], xi, yi);
            if (flag != 1) continue;
            // Neighbouring crossings are often too close to the same contour point. Measuring from
            // the last one found rejects them without another walk along the contour; near_both
            // comes first because it is cheaper than the distance.
            if (near_both(xi, yi, lnx, lny, quick) && dist2d(xi, yi, lnx, lny) < quick) continue;
            // The sense chooses the mode of dansc and so the side of the contour on which a
            // crossing may lie. Any value other than 1 or -1 leaves this test out.
            if (sense == 1 || sense == -1) {
                std::int32_t ok;
                dansc(sense == 1 ? 0 : 1, xi, yi, ok, c.n, c.x, c.y);
                if (ok != 1) continue;
            }
            std::int32_t near;
            float nx, ny;
            prochct(CHORD_H, c.n, c.x, c.y, xi, yi, dd, near, nx, ny);
            // The next quick test measures from what this test found (nothing,
            // 10000000, when the crossing was not near).
            lnx = nx;
            lny = ny;
            if (near == 1) continue;
            // Compares with the last kept crossing only; equal points further back in the list
            // stay, and boucle deals with small loops later.
            if (g_res.n > 0 && near_both(xi, yi, g_res.x[g_res.n - 1], g_res.y[g_res.n - 1], DUP))
                continue;
            if (!g_res.push(xi, yi)) {
                g_limit = "m > 20000";
                return Crossings::Limit;
            }
        }
    }
    if (g_res.n == 0) return Crossings::None;
    // boucle counts on the last point repeating the first. For an open contour nothing is added.
    if (c.closed() && !g_res.push(g_res.x[0], g_res.y[0])) {
        g_limit = "m > 20000";
        return Crossings::Limit;
    }
    return Crossings::Found;
}

// Validation of the crossings into pieces (g_pcs, g_pcs_start; npc of
// them): a segment whose band of half-width cd meets the contour splits the
// list; points closing small loops are passed over. False when a table
// fills up.
bool validate_pieces(const Contour& c, float cd, std::int32_t& npc) {
    const std::int32_t mr = g_res.n;
    g_pcs.n = 0;
    npc = 0;
    g_pcs_start[0] = 0;
    auto close_piece = [&]() {
        // Two cuts in a row leave nothing between them; returning here keeps empty pieces out of
        // the table, so chain_loops can read the first point of each piece.
        if (g_pcs.n == g_pcs_start[npc]) return true;
        if (npc + 1 >= OFFCONT_PIECES) {
            g_limit = "n > 500";
            return false;
        }
        ++npc;
        g_pcs_start[npc] = g_pcs.n;
        return true;
    };
    // The number of segments boucle looks back over: 8 crossings give 5, 40 give 10. With three
    // crossings or fewer the value is not positive and the loop test is left out.
    const std::int32_t look0 = mr - 3 < 10 ? mr - 3 : 10;
    std::int32_t look = look0;
    for (std::int32_t j = 0; j < mr; ++j) {
        std::int32_t loop = 0;
        if (look0 > 0) boucle(mr, look, g_res.x, g_res.y, j, loop);
        if (loop == 1) {
            const bool has_last = g_pcs.n > g_pcs_start[npc];
            const float dlast = has_last ? dist2d(g_res.x[j], g_res.y[j], g_pcs.x[g_pcs.n - 1],
                                                  g_pcs.y[g_pcs.n - 1])
                                         : 0.0f;
            const float dnext =
                j + 1 < mr ? dist2d(g_res.x[j], g_res.y[j], g_res.x[j + 1], g_res.y[j + 1]) : 0.0f;
            // A point on a small loop is still kept when it stands well apart, more than 1 from
            // the last point of the piece and more than 0.5 from the next crossing.
            if (!(has_last && dlast > 1.0f && dnext > 0.5f)) {
                // The window grows with each point passed over, so its far end stays on the same
                // segment: point 20 with look 10 reaches back to segment 9, and so does point 21
                // with look 11.
                ++look;
                continue;
            }
        }
        // The result needs no check, since each crossing is pushed at most once and g_pcs has the
        // same capacity as g_res.
        g_pcs.push(g_res.x[j], g_res.y[j]);
        look = look0;
        if (j + 1 < mr) {
            std::int32_t bad;
            float ang;
            segval(bad, cd, c.n, c.x, c.y, g_res.x[j], g_res.y[j], g_res.x[j + 1], g_res.y[j + 1], ang);
            // The bad segment itself disappears: its start ends this piece and its end starts the
            // next one. chain_loops later looks for another way to join them.
            if (bad == 1 && !close_piece()) return false;
        }
    }
    return close_piece();
}

// Chaining of the npc pieces into closed loops in xo, yo (m points), each
// ended by a marker: from a piece's end to the best unused piece start, the
// join checked against the contour; a loop must close along the contour at
// about the offset distance.
Attempt chain_loops(const Contour& c, float dd, float cd, bool simplified, std::int32_t npc, std::int32_t& m,
                    float* xo, float* yo) {
    for (std::int32_t p = 0; p < npc; ++p) g_pcs_used[p] = false;
    m = 0;
    auto out_push = [&](float px, float py) {
        // A point within DUP of the last one is dropped but reported as success. Markers are
        // exempt on both sides, so a loop's first point is never compared with the marker before
        // it.
        if (m > 0 && !is_pen_up(px) && !is_pen_up(xo[m - 1]) && near_both(px, py, xo[m - 1], yo[m - 1], DUP))
            return true;
        if (m >= OFFCONT_MAX) {
            g_limit = "m > 20000";
            return false;
        }
        xo[m] = px;
        yo[m] = py;
        ++m;
        return true;
    };
    auto emit_piece = [&](std::int32_t p) {
        g_pcs_used[p] = true;
        for (std::int32_t i = g_pcs_start[p]; i < g_pcs_start[p + 1]; ++i)
            if (!out_push(g_pcs.x[i], g_pcs.y[i])) return false;
        return true;
    };
    // Joins are checked against a band a hair narrower than the one used for segments in
    // validate_pieces.
    const float jd = 0.9999f * cd;
    for (std::int32_t p0 = 0; p0 < npc; ++p0) {
        if (g_pcs_used[p0]) continue;
        const std::int32_t loop_start = m;
        if (!emit_piece(p0)) return Attempt::Limit;
        for (;;) {
            const float ex = xo[m - 1], ey = yo[m - 1];
            std::int32_t best = -1;
            float best_len = 0.0f, best_ang = 0.0f;
            for (std::int32_t q = 0; q < npc; ++q) {
                if (g_pcs_used[q]) continue;
                const float qx = g_pcs.x[g_pcs_start[q]], qy = g_pcs.y[g_pcs_start[q]];
                float len = dist2d(ex, ey, qx, qy);
                std::int32_t bad;
                float ang;
                segval(bad, jd, c.n, c.x, c.y, ex, ey, qx, qy, ang);
                // Once the contour has been simplified, its points may have moved a little, so a
                // join shorter than 3 is accepted even when its band meets the contour.
                if (bad == 1 && !(simplified && len < 3.0f)) len = PENALTY;
                // An allowed join beats a refused one. On the first try, where cd equals dd, the
                // shorter join then wins. On later tries the smaller angle to the contour wins and
                // length only breaks ties, so a join of length 4 at angle 5 beats one of length 1
                // at angle 20.
                bool better;
                if (best < 0) better = true;
                else if ((len >= PENALTY) != (best_len >= PENALTY)) better = len < best_len;
                else if (cd != dd && len < PENALTY) better = ang < best_ang || (ang == best_ang && len < best_len);
                else better = len < best_len;
                if (better) {
                    best = q;
                    best_len = len;
                    best_ang = ang;
                }
            }
            // With no allowed join left the loop has to close on its own start; pieces not used
            // yet begin loops of their own in the outer pass.
            if (best < 0 || best_len >= PENALTY) break;
            if (!emit_piece(best)) return Attempt::Limit;
        }
        // Closing: a closing segment of some length must run along the
        // contour at about the offset distance.
        const float sx = xo[loop_start], sy = yo[loop_start];
        const float ex = xo[m - 1], ey = yo[m - 1];
        // A gap below the offset distance, or below 1 for larger distances, is closed without a
        // check.
        const float lim = dd < 1.0f ? dd : 1.0f;
        if (dist2d(ex, ey, sx, sy) >= lim) {
            const float fr[3] = {0.5f, 0.25f, 0.75f};
            for (float f : fr) {
                std::int32_t near;
                float nx, ny;
                prochct(CHORD_H, c.n, c.x, c.y, ex + f * (sx - ex), ey + f * (sy - ey), dd + 0.2f, near,
                        nx, ny);
                // The middle and both quarter points of the closing segment must lie near the
                // contour. One that does not means the chain has lost its way, and the whole try
                // is dropped, loops already written included.
                if (near != 1) return Attempt::Failed;
            }
        }
        // The loop ends on its first point exactly, even when its end has come
        // within the duplicate distance of it.
        if (xo[m - 1] != sx || yo[m - 1] != sy) {
            if (m >= OFFCONT_MAX) {
                g_limit = "m > 20000";
                return Attempt::Limit;
            }
            xo[m] = sx;
            yo[m] = sy;
            ++m;
        }
        if (!out_push(SEPARATOR, SEPARATOR)) return Attempt::Limit;
    }
    return Attempt::Done;
}

// One try of offcont1 at distance dd, with check distance cd for the
// validation of segments and joins.
Attempt offset_once(std::int32_t sense, float dd, float cd, bool simplified, std::int32_t n,
                    const float* x, const float* y, std::int32_t& m, float* xo, float* yo) {
    // The phases hand their results on through the shared tables: g_raw feeds self_crossings,
    // g_res feeds validate_pieces, g_pcs feeds chain_loops. The order is therefore fixed, and two
    // calls must not run at the same time.
    const Contour c{n, x, y};
    if (!raw_offset(c, dd)) return Attempt::Limit;
    switch (self_crossings(c, sense, dd)) {
    // No crossing left means that the offset has vanished, as in a shape too narrow for it. That
    // is a finished try with m still 0, not a failure.
    case Crossings::None: return Attempt::Done;
    case Crossings::Limit: return Attempt::Limit;
    case Crossings::Found: break;
    }
    std::int32_t npc = 0;
    if (!validate_pieces(c, cd, npc)) return Attempt::Limit;
    return chain_loops(c, dd, cd, simplified, npc, m, xo, yo);
}

} // namespace

void offcont1(std::int32_t sense, float d, std::int32_t& n, float* x, float* y, std::int32_t& m,
              float* xo, float* yo, std::int32_t& status) {
    // For a distance of zero or less m and status keep the caller's values, which is why offcont
    // sets both to 0 before the call.
    if (d <= 0.0f) return;
    status = 0;
    // On the first try the check distance equals the offset distance; later tries set it 0.02
    // lower. chain_loops reads that difference as the sign of a later try.
    float dd = d, cd = d;
    bool simplified = false;
    for (std::int32_t retry = 0;; ++retry) {
        std::int32_t mo = 0;
        const Attempt a = offset_once(sense, dd, cd, simplified, n, x, y, mo, xo, yo);
        if (a == Attempt::Done) {
            m = mo;
            return;
        }
        if (a == Attempt::Limit) {
            older_stop(g_limit);
            m = 0;
            status = OFFCONT_LIMIT;
            return;
        }
        if (retry == 0) {
            // The second try changes only the distances; the contour is left as it was given.
            dd += 0.05f;
            cd = dd - 0.02f;
            continue;
        }
        older_stop("no closing contour");
        dd += 0.2f;
        cd = dd - 0.02f;
        // Bounds the number of tries. They run at d, d + 0.05, d + 0.25, d + 0.45, d + 0.65 and d
        // + 0.85; the next step would be d + 1.05, more than 1 above d, and ends the search.
        if (dd - d > 1.0f) {
            m = 0;
            status = OFFCONT_NO_CLOSE;
            return;
        }
        std::int32_t ms = 0;
        simpcont(n, x, y, ms, g_simp_x, g_simp_y);
        // Writes the simplified contour over the caller's x, y and n, so the caller has to pass
        // arrays it can spare. Each further try simplifies the result of the one before.
        copcont(ms, g_simp_x, g_simp_y, n, x, y);
        simplified = true;
    }
}

void offcont(float d, std::int32_t n, const float* x, const float* y, std::int32_t& m, float* xo,
             float* yo, std::int32_t& status) {
    status = OFFCONT_DONE;
    m = 0;
    float dd = d;
    // The second pass runs only when fusoff could not join the pieces. It collects everything
    // again from x and y, which are never changed, at a distance 0.05 larger.
    for (std::int32_t attempt = 0; attempt < 2; ++attempt) {
        g_all.n = 0;
        std::int32_t npiece = 0;
        std::int32_t c = 0;
        bool overflow = false;
        for (std::int32_t i = 0; i < n; ++i) {
            if (!is_pen_up(x[i])) {
                // Leaves out exact repeats, which would give edges of zero length.
                if (c > 0 && x[i] == g_ctr_x[c - 1] && y[i] == g_ctr_y[c - 1]) continue;
                if (c >= OFFCONT_MAX) {
                    overflow = true;
                    continue;
                }
                g_ctr_x[c] = x[i];
                g_ctr_y[c] = y[i];
                ++c;
                continue;
            }
            // Markers in a row are harmless. The last contour needs its marker as well, because
            // offsetting starts at a marker and not at the end of the list.
            if (c == 0) continue;
            // One contour collected: close it, orient it, offset it.
            if (overflow || c >= OFFCONT_MAX) {
                older_stop("nb > 20000 in cur11s");
                m = 0;
                status = OFFCONT_LIMIT;
                return;
            }
            if (g_ctr_x[c - 1] != g_ctr_x[0] || g_ctr_y[c - 1] != g_ctr_y[0]) {
                // A gap below 0.2 is closed by repeating the first point, giving the exact closure
                // that offcont1 tests for; a gap of 0.2 or more ends the call with OFFCONT_OPEN.
                if (dist2d(g_ctr_x[c - 1], g_ctr_y[c - 1], g_ctr_x[0], g_ctr_y[0]) >= 0.2f) {
                    older_stop("no closing contour");
                    m = 0;
                    status = OFFCONT_OPEN;
                    return;
                }
                g_ctr_x[c] = g_ctr_x[0];
                g_ctr_y[c] = g_ctr_y[0];
                ++c;
            }
            float probe = 0.2f;
            std::int32_t sense;
            senscont(c, g_ctr_x, g_ctr_y, probe, sense);
            std::int32_t mo = 0, st = 0;
            offcont1(sense, dd, c, g_ctr_x, g_ctr_y, mo, g_one.x, g_one.y, st);
            // offcont1 may have simplified the contour in place and changed c, so nothing of it is
            // used again; the next contour starts from index 0.
            c = 0;
            if (st != 0) {
                m = 0;
                status = st;
                return;
            }
            // When a contour of sense 1 vanishes, the whole result is empty, with status
            // OFFCONT_DONE. A vanished contour of another sense adds no loops and the others go
            // on.
            if (sense == 1 && mo == 0) {
                m = 0;
                return;
            }
            // Append its loops as pieces; a loop whose start overlaps its end
            // is trimmed to their crossing.
            std::int32_t first = g_all.n;
            for (std::int32_t k = 0; k < mo; ++k) {
                const float px = g_one.x[k], py = g_one.y[k];
                if (is_pen_up(px)) {
                    // A marker without points before it adds no piece, so piece numbers stay in
                    // step with g_all_end.
                    if (g_all.n == first) continue;
                    // The lists stop when they reach their size, not past it.
                    if (!g_all.push(SEPARATOR, SEPARATOR) || g_all.n >= OFFCONT_MAX ||
                        npiece + 1 >= OFFCONT_PIECES) {
                        older_stop("m > 20000");
                        m = 0;
                        status = OFFCONT_LIMIT;
                        return;
                    }
                    const std::int32_t last = g_all.n - 1;  // the marker
                    if (last - first > 3) {
                        std::int32_t flag;
                        float xi, yi;
                        intseg(flag, g_all.x[first], g_all.y[first], g_all.x[first + 1],
                               g_all.y[first + 1], g_all.x[last - 2], g_all.y[last - 2],
                               g_all.x[last - 1], g_all.y[last - 1], xi, yi);
                        if (flag == 1 && !is_pen_up(xi) &&
                            (std::fabs(xi - g_all.x[first]) > 0.001f ||
                             std::fabs(yi - g_all.y[first]) > 0.001f)) {
                            g_all.x[first] = xi;
                            g_all.y[first] = yi;
                            g_all.x[last - 2] = xi;
                            g_all.y[last - 2] = yi;
                            g_all.x[last - 1] = SEPARATOR;
                            g_all.y[last - 1] = SEPARATOR;
                            g_all.n = last;
                        }
                    }
                    // The stored end lies just past the marker, so the next piece starts there;
                    // piece_boxes takes the marker off again.
                    g_all_end[npiece++] = g_all.n;
                    first = g_all.n;
                    continue;
                }
                if (g_all.n > first &&
                    near_both(px, py, g_all.x[g_all.n - 1], g_all.y[g_all.n - 1], 0.001f))
                    continue;
                if (!g_all.push(px, py) || g_all.n >= OFFCONT_MAX) {
                    older_stop("m > 20000");
                    m = 0;
                    status = OFFCONT_LIMIT;
                    return;
                }
            }
            g_all.n = first;  // a loop without its marker is not kept
        }
        // Nothing is left of any contour: an empty result and not an error.
        if (npiece == 0 || g_all.n == 0) {
            m = 0;
            return;
        }
        std::int32_t st = 0, mo = 0;
        fusoff(g_all.n, npiece, g_all.x, g_all.y, g_all_end, mo, xo, yo, st);
        if (st == 0) {
            m = mo;
            return;
        }
        dd += 0.05f;
    }
    older_stop("no closing contour");
    m = 0;
    status = OFFCONT_MERGE_FAIL;
}

// Answers whether the contour comes closer than d to the point. It stops at the first segment that
// does, so nx, ny is a contour point within reach and not necessarily the nearest one. Without a
// hit they stay at 10000000.
void prochct(float h, std::int32_t n, const float* x, const float* y, float px, float py, float d,
             std::int32_t& near, float& nx, float& ny) {
    near = 0;
    nx = 10000000.0f;
    ny = 10000000.0f;
    // The middle of an arc's chord lies up to h inside the true circle, and such points must not
    // count as too close. With d = 5 and h = 0.01 the limit is 4.988, just below the 4.99 a chord
    // can reach.
    const float lim = d - 1.2f * h;
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        const float x1 = x[i], y1 = y[i], x2 = x[i + 1], y2 = y[i + 1];
        if (is_pen_up(x1) || is_pen_up(x2)) continue;
        // Skips segments whose box lies more than d away, before the costlier projection.
        if ((x1 < x2 ? x1 : x2) > px + d || (x1 < x2 ? x2 : x1) < px - d) continue;
        if ((y1 < y2 ? y1 : y2) > py + d || (y1 < y2 ? y2 : y1) < py - d) continue;
        std::int32_t flag;
        float fx, fy, fz;
        projseg(flag, px, py, 0.0f, x1, y1, 0.0f, x2, y2, 0.0f, fx, fy, fz);
        if (flag != 1) {
            // When the foot of the perpendicular is not on the segment, its first end is tried
            // instead. The second end has its turn as the start of the next segment.
            fx = x1;
            fy = y1;
        }
        if (std::fabs(fx - px) < lim && std::fabs(fy - py) < lim && dist2d(fx, fy, px, py) < lim) {
            near = 1;
            nx = fx;
            ny = fy;
            return;
        }
    }
}

// Lays a rectangle round the segment from a to b and sets bad when a contour point lies in it or a
// contour edge crosses one of its long sides. It also gives the smallest angle between the segment
// and the contour edges, which chain_loops uses to rank joins.
void segval(std::int32_t& bad, float d, std::int32_t n, const float* x, const float* y, float ax,
            float ay, float bx, float by, float& ang) {
    bad = 0;
    ang = 100.0f;
    const float len = dist2d(ax, ay, bx, by);
    const float shortest = 0.1f * d < 1.0f ? 0.1f * d : 1.0f;
    // Very short segments pass unchecked with ang at 100: below 0.5 for d = 5, and never above 1
    // however large d is.
    if (len < shortest) return;
    // The band is 0.02 narrower than d on each side, so a segment running parallel to the contour
    // at the offset distance does not touch it.
    const float half = d - 0.02f;
    float l1x, l1y, l2x, l2y, r1x, r1y, r2x, r2y;
    decalage(1, ax, ay, bx, by, half, l1x, l1y, l2x, l2y);
    decalage(-1, ax, ay, bx, by, half, r1x, r1y, r2x, r2y);
    if (l1x == NO_ANSWER) return;
    // Left side forwards, right side backwards, then the first corner again: the closed outline
    // dansc is given.
    const float rx[5] = {l1x, l2x, r2x, r1x, l1x};
    const float ry[5] = {l1y, l2y, r2y, r1y, l1y};
    for (std::int32_t i = 0; i < n; ++i) {
        if (is_pen_up(x[i])) continue;
        // Once bad is set the costly tests stop, but the loop goes on because ang still needs the
        // remaining edges.
        if (bad == 0) {
            std::int32_t in;
            dansc(0, x[i], y[i], in, 5, rx, ry);
            if (in == 1) bad = 1;
        }
        if (i + 1 >= n || is_pen_up(x[i + 1])) continue;
        float a;
        angdir(ax, ay, 0.0f, bx, by, 0.0f, x[i], y[i], 0.0f, x[i + 1], y[i + 1], 0.0f, a);
        if (a < ang) ang = a;
        if (bad == 0) {
            std::int32_t flag;
            float xi, yi;
            intseg(flag, x[i], y[i], x[i + 1], y[i + 1], l1x, l1y, l2x, l2y, xi, yi);
            if (flag != 1) intseg(flag, x[i], y[i], x[i + 1], y[i + 1], r1x, r1y, r2x, r2y, xi, yi);
            if (flag == 1) bad = 1;
        }
    }
}

// Reports whether point k comes within LOOP_DIST of a segment shortly before it in the closed
// list. The nearest one tested is k - 2 to k - 1, since the segment ending at k always touches it.
void boucle(std::int32_t m, std::int32_t look, const float* xo, const float* yo, std::int32_t k,
            std::int32_t& loop) {
    loop = 0;
    const std::int32_t span = m - 1;  // the list is closed: its last point repeats the first
    if (span < 3 || k < 0 || k >= m) return;
    // Keeps the window from running all the way round the list to the segment that starts at k.
    if (look > span - 2) look = span - 2;
    const std::int32_t kc = k % span;
    for (std::int32_t s = 1; s <= look; ++s) {
        // The double remainder keeps the index positive across the start of the list: with k = 0,
        // s = 1 and a span of 20, -2 becomes 18.
        const std::int32_t j = ((k - s - 1) % span + span) % span;
        const std::int32_t j2 = j + 1;
        if (j == kc || j2 % span == kc) continue;
        std::int32_t flag;
        float fx, fy, fz;
        projseg(flag, xo[k], yo[k], 0.0f, xo[j], yo[j], 0.0f, xo[j2], yo[j2], 0.0f, fx, fy, fz);
        if (flag == 1 && dist2d(fx, fy, xo[k], yo[k]) < LOOP_DIST) {
            loop = 1;
            return;
        }
    }
}

// Insertion sort by distance from p, done in place on both arrays. Points at equal distance keep
// their order, and lists of none or one are left alone.
void trdist(float px, float py, std::int32_t k, float* xc, float* yc) {
    for (std::int32_t i = 1; i < k; ++i) {
        const float vx = xc[i], vy = yc[i];
        const float dv = dist2d(px, py, vx, vy);
        std::int32_t j = i - 1;
        while (j >= 0 && dist2d(px, py, xc[j], yc[j]) > dv) {
            xc[j + 1] = xc[j];
            yc[j + 1] = yc[j];
            --j;
        }
        xc[j + 1] = vx;
        yc[j + 1] = vy;
    }
}

void simpcont(std::int32_t n, const float* x, const float* y, std::int32_t& m, float* xs, float* ys) {
    // Cut to the size of g_zero, which is read in step with x and y.
    const std::int32_t nn = n < OFFCONT_MAX ? n : OFFCONT_MAX;
    simpol(0.2f, nn, x, y, g_zero, m, xs, ys, g_simp_z);
}

void copcont(std::int32_t n, const float* x, const float* y, std::int32_t& m, float* xc, float* yc) {
    for (std::int32_t i = 0; i < n; ++i) {
        xc[i] = x[i];
        yc[i] = y[i];
    }
    m = n;
}

// Gives the middle of the longest segment between first and last; note that the last index comes
// first in the call. Lengths are sums of the x and y differences, which is enough for a
// comparison. A range with a single point gives that point.
void milieu(std::int32_t last, std::int32_t first, const float* x, const float* y, float& xm,
            float& ym) {
    xm = x[first];
    ym = y[first];
    if (last <= first) return;
    float longest = -1.0f;
    for (std::int32_t i = first; i < last; ++i) {
        const float l = std::fabs(x[i + 1] - x[i]) + std::fabs(y[i + 1] - y[i]);
        if (l > longest) longest = l;
    }
    std::int32_t at = first;
    for (std::int32_t i = first; i < last; ++i) {
        const float l = std::fabs(x[i + 1] - x[i]) + std::fabs(y[i + 1] - y[i]);
        // Among segments within 0.01 of the longest, the last one wins: lengths 3, 5 and 4.995
        // select the third.
        if (l >= longest - 0.01f) at = i;
    }
    xm = (x[at] + x[at + 1]) / 2.0f;
    ym = (y[at] + y[at + 1]) / 2.0f;
}

namespace {

// Boxes, point ranges and orientations of the npiece pieces of xo, yo into
// g_piece; piece p ends before ends[p] (cut to m), its closing markers
// left out.
void piece_boxes(std::int32_t m, std::int32_t npiece, const float* xo, const float* yo, const std::int32_t* ends) {
    std::int32_t start = 0;
    for (std::int32_t p = 0; p < npiece; ++p) {
        std::int32_t end = ends[p] < m ? ends[p] : m;
        // An end that lies before the start gives an empty piece instead of a negative range.
        if (end < start) end = start;
        PieceInfo& pi = g_piece[p];
        pi.first = start;
        pi.last = end - 1;
        while (pi.last >= pi.first && is_pen_up(xo[pi.last])) --pi.last;
        // An empty piece keeps this inverted box, which overlaps no other, so cut_sub_pieces
        // passes over it.
        pi.xmin = pi.ymin = 1e30f;
        pi.xmax = pi.ymax = -1e30f;
        for (std::int32_t i = pi.first; i <= pi.last; ++i) {
            if (xo[i] < pi.xmin) pi.xmin = xo[i];
            if (xo[i] > pi.xmax) pi.xmax = xo[i];
            if (yo[i] < pi.ymin) pi.ymin = yo[i];
            if (yo[i] > pi.ymax) pi.ymax = yo[i];
        }
        float probe = 0.0f;
        senscont(pi.last - pi.first + 1, xo + pi.first, yo + pi.first, probe, pi.sense);
        start = end;
    }
}

// Sub-pieces into g_sub, g_sub_start, g_sub_piece (nsub of them): each piece
// cut at its crossings with the other pieces, from cut to cut round the
// loop. False when a table fills up.
bool cut_sub_pieces(std::int32_t npiece, const float* xo, const float* yo, std::int32_t& nsub) {
    g_sub.n = 0;
    nsub = 0;
    for (std::int32_t p = 0; p < npiece; ++p) {
        const PieceInfo& pi = g_piece[p];
        // A single point or an empty piece has no segment to cut and gives no sub-pieces.
        if (pi.last - pi.first < 1) continue;
        // The loop's points with the cuts in place, the closing repeat left out.
        g_seq.n = 0;
        std::int32_t first_cut = -1;
        for (std::int32_t i = pi.first; i < pi.last; ++i) {
            if (!g_seq.push(xo[i], yo[i])) return false;
            g_seq_cut[g_seq.n - 1] = false;
            std::int32_t ncut = 0;
            const float x1 = xo[i], y1 = yo[i], x2 = xo[i + 1], y2 = yo[i + 1];
            for (std::int32_t q = 0; q < npiece; ++q) {
                // Crossings of a piece with itself are not looked for; offcont1 has already
                // resolved those within a loop.
                if (q == p) continue;
                const PieceInfo& qi = g_piece[q];
                if (qi.xmin > pi.xmax || qi.xmax < pi.xmin || qi.ymin > pi.ymax || qi.ymax < pi.ymin)
                    continue;
                for (std::int32_t j = qi.first; j < qi.last; ++j) {
                    std::int32_t flag;
                    float xi, yi;
                    intseg(flag, x1, y1, x2, y2, xo[j], yo[j], xo[j + 1], yo[j + 1], xi, yi);
                    if (flag != 1) continue;
                    if (ncut >= OFFCONT_SUBPIECES) return false;
                    g_cut_x[ncut] = xi;
                    g_cut_y[ncut] = yi;
                    ++ncut;
                }
            }
            // The cuts were found in the order of the other pieces. Sorting them by distance from
            // the segment's start puts them in the order in which the loop passes them.
            trdist(x1, y1, ncut, g_cut_x, g_cut_y);
            for (std::int32_t c = 0; c < ncut; ++c) {
                if (!g_seq.push(g_cut_x[c], g_cut_y[c])) return false;
                g_seq_cut[g_seq.n - 1] = true;
                if (first_cut < 0) first_cut = g_seq.n - 1;
            }
        }
        const std::int32_t len = g_seq.n;
        auto new_sub = [&]() {
            if (nsub >= OFFCONT_SUBPIECES) return false;
            g_sub_start[nsub] = g_sub.n;
            g_sub_piece[nsub] = p;
            ++nsub;
            return true;
        };
        if (first_cut < 0) {
            // No crossing: the whole loop is one sub-piece.
            if (!new_sub()) return false;
            // Taken from the original list and up to its last point, so the closing repeat that
            // g_seq leaves out is included.
            for (std::int32_t i = pi.first; i <= pi.last; ++i)
                if (!g_sub.push(xo[i], yo[i])) return false;
            continue;
        }
        // From cut to cut round the loop, starting at the first cut.
        if (!new_sub() || !g_sub.push(g_seq.x[first_cut], g_seq.y[first_cut])) return false;
        // Starting at a cut means that no sub-piece is broken at the start of the list. With 6
        // points and cuts at 1 and 4 the result is 1, 2, 3, 4 and 4, 5, 0, 1; each cut ends one
        // sub-piece and starts the next. The condition t < len stops a third one from starting on
        // the way back.
        for (std::int32_t t = 1; t <= len; ++t) {
            const std::int32_t idx = (first_cut + t) % len;
            if (!g_sub.push(g_seq.x[idx], g_seq.y[idx])) return false;
            if (g_seq_cut[idx] && t < len) {
                if (!new_sub() || !g_sub.push(g_seq.x[idx], g_seq.y[idx])) return false;
            }
        }
    }
    // One entry past the last sub-piece, so that the end of each can be read as the start of the
    // next.
    g_sub_start[nsub] = g_sub.n;
    return true;
}

// Which sub-pieces stay (g_sub_keep): a test point of each, counted
// against the other pieces by their orientations.
void keep_sub_pieces(std::int32_t nsub, std::int32_t npiece, const float* xo, const float* yo) {
    for (std::int32_t s = 0; s < nsub; ++s) {
        const std::int32_t a = g_sub_start[s], b = g_sub_start[s + 1] - 1;
        float tx, ty;
        if (b - a == 1) {
            tx = (g_sub.x[a] + g_sub.x[b]) / 2.0f;
            ty = (g_sub.y[a] + g_sub.y[b]) / 2.0f;
        } else {
            // The middle of a long segment keeps the test point away from the ends, which lie on
            // other pieces, where an inside test could go either way.
            milieu(b, a, g_sub.x, g_sub.y, tx, ty);
        }
        const std::int32_t own = g_sub_piece[s];
        std::int32_t ccw = 0, cw = 0;
        for (std::int32_t q = 0; q < npiece; ++q) {
            if (q == own) continue;
            const PieceInfo& qi = g_piece[q];
            std::int32_t in;
            dansc(0, tx, ty, in, qi.last - qi.first + 1, xo + qi.first, yo + qi.first);
            if (in != 1) continue;
            if (qi.sense == 1) ++ccw;
            else ++cw;
        }
        // A sub-piece of sense 1 stays where the pieces round it balance: 0 and 0 keeps it, inside
        // one piece of the other sense (0 and 1) it goes. A sub-piece of the other sense stays
        // only inside more pieces of sense 1: 1 and 0 keeps it, 1 and 1 drops it.
        if (g_piece[own].sense == 1) g_sub_keep[s] = ccw == cw;
        else g_sub_keep[s] = ccw > cw;
        if (b < a) g_sub_keep[s] = false;
    }
}

// Chaining of the kept sub-pieces into closed loops in xr, yr (mo points),
// each ended by a marker: from a loop's end to the nearest kept start. False
// when a join is too long or the output fills up.
bool chain_kept(std::int32_t nsub, std::int32_t& mo, float* xr, float* yr) {
    auto out = [&](float px, float py) {
        if (mo >= OFFCONT_MAX) return false;
        xr[mo] = px;
        yr[mo] = py;
        ++mo;
        return true;
    };
    bool open = false;
    std::int32_t loop_start = 0;
    for (;;) {
        std::int32_t next = -1;
        // With no loop open, the first sub-piece still kept starts one. g_sub_keep is cleared as
        // each is used, so every pass uses one up and the search ends.
        if (!open) {
            for (std::int32_t s = 0; s < nsub && next < 0; ++s)
                if (g_sub_keep[s]) next = s;
            if (next < 0) break;
            loop_start = mo;
            open = true;
        } else {
            const float ex = xr[mo - 1], ey = yr[mo - 1];
            float best = 0.0f;
            for (std::int32_t s = 0; s < nsub; ++s) {
                if (!g_sub_keep[s]) continue;
                const std::int32_t a = g_sub_start[s];
                const float dm = std::fabs(g_sub.x[a] - ex) + std::fabs(g_sub.y[a] - ey);
                if (next < 0 || dm < best) {
                    next = s;
                    best = dm;
                }
                // Close enough to be the same cut point, so the rest need not be searched.
                if (dm <= 0.005f) break;
            }
            if (next < 0) break;
            // The nearest start is too far away to be the continuation. The merge fails as a
            // whole, and offcont tries once more at a larger distance.
            if (best > 0.1f) return false;
        }
        g_sub_keep[next] = false;
        const std::int32_t a = g_sub_start[next], b = g_sub_start[next + 1];
        for (std::int32_t i = a; i < b; ++i) {
            // The point at a cut ends one sub-piece and starts the next; this keeps it from
            // appearing twice. The first point of a loop is not compared, as the marker stands
            // before it.
            if (mo > loop_start && near_both(g_sub.x[i], g_sub.y[i], xr[mo - 1], yr[mo - 1], DUP))
                continue;
            if (!out(g_sub.x[i], g_sub.y[i])) return false;
        }
        const float sx = xr[loop_start], sy = yr[loop_start];
        // Checked after each sub-piece, so a loop ends as soon as it is back at its start, and the
        // next one kept begins a new loop.
        if (mo - loop_start > 1 &&
            std::fabs(xr[mo - 1] - sx) + std::fabs(yr[mo - 1] - sy) <= 0.005f) {
            if ((xr[mo - 1] != sx || yr[mo - 1] != sy) && !out(sx, sy)) return false;
            if (!out(SEPARATOR, SEPARATOR)) return false;
            open = false;
        }
    }
    if (open) {
        const float sx = xr[loop_start], sy = yr[loop_start];
        // The sub-pieces ran out with a loop still open. A remaining gap of up to 0.2 is closed
        // with the loop's own first point; a larger one is a failure.
        if (dist2d(xr[mo - 1], yr[mo - 1], sx, sy) > 0.2f) return false;
        if ((xr[mo - 1] != sx || yr[mo - 1] != sy) && !out(sx, sy)) return false;
        if (!out(SEPARATOR, SEPARATOR)) return false;
    }
    return true;
}

} // namespace

void fusoff(std::int32_t m, std::int32_t npiece, const float* xo, const float* yo,
            const std::int32_t* ends, std::int32_t& mo, float* xr, float* yr, std::int32_t& status) {
    status = 0;
    mo = 0;
    if (npiece <= 0 || m <= 0) return;
    if (npiece == 1) {
        // A single piece has nothing to be merged with and is copied with its marker; status 1
        // tells that it had to be cut to the output size.
        const std::int32_t cnt = m < OFFCONT_MAX ? m : OFFCONT_MAX;
        copcont(cnt, xo, yo, mo, xr, yr);
        if (m > OFFCONT_MAX) status = 1;
        return;
    }
    if (npiece > OFFCONT_PIECES) {
        status = 1;
        return;
    }
    piece_boxes(m, npiece, xo, yo, ends);
    std::int32_t nsub = 0;
    if (!cut_sub_pieces(npiece, xo, yo, nsub)) {
        status = 1;
        return;
    }
    // Needs both the boxes and senses from piece_boxes and the sub-pieces just cut; chain_kept
    // then uses up the flags set here.
    keep_sub_pieces(nsub, npiece, xo, yo);
    if (!chain_kept(nsub, mo, xr, yr)) status = 1;
}

} // namespace cmp
