// End-to-end tests of kvxcon62: scan-pass files in, $TMP/kvxcon.tmp (and the
// debug toolpaths) out, console lines and exit status checked.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/record.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::crlf;
using kvxtest::read_file;
using kvxtest::write_file;

using Rec4 = std::array<float, 4>;
using Rec3 = std::array<float, 3>;

// ------------------------------------------------------------ input files

// The segmented layout, written here byte by byte so that the program's
// reader is checked against the layout itself.
std::string segmented(const std::vector<std::vector<float>>& records) {
    std::string out(1, static_cast<char>(75));
    for (const auto& r : records) {
        std::string data(r.size() * 4, '\0');
        for (std::size_t k = 0; k < r.size(); ++k) std::memcpy(&data[k * 4], &r[k], 4);
        std::size_t pos = 0;
        while (data.size() - pos > 128) {
            out += static_cast<char>(129);
            out.append(data, pos, 128);
            out += static_cast<char>(129);
            pos += 128;
        }
        const char n = static_cast<char>(data.size() - pos);
        out += n;
        out.append(data, pos, std::string::npos);
        out += n;
    }
    out += static_cast<char>(130);
    return out;
}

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
        std::vector<std::vector<float>> all{{2.0f, 0.0f}};
        for (const Rec4& r : recs) all.push_back({r.begin(), r.end()});
        return segmented(all);
    }
};

std::string extra_file(const std::vector<Rec3>& pts) {
    std::vector<std::vector<float>> all;
    for (const Rec3& p : pts) all.push_back({p.begin(), p.end()});
    return segmented(all);
}

// ------------------------------------------------------- expected output

std::string line(float a, float b, float c, float d) {
    std::string s;
    plat::rec::list_string(s, {a, b, c, d});
    return s + "\r\n";
}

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
    void set_step(float s) {
        std::string text;
        for (std::int32_t i = 1; i <= 7; ++i) {
            std::string l;
            const float v = i == 7 ? s : 1.0f;
            plat::rec::format_string(l, "(F14.5,A,I3)", {v, std::string_view("   : "), i});
            text += l + "\n";
        }
        write_file(wz.tmp_file("outil.par"), crlf(text));
    }
    void set_vmax_text(std::string_view text) { write_file(cfg / "para37.con", text); }
    void t1(const PassFile& f) { write_file(wz.tmp_file("t1.res"), f.bytes()); }
    void t2(const PassFile& f) { write_file(wz.tmp_file("t2.res"), f.bytes()); }
    void t3(const std::vector<Rec3>& p) { write_file(wz.tmp_file("t3.res"), extra_file(p)); }
    void t4(const std::vector<Rec3>& p) { write_file(wz.tmp_file("t4.res"), extra_file(p)); }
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

TEST_F(Con62, DuplicatesWithinAPass) {
    // Middle pass: an equal-weight pair (the earlier one is marked), and a
    // pair whose earlier point is the heavier (the later one is marked).
    PassFile f;
    for (float x : {0.0f, 2.0f, 4.0f}) {
        f.pt(x, 10, 1, 6000);
        if (x == 2.0f) f.pt(x, 10.05f, 1.05f, 6000).pt(x, 20, 1, 6000).pt(x, 20.07f, 0.93f, 3000);
        f.pt(x, 20, 1, 6000).sep();
    }
    t1(f);
    t2(PassFile());
    auto r = run();
    EXPECT_EQ(r.status, 0);
    // The neighbours' own (10, 1) and (20, 1) confirm every point; in the
    // middle pass (20, 1) pairs with both later points at 20: the lighter
    // one first, then it is the earlier of an equal pair.
    // The marked points then find no neighbour near y = 99999: weak.
    EXPECT_EQ(output(), line(2, 99999, 1, 1000) + line(2, 10.05f, 1.05f, 9000) + line(2, 99999, 1, 1000) +
                            line(2, 99999, 0.93f, 1000) + line(2, 20, 1, 9000));
}

TEST_F(Con62, FarNeighbourInXEndsThePass) {
    // t1: pass 2 lies 2.1 from pass 1 in x (> 1.01 s = 2.02): its first point
    // ends it, nothing of it is written; passes 3 and 4 are written whole.
    PassFile f;
    f.pt(0, 5, 1, 6000).sep();
    f.pt(2.1f, 5, 1, 6000).pt(2.1f, 6, 1, 6000).sep();
    f.pt(4, 5, 1, 6000).pt(4, 6, 1, 6000).sep();
    f.pt(6, 5, 1, 6000).sep();
    f.pt(8, 5, 1, 6000).sep();
    // t2: the second point of pass 3 (x 3.9) is 2.1 from pass 4: the first
    // point is written, the rest of the pass (the third point, close again,
    // included) is not; pass 4 meets the same point and is dropped whole.
    PassFile g;
    g.pt(0, 5, 1, 6000).sep();
    g.pt(2, 5, 1, 6000).sep();
    g.pt(4, 5, 1, 6000).pt(3.9f, 6, 1, 6000).pt(4, 7, 1, 6000).sep();
    g.pt(6, 5, 1, 6000).sep();
    g.pt(8, 5, 1, 6000).sep();
    t1(f);
    t2(g);
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(output(), line(4, 5, 1, 9000) + line(4, 6, 1, 9000) + line(6, 5, 1, 9000) + line(5, 2, 1, 9000) +
                            line(5, 4, 1, 9000));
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

TEST_F(Con62, NeighbourRulesOfThePlainVariant) {
    // Middle-pass points against neighbours at (10, 1) and (20, 1), s1 = 2.02:
    // dy weak above 2.0402, dropped above 3.03; dz dropped above 10.1.
    struct Case {
        float y, z;
        float w;   // weight written
        float yo;  // y written
    };
    const Case cases[] = {
        {12.0f, 1.0f, 9000, 12.0f},   // dy 2: strong
        {12.5f, 1.0f, 1000, 12.5f},   // dy 2.5: weak
        {16.0f, 1.0f, 1000, 99999},   // dy 4: dropped
        {10.0f, 12.0f, 9000, 99999},  // dz 11: dropped, weight kept
        {10.0f, 6.0f, 9000, 10.0f},   // dz 5: kept strong
    };
    PassFile f;
    f.pt(0, 10, 1, 6000).pt(0, 20, 1, 6000).sep();
    for (const Case& c : cases) f.pt(2, c.y, c.z, 6000);
    f.sep().pt(4, 10, 1, 6000).pt(4, 20, 1, 6000).sep();
    t1(f);
    t2(PassFile());
    run();
    std::string want;
    for (const Case& c : cases) want += line(2, c.yo, c.z, c.w);
    EXPECT_EQ(output(), want);
}

TEST_F(Con62, NearestNeighbourRulesOfThe3dVariant) {
    // Each middle-pass point against the neighbours A (10, 1) and B (20, 1)
    // of pass 3 and C (13.5, 30), D (24, 5) of pass 1; s1 = 2.02.
    struct Case {
        float y, z;
        float w, yo;
    };
    const Case cases[] = {
        {10.0f, 6.0f, 1000, 10.0f},    // nearest A: dz 5 > 4.04 weak
        {13.5f, 1.0f, 1000, 99999},    // nearest A: dy 3.5 > 3.03 dropped
        {12.0f, 1.0f, 9000, 12.0f},    // nearest A: dy 2
        {20.0f, -10.0f, 1000, 99999},  // nearest B: dz 11 > 10.1 dropped
        {24.0f, 1.0f, 1000, 99999},    // B and D both at 16: B, first in scan order, gives dy 4
    };
    PassFile f;
    f.pt(0, 13.5f, 30, 6000).pt(0, 24, 5, 6000).sep();
    for (const Case& c : cases) f.pt(2, c.y, c.z, 6000);
    f.sep().pt(4, 10, 1, 6000).pt(4, 20, 1, 6000).sep();
    t1(f);
    t2(PassFile());
    three_d();
    auto r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " ...newc3d..\n vmax 5000.00000\n PASS... 3 10\n PASS... 0 1\n");
    std::string want;
    for (const Case& c : cases) want += line(2, c.yo, c.z, c.w);
    EXPECT_EQ(output(), want);
}

TEST_F(Con62, TheVariantsDifferWhereTheNearestYAndZAreDifferentPoints) {
    // Neighbours (10, 12) and (13.5, 1) for the point (10, 1): the plain
    // variant takes dy 0 and dz 0 from different points (strong); the 3D
    // variant takes (13.5, 1) as nearest (dy 3.5: dropped).
    PassFile f;
    f.pt(0, 10, 12, 6000).sep().pt(2, 10, 1, 6000).sep().pt(4, 13.5f, 1, 6000).sep();
    t1(f);
    t2(PassFile());
    run();
    EXPECT_EQ(output(), line(2, 10, 1, 9000));
    three_d();
    run();
    EXPECT_EQ(output(), line(2, 99999, 1, 1000));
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
    std::string par;
    for (int i = 1; i <= 6; ++i) par += "       1.00000   :   " + std::to_string(i) + "\n";
    par += "        1.E+20   :   7\n";
    write_file(wz.tmp_file("outil.par"), crlf(par));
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

    // No parameter file.
    fs::remove(wz.tmp_file("outil.par"));
    r = run();
    EXPECT_EQ(r.out, " vmax 5000.00000\n rdata(1)=0 in kvxcon62\n" + STOP);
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
    std::string name = (wz.tmp / "t1.res").string();  // as the libraries spell it
    for (char& ch : name)
        if (ch == '/') ch = '\\';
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

// ------------------------------------------------ reference comparison

// The filter in its plain form: every pair, every neighbour, in order, in
// 4-byte floats.
struct Reference {
    float s = 2.0f, vmax = 5000.0f;
    bool nearest = false;
    std::string out;

    void pass_file(const std::vector<Rec4>& recs, bool exchange) {
        const float s1 = 1.01f * s;
        std::vector<float> x, y, z, w;
        std::vector<std::pair<int, int>> passes;
        int start = 0;
        for (const Rec4& r : recs) {
            const int i = static_cast<int>(x.size());
            if (r[0] > 90000.0f) {
                passes.push_back({start, i});
                start = i;
                continue;
            }
            if (i >= 400000) break;
            x.push_back(r[0]);
            y.push_back(r[1]);
            z.push_back(r[2]);
            w.push_back(r[3] >= vmax ? 9000.0f : 1000.0f);
        }
        for (auto [a, b] : passes)
            for (int i = a; i < b; ++i)
                for (int j = i + 1; j < b; ++j) {
                    const float dy = y[i] - y[j], dz = z[i] - z[j];
                    if (dy * dy + dz * dz <= 0.01f) {
                        if (w[i] < w[j]) y[i] = 99999.0f;
                        else if (w[j] < w[i]) y[j] = 99999.0f;
                        else y[i] = 99999.0f;
                    }
                }
        const int npass = static_cast<int>(passes.size());
        for (int p = 1; p + 1 < npass; ++p) {
            for (int i = passes[p].first; i < passes[p].second; ++i) {
                bool far = false;
                const float start_value = nearest ? 9999999.0f : 99999.0f;
                float dymin = start_value, dzmin = start_value, best = 9999999.0f;
                for (int q : {p + 1, p - 1}) {
                    for (int j = passes[q].first; j < passes[q].second && !far; ++j) {
                        if (std::fabs(x[i] - x[j]) > s1) {
                            far = true;
                            break;
                        }
                        const float dy = std::fabs(y[i] - y[j]), dz = std::fabs(z[i] - z[j]);
                        if (!nearest) {
                            if (dy < dymin) dymin = dy;
                            if (dz < dzmin) dzmin = dz;
                        } else if (dy * dy + dz * dz < best) {
                            best = dy * dy + dz * dz;
                            dymin = dy;
                            dzmin = dz;
                        }
                    }
                    if (far) break;
                }
                if (far) break;
                if (dymin > 1.5f * s1) y[i] = 99999.0f;
                if (dymin > 1.01f * s1) w[i] = 1000.0f;
                if (nearest && dzmin > 2.0f * s1) w[i] = 1000.0f;
                if (dzmin > 5.0f * s1) y[i] = 99999.0f;
                out += exchange ? line(y[i], x[i], z[i], w[i]) : line(x[i], y[i], z[i], w[i]);
            }
        }
    }

    void extra(const std::vector<Rec3>& t3, const std::vector<Rec3>& t4) {
        std::vector<Rec4> p;
        for (const Rec3& r : t3) p.push_back({r[0], r[1], r[2], 8000.0f});
        for (const Rec3& r : t4) p.push_back({r[0], r[1], r[2], 1000.0f});
        const float half = s / 2.0f, limit = half * half;
        for (std::size_t i = 0; i < p.size(); ++i) {
            bool any = false;
            float dmin = 0.0f;
            for (std::size_t j = 0; j < p.size(); ++j) {
                if (j == i) continue;
                const float dy = p[i][1] - p[j][1], dx = p[i][0] - p[j][0];
                const float d = dy * dy + dx * dx;
                if (!any || d < dmin) dmin = d;
                any = true;
            }
            if (!any || dmin > limit) p[i][2] = 999999.0f;
        }
        for (const Rec4& r : p)
            if (r[2] < 90000.0f) out += line(r[0], r[1], r[2], r[3]);
    }
};

// Scan-like passes with the awkward cases piled up: values on a coarse grid
// (ties of distance), near-duplicate clusters, points already at 99999 or
// just below it, a point that, once marked, meets a lighter one near 99999,
// x near the 1.01 s limit, long passes, sparse ones and empty ones.
std::vector<Rec4> random_passes(std::mt19937& g, int npass, float s) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<Rec4> recs;
    for (int p = 0; p < npass; ++p) {
        const int kind = pick(g);
        const bool sparse = kind >= 10 && kind < 40;
        const int n = kind < 10 ? 0 : sparse ? 1 + pick(g) % 6 : kind < 60 ? 40 + pick(g) * 3 : 1 + pick(g) % 12;
        const float x = static_cast<float>(p) * s;
        for (int k = 0; k < n; ++k) {
            float px = x;
            const int r = pick(g);
            if (r < 3) px = x + 1.01f * s;  // right at the limit
            else if (r < 5) px = x - 0.05f * static_cast<float>(pick(g) % 5);
            const float v = pick(g) < 50 ? 5000.0f : (pick(g) < 50 ? 4999.0f : 8000.0f);
            if (sparse) {
                // distances in steps of 1.5: (3, 0) and (0, 3) tie with other rules
                recs.push_back({x, static_cast<float>(pick(g) % 8) * 1.5f, static_cast<float>(pick(g) % 4) * 1.5f, v});
                continue;
            }
            float py = static_cast<float>(pick(g) % 40) * 0.25f;
            float pz = static_cast<float>(pick(g) % 8) * 0.5f;
            const int c = pick(g);
            if (c < 4) {
                recs.push_back({px, py, pz, 5000.0f});
                recs.push_back({px, py + 0.05f, pz, 5000.0f});
                recs.push_back({px, 99998.95f, pz + 0.05f, 4999.0f});
                continue;
            }
            if (c < 10) py = 99999.0f;
            else if (c < 13) py = 99998.95f;
            else if (c < 30 && !recs.empty() && recs.back()[0] < 90000.0f) {
                // next to the previous point: a near-duplicate or just outside
                py = recs.back()[1] + 0.05f * static_cast<float>(pick(g) % 4 - 1);
                pz = recs.back()[2] + 0.05f * static_cast<float>(pick(g) % 3);
            }
            recs.push_back({px, py, pz, v});
        }
        if (p + 1 < npass || pick(g) < 50) recs.push_back({99999.0f, 0.0f, 0.0f, 0.0f});
    }
    return recs;
}

std::vector<Rec3> random_extra(std::mt19937& g, int n) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<Rec3> pts;
    for (int k = 0; k < n; ++k) {
        if (pick(g) < 30 && !pts.empty()) {
            // exactly 1 (= s/2) or a little more or less away from an earlier one
            const Rec3 b = pts[static_cast<std::size_t>(pick(g)) % pts.size()];
            const float d[] = {1.0f, 0.6f, 0.8f, 1.01f, 0.0f};
            pts.push_back({b[0] + d[pick(g) % 5], b[1] + (pick(g) < 50 ? 0.0f : 0.8f), 1.0f});
        } else {
            pts.push_back({static_cast<float>(pick(g) % 60) * 0.5f, static_cast<float>(pick(g) % 60) * 0.5f,
                           static_cast<float>(pick(g) % 5)});
        }
    }
    return pts;
}

TEST_F(Con62, SameOutputAsThePlainAlgorithmOnRandomScans) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
        for (bool nearest : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (nearest ? " 3d" : " plain"));
            std::mt19937 g(seed);
            PassFile f1, f2;
            f1.recs = random_passes(g, 30, 2.0f);
            f2.recs = random_passes(g, 25, 2.0f);
            t1(f1);
            t2(f2);
            Reference ref;
            ref.nearest = nearest;
            ref.pass_file(f1.recs, false);
            ref.pass_file(f2.recs, true);
            fs::remove(wz.tmp_file("con3d.tmp"));
            if (nearest) {
                three_d();
                const auto e3 = random_extra(g, 150), e4 = random_extra(g, seed % 2 ? 60 : 0);
                t3(e3);
                if (e4.empty()) fs::remove(wz.tmp_file("t4.res"));
                else t4(e4);
                ref.extra(e3, e4);
            }
            auto r = run();
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            ASSERT_EQ(output(), ref.out);
            // The case must hold marked, weak and strong lines to mean anything.
            EXPECT_NE(ref.out.find(" 99999.0000 "), std::string::npos);
            EXPECT_NE(ref.out.find(" 1000.00000\r"), std::string::npos);
            EXPECT_NE(ref.out.find(" 9000.00000\r"), std::string::npos);
            if (nearest) {
                EXPECT_NE(ref.out.find(" 8000.00000\r"), std::string::npos);
            }
        }
    }
}

} // namespace
