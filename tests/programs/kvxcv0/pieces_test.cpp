// The pieces of the guide points: markers, clipping of flat guides, the
// trimming of the last piece, the duplicate tolerance and the duplicates,
// the grid search against the scan over every pair.
#include "programs/kvxcv0/pieces.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using cv0::GuidePoints;
using cv0::Pieces;

const pm::Point MARK = {99999.0f, 99999.0f, 99999.0f};

// Both indices are inclusive and count the stored points only, since markers take no place in x, y
// and z. A piece of one point has first equal to last.
struct Span {
    std::size_t first, last;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spans(const Pieces& p) {
    std::vector<Span> s;
    // Pieces without a point are passed over, so a comparison of spans says nothing about them,
    // nor about dropped ones.
    for (const cv0::Piece& q : p.table)
        if (q.started) s.push_back({q.first, q.last});
    return s;
}

Pieces from_lines(const std::vector<std::vector<pm::Point>>& lines) {
    GuidePoints pts;
    for (const auto& l : lines) {
        pts.insert(pts.end(), l.begin(), l.end());
        // The mark after the last line too makes every line a finished piece, at the price of an
        // unstarted piece at the end that trim takes away.
        pts.push_back(MARK);
    }
    return cv0::pieces_3d(pts, 0.0f);
}

TEST(Pieces, MarkersEndPiecesAndTheOffsetRaisesThePoints) {
    // 99988 is a marker, 99987.9 a point; markers in a row open no empty piece.
    const GuidePoints pts = {
        {0, 0, 1}, {1, 0, 2}, MARK, MARK, {99988.0f, 0, 0}, {2, 0, 3}, {99987.9f, 0, 4}, {100000, 100000, 100000},
        {5, 5, 5}};
    const Pieces p = cv0::pieces_3d(pts, 0.5f);
    // Five points are stored: 0 and 1 before the markers, 2 and 3 after them, and 4 after the
    // 100000 marker.
    EXPECT_EQ(spans(p), (std::vector<Span>{{0, 1}, {2, 3}, {4, 4}}));
    EXPECT_EQ(p.z, (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));
    // The last piece has a single point, but dropping it is left to trim.
    EXPECT_FALSE(p.table.back().dropped);
}

// In the second case the final marker leaves an unstarted piece, which goes first; then (5, 0, 0)
// is the last piece and goes as well. With only one point the same two steps leave nothing, and
// trim returns false.
TEST(Pieces, TrimDropsOnlyAnUnstartedAndThenASinglePointLastPiece) {
    struct Case {
        const char* what;
        GuidePoints pts;
        std::vector<Span> left;
    } cases[] = {
        {"a marker at the end", {{0, 0, 0}, {1, 0, 0}, MARK}, {{0, 1}}},
        {"a single point last", {{0, 0, 0}, {1, 0, 0}, MARK, {5, 0, 0}, MARK}, {{0, 1}}},
        {"a single point in the middle stays", {{0, 0, 0}, MARK, {1, 0, 0}, {2, 0, 0}, MARK}, {{0, 0}, {1, 2}}},
        {"only one point", {{0, 0, 0}, MARK}, {}},
        {"nothing", {MARK}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pieces p = cv0::pieces_3d(c.pts, 0.0f);
        EXPECT_EQ(cv0::trim(p), !c.left.empty());
        EXPECT_EQ(spans(p), c.left);
    }
}

TEST(Pieces, FlatGuideKeepsWhatLiesInsideAtOneHeight) {
    // A line across a square limit of 0..10: the part from x = 0 to 10.
    cv0::Limit limit;
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 10.0f}, {0.0f, 10.0f}, {0.0f, 0.0f}})
        limit.add(x, y);
    limit.close();
    const GuidePoints pts = {{-5, 5, 1}, {15, 5, 1.01f}, MARK, {20, 20, 0}, {30, 20, 0}, MARK};
    // Both ends of the first line are outside, so the two stored points are its crossings with x =
    // 0 and x = 10. Their height is the 7 given here, not the 1 and 1.01 of the guide. The second
    // line misses the square and leaves no started piece.
    const Pieces p = cv0::pieces_flat(pts, limit, 7.0f);
    EXPECT_EQ(spans(p), (std::vector<Span>{{0, 1}}));
    EXPECT_EQ(p.x, (std::vector<float>{0, 10}));
    EXPECT_EQ(p.y, (std::vector<float>{5, 5}));
    EXPECT_EQ(p.z, (std::vector<float>{7, 7}));
}

// The results fit the smallest distance between the ends of a short piece, less 0.01, kept within
// 0.01 and 0.19: ends 0.1 apart give 0.09, a closed piece 0.01, ends 3 apart 0.19. In the last
// case the closed piece of six points is not short, or the result would be 0.01; the closed one of
// five points is.
TEST(Pieces, DuplicateTolerance) {
    struct Case {
        const char* what;
        std::vector<std::vector<pm::Point>> lines;
        float tol;
    } cases[] = {
        {"no short piece", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}}, 0.19f},
        {"a short piece of ends 0.1 apart", {{{0, 0, 0}, {0.05f, 1, 0}, {0.1f, 0, 0}}}, 0.1f - 0.01f},
        {"a closed short piece", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}}, 0.01f},
        {"only the short pieces count",
         {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 3, 0}}},
         0.19f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(cv0::duplicate_tolerance(from_lines(c.lines)), c.tol);
    }
}

// The ends are more than 5 apart in every case, so the tolerance is 0.19: shifts of 0.05 still
// agree, while a middle point or a z that is 1 off does not. Of three copies only the last stays.
TEST(Pieces, TheEarlierOfTwoDuplicatesIsDropped) {
    struct Case {
        const char* what;
        std::vector<std::vector<pm::Point>> lines;
        std::vector<bool> dropped;
    } cases[] = {
        {"same direction",
         {{{0, 0, 0}, {5, 1, 0}, {10, 0, 0}}, {{0.05f, 0, 0}, {5, 1.05f, 0}, {10, 0, 0.05f}}},
         {true, false}},
        {"opposite direction", {{{0, 0, 0}, {5, 1, 0}, {10, 0, 0}}, {{10, 0, 0}, {5, 1, 0}, {0, 0, 0}}}, {true, false}},
        {"middle points apart",
         {{{0, 0, 0}, {5, 1, 0}, {10, 0, 0}}, {{0, 0, 0}, {5, 2, 0}, {10, 0, 0}}},
         {false, false}},
        {"different counts",
         {{{0, 0, 0}, {5, 1, 0}, {10, 0, 0}}, {{0, 0, 0}, {5, 1, 0}, {7, 1, 0}, {10, 0, 0}}},
         {false, false}},
        {"z apart", {{{0, 0, 0}, {5, 1, 0}, {10, 0, 0}}, {{0, 0, 1}, {5, 1, 1}, {10, 0, 1}}}, {false, false}},
        {"three copies", {{{0, 0, 0}, {5, 1, 0}}, {{5, 1, 0}, {0, 0, 0}}, {{0, 0, 0}, {5, 1, 0}}}, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pieces p = from_lines(c.lines);
        // Needed before the comparison below, which expects exactly one table entry for each line.
        ASSERT_TRUE(cv0::trim(p));
        cv0::mark_duplicates(p, cv0::duplicate_tolerance(p));
        std::vector<bool> dropped;
        for (const cv0::Piece& q : p.table) dropped.push_back(q.dropped);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST(Pieces, GridMarksAreTheMarksOfEveryPair) {
    // Many short pieces on a small grid of points, so that ends agree often,
    // some in reverse, a few far out.
    std::uint32_t seed = 12345u;
    // The seed lives outside the loop over the tolerances, so each tolerance gets other pieces,
    // the same ones in every run.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (float tol : {0.01f, 0.05f, 0.19f}) {
        std::vector<std::vector<pm::Point>> lines;
        for (int k = 0; k < 3000; ++k) {
            const std::size_t n = 2 + next(4);
            std::vector<pm::Point> l;
            for (std::size_t i = 0; i < n; ++i) {
                // The extra 0, 0.02 or 0.04 makes points that agree within 0.05 or 0.19 but not
                // within 0.01.
                const float x = static_cast<float>(next(30)) * 0.1f + static_cast<float>(next(3)) * 0.02f;
                const float y = static_cast<float>(next(30)) * 0.1f;
                l.push_back({k % 97 == 0 ? x + 5000.0f : x, y, static_cast<float>(next(2)) * 0.01f});
            }
            // About a third of the pieces that have as many points as the one before become its
            // exact reverse, which random points alone would seldom give.
            if (next(3) == 0 && !lines.empty() && lines.back().size() == n)
                l.assign(lines.back().rbegin(), lines.back().rend());
            lines.push_back(l);
        }
        // Two equal sets, because marking changes the pieces in place.
        Pieces a = from_lines(lines), b = from_lines(lines);
        cv0::trim(a);
        cv0::trim(b);
        // The tolerance is passed directly, not derived from the pieces, so that both searches are
        // compared at small and large values.
        cv0::mark_duplicates(a, tol);
        cv0::mark_duplicates_direct(b, tol);
        std::size_t marked = 0;
        for (std::size_t i = 0; i < a.table.size(); ++i) {
            ASSERT_EQ(a.table[i].dropped, b.table[i].dropped) << "piece " << i << ", tol " << tol;
            marked += a.table[i].dropped ? 1 : 0;
        }
        // Without any mark the two searches would agree trivially.
        EXPECT_GT(marked, 10u) << "the case must hold duplicates";
    }
}

}  // namespace
