// The toolpath and the start-point listing of the codes below 720: the moves
// around every path, separators in a row, the heights and the header.
#include "programs/kvxcv0/listing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compute/fileio.hpp"
#include "compute/toolpath.hpp"
#include "platform/record.hpp"
#include "tool_zone.hpp"

namespace {

using Xyz = std::array<float, 3>;
const Xyz SEP = {99999.0f, 99999.0f, 99999.0f};

// The expected texts use plain line ends; crlf() turns them into those of the files before the
// comparison.
struct Case {
    const char* what;
    std::map<std::int32_t, float> values;  // over tool 0, codes -1003, -1002, -1001
    std::vector<Xyz> iso1;
    std::string toolpath;
    std::string journal;  // after the title line
};

// In the first case the path starts at z = 3: value 18 gives the clearance 3 + 10 = 13, value 20
// the approach 3 + 2 = 5, and the path leaves at 9 + 10 = 19. The first point is written twice,
// with -1002 and then -1003, so n points make n + 4 records. In the second case the clearance 1 is
// below the approach 3, so 3 is used for both, and the path at z = 1 is reached and left at 4.
TEST(Sortres, MovesAroundEveryPath) {
    const Case cases[] = {
        {"one path of three points: seven records",
         {{3, 4.0f}, {4, 6.0f}, {18, 10.0f}, {20, 2.0f}},
         {SEP, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, SEP},
         "      6.00         0         0     0\n"
         "     1.000     2.000    13.000 -1001\n"
         "     1.000     2.000     5.000 -1001\n"
         "     1.000     2.000     3.000 -1002\n"
         "     1.000     2.000     3.000 -1003\n"
         "     4.000     5.000     6.000 -1003\n"
         "     7.000     8.000     9.000 -1003\n"
         "     7.000     8.000    19.000 -1001\n",
         "      1.00      2.00\n"},
        {"separators in a row make no empty path; clearance below the approach height",
         {{3, 5.0f}, {18, 1.0f}, {20, 3.0f}},
         {SEP, SEP, {0, 0, 0}, {1, 0, 0}, SEP, SEP, SEP, {2, 2, 1}, SEP},
         "      5.00         0         0     0\n"
         "     0.000     0.000     3.000 -1001\n"
         "     0.000     0.000     3.000 -1001\n"
         "     0.000     0.000     0.000 -1002\n"
         "     0.000     0.000     0.000 -1003\n"
         "     1.000     0.000     0.000 -1003\n"
         "     1.000     0.000     3.000 -1001\n"
         "     2.000     2.000     4.000 -1001\n"
         "     2.000     2.000     4.000 -1001\n"
         "     2.000     2.000     1.000 -1002\n"
         "     2.000     2.000     1.000 -1003\n"
         "     2.000     2.000     4.000 -1001\n",
         "      0.00      0.00\n      2.00      2.00\n"},
        {"no path", {{3, 5.0f}}, {SEP}, "      5.00         0         0     0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv0test::ToolZone z;
        // This replaces the whole map, so it has to come before the single values below, which
        // would otherwise be lost.
        z.par.values = c.values;
        z.par.values[1] = 1.0f;
        // The codes of the expected records: -1003 along the path, -1002 for the first point
        // reached, -1001 for the moves above it.
        z.par.values[23] = -1003.0f;
        z.par.values[24] = -1002.0f;
        z.par.values[25] = -1001.0f;
        const auto r = z.run([&] {
            const std::int32_t unit = cmp::freunit();
            std::int32_t ierr = 0;
            cmp::opensq(unit, "$TMP/iso1.dat", 2, ierr);
            for (const Xyz& p : c.iso1) cmp::ecores(unit, p[0], p[1], p[2], 0);
            // The file must be closed before sortres opens it by name.
            plat::rec::close(unit);
            cv0::sortres();
        });
        ASSERT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
        EXPECT_EQ(r.out, " \n WRITING THE TOOLPATH\n");
        EXPECT_EQ(z.tmp("outil.res"), kvxtest::crlf(c.toolpath));
        // One line for each path, with x and y of its first point; without a path the title stands
        // alone.
        EXPECT_EQ(z.tmp("journal"), kvxtest::crlf("START POINTS OF THE PATHS\n" + c.journal));
        // sortres removes its input once the toolpath is written.
        EXPECT_FALSE(z.in_tmp("iso1.dat"));
    }
}

}  // namespace
