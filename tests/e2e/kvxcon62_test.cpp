// End-to-end tests of kvxcon62: scan-pass files in, $TMP/kvxcon.tmp (and the
// debug toolpaths) out, console lines and exit status checked.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kvxtest.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

using Rec4 = std::array<float, 4>;
using Rec3 = std::array<float, 3>;

// ------------------------------------------------------------ input files

// A pass file: the two header values, then point records and separators.
struct PassFile {
    std::vector<Rec4> recs;
    PassFile& pt(float x, float y, float z, float v) {
        recs.push_back({x, y, z, v});
        return *this;
    }
    PassFile& sep() {
        recs.push_back({99999.0f, 99999.0f, 99999.0f, 0.0f});
        return *this;
    }
    std::string bytes() const {
        std::vector<std::string> all{kvxtest::reals({2.0f, 0.0f})};
        for (const Rec4& r : recs) all.push_back(kvxtest::reals({r[0], r[1], r[2], r[3]}));
        return kvxtest::segmented(all);
    }
};

// ------------------------------------------------------- expected output

std::string line(float a, float b, float c, float d) { return kvxtest::list_line({a, b, c, d}); }

// ------------------------------------------------------------- the runner

class Con62 : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;
    fs::path cfg;

    void SetUp() override {
        cfg = wz.root.path() / "cfg";
        fs::create_directories(cfg);
        wz.env["CFGPATH"] = cfg.string();
        wz.env["KVXUNITS"] = "mm";
        set_step(2.0f);
    }
    // The parameter file with the scan step at index 7 (a short file is read
    // as far as it goes).
    static kvxtest::ParameterFile parameters(float s, std::int32_t count = 7) {
        kvxtest::ParameterFile par;
        par.count = count;
        par.values = {{1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}, {5, 1.0f}, {6, 1.0f}, {7, s}};
        return par;
    }
    void set_step(float s, std::int32_t count = 7) { write_file(wz.tmp_file("outil.par"), parameters(s, count).bytes()); }
    void set_vmax_text(std::string_view text) { write_file(cfg / "para37.con", text); }
    void t1(const PassFile& f) { write_file(wz.tmp_file("t1.res"), f.bytes()); }
    void t2(const PassFile& f) { write_file(wz.tmp_file("t2.res"), f.bytes()); }
    void t3(const std::vector<Rec3>& p) { write_file(wz.tmp_file("t3.res"), kvxtest::segmented_reals(p)); }
    void t4(const std::vector<Rec3>& p) { write_file(wz.tmp_file("t4.res"), kvxtest::segmented_reals(p)); }
    void three_d() { write_file(wz.tmp_file("con3d.tmp"), ""); }

    kvxtest::RunResult run(const fs::path& cwd = {}) {
        return kvxtest::run_program(kvxtest::program_path("kvxcon62"), wz.env, cwd.empty() ? wz.root.path() : cwd);
    }
    std::string output() const { return read_file(wz.tmp_file("kvxcon.tmp")); }
};

const std::string STOP = "Stop - Program terminated.\n";

// Three passes 2 apart in x, each with one point at (y, z): the middle one is
// confirmed by both neighbours.
PassFile three_passes(float y, float z, float v) {
    PassFile f;
    for (float x : {0.0f, 2.0f, 4.0f}) f.pt(x, y, z, v).sep();
    return f;
}

TEST_F(Con62, OneOrTwoPassesWriteNothing) {
    t1(PassFile().pt(0, 1, 1, 6000).sep());
    t2(PassFile().pt(0, 1, 1, 6000).sep().pt(2, 1, 1, 6000).pt(2, 3, 1, 6000).sep());
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " vmax 5000.00000\n PASS... 1 2\n PASS... 2 4\n" + STOP);
    EXPECT_EQ(output(), "");
}

TEST_F(Con62, MiddlePassesAreWrittenAndTheOpenPassIsDropped) {
    PassFile f = three_passes(10, 1, 6000);
    f.pt(6, 10, 1, 6000);  // after the last separator: belongs to no pass
    t1(f);
    t2(PassFile());  // a header only
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " vmax 5000.00000\n PASS... 3 5\n PASS... 0 1\n" + STOP);
    EXPECT_EQ(output(), " 2.00000000 10.0000000 1.00000000 9000.00000\r\n");
}

TEST_F(Con62, PassCutOffAtThePointLimitIsDropped) {
    // Passes A, B, C, D, E at x = 0..8; D is so long that the limit ends the
    // reading inside it: D and E are gone, C becomes the last pass and only B
    // is written.
    PassFile f;
    for (float x : {0.0f, 2.0f, 4.0f}) f.pt(x, 10, 1, 6000).sep();
    for (int k = 0; k < 400000 - 3; ++k) f.pt(6, static_cast<float>(k % 1000), 1, 6000);
    // The first point record past the limit ends the reading, even one that
    // is not a number.
    f.pt(std::nanf(""), 10, 1, 6000);
    f.sep().pt(8, 10, 1, 6000).sep();
    t1(f);
    t2(PassFile());
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " vmax 5000.00000\n PASS... 3 400001\n PASS... 0 1\n" + STOP);
    EXPECT_EQ(output(), line(2, 10, 1, 9000));
}

TEST_F(Con62, UnconfirmedPointsAreMarkedInTheirFilesField) {
    // A point 4 away in y from everything in the neighbouring passes.
    PassFile f;
    for (float x : {0.0f, 2.0f, 4.0f}) {
        f.pt(x, 10, 1, 6000);
        if (x == 2.0f) f.pt(x, 14, 1, 6000);
        f.sep();
    }
    t1(f);
    t2(f);
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), " 2.00000000 10.0000000 1.00000000 9000.00000\r\n"
                        " 2.00000000 99999.0000 1.00000000 1000.00000\r\n"
                        " 10.0000000 2.00000000 1.00000000 9000.00000\r\n"
                        " 99999.0000 2.00000000 1.00000000 1000.00000\r\n");
}

TEST_F(Con62, ExtremeFeatureValuesAndSteps) {
    // An infinite feature value compares with vmax as any other value.
    PassFile f;
    const float inf = std::numeric_limits<float>::infinity();
    f.pt(0, 10, 1, 0).pt(0, 20, 1, 0).sep().pt(2, 10, 1, inf).pt(2, 20, 1, -inf).sep();
    f.pt(4, 10, 1, 0).pt(4, 20, 1, 0).sep();
    t1(f);
    t2(PassFile());
    auto r = run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(output(), line(2, 10, 1, 9000) + line(2, 20, 1, 1000));

    // A step whose half cannot be squared in a REAL: the plain variant has no
    // isolation test and runs as usual (every limit is huge: all strong).
    kvxtest::ParameterFile par = parameters(0.0f);
    par.lines[7] = "        1.E+20   :   7";
    write_file(wz.tmp_file("outil.par"), par.bytes());
    r = run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(output(), line(2, 10, 1, 9000) + line(2, 20, 1, 1000));
}

TEST_F(Con62, VmaxFromTheOptionFile) {
    struct Case {
        const char* file;  // nullptr: no file
        const char* shown;
        float strong_from;  // the smallest v that is strong
    };
    const Case cases[] = {
        {nullptr, "5000.00000", 5000},  {"1500.\n", "2000.00000", 2000}, {"9000\n", "8000.00000", 8000},
        {"3500.5 7\n", "3500.50000", 3500.5f}, {"abc\n", "5000.00000", 5000},
        // An infinite value is clamped like any other; a NaN is unreadable.
        {"Inf\n", "8000.00000", 8000}, {"-Infinity\n", "2000.00000", 2000}, {"NaN\n", "5000.00000", 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(none)");
        fs::remove(cfg / "para37.con");
        if (c.file) set_vmax_text(c.file);
        const float below = std::nextafter(c.strong_from, 0.0f);
        PassFile f;
        f.pt(0, 10, 1, 0).sep().pt(2, 10, 1, c.strong_from).pt(2, 20, 1, below).sep().pt(4, 10, 1, 0).pt(4, 20, 1, 0).sep();
        t1(f);
        t2(PassFile());
        auto r = run();
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::string(" vmax ") + c.shown);
        EXPECT_EQ(output(), line(2, 10, 1, 9000) + line(2, 20, 1, 1000));
    }
}

TEST_F(Con62, ExtraPointsOfThe3dVariant) {
    t1(three_passes(10, 1, 6000));
    t2(PassFile());
    three_d();
    const std::string passes = line(2, 10, 1, 9000);

    // A single t3 point is isolated.
    t3({{5, 5, 2}});
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " ...newc3d..\n vmax 5000.00000\n PASS... 3 4\n PASS... 0 1\n t3=  1\n");
    EXPECT_EQ(output(), passes);

    // With t4: a point within s/2 = 1 keeps both; the far one is dropped;
    // exactly s/2 away still counts as near.
    t4({{5.5f, 5.75f, 3}, {20, 20, 1}, {21, 20, 4}, {30, 30, 0}});
    r = run();
    EXPECT_EQ(r.out, " ...newc3d..\n vmax 5000.00000\n PASS... 3 4\n PASS... 0 1\n t3=  1\n t3+t4=  5\n");
    EXPECT_EQ(output(), passes + line(5, 5, 2, 8000) + line(5.5f, 5.75f, 3, 1000) + line(20, 20, 1, 1000) +
                            line(21, 20, 4, 1000));

    // No t3: t4 alone is not read.
    fs::remove(wz.tmp_file("t3.res"));
    r = run();
    EXPECT_EQ(r.out, " ...newc3d..\n vmax 5000.00000\n PASS... 3 4\n PASS... 0 1\n");
    EXPECT_EQ(output(), passes);
}

TEST_F(Con62, DebugToolpaths) {
    PassFile f;
    f.pt(0, 10, 1, 6000).sep().pt(2, 10, 1, 6000).pt(2, 14, 1, 100).sep().pt(4, 10, 1, 6000).sep();
    t1(f);
    t2(PassFile().pt(7, 3, 2, 6000).sep());
    write_file(wz.root.path() / "dbug.tmp", "");
    const std::string head = "      2.00         0         0     0\r\n";
    const std::string sep9 = "  99999.00  99999.00  99999.00  9000\r\n";
    const std::string sep1 = "  99999.00  99999.00  99999.00  1000\r\n";
    const std::string sepc = "  99999.00  99999.00  99999.00 99999\r\n";
    const std::string p0 = "     0.000    10.000     1.000  9000\r\n";
    const std::string p2 = "     2.000    10.000     1.000  9000\r\n";
    const std::string q2 = "     2.000    14.000     1.000  1000\r\n";
    const std::string q2d = "     2.000 99999.000     1.000  1000\r\n";
    const std::string p4 = "     4.000    10.000     1.000  9000\r\n";
    const std::string t2p = "     3.000     7.000     2.000  9000\r\n";

    auto r = run();
    EXPECT_EQ(r.out, " KVXCON62 V6.2 21/12/2026\n vmax 5000.00000\n PASS... 3 5\n PASS... 1 2\n" + STOP);
    EXPECT_EQ(read_file(wz.zone_file("outil998.res")),
              head + p0 + p0 + sep9 + p2 + p2 + sep9 + q2 + q2 + sep1 + p4 + p4 + sep9 + t2p + t2p + sep9);
    EXPECT_EQ(read_file(wz.zone_file("outil997.res")), head + p2 + p2 + sepc + q2d + q2d + sepc);

    three_d();
    t3({{5, 5, 2}, {5.5f, 5, 2}});
    r = run();
    EXPECT_EQ(r.out, " ...newc3d..\n KVXCON62 V6.2 21/12/2026\n vmax 5000.00000\n PASS... 3 5\n PASS... 1 2\n t3=  2\n");
    EXPECT_EQ(read_file(wz.zone_file("outil998.res")), head + p0 + p2 + q2 + p4 + t2p);
    EXPECT_EQ(read_file(wz.zone_file("outil997.res")), head + p2 + q2d + "     5.000     5.000     2.000  8000\r\n" +
                                                           "     5.500     5.000     2.000  8000\r\n");
    // Without the marker no debug file is touched.
    fs::remove(wz.root.path() / "dbug.tmp");
    fs::remove(wz.zone_file("outil997.res"));
    run();
    EXPECT_FALSE(fs::exists(wz.zone_file("outil997.res")));
}

TEST_F(Con62, MissingOrUnusableInputs) {
    // No t1.res: a message naming it, an empty kvxcon.tmp (no stale one).
    write_file(wz.tmp_file("kvxcon.tmp"), "stale\r\n");
    t2(three_passes(10, 1, 6000));
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("kvxcon62 : file not found: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("t1.res\n" + STOP), std::string::npos) << r.out;
    EXPECT_EQ(output(), "");
    EXPECT_NE(read_file(wz.tmp_file("kvxerror.prg")).find("t1.res"), std::string::npos);

    // No t2.res: what t1.res gave stays.
    fs::rename(wz.tmp_file("t2.res"), wz.tmp_file("t1.res"));
    r = run();
    EXPECT_NE(r.out.find("PASS... 3 4\n kvxcon62 : file not found: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("t2.res\n" + STOP), std::string::npos) << r.out;
    EXPECT_EQ(output(), line(2, 10, 1, 9000));

    // kvxcon.tmp cannot be created.
    t2(PassFile());
    fs::remove(wz.tmp_file("kvxcon.tmp"));
    fs::create_directories(wz.tmp_file("kvxcon.tmp") / "x");
    r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("kvxcon62 : unable to create "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PASS"), std::string::npos);
    fs::remove_all(wz.tmp_file("kvxcon.tmp"));

}

TEST_F(Con62, UnusableParameterFileOrScanStepStops) {
    // Without a usable parameter file or a step above 0 every pass would be
    // dropped without a word: a message naming the file, in the error
    // report too, and an empty kvxcon.tmp.
    const std::string par = kvxtest::lib_path(wz.tmp_file("outil.par"));
    const std::string no_file = " rdata(1)=0 in kvxcon62 : " + par;
    const std::string no_step = " kvxcon62 : scan step rdata(7) not above 0 in " + par;
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string message;
    };
    const Case cases[] = {
        {"no file", [&] { fs::remove(wz.tmp_file("outil.par")); }, no_file},
        {"a directory", [&] { fs::create_directories(wz.tmp_file("outil.par") / "x"); }, no_file},
        {"step 0", [&] { set_step(0.0f); }, no_step},
        {"negative step", [&] { set_step(-2.0f); }, no_step},
        {"no line 7", [&] { set_step(2.0f, 6); }, no_step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(wz.tmp_file("outil.par"));
        fs::remove(wz.tmp_file("kvxerror.prg"));
        set_step(2.0f);
        t1(three_passes(10, 1, 6000));
        t2(three_passes(10, 1, 6000));
        write_file(wz.tmp_file("kvxcon.tmp"), "stale\r\n");
        fs::remove(wz.tmp_file("outil.par"));
        c.prepare();
        auto r = run();
        EXPECT_TRUE(kvxtest::exited(r, 0));
        EXPECT_EQ(r.out, " vmax 5000.00000\n" + c.message + "\n" + STOP);
        EXPECT_EQ(output(), "");
        // The error report is list-directed: one more leading blank.
        EXPECT_EQ(read_file(wz.tmp_file("kvxerror.prg")), " " + c.message + "\r\n");
    }
}

TEST_F(Con62, BrokenPassFiles) {
    const std::string good = three_passes(10, 1, 6000).bytes();
    struct Case {
        const char* name;
        std::string bytes;
        std::string out;  // console after vmax, "" when the run stops on the value
    };
    std::string bad_trailer = good;
    bad_trailer[bad_trailer.size() - 2] = 9;  // last record's trailing length byte
    const Case cases[] = {
        // Reading ends quietly at the first bad record: the last pass is then open.
        {"trailer", bad_trailer, " PASS... 2 4\n"},
        {"cut", good.substr(0, good.size() - 10), " PASS... 2 4\n"},
        {"not segmented", "hello", " PASS... 0 1\n"},
        {"empty", "", " PASS... 0 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(wz.tmp_file("t1.res"), c.bytes);
        t2(PassFile());
        auto r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, " vmax 5000.00000\n" + c.out + " PASS... 0 1\n" + STOP);
        EXPECT_EQ(output(), "");
    }
    const std::string name = kvxtest::lib_path(wz.tmp / "t1.res");
    // A value that is not a number in a point record (x, y or the feature
    // value) stops the run with a message rather than a trap.
    for (int field : {0, 1, 3}) {
        SCOPED_TRACE(field);
        PassFile bad = three_passes(10, 1, 6000);
        bad.recs[2][static_cast<std::size_t>(field)] = std::nanf("");
        t1(bad);
        auto r = run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, " vmax 5000.00000\n kvxcon62 : invalid value in record 4 of " + name + "\n" + STOP);
    }
}

} // namespace
