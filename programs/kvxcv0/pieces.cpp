/*
 * Cuts the guide points into pieces and marks those that repeat a later one. A piece is only an
 * index range into shared coordinate arrays, so dropping one sets a flag and moves no points. The
 * table's last entry may be an unstarted piece while points are being added; trim removes it and
 * must run before the duplicate search, which reads the first point of every entry.
 */
#include "pieces.hpp"

#include <algorithm>
#include <cmath>

#include "compute/markers.hpp"
#include "grid.hpp"
#include "partmodel/clipping.hpp"

namespace cv0 {

namespace {

// Compared with span(), which is one less than the number of points: five points have span 4 and
// still count as short.
constexpr std::size_t SHORT_SPAN = 5;  // pieces of at most five points
constexpr float NO_SHORT_PIECE = 1e6f;
constexpr float TOLERANCE_CAP = 0.2f;
constexpr float TOLERANCE_SHIFT = 0.01f;
constexpr float LEAST_TOLERANCE = 0.01f;

bool agree(const Pieces& p, std::size_t a, std::size_t b, float tol) {
    return std::fabs(p.x[a] - p.x[b]) < tol && std::fabs(p.y[a] - p.y[b]) < tol && std::fabs(p.z[a] - p.z[b]) < tol;
}

// Whether later piece j makes piece i a duplicate.
bool duplicate_of(const Pieces& p, const Piece& i, const Piece& j, float tol) {
    if (j.span() != i.span()) return false;
    // For the opposite direction the middle is counted back from j's end, which matters for an odd
    // span: with span 3, mid is 1, and point 1 of i is compared with point 2 of j.
    const std::size_t mid = i.span() / 2;
    if (agree(p, i.first, j.first, tol) && agree(p, i.last, j.last, tol) && agree(p, i.first + mid, j.first + mid, tol))
        return true;
    return agree(p, i.last, j.first, tol) && agree(p, i.first, j.last, tol) &&
           agree(p, i.first + mid, j.last - mid, tol);
}

}  // namespace

void Pieces::add(float px, float py, float pz) {
    const std::size_t k = x.size();
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
    Piece& cur = table.back();
    // The flag is needed because first = 0 is also a valid index.
    if (!cur.started) {
        cur.first = k;
        cur.started = true;
    }
    cur.last = k;
}

void Pieces::end_piece() {
    // Markers in a row add no empty entries, so only the last entry can be unstarted.
    if (table.back().started) table.emplace_back();
}

Pieces pieces_3d(const GuidePoints& pts, float zoff) {
    Pieces out;
    for (const pm::Point& p : pts) {
        if (cmp::is_piece_end(p[0]))
            out.end_piece();
        else
            out.add(p[0], p[1], p[2] + zoff);
    }
    return out;
}

Pieces pieces_flat(const GuidePoints& pts, const Limit& limit, float z) {
    std::vector<float> pol;
    pol.reserve(2 * pts.size());
    for (const pm::Point& p : pts) {
        pol.push_back(p[0]);
        pol.push_back(p[1]);
    }
    std::vector<float> kept;
    std::int32_t nout = 0;
    pm::clip(limit.pairs.data(), static_cast<std::int32_t>(limit.pairs.size() / 2), pol.data(),
             static_cast<std::int32_t>(pts.size()), kept, nout, pm::CLIP_INSIDE);
    Pieces out;
    for (std::size_t k = 0; k < static_cast<std::size_t>(nout); ++k) {
        const float px = kept[2 * k], py = kept[2 * k + 1];
        if (cmp::is_piece_end(px))
            out.end_piece();
        else
            out.add(px, py, z);
    }
    return out;
}

bool trim(Pieces& pieces) {
    std::vector<Piece>& t = pieces.table;
    if (!t.empty() && !t.back().started) t.pop_back();
    // Runs after the unstarted entry is gone, so it sees the last real piece. One piece at most is
    // removed here; earlier single-point pieces stay.
    if (!t.empty() && t.back().first == t.back().last) t.pop_back();
    return !t.empty();
}

float duplicate_tolerance(const Pieces& p) {
    float dmin = NO_SHORT_PIECE;
    for (const Piece& q : p.table) {
        if (!q.started || q.span() >= SHORT_SPAN) continue;
        const float d = std::fmax(std::fabs(p.x[q.last] - p.x[q.first]), std::fabs(p.y[q.last] - p.y[q.first]));
        dmin = std::fmin(dmin, d);
    }
    // Keeps the tolerance below the extent of the smallest short piece, so that its two ends do
    // not agree with each other: an extent of 0.1 gives 0.09, one of 3 gives 0.19. A single-point
    // piece has extent 0, and the negative result is replaced by 0.01.
    const float tol = std::fmin(TOLERANCE_CAP, dmin) - TOLERANCE_SHIFT;
    return tol < 0.0f ? LEAST_TOLERANCE : tol;
}

void mark_duplicates(Pieces& p, float tol) {
    const std::size_t n = p.table.size();
    if (n < 2) return;
    std::vector<float> fx(n), fy(n);
    for (std::size_t i = 0; i < n; ++i) {
        fx[i] = p.x[p.table[i].first];
        fy[i] = p.y[p.table[i].first];
    }
    PointGrid firsts;
    firsts.build(fx, fy);
    // Agreeing points are closer than tol in x and in y; the margin keeps
    // the rounding of the differences on the safe side.
    const float reach = tol * 1.001f;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Piece& a = p.table[i];
        bool dup = false;
        const auto test = [&](std::size_t j) {
            // Only later pieces count, so the last of several equal pieces survives: of copies 0,
            // 1 and 2, the first two are dropped.
            if (!dup && j > i && duplicate_of(p, a, p.table[j], tol)) dup = true;
        };
        firsts.near(p.x[a.first], p.y[a.first], reach, test);
        // The grid holds first points only; a piece running the opposite way starts near the last
        // point of this one, hence the second search.
        if (!dup) firsts.near(p.x[a.last], p.y[a.last], reach, test);
        if (dup) p.table[i].dropped = true;
    }
}

void mark_duplicates_direct(Pieces& p, float tol) {
    const std::size_t n = p.table.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (duplicate_of(p, p.table[i], p.table[j], tol)) p.table[i].dropped = true;
}

}  // namespace cv0
