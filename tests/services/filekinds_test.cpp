/*
 * Checks the numbered kinds of zone files, from looking up a kind to the matrix files stored under
 * the resulting names. A kind gives a pattern, the base name takes the place of its '*', and the
 * variables in it are then expanded from the process environment. The option table can replace a
 * pattern, and the view and axis-system readers and writers depend on the same naming and pass its
 * errors on. Environment and option table are shared by the whole process, so the fixture sets
 * them up and clears them around each test. Statuses are 0 or negative.
 */
#include "services/filekinds.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kvxtest.hpp"
#include "platform/os.hpp"
#include "services/environ.hpp"

namespace {

namespace fs = std::filesystem;

// Puts a path into the form the library returns. The expected names below join their parts with
// backslashes, although the patterns are written with slashes.
std::string lib(const fs::path& p) { return kvxtest::lib_path(p); }

// A work zone whose variables are the process environment; KVXDATA names a
// data directory.
class FileKinds : public ::testing::Test {
protected:
    // The reset comes before the export, so that nothing remembered from an earlier test hides the
    // new variables. KVXDATA is relative, which suits the patterns that put it behind $KVXZONE;
    // the data directory must exist because the writers do not create it.
    void SetUp() override {
        svc::environ_reset_for_tests();
        wz.export_env();
        plat::set_env("KVXDATA", "data");
        fs::create_directories(wz.zone / "data");
    }
    // Without freeing the option list, a pattern overridden in one test would still hold in the
    // next.
    void TearDown() override {
        svc::free_config_list();
        plat::unset_env("KVXDATA");
        svc::environ_reset_for_tests();
    }
    std::string zone() const { return lib(wz.zone); }
    kvxtest::WorkZone wz;
};

TEST_F(FileKinds, TableAsDocumented) {
    const svc::zone_file_kind expected[] = {
        {101, "VIEW", "$KVXZONE/$KVXDATA/*.trn"},
        {102, "POINTS", "$KVXZONE/$KVXDATA/*.pnt"},
        {103, "CURVES", "$KVXZONE/$KVXDATA/*.crv"},
        {104, "LIMITS", "$KVXZONE/$KVXDATA/*.ccv"},
        {105, "AXIS_SYSTEM", "$KVXDATA/*.ref"},
        {106, "LEVELS", "$KVXZONE/$KVXDATA/*.lev"},
        {1010, "TOOLPATH", "$KVXZONE/*.res"},
        {1011, "EDITED_TOOLPATH", "$KVXZONE/*.edt"},
        {1012, "TOOL_PARAMETERS", "$KVXZONE/*.par"},
        {1013, "TOOL_LIMITS_NAME", "$KVXZONE/*.nom"},
        {1014, "TOOL_Z_MAX", "$KVXZONE/*.zma"},
        {1015, "TOOL_LIMITS", "$KVXZONE/*.lim"},
        {1016, "TOOL_VIEW", "$KVXZONE/*.mul"},
        {1017, "TOOL_DRILL_POINTS", "$KVXZONE/*.per"},
        {1018, "TOOL_LEVELS", "$KVXZONE/*.niv"},
        {1019, "TOOL_MACHINED_CURVE", "$KVXZONE/*.cur"},
        {1020, "PART", "$KVXZONE/basepart.bas"},
        {1021, "SURFACES", "$KVXZONE/baseface.bas"},
        {1022, "KARVEX_AXIS_SYSTEM", "$KVXZONE/transfo.dat"},
        {1023, "RESTMAT_CONTOUR", "$KVXZONE/restlim.res"},
        {1024, "RESTMAT_GRID", "$KVXZONE/restmat.res"},
        {1025, "STOCK", "$KVXZONE/stock.res"},
        {1026, "HOLDER", "$KVXZONE/*.hld"},
    };
    // A fatal check, because the loop below indexes expected with the library's count.
    ASSERT_EQ(svc::zone_file_kind_count, static_cast<int>(std::size(expected)));
    for (int i = 0; i < svc::zone_file_kind_count; ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(svc::zone_file_kinds[i].kind, e.kind);
        EXPECT_STREQ(svc::zone_file_kind_name(e.kind), e.name);
        EXPECT_STREQ(svc::zone_file_pattern(e.kind), e.pattern);
    }
    // Numbers just outside the two ranges, 101 to 106 and 1010 to 1026, and a few others. They get
    // an empty name and the pattern "*", so an unknown kind still yields a usable pattern.
    for (int other : {0, 100, 107, 1009, 1027, -1}) {
        EXPECT_STREQ(svc::zone_file_kind_name(other), "");
        EXPECT_STREQ(svc::zone_file_pattern(other), "*");
        EXPECT_STREQ(svc::zone_file_ext(other), "*");
    }
    EXPECT_STREQ(svc::zone_file_ext(1010), "res");
    // The extension is what follows the dot, also in a pattern without '*'.
    EXPECT_STREQ(svc::zone_file_ext(1022), "dat");
    EXPECT_STREQ(svc::zone_file_ext(101), "trn");
}

TEST_F(FileKinds, FileNames) {
    struct Case {
        int kind;
        const char* base;
        std::string expected;
        int status;
    } cases[] = {
        {1012, "outil12", zone() + "\\outil12.par", 0},
        {1022, "outil12", zone() + "\\transfo.dat", 0},  // no '*': base ignored
        {1022, nullptr, zone() + "\\transfo.dat", 0},
        {9999, "outil3.xyz", "outil3.xyz", 0},          // unknown kind: the base itself
        {101, "view1", zone() + "\\data\\view1.trn", 0},
        {1010, "", zone() + "\\*.res", 0},              // empty base: the pattern
    };
    // For an unknown kind the pattern is "*" alone, so the base replaces all of it and comes back
    // unchanged, with status 0.
    for (const Case& c : cases) {
        char out[512];
        EXPECT_EQ(svc::zone_file_name(out, c.kind, c.base, sizeof out), c.status) << c.kind;
        EXPECT_EQ(std::string(out), c.expected) << c.kind;
    }
}

// Two statuses are told apart: -42 when the pattern, or base and pattern together, exceed the
// size, and -32 when the base itself or the expanded name does not fit.
TEST_F(FileKinds, FileNamesThatDoNotFit) {
    char out[16];
    // The pattern itself: size or more characters.
    std::memset(out, 'q', sizeof out);
    EXPECT_EQ(svc::zone_file_name(out, 1022, nullptr, 16), -42);  // "$KVXZONE/transfo.dat" is 20
    // Base and pattern together longer than size: the base comes back.
    EXPECT_EQ(svc::zone_file_name(out, 1010, "outil1234", 16), -42);  // 9 + 14 > 16
    EXPECT_STREQ(out, "outil1234");
    // Not even the base fits: cut to the buffer, never past it.
    char guarded[24];
    // The array is larger than the size passed, so the '#' at index 16 shows a write past the
    // limit. The base has 21 characters, of which 15 and a terminator fit.
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_EQ(svc::zone_file_name(guarded, 1010, "a_base_name_of_twenty", 16), -32);
    EXPECT_EQ(std::string(guarded), "a_base_name_of_");
    EXPECT_EQ(guarded[16], '#');
    EXPECT_EQ(svc::zone_file_name(out, 1010, "x", 0), -32);
    // Fits the combination but not the expansion of the zone.
    char small[20];
    // Base and pattern have 2 + 14 = 16 characters and pass the first check; the real path of the
    // zone is then too long for 20.
    EXPECT_EQ(svc::zone_file_name(small, 1010, "ab", 20), -32);
}

// The keys of the section are the names of the kinds. An override also changes the extension and
// the composed names, and the directory it mentions need not exist for a name to be built.
TEST_F(FileKinds, OverrideFromTheOptionTable) {
    kvxtest::write_file(wz.home / "opts.cfg",
                        "[Karvex files names]\nTOOL_PARAMETERS = $KVXZONE/params/*.prm\nSTOCK =\n");
    ASSERT_EQ(svc::load_config_list("opts.cfg", wz.home.string()), 0);
    EXPECT_STREQ(svc::zone_file_pattern(1012), "$KVXZONE/params/*.prm");
    EXPECT_STREQ(svc::zone_file_ext(1012), "prm");
    EXPECT_STREQ(svc::zone_file_pattern(1025), "$KVXZONE/stock.res");  // an empty value does not win
    char out[512];
    EXPECT_EQ(svc::zone_file_name(out, 1012, "outil7", sizeof out), 0);
    EXPECT_EQ(std::string(out), zone() + "\\params\\outil7.prm");
}

// Gives multiples of 0.25, which a float and six decimals both hold exactly, and a different value
// for each index, so swapped elements show up.
float sample(int i) { return static_cast<float>(i) * 0.5f - 3.25f; }

// The file has a flag line, two 4 by 4 matrices stored column by column, and three pairs. The
// first row thus takes elements 0, 4, 8 and 12: -3.25, -1.25, 0.75 and 2.75. The pairs are
// elements 32 to 37.
TEST_F(FileKinds, ViewFileLayoutAndRoundTrip) {
    float values[svc::VIEW_VALUES];
    for (int i = 0; i < svc::VIEW_VALUES; ++i) values[i] = sample(i);
    ASSERT_EQ(svc::write_view("view1", values), 0);
    std::string text = kvxtest::read_file(wz.zone / "data" / "view1.trn");
    // Row r holds elements r, r + 4, r + 8, r + 12.
    std::string expected = "  1\n";
    for (int half = 0; half < 2; ++half)
        for (int r = 0; r < 4; ++r) {
            char line[128];
            const float* m = values + 16 * half;
            std::snprintf(line, sizeof line, "  %f  %f  %f  %f\n", m[r], m[r + 4], m[r + 8], m[r + 12]);
            expected += line;
        }
    expected += "  12.750000  13.250000\n  13.750000  14.250000\n  14.750000  15.250000\n";
    EXPECT_EQ(text, expected);
    EXPECT_THAT(text, ::testing::StartsWith("  1\n  -3.250000  -1.250000  0.750000  2.750000\n"));

    float back[svc::VIEW_VALUES] = {};
    ASSERT_EQ(svc::read_view("view1", back), 0);
    for (int i = 0; i < svc::VIEW_VALUES; ++i) EXPECT_NEAR(back[i], values[i], 5e-7f) << i;

    // An identity M gives the flag 0.
    float axes[svc::AXIS_SYSTEM_VALUES] = {};
    // Steps of 5 hit the diagonals: 0, 5, 10, 15 in the first matrix and 16, 21, 26, 31 in the
    // second.
    for (int i = 0; i < 4; ++i) axes[5 * i] = axes[16 + 5 * i] = 1;
    // The pattern of this kind has no $KVXZONE in front, so KVXDATA must now be a full path.
    plat::set_env("KVXDATA", lib(wz.zone / "data").c_str());
    ASSERT_EQ(svc::write_axis_system("frame", axes), 0);
    std::string a = kvxtest::read_file(wz.zone / "data" / "frame.ref");
    EXPECT_THAT(a, ::testing::StartsWith("  0\n  1.000000  0.000000  0.000000  0.000000\n"));
    // One flag line and eight matrix rows; an axis system has no pairs.
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 9);
    float aback[svc::AXIS_SYSTEM_VALUES];
    ASSERT_EQ(svc::read_axis_system("frame", aback), 0);
    for (int i = 0; i < svc::AXIS_SYSTEM_VALUES; ++i) EXPECT_EQ(aback[i], axes[i]) << i;
}

TEST_F(FileKinds, ReadingErrors) {
    float values[svc::VIEW_VALUES];
    EXPECT_EQ(svc::read_view("absent", values), -21);
    // A short line: -25, the values before it kept.
    std::string text = "  1\n";
    for (int r = 0; r < 4; ++r) text += "  1  2  3  4\n";
    text += "  9  9\n";
    kvxtest::write_file(wz.zone / "data" / "short.trn", text);
    // Marks the array, so that elements the reader did not reach can be recognised.
    for (float& v : values) v = -1;
    EXPECT_EQ(svc::read_view("short", values), -25);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[15], 4);
    // Element 18 belongs to the third row of the second matrix, after the short line, and keeps
    // its mark.
    EXPECT_EQ(values[18], -1);
    // Matrices complete but the pairs missing.
    text = "  0\n";
    for (int r = 0; r < 8; ++r) text += " 1 2 3 4 5\n";  // extra numbers are passed over
    text += " 1 2\n";
    kvxtest::write_file(wz.zone / "data" / "nopairs.trn", text);
    // The first pair is stored in 32 and 33 before the missing second one ends the reading.
    EXPECT_EQ(svc::read_view("nopairs", values), -25);
    EXPECT_EQ(values[32], 1);
    EXPECT_EQ(values[33], 2);
    // The same file is a complete axis-system file.
    plat::set_env("KVXDATA", lib(wz.zone / "data").c_str());
    kvxtest::write_file(wz.zone / "data" / "nopairs.ref", text);
    EXPECT_EQ(svc::read_axis_system("nopairs", values), 0);
    // An empty file.
    kvxtest::write_file(wz.zone / "data" / "empty.ref", "");
    // An existing but empty file counts as incomplete, unlike the missing one above with -21.
    EXPECT_EQ(svc::read_axis_system("empty", values), -25);
}

TEST_F(FileKinds, WritingErrors) {
    float values[svc::VIEW_VALUES] = {};
    plat::set_env("KVXDATA", "missing_dir");
    // The name is built without trouble, but the file cannot be created in a directory that does
    // not exist.
    EXPECT_EQ(svc::write_view("v", values), -26);
    std::string long_base(2000, 'b');
    // The base is too long for a name, and the status of the naming step is returned before a file
    // is opened, the same for writing and reading.
    EXPECT_EQ(svc::write_view(long_base.c_str(), values), -42);
    EXPECT_EQ(svc::read_view(long_base.c_str(), values), -42);
}

} // namespace
