// The sources of the guide points: the curve file through the discretiser
// and the calculation system, the part database's curve chains, the
// projected points, and the z range.
#include "programs/kvxcv0/sources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "platform/record.hpp"
#include "compute/program.hpp"
#include "services/axes.hpp"
#include "services/field.hpp"
#include "tool_zone.hpp"

namespace {

namespace fs = std::filesystem;
namespace rec = plat::rec;
using cv0test::Xyz;

// In the child: the points into POINTS.
void hand_back(const cv0::GuidePoints& pts) {
    const std::int32_t unit = cmp::freunit();
    std::int32_t ierr = 0;
    cmp::opensq(unit, cv0test::POINTS, 2, ierr);
    // The child writes one list-directed record x y z per point, the same text that point_lines
    // builds in the parent, so the two sides can be compared as strings.
    for (const pm::Point& p : pts) rec::write_list(unit, {p[0], p[1], p[2]});
    rec::close(unit);
}

// Separator expected where one chain ends and the next begins without a line between them. Its z
// lies above 90000, so minmaxz leaves such a point out of the z range.
constexpr Xyz MARK = {99999.0f, 99999.0f, 99999.0f};
// Closes the points of a curve file; licur appends it after the last curve point.
constexpr Xyz CURVE_END = {100000.0f, 100000.0f, 100000.0f};

// The expected list follows the order of the entities. One mark stands between (30, 0, 0) and (30,
// 10, 5); none is expected before (-5, -5, 1), although the list jumps there too.
TEST(Sources, DatabaseChainsJoinedAndPenUpsKept) {
    cv0test::ToolZone z;
    z.part_database();
    const auto r = z.run([] {
        cv0::GuidePoints pts;
        cv0::courbas(pts);
        hand_back(pts);
    });
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    // Entities 10, 11 and 14 (13 is off, 12 and 15 are not curves).
    EXPECT_EQ(z.tmp("points.txt"), cv0test::point_lines({{0, 0, 0},
                                                         {10, 0, 0},
                                                         {10, 10, 0},
                                                         {20, 0, 0},
                                                         {30, 0, 0},
                                                         MARK,
                                                         {30, 10, 5},
                                                         {20, 10, 5},
                                                         {-5, -5, 1},
                                                         {-4, -4, 1}}));
}

TEST(Sources, NoDatabaseNoPoint) {
    cv0test::ToolZone z;
    const auto r = z.run([] {
        // The list starts with one point, so an empty result shows that courbas drops what the
        // caller had in it when there is no database to read.
        cv0::GuidePoints pts{{1, 2, 3}};
        cv0::courbas(pts);
        hand_back(pts);
    });
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    EXPECT_EQ(z.tmp("points.txt"), "");
}

TEST(Sources, CurveFileInTheCalculationSystem) {
    // The calculation system's origin at x = 100 of the CAD system: every
    // point but the curve end moves by -100 in x.
    cv0test::ToolZone z;
    // Replaces the identity axes that the ToolZone constructor wrote, so it has to come after z is
    // made. The second matrix is the inverse of the first: +100 in x one way, -100 the other.
    kvxtest::write_file(z.wz.zone_file("outil1.mul"),
                        "axes of tool 1\n1 0 0 100\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                        "1 0 0 -100\n0 1 0 0\n0 0 1 0\n0 0 0 1\n-50 50\n-50 50\n");
    fs::copy_file(kvxtest::data_path("partmodel/segment110.cur"), z.wz.zone_file("outil1.cur"));
    const auto r = z.run([] {
        int number = svc::REPERE_CALCUL, st = 0;
        float scale = 1.0f;
        std::string name = cmp::tool_file_name(1, ".mul");
        // The calculation system must be defined before licur runs, as licur expresses the points
        // in it. A failure leaves the child with status 3 instead of returning, and the status
        // check in the parent then stops the test.
        svc::wrepere_define_scaled(number, scale, svc::field_of(name), st);
        if (st != 0) std::exit(3);
        cv0::GuidePoints pts;
        cv0::licur(0.005f, "$KVXZONE/outil1.cur", pts);
        hand_back(pts);
    });
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    std::vector<Xyz> expected;
    // Seven points at equal steps over a length of 110, shifted by -100: k = 0 gives -100, k = 3
    // gives -45 and k = 6 gives 10.
    for (int k = 0; k <= 6; ++k) expected.push_back({static_cast<float>(k) * 110.0f / 6.0f - 100.0f, 0, 0});
    expected.push_back(CURVE_END);
    const std::vector<std::string> want = [&] {
        std::vector<std::string> v;
        for (const Xyz& p : expected) v.push_back(kvxtest::list_line({p[0], p[1], p[2]}));
        return v;
    }();
    const std::string got = z.tmp("points.txt");
    // Seven curve points and the curve end make eight lines. The first line and the last two are
    // compared as text; the points between are checked by their number alone.
    ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), 8) << got;
    EXPECT_EQ(got.substr(0, want[0].size()), want[0]);
    EXPECT_EQ(got.substr(got.size() - want[7].size() - want[6].size()), want[6] + want[7]);
}

TEST(Sources, TooManyCurvePointsStop) {
    // 14 zigzag polylines of 15000 points: more than the list holds even at
    // the coarse tolerance.
    cv0test::ToolZone z;
    std::string file;
    for (int c = 0; c < 14; ++c) {
        file += "15000 1 22 0.0\n";
        // y alternates between c * 10 and c * 10 + 1, so each inner point is a corner far larger
        // than the tolerance and cannot be dropped as lying on a straight line. In total 14 *
        // 15000 = 210000 points go in.
        for (int k = 0; k < 15000; ++k) file += std::to_string(k) + " " + std::to_string(c * 10 + (k % 2)) + " 0\n";
    }
    kvxtest::write_file(z.wz.zone_file("outil1.cur"), file);
    const auto r = z.run([] {
        cv0::GuidePoints pts;
        cv0::licur(0.001f, "$KVXZONE/outil1.cur", pts);
    });
    // The overflow ends the child with status 0 from inside licur, and the text goes to the output
    // without an error file being left.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "npmax overflow\nStop - Program terminated.\n");
    EXPECT_FALSE(z.in_tmp("kvxerror.prg"));
}

// The first record has two reals and gives no point. With an offset of 2, z = 3 becomes 1 and
// 89999 becomes 89997, while 95000 and -90000 come back unchanged: a z of 90000 or more in size
// marks a special point.
TEST(Sources, ProjectedPointsLoweredExceptMarkers) {
    cv0test::ToolZone z;
    kvxtest::write_file(z.wz.tmp_file("proj.res"),
                        kvxtest::segmented_reals({{1, 2}, {1, 2, 3}, {0, 0, 95000}, {4, 5, -90000}, {6, 7, 89999}}));
    const auto r = z.run([] {
        cv0::GuidePoints pts;
        if (!cv0::liproj(pts, 2.0f)) std::exit(3);
        hand_back(pts);
    });
    ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    EXPECT_EQ(z.tmp("points.txt"), cv0test::point_lines({{1, 2, 1}, {0, 0, 95000}, {4, 5, -90000}, {6, 7, 89997}}));
}

// The limit works on the upper side alone: 90000 is left out but -95000 counts. When no point
// qualifies, the range stays inverted, zmin = 1e7 above zmax = -1e7, which a caller can recognise.
TEST(Sources, ZRangeOfThePointsBelow90000) {
    struct Case {
        cv0::GuidePoints pts;
        float zmin, zmax;
    } cases[] = {
        {{{0, 0, 2}, {0, 0, -1}, {99999, 99999, 99999}}, -1, 2},
        {{{0, 0, 90000}}, 1e7f, -1e7f},
        {{}, 1e7f, -1e7f},
        {{{0, 0, 89999}, {0, 0, -95000}}, -95000, 89999},
    };
    for (const Case& c : cases) {
        // Zero is not the answer in any case below, so both values have to be set by minmaxz.
        float zmin = 0, zmax = 0;
        cv0::minmaxz(c.pts, zmin, zmax);
        EXPECT_EQ(zmin, c.zmin);
        EXPECT_EQ(zmax, c.zmax);
    }
}

}  // namespace
