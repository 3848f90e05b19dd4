// Toolpath files: the header, the two decimal forms at their thresholds, the
// separator record, reading back, and the stops on failure.
#include "compute/toolpath.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "compute/fileio.hpp"
#include "kvxtest.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"

namespace {

class ToolpathTest : public ::testing::Test {
protected:
    // export_env comes before environ_reset_for_tests in SetUp, so that names such as $TMP lead
    // into this test's own zone.
    kvxtest::WorkZone wz;
    void SetUp() override {
        wz.export_env();
        svc::environ_reset_for_tests();
    }
};

TEST_F(ToolpathTest, WritesHeaderAndBothDecimalForms) {
    // Three decimals are used while all three coordinates lie above -10000 and below 90000. A
    // single one at either limit switches the whole record to two decimals: z = 90000 also turns x
    // into "1.00", whereas 89999.9f keeps three and prints as its nearest float, 89999.898.
    struct Point {
        float x, y, z;
        std::int32_t code;
        const char* line;
    } points[] = {
        {12.5f, -3.25f, 0.1f, cmp::MOVE_CUT, "    12.500    -3.250     0.100 -1003"},
        {1, 2, 90000.0f, cmp::MOVE_CUT, "      1.00      2.00  90000.00 -1003"},
        {1, 2, 89999.9f, cmp::MOVE_CUT, "     1.000     2.000 89999.898 -1003"},
        {-10000.0f, 2, 3, cmp::MOVE_RAPID, " -10000.00      2.00      3.00 -1001"},
        {-9999.99f, 2, 3, cmp::MOVE_RAPID, " -9999.990     2.000     3.000 -1001"},
        {1, -10000.0f, 3, cmp::MOVE_APPROACH, "      1.00 -10000.00      3.00 -1002"},
        {1, 2, -10000.0f, cmp::MOVE_APPROACH, "      1.00      2.00 -10000.00 -1002"},
        {99999, 99999, 99999, cmp::MOVE_BAND, "  99999.00  99999.00  99999.00 -1004"},
    };
    std::int32_t unit = cmp::freunit();
    // The integer is passed before the real, but the header prints the real first, then the
    // integer and two zeros.
    cmp::crfres(unit, "$TMP/path.res", 7, 2.5f);
    for (const Point& p : points) cmp::ecores(unit, p.x, p.y, p.z, p.code);
    cmp::ecosep(unit, cmp::MOVE_CUT);
    // The file is closed before its bytes are compared, and the unit is then free for reading
    // back.
    plat::rec::close(unit);

    std::string expected = "      2.50         7         0     0\r\n";
    for (const Point& p : points) expected += std::string(p.line) + "\r\n";
    expected += "  99999.00  99999.00  99999.00 -1003\r\n";
    std::string written = kvxtest::read_file(wz.tmp_file("path.res"));
    EXPECT_EQ(written, expected);
    // Walks from one CR LF to the next. Each record is 36 characters wide: three coordinates of 10
    // columns and a code of 6.
    for (std::size_t p = 0, e; (e = written.find("\r\n", p)) != std::string::npos; p = e + 2)
        EXPECT_EQ(e - p, 36u) << written.substr(p, e - p);

    std::int32_t ival = 0;
    float rval = 0;
    // Consumes the header record, so the first lires that follows returns the first point.
    cmp::ouvfres(unit, "$TMP/path.res", ival, rval);
    EXPECT_EQ(ival, 7);
    EXPECT_EQ(rval, 2.5f);
    for (const Point& p : points) {
        float x, y, z;
        std::int32_t code, flag;
        cmp::lires(unit, x, y, z, code, flag);
        ASSERT_EQ(flag, 0) << p.line;
        // The text holds only two or three decimals, so a value may come back rounded.
        EXPECT_NEAR(x, p.x, 0.01f);
        EXPECT_NEAR(y, p.y, 0.01f);
        EXPECT_NEAR(z, p.z, 0.01f);
        EXPECT_EQ(code, p.code);
    }
    float x, y, z;
    std::int32_t code, flag;
    cmp::lires(unit, x, y, z, code, flag);
    // A separator is delivered like any point, with flag 0; its 99999 coordinates are what mark
    // it.
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(x, 99999.0f);
    EXPECT_EQ(y, 99999.0f);
    EXPECT_EQ(z, 99999.0f);
    EXPECT_EQ(code, cmp::MOVE_CUT);
    cmp::lires(unit, x, y, z, code, flag);
    EXPECT_EQ(flag, 1) << "end of file";
    plat::rec::close(unit);
}

TEST_F(ToolpathTest, ToolFileAndHeaderReadBack) {
    std::int32_t unit = cmp::freunit();
    // The tool number names the file in the work zone: 12 gives outil12.res.
    cmp::crres(unit, 12, -3, 10.0f);
    plat::rec::close(unit);
    EXPECT_EQ(kvxtest::read_file(wz.zone_file("outil12.res")), "     10.00        -3         0     0\r\n");
    // Read list-directed, the header gives back the four numbers written.
    float r4 = 0;
    // Starting from 9 proves that the two zeros were really read from the header.
    std::int32_t i4[3] = {9, 9, 9};
    ASSERT_EQ(plat::rec::open(unit, (wz.zone / "outil12.res").string(), {}), plat::rec::Result::Ok);
    plat::rec::read_list(unit, {r4, i4[0], i4[1], i4[2]});
    plat::rec::close(unit);
    EXPECT_EQ(r4, 10.0f);
    EXPECT_EQ(i4[0], -3);
    EXPECT_EQ(i4[1], 0);
    EXPECT_EQ(i4[2], 0);
    std::int32_t ival = 0;
    float rval = 0;
    cmp::ouvres(unit, 12, ival, rval);
    EXPECT_EQ(ival, -3);
    EXPECT_EQ(rval, 10.0f);
    plat::rec::close(unit);
}

TEST_F(ToolpathTest, UnreadableHeaders) {
    kvxtest::write_file(wz.tmp_file("bad.res"), "abc def\r\n");
    kvxtest::write_file(wz.tmp_file("empty.res"), "");
    // An absent file, a header that is not numeric and an empty file get the same answer, -1 in
    // both values, and the program goes on.
    for (const char* name : {"$TMP/missing.res", "$TMP/bad.res", "$TMP/empty.res"}) {
        SCOPED_TRACE(name);
        std::int32_t unit = cmp::freunit(), ival = 0;
        float rval = 0;
        cmp::ouvfres(unit, name, ival, rval);
        EXPECT_EQ(ival, -1);
        EXPECT_EQ(rval, -1.0f);
        // After a good header the unit stays open for lires; here it must be closed again, leaving
        // the caller nothing to close.
        EXPECT_FALSE(plat::rec::is_open(unit));
    }
}

// Console output of a death-test child goes to its standard error, where the
// matcher looks.
void console_to_stderr() {
    // Text already buffered must leave through the old output first, or it would land in the
    // stream being matched and break patterns anchored with ^.
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The stop itself exits with status 0, so each child ends in exit(3) to show when the call
// returned instead of stopping.
TEST_F(ToolpathTest, FailuresStopTheProgram) {
    EXPECT_EXIT(
        {
            console_to_stderr();
            cmp::ecores(77, 1, 2, 3, cmp::MOVE_CUT);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0),
        "^Fatal error in ecores : \nError writing to file on unit 77\nProgram terminated.\n"
        "Stop - Program terminated.\n$");
    // A directory already holds the name, so the file cannot be opened for writing. The stop is
    // reported by opensq, which crfres reaches, and not under the name crfres.
    std::filesystem::create_directory(wz.tmp_file("dir.res"));
    EXPECT_EXIT(
        {
            console_to_stderr();
            cmp::crfres(cmp::freunit(), "$TMP/dir.res", 1, 1.0f);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0),
        "^Fatal error in opensq : \nFichier .*dir.res iomode= 2, err= 1\nProgram terminated.\n"
        "Stop - Program terminated.\n$");
}

} // namespace
