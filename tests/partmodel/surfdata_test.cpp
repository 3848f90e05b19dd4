// Surface-data records: the written layouts byte for byte with and without
// comments, reading back past comment records, and the reports of
// malformed records (in child processes, since they stop).
#include "partmodel/surfdata.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "kvxtest.hpp"
#include "platform/record.hpp"

namespace {

namespace rec = plat::rec;
using kvxtest::run_child;

constexpr std::int32_t UNIT = 21;

// Replace starts an empty file for the writers, Old needs one that exists. The routines under test
// are given just the unit number, so the unit must be open before they are called and closed
// before the file is read or opened again.
void open_unit(const std::string& path, rec::OpenStatus status) {
    rec::OpenSpec s;
    s.status = status;
    ASSERT_EQ(rec::open(UNIT, path, s), rec::Result::Ok);
}

// A text given to sdcomm waits for the next record written, is put in brackets at its end and is
// then used up. The expected text below fixes the column widths too: the header of sdwhdr has
// fields of 5, 6, 4 and 8 characters, that of sdwhd4 4, 4, 4 and 10.
TEST(SurfData, RecordsWrittenWithAndWithoutComments) {
    kvxtest::TempDir t;
    std::string path = (t.path() / "surface.dat").string();
    open_unit(path, rec::OpenStatus::Replace);
    // Starts at a value that is neither success nor failure, so a first call that did not set the
    // flag would be noticed.
    std::int32_t ok = -1;
    std::vector<std::int32_t> oks;
    pm::sdcomm("abc");
    pm::sdwhdr(UNIT, 1, 1, 22, 0.0f, ok);
    oks.push_back(ok);
    pm::sdwi1(UNIT, 5, ok);  // the comment went with the header
    oks.push_back(ok);
    pm::sdwhd4(UNIT, 1, 2, 13, 7.5f, ok);
    oks.push_back(ok);
    // Forty characters are too many: the record keeps 29 of them, up to 012, and the closing
    // bracket is lost with the rest.
    pm::sdcomm("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
    // Floats are printed with 14 digits, enough to show their rounding: -0.1f comes out as
    // -0.10000000149012E+00. Doubles get 18 digits.
    pm::sdwr2(UNIT, 1.5f, -0.1f, ok);
    oks.push_back(ok);
    pm::sdwd1(UNIT, 0.1, ok);
    oks.push_back(ok);
    // The trailing blanks are dropped, giving (x). Eleven integers take two records, nine and then
    // two, and the comment goes on the first of them.
    pm::sdcomm("x   ");
    const std::int32_t eleven[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    pm::sdwni(UNIT, eleven, ok);
    oks.push_back(ok);
    // A comment of blanks counts as none, so no empty brackets appear. An empty list still writes
    // one record, holding a single blank.
    pm::sdcomm("    ");
    pm::sdwni(UNIT, {}, ok);
    oks.push_back(ok);
    // Each integer has six columns. 123456 fills its own, so no blank separates it from the 0
    // before it and the record shows 0123456.
    pm::sdwi3(UNIT, -1, 0, 123456, ok);
    pm::sdwr4(UNIT, 0.0f, 1e-3f, -2.0f, 1e10f, ok);
    // An exponent of three digits takes the place of the letter E, as in Fortran output: -1e-300
    // ends in -299 and the column width stays the same.
    pm::sdwd4(UNIT, 1.0, -1e-300, 0.0, 2.5, ok);
    oks.push_back(ok);
    rec::close(UNIT);
    EXPECT_EQ(oks, std::vector<std::int32_t>(oks.size(), 1));
    EXPECT_EQ(kvxtest::read_file(path),
              "    1     1  22    0.00 * (abc)\n"
              "     5 \n"
              "   1   2  13      7.50 * \n"
              "  0.15000000000000E+01 -0.10000000149012E+00 (abcdefghijklmnopqrstuvwxyz012\n"
              "  0.100000000000000006E+00 \n"
              "     1     2     3     4     5     6     7     8     9 (x)\n"
              "    10    11 \n"
              " \n"
              "    -1     0123456 \n"
              "  0.00000000000000E+00  0.10000000474975E-02 -0.20000000000000E+01  0.10000000000000E+11 \n"
              "  0.100000000000000000E+01 -0.100000000000000003-299  0.000000000000000000E+00"
              "  0.250000000000000000E+01 \n");
}

TEST(SurfData, AFailedWriteClearsTheComment) {
    kvxtest::TempDir t;
    std::string path = (t.path() / "surface.dat").string();
    open_unit(path, rec::OpenStatus::Replace);
    std::int32_t ok = -1;
    pm::sdcomm("lost");
    // The write fails, giving 0, and still uses up the comment: the next record, on the open unit,
    // is written without "lost".
    pm::sdwi1(UNIT + 1, 7, ok);  // that unit is not open
    EXPECT_EQ(ok, 0);
    pm::sdwi1(UNIT, 7, ok);
    EXPECT_EQ(ok, 1);
    rec::close(UNIT);
    EXPECT_EQ(kvxtest::read_file(path), "     7 \n");
}

TEST(SurfData, ReadingSkipsCommentRecords) {
    kvxtest::TempDir t;
    std::string path = (t.path() / "surface.dat").string();
    kvxtest::write_file(path,
                        "# first\n#second\n    1     1  22    0.00 * (abc)\n"
                        "#\n#\n 10 20\n 30 trailing\n"
                        "# reals\n1.5 -2\n0.25\n");
    open_unit(path, rec::OpenStatus::Old);
    // The end flag and the value start at -1, so the zeros expected after the first header must
    // come from the call.
    std::int32_t c1 = 0, c2 = 0, type = 0, end = -1, i1 = 0, i2 = 0, i3 = 0;
    float value = -1, r1 = 0, r2 = 0, r3 = 0;
    pm::sdrsep(UNIT, c1, c2, type, value, end);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(c1, 1);
    EXPECT_EQ(c2, 1);
    EXPECT_EQ(type, 22);
    EXPECT_EQ(value, 0.0f);
    // The three integers are spread over two records, 10 20 and 30; the reader goes on to the next
    // record until it has enough, and ignores the word after the last number.
    pm::sdri3(UNIT, i1, i2, i3);
    EXPECT_EQ(i1, 10);
    EXPECT_EQ(i2, 20);
    EXPECT_EQ(i3, 30);
    pm::sdrr3(UNIT, r1, r2, r3);
    EXPECT_EQ(r1, 1.5f);
    EXPECT_EQ(r2, -2.0f);
    EXPECT_EQ(r3, 0.25f);
    // At the end of the file sdrsep sets its end flag to 1 and returns, where a malformed record
    // would stop the program.
    pm::sdrsep(UNIT, c1, c2, type, value, end);
    EXPECT_EQ(end, 1);
    rec::close(UNIT);
}

// The comments behind the numbers must not disturb reading. The floats are compared exactly, which
// holds because 14 printed digits are more than the 9 that identify a float.
TEST(SurfData, WrittenRecordsReadBack) {
    kvxtest::TempDir t;
    std::string path = (t.path() / "surface.dat").string();
    open_unit(path, rec::OpenStatus::Replace);
    std::int32_t ok = 0;
    pm::sdcomm("pole");
    pm::sdwhdr(UNIT, 3, 1, 6, 12.25f, ok);
    pm::sdcomm("p1");
    pm::sdwr3(UNIT, 0.1f, -7.0f, 1e-20f, ok);
    pm::sdwi2(UNIT, 4, -4, ok);
    rec::close(UNIT);
    open_unit(path, rec::OpenStatus::Old);
    std::int32_t c1 = 0, c2 = 0, type = 0, end = 0, i1 = 0, i2 = 0;
    float value = 0, r1 = 0, r2 = 0, r3 = 0;
    pm::sdrsep(UNIT, c1, c2, type, value, end);
    pm::sdrr3(UNIT, r1, r2, r3);
    pm::sdri2(UNIT, i1, i2);
    rec::close(UNIT);
    EXPECT_EQ(c1, 3);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(value, 12.25f);
    EXPECT_EQ(r1, 0.1f);
    EXPECT_EQ(r2, -7.0f);
    EXPECT_EQ(r3, 1e-20f);
    EXPECT_EQ(i1, 4);
    EXPECT_EQ(i2, -4);
}

TEST(SurfDataStops, MalformedRecordsNameTheFileAndTheLine) {
    kvxtest::TempDir t;
    // A file name longer than the 64 characters the report shows.
    std::filesystem::path dir = t.path() / std::string(70, 'd');
    std::filesystem::create_directories(dir);
    std::string path = (dir / "surface.dat").string();
    // The directory name alone has 70 characters, so the path is always cut, wherever the
    // temporary directory lies.
    std::string shown = path.substr(0, 64);
    struct Case {
        const char* text;
        std::function<void()> read;
        // The expected reports differ by reader. A bad word gives the cut file name and the record
        // without its trailing blanks; the integer record that runs out after two of three values
        // gives neither. sdri3 and sdrr2 report under the names sdrni and sdrnr.
        std::string out;
    } cases[] = {
        {"# c\n1 x 22 0.0\n",
         [] {
             std::int32_t a, b, c, e;
             float v;
             pm::sdrsep(UNIT, a, b, c, v, e);
         },
         "file \"" + shown + "\" line=[1 x 22 0.0]\nFatal error in sdrsep : \nErreur de lecture\n"},
        {"1 2\n",
         [] {
             std::int32_t a, b, c;
             pm::sdri3(UNIT, a, b, c);
         },
         "Fatal error in sdrni : \nerreur de lecture de 3 entiers\n"},
        {"#\n1.5 abc   \n",
         [] {
             float a, b;
             pm::sdrr2(UNIT, a, b);
         },
         "file \"" + shown + "\" line=[1.5 abc]\nFatal error in sdrnr : \nerreur de lecture de 2 reels\n"},
    };
    for (const Case& c : cases) {
        kvxtest::write_file(path, c.text);
        // The file is opened inside the child, since the stop ends that process with the unit
        // still open; the parent's unit 21 stays free for the next case.
        auto r = run_child([&] {
            open_unit(path, rec::OpenStatus::Old);
            c.read();
        });
        // These stops end with status 0 in spite of the fatal error, so the status alone does not
        // tell a caller that reading failed.
        EXPECT_EQ(r.status, 0) << c.text;
        EXPECT_EQ(r.out + r.err, c.out + "Program terminated.\nStop - Program terminated.\n") << c.text;
    }
}

} // namespace
