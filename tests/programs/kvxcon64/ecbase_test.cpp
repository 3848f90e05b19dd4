// The view of the curve base as a toolpath-like file, outil900.res of the
// current directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "con64_support.hpp"
#include "programs/kvxcon64/curvebase.hpp"
#include "programs/kvxcon64/profile.hpp"

namespace {

using con64test::Zone;

// Entry 2 a segment with a separator point, entry 3 off (its group), entry
// 4 a single point.
kvxtest::CurveBase view_base() {
    kvxtest::CurveBase b;
    b.entries.push_back({{{{0, 0, 1}, {{1.5f, -2, 3}, {99999, 99999, 99999}, {-1234.5f, 4, 0.25f}}}}, 0.0f, 10.0f, {}});
    b.entries.push_back({{con64test::square(0, 10, 0, 10, 5)}, 0.0f, con64test::INACTIVE_SURFACE, {}});
    b.entries.push_back({{{{0, 1, 0}, {{7, 8, 9}}}}, 0.0f, 11.0f, {}});
    return b;
}

std::string view_of(const Zone& z) {
    const kvxtest::RunResult r = z.run([] {
        con64test::open_base();
        con64::ecbase();
    });
    EXPECT_TRUE(kvxtest::exited(r, kvxtest::BODY_RETURNED)) << r.out;
    return kvxtest::read_file(z.wz.root.path() / "outil900.res");
}

TEST(Con64Ecbase, EveryPointOfTheEnabledEntriesWithCodeMinusTwo) {
    Zone z;
    z.base(view_base());
    EXPECT_EQ(view_of(z),
              "     2.000         0         0     0\r\n"
              "     1.500    -2.000     3.000    -2\r\n"
              " 99999.000 99999.000 99999.000    -2\r\n"
              " -1234.500     4.000     0.250    -2\r\n"
              "     7.000     8.000     9.000    -2\r\n");
}

TEST(Con64Ecbase, PointsInTheCalculationFrameOfTheTool) {
    Zone z;
    z.base(view_base());
    // Calculation system: x' = y - 20, y' = 10 - x, z' = z - 30.
    kvxtest::write_file(z.wz.tmp_file("outil.mul"), kvxtest::read_file(kvxtest::data_path("axes/rotated.mul")));
    EXPECT_EQ(view_of(z),
              "     2.000         0         0     0\r\n"
              "   -22.000     8.500   -27.000    -2\r\n"
              " 99999.000 99999.000 99999.000    -2\r\n"
              "   -16.000  1244.500   -29.750    -2\r\n"
              "   -12.000     3.000   -21.000    -2\r\n");
}

}  // namespace
