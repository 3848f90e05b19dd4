// The passes of the old toolpath as kvxcrv keeps them: plunge points
// dropped, the end of a pass straightened, separators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/kvxcrv/passes.hpp"

namespace {

// Lies above the 90000 limit that build() tests, so a record starting with it ends a pass instead
// of adding a point.
constexpr float SEP = 99999.0f;

struct Rec {
    float x, y, z;
};

struct Case {
    std::string name;
    std::vector<Rec> records;  // x of 99999: a separator
    std::vector<Rec> points;   // the table expected
    // Inclusive index into points of the final point of each pass: {1, 3} means two passes of two
    // points.
    std::vector<std::size_t> last;
    // Largest z among the points kept. A dropped point does not count, so the plunge record at z
    // 20 in the first case leaves 0.
    float zres;
};

crv::PassTable build(const std::vector<Rec>& records) {
    crv::PassTable t;
    crv::PassBuilder b(t);
    for (const Rec& r : records) {
        // Only x decides; the y and z of a separator record are ignored.
        if (r.x >= 90000.0f)
            b.separator();
        else
            b.point(r.x, r.y, r.z);
    }
    // Closes a pass that no separator followed. After a trailing separator it must add nothing, as
    // the case expecting {1, 3} checks.
    b.end();
    return t;
}

TEST(CrvPasses, BuiltFromTheRecords) {
    // In the first case (0.02, 0.02) is only 0.04 from the start and is dropped; once (1, 0) has
    // moved away, even its repeat is kept. In the halfway case (10, 0) moves to the middle of (0,
    // 0) and (10, 0), keeping its z of 2.
    const Case cases[] = {
        {"plunge points dropped until the pass moves 0.05 away",
         {{0, 0, 0}, {0, 0, 20}, {0.02f, 0.02f, -1}, {1, 0, -1}, {1, 0, -1}, {1.01f, 0, -1}, {2, 0, -1}},
         {{0, 0, 0}, {1, 0, -1}, {1, 0, -1}, {1.01f, 0, -1}, {2, 0, -1}},
         {4},
         0.0f},
        {"0.05 in |dx| + |dy| moves away",
         {{0, 0, 0}, {0.025f, 0.025f, 0}, {0.025f, 0.025f, 0}, {1, 1, 0}},
         {{0, 0, 0}, {0.025f, 0.025f, 0}, {0.025f, 0.025f, 0}, {1, 1, 0}},
         {3},
         0.0f},
        {"the second-last point moves halfway back when the last two are 0.03 apart",
         {{0, 0, 1}, {10, 0, 2}, {10, 0.03f, 3}},
         {{0, 0, 1}, {5, 0, 2}, {10, 0.03f, 3}},
         {2},
         3.0f},
        {"each pass is read on its own; separators without points are nothing",
         {{SEP, SEP, SEP},
          {0, 0, 0},
          {5, 0, 0},
          {SEP, SEP, SEP},
          {SEP, SEP, SEP},
          {5, 0, 0},
          {5, 0.01f, 7},
          {6, 0, 0},
          {SEP, SEP, SEP}},
         {{0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {6, 0, 0}},
         {1, 3},
         0.0f},
        {"a single point is a pass; a last pass without separator counts",
         {{3, 3, 3}, {SEP, SEP, SEP}, {0, 0, -5}, {0, 2, -5}},
         {{3, 3, 3}, {0, 0, -5}, {0, 2, -5}},
         {0, 2},
         3.0f},
        {"no point", {{SEP, SEP, SEP}, {SEP, SEP, SEP}}, {}, {}, crv::NO_ZRES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const crv::PassTable t = build(c.records);
        // Stops the test on a size mismatch, before the loop could index past the end of the
        // table.
        ASSERT_EQ(t.x.size(), c.points.size());
        for (std::size_t k = 0; k < c.points.size(); ++k) {
            EXPECT_FLOAT_EQ(t.x[k], c.points[k].x) << k;
            EXPECT_FLOAT_EQ(t.y[k], c.points[k].y) << k;
            EXPECT_FLOAT_EQ(t.z[k], c.points[k].z) << k;
        }
        EXPECT_EQ(t.last, c.last);
        EXPECT_FLOAT_EQ(t.zres, c.zres);
    }
}

TEST(CrvPasses, FirstPointOfEachPass) {
    // Separators take no slot in the table, so the passes hold indices 0-1, 2 and 3-4, and the
    // middle one starts and ends at 2.
    const crv::PassTable t =
        build({{0, 0, 0}, {1, 0, 0}, {SEP, SEP, SEP}, {2, 0, 0}, {SEP, SEP, SEP}, {3, 0, 0}, {4, 0, 0}});
    ASSERT_EQ(t.count(), 3u);
    EXPECT_EQ(t.first(0), 0u);
    EXPECT_EQ(t.first(1), 2u);
    EXPECT_EQ(t.first(2), 3u);
    EXPECT_EQ(t.last[2], 4u);
}

}  // namespace
