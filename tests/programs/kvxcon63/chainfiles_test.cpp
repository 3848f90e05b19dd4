// Reading the weighted points of kvxcon.tmp.
#include "programs/kvxcon63/chainfiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/record.hpp"

namespace {

namespace rec = plat::rec;

con63::Points read_text(const std::string& text, std::size_t max_points = con63::MAX_POINTS) {
    kvxtest::TempDir dir;
    const auto path = dir.path() / "kvxcon.tmp";
    kvxtest::write_file(path, text);
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    EXPECT_EQ(rec::open(30, kvxtest::lib_path(path), spec), rec::Result::Ok);
    con63::Points pts;
    con63::read_points(30, "$TMP/kvxcon.tmp", pts, max_points);
    rec::close(30);
    return pts;
}

TEST(ReadPoints, PassesOverDroppedPointsAndStopsQuietlyAtABadRecord) {
    const con63::Points p = read_text(
        " 1.0 2.0 3.0 9000.\r\n"
        " 99999. 2.0 3.0 9000.\r\n"   // dropped by the filter: x
        " 4.0 99999.0 3.0 9000.\r\n"  // and y
        " 90000 1 1 9000\r\n"         // 90000 itself is a marker
        " 89999.5 -1e6 -2.5 1000\r\n"
        " 5 6\r\n 7 8000\r\n"    // one record over two lines
        " 9 10 11 12 13 14\r\n"  // the rest of the line is passed over
        " 1 2 three 4\r\n"
        " 20 20 20 9000\r\n");
    EXPECT_EQ(p.x, (std::vector<float>{1.0f, 89999.5f, 5.0f, 9.0f}));
    EXPECT_EQ(p.y, (std::vector<float>{2.0f, -1e6f, 6.0f, 10.0f}));
    EXPECT_EQ(p.z, (std::vector<float>{3.0f, -2.5f, 7.0f, 11.0f}));
    EXPECT_EQ(p.w, (std::vector<float>{9000.0f, 1000.0f, 8000.0f, 12.0f}));
    EXPECT_EQ(p.active, (std::vector<std::int32_t>{1, 1, 1, 1}));
}

TEST(ReadPoints, ThePointBeyondTheLimitEndsTheReading) {
    // Markers do not count; the point one past the limit is not kept, nor
    // anything after it.
    const con63::Points p = read_text(" 1 1 1 9000\n 99999 1 1 9000\n 2 2 2 9000\n 3 3 3 9000\n 4 4 4 9000\n", 2);
    EXPECT_EQ(p.x, (std::vector<float>{1.0f, 2.0f}));
}

TEST(ReadPoints, AnEmptyFileGivesNoPoint) { EXPECT_EQ(read_text("").size(), 0u); }

}  // namespace
