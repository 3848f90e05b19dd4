// Reading the scan files of kvxcon62: passes, weights, the open pass, bad
// records and values that are not numbers.
#include "programs/kvxcon62/input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"

namespace {

namespace rec = plat::rec;
using con62::Pass;
using con62::Points;

constexpr std::int32_t UNIT = 20;

// Each test writes its own bytes as t1.res in the work zone and reads them back through UNIT, so
// the readers meet real records and not a stub.
class Con62Input : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;

    // Opens a segmented file of the given bytes on UNIT.
    void open(const std::string& bytes) {
        kvxtest::write_file(wz.tmp_file("t1.res"), bytes);
        rec::OpenSpec spec;
        spec.status = rec::OpenStatus::Old;
        spec.form = rec::Form::Unformatted;
        // The open has to succeed even for bytes that hold no segmented record, such as "hello";
        // that case shows only once a record is read.
        ASSERT_EQ(rec::open(UNIT, wz.tmp_file("t1.res").string(), spec), rec::Result::Ok);
    }
    // Frees UNIT for the next test, also when an assertion has left the test early.
    void TearDown() override { rec::close(UNIT); }
};

// Counts as record 1 of a scan file, so the first point is record 2.
std::string header() { return kvxtest::reals({2.0f, 0.0f}); }
std::string point(float x, float y, float z, float v) { return kvxtest::reals({x, y, z, v}); }
std::string separator() { return point(99999.0f, 99999.0f, 99999.0f, 0.0f); }

// Compares the half-open index ranges; an empty pass such as {4, 4} has to match in its position
// too.
bool same(const std::vector<Pass>& a, const std::vector<Pass>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].first != b[k].first || a[k].end != b[k].end) return false;
    return true;
}

TEST_F(Con62Input, PassesWeightsAndTheOpenPass) {
    // A separator record needs only x above 90000; 90000 itself is a point.
    open(
        kvxtest::segmented({header(), point(0, 1, 1, 6000), point(0, 2, 1, 5000), separator(), point(2, 1, 1, 4999.99f),
                            point(90000.0f, 0, 0, 0), point(90000.01f, 0, 0, 0), separator(), point(4, 1, 1, 9000)}));
    // Points 0 and 1 close as {0, 2}, points 2 and 3 as {2, 4}. The record at 90000.01 is itself a
    // separator, so the real one after it closes the empty pass {4, 4}. Point 4 has no separator
    // behind it and enters no pass.
    Points pt;
    std::vector<Pass> passes;
    std::vector<std::size_t> seen;
    const std::size_t n =
        con62::read_passes(UNIT, "t1.res", 5000.0f, pt, passes, [&](std::size_t i) { seen.push_back(i); });
    EXPECT_EQ(n, 5u) << "the point of the open pass is read";
    EXPECT_TRUE(same(passes, {{0, 2}, {2, 4}, {4, 4}})) << passes.size();
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // The weight limit is inclusive: 5000 gives STRONG, 4999.99 gives WEAK.
    EXPECT_EQ(pt.w, (std::vector<float>{con62::STRONG, con62::STRONG, con62::WEAK, con62::WEAK, con62::STRONG}));
    EXPECT_EQ(pt.x[3], 90000.0f);
}

TEST_F(Con62Input, ReadingEndsQuietlyAtABadRecordOrWithoutAHeader) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t read, passes;
    };
    const std::string good =
        kvxtest::segmented({header(), point(0, 1, 1, 6000), separator(), point(2, 1, 1, 6000), separator()});
    // Ten bytes less damage the closing separator, not a point: both points are still read, but
    // the second pass is never closed.
    std::string cut = good.substr(0, good.size() - 10);
    const Case cases[] = {
        {"whole", good, 2, 2},
        {"cut in the last record", cut, 2, 1},
        {"a short point record", kvxtest::segmented({header(), point(0, 1, 1, 6000), kvxtest::reals({1, 2})}), 1, 0},
        {"no header", kvxtest::segmented({}), 0, 0},
        {"not segmented", "hello", 0, 0},
    };
    for (const Case& c : cases) {
        open(c.bytes);
        Points pt;
        std::vector<Pass> passes;
        EXPECT_EQ(con62::read_passes(UNIT, "t1.res", 5000.0f, pt, passes, [](std::size_t) {}), c.read) << c.what;
        EXPECT_EQ(passes.size(), c.passes) << c.what;
        // The next case writes t1.res anew and opens the same unit, so it must be closed within
        // the loop.
        rec::close(UNIT);
    }
}

TEST_F(Con62Input, ExtraPointsTakeTheGivenWeight) {
    // An extra file has no header: its first record is already a point. The points go behind those
    // already stored, which keep their weight.
    open(kvxtest::segmented({kvxtest::reals({1, 2, 3}), kvxtest::reals({4, 5, 6})}));
    Points pt;
    pt.add(9, 9, 9, con62::CORNER);
    con62::read_extra(UNIT, "t3.res", con62::WEAK, pt);
    EXPECT_EQ(pt.x, (std::vector<float>{9, 1, 4}));
    EXPECT_EQ(pt.z, (std::vector<float>{9, 3, 6}));
    EXPECT_EQ(pt.w, (std::vector<float>{con62::CORNER, con62::WEAK, con62::WEAK}));
}

TEST_F(Con62Input, ValuesThatAreNotNumbersStopWithTheRecordAndTheFile) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* what;
        std::string bytes;
        bool extra;
        int record;
    };
    // Record numbers start at 1 and include the header and separators: the infinite z follows
    // both, hence 3. The huge y is finite, yet refused as well.
    const Case cases[] = {
        {"NaN x", kvxtest::segmented({header(), point(0, 1, 1, 1), point(nan, 1, 1, 1)}), false, 3},
        {"NaN feature value", kvxtest::segmented({header(), point(0, 1, 1, nan)}), false, 2},
        {"infinite z", kvxtest::segmented({header(), separator(), point(0, 1, inf, 1)}), false, 3},
        {"huge y", kvxtest::segmented({header(), point(0, 2e15f, 1, 1)}), false, 2},
        {"extra point", kvxtest::segmented({kvxtest::reals({1, 2, 3}), kvxtest::reals({1, nan, 3})}), true, 2},
    };
    for (const Case& c : cases) {
        open(c.bytes);
        // An invalid value ends the program, so the reading runs in a child whose output and
        // status can be checked. The unit opened above is read there.
        const kvxtest::RunResult r = kvxtest::run_child(
            [&] {
                svc::environ_reset_for_tests();
                Points pt;
                std::vector<Pass> passes;
                if (c.extra)
                    con62::read_extra(UNIT, "$TMP/t1.res", con62::CORNER, pt);
                else
                    con62::read_passes(UNIT, "$TMP/t1.res", 5000.0f, pt, passes, [](std::size_t) {});
            },
            kvxtest::with_env(wz.env));
        // The stop ends with status 0, so only the printed text tells it from a normal end. The
        // message holds the path of the file, not the $TMP form passed in.
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, " kvxcon62 : invalid value in record " + std::to_string(c.record) + " of " +
                             kvxtest::lib_path(wz.tmp_file("t1.res")) + "\nStop - Program terminated.\n")
            << c.what;
        rec::close(UNIT);
    }
}

}  // namespace
