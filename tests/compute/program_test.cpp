// Start and end of a program: library form, identification, run guard.
#include "compute/program.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "compute/guard.hpp"
#include "kvxtest.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/environ.hpp"

namespace {

// Runs a program's start and end in a child on the work zone's
// environment; its exit status (10 to 12: a check after the start failed).
int run(const kvxtest::WorkZone& wz, plat::LibraryForm form, bool guarded, bool check_guard) {
    return kvxtest::run_child(
               [&] {
                   // Done first in the child bodies of this kind, before any call that looks up
                   // names in the environment given by with_env.
                   svc::environ_reset_for_tests();
                   cmp::program_start(form, "KVXPROG 1.0 01/02/24", guarded);
                   if (plat::library_form() != form) ::_exit(10);
                   if (cmp::kvxsccs().view() != "KVXPROG 1.0 01/02/24") ::_exit(11);
                   // Looked at between start and end, because a normal guarded run has the file
                   // only while it is running.
                   if (check_guard != std::filesystem::exists(wz.tmp_file("erreur.tmp"))) ::_exit(12);
                   ::_exit(cmp::program_end());
               },
               kvxtest::with_env(wz.env))
        .status;
}

TEST(Program, StartAndNormalEnd) {
    struct Case {
        plat::LibraryForm form;
        bool guarded;
    } cases[] = {
        {plat::LibraryForm::Current, true}, {plat::LibraryForm::Middle, false}, {plat::LibraryForm::Older, true}};
    for (const Case& c : cases) {
        kvxtest::WorkZone wz;
        // The guarded value is passed twice: it asks for the guard and also states whether
        // erreur.tmp must exist during the run. An unguarded program must therefore not create it.
        EXPECT_EQ(run(wz, c.form, c.guarded, c.guarded), 0);
        EXPECT_FALSE(std::filesystem::exists(wz.tmp_file("erreur.tmp")));
    }
}

TEST(Program, GuardedStartRefusesAfterAFailure) {
    kvxtest::WorkZone wz;
    kvxtest::write_file(wz.tmp_file("erreur.tmp"), " KVXCV0\r\n");
    // Status 0 alone does not tell a refusal from a normal run. The unchanged content below does,
    // since a guarded run that went through to its end would have removed the file.
    EXPECT_EQ(run(wz, plat::LibraryForm::Current, true, true), 0);
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("erreur.tmp")), " KVXCV0\r\n");
    // An unguarded program runs all the same.
    EXPECT_EQ(run(wz, plat::LibraryForm::Middle, false, true), 0);
}

}  // namespace

namespace {

TEST(ProgramHelpers, StopWithMessageReportsAndStops) {
    kvxtest::WorkZone wz;
    const kvxtest::RunResult r = kvxtest::run_child(
        [] {
            svc::environ_reset_for_tests();
            cmp::stop_with_message(" kvxtest : file not found: x   ");
        },
        kvxtest::with_env(wz.env));
    // Stopping with a message counts as a normal exit, status 0. Trailing blanks are cut from the
    // text, while the leading one stays on the output; the kvxerror.prg line gets one more blank
    // in front and ends in CR LF.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " kvxtest : file not found: x\nStop - Program terminated.\n");
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("kvxerror.prg")), "  kvxtest : file not found: x\r\n");
}

TEST(ProgramHelpers, ExpandedNamesAndFilesThatMayBeMissing) {
    kvxtest::WorkZone wz;
    // The two files hold different values, 1.5 and 2.5, so the second read cannot pass on what the
    // first left in v.
    kvxtest::write_file(wz.tmp_file("there.txt"), " 1.5\r\n");
    kvxtest::write_file(wz.tmp_file("there.res"), kvxtest::segmented({kvxtest::reals({2.5f})}));
    const kvxtest::RunResult r = kvxtest::run_child(
        [&] {
            svc::environ_reset_for_tests();
            std::string out = cmp::expanded_name("$TMP/there.txt") + "\n" + cmp::expanded_name("$TMP/none.txt") + "\n" +
                              cmp::expanded_name("$NOSUCHNAME/x") + "\n";  // an undefined name is spelled out
            std::int32_t unit = -1;
            float v = 0;
            // The read is tried only once the open has succeeded, and the line is added only if
            // both work, so a failure shows up as a missing line in the output compared below.
            if (cmp::open_if_present("$TMP/there.txt", cmp::FileForm::Text, unit) &&
                plat::rec::read_list(unit, {v}, plat::rec::Branch::Return) == plat::rec::Result::Ok)
                out += "text " + std::to_string(v) + "\n";
            if (cmp::open_if_present("$TMP/there.res", cmp::FileForm::Segmented, unit) &&
                plat::rec::read_unf(unit, {v}, plat::rec::Branch::Return) == plat::rec::Result::Ok)
                out += "segmented " + std::to_string(v) + "\n";
            // A missing file must give false for both forms and leave no unit open, which accounts
            // for the two "missing" lines.
            for (cmp::FileForm form : {cmp::FileForm::Text, cmp::FileForm::Segmented})
                if (!cmp::open_if_present("$TMP/none.txt", form, unit) && !plat::rec::is_open(unit)) out += "missing\n";
            std::fputs(out.c_str(), stdout);
        },
        kvxtest::with_env(wz.env));
    EXPECT_EQ(r.status, kvxtest::BODY_RETURNED) << r.err;
    // Expanded names come out in the library's path form, with backslashes: $TMP/there.txt becomes
    // the work directory followed by \there.txt, whether or not the file exists.
    const std::string tmp = kvxtest::lib_path(wz.tmp);
    EXPECT_EQ(r.out, tmp + "\\there.txt\n" + tmp +
                         "\\none.txt\nUndefined_NOSUCHNAME\\x\ntext 1.500000\nsegmented 2.500000\n"
                         "missing\nmissing\n");
}

}  // namespace

namespace {

TEST(ProgramHelpers, TitleLinesToolFileNamesAndTheEmptyLine) {
    kvxtest::WorkZone wz;
    // The title file is found through TXTPATH and KVXLANG set below. The blanks after the second
    // title are there to show that title_line cuts them.
    kvxtest::write_file(wz.root.path() / "txt" / "textg.en", "First title\r\nSecond title   \r\n");
    kvxtest::Env env = wz.env;
    env["TXTPATH"] = (wz.root.path() / "txt").string();
    env["KVXLANG"] = "en";
    const kvxtest::RunResult r = kvxtest::run_child(
        [] {
            svc::environ_reset_for_tests();
            plat::set_library_form(plat::LibraryForm::Current);
            // Tool 12 gives outil12.mul in the zone directory; tool 0 gives outil.res, without a
            // number, in the temporary directory.
            std::string out = "[" + cmp::title_line(2) + "]\n" + cmp::tool_file_name(12, ".mul") + "\n" +
                              cmp::tool_file_name(0, ".res") + "\n";
            std::fputs(out.c_str(), stdout);
            // Flushed before blank_line so that the text keeps its place ahead of the blank line,
            // however that line is written.
            std::fflush(stdout);
            cmp::blank_line();
        },
        kvxtest::with_env(env));
    EXPECT_EQ(r.status, kvxtest::BODY_RETURNED) << r.err;
    EXPECT_EQ(r.out, "[Second title]\n" + kvxtest::lib_path(wz.zone_file("outil12.mul")) + "\n" +
                         kvxtest::lib_path(wz.tmp_file("outil.res")) + "\n \n");
}

}  // namespace

namespace {

// Reads every record of a file of the form: the values read, one line a
// record, then "end"; a damaged record ends the child with a run-time error.
kvxtest::RunResult read_all(const kvxtest::WorkZone& wz, std::string_view name, cmp::FileForm form) {
    return kvxtest::run_child(
        [&] {
            svc::environ_reset_for_tests();
            std::int32_t unit = -1;
            // A file that does not open prints nothing, not even "end", so the caller's comparison
            // fails instead of taking it for an empty file.
            if (!cmp::open_if_present("$TMP/" + std::string(name), form, unit)) return;
            float a = 0, b = 0;
            while (cmp::read_record(unit, form, {a, b})) std::printf("%g %g\n", a, b);
            std::printf("end\n");
        },
        kvxtest::with_env(wz.env));
}

TEST(ProgramHelpers, RecordsAreReadToTheEndAndADamagedOneStops) {
    kvxtest::WorkZone wz;
    kvxtest::write_file(wz.tmp_file("two.txt"), " 1 2\r\n 3 4\r\n");
    kvxtest::write_file(wz.tmp_file("two.res"), kvxtest::segmented({kvxtest::reals({1, 2}), kvxtest::reals({3, 4})}));
    // The damage is in the second record of both bad files: a letter where a number is due in the
    // text, and one real where two are asked for in the segmented file. The first record must
    // still be read and printed.
    kvxtest::write_file(wz.tmp_file("bad.txt"), " 1 2\r\n 3 x\r\n");
    kvxtest::write_file(wz.tmp_file("bad.res"), kvxtest::segmented({kvxtest::reals({1, 2}), kvxtest::reals({3})}));
    struct Case {
        const char* name;
        cmp::FileForm form;
        int status;
    } cases[] = {
        {"two.txt", cmp::FileForm::Text, kvxtest::BODY_RETURNED},
        {"two.res", cmp::FileForm::Segmented, kvxtest::BODY_RETURNED},
        {"bad.txt", cmp::FileForm::Text, 1},
        {"bad.res", cmp::FileForm::Segmented, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvxtest::RunResult r = read_all(wz, c.name, c.form);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status == 1) {
            // The unit number is left out of the comparison, as it is chosen when the file is
            // opened. The file name is looked for separately, and "end" must be absent because the
            // error stops the loop.
            const std::string head = "1 2\nRun-time error: unit ";
            EXPECT_EQ(r.out.substr(0, head.size()), head);
            EXPECT_NE(r.out.find(c.name), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("end"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, "1 2\n3 4\nend\n");
        }
    }
}

TEST(ProgramHelpers, UsableCoordinates) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // The limit itself is usable with either sign; the first refused value, 1.1e15, lies just
        // beyond it. NaN has to be refused explicitly or by the form of the comparison, since it
        // compares false with every number.
        float v;
        bool usable;
    } cases[] = {{0, true},
                 {cmp::MAX_COORDINATE, true},
                 {-cmp::MAX_COORDINATE, true},
                 {1.1e15f, false},
                 {-inf, false},
                 {inf, false},
                 {nan, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(cmp::usable_coordinate(c.v), c.usable);
        // The value takes each of the three places in turn beside two good coordinates, so a check
        // that overlooks one axis fails.
        EXPECT_EQ(cmp::usable_point(c.v, 1, 2), c.usable);
        EXPECT_EQ(cmp::usable_point(1, c.v, 2), c.usable);
        EXPECT_EQ(cmp::usable_point(1, 2, c.v), c.usable);
    }
}

TEST(ProgramHelpers, DirectFilesCreatedOrOpened) {
    kvxtest::TempDir dir;
    // The record length of 16 used below is in bytes and holds four 4-byte reals.
    const std::string path = (dir.path() / "points.res").string();
    constexpr std::int32_t unit = 71;
    // Without create a missing file does not open, and nothing is made.
    EXPECT_FALSE(cmp::open_direct(unit, path, 16, false));
    EXPECT_FALSE(plat::rec::is_open(unit));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(cmp::open_direct(unit, path, 16, true));
    // Record 2 is written without record 1. Records count from 1, so the data starts at byte 16
    // and the gap before it must read as 16 zero bytes, 32 bytes in all.
    plat::rec::write_direct(unit, 2, {1.0f, 2.0f, 3.0f, 4.0f});
    // Closed before the file is read back from disk, and to free the unit for the second open.
    plat::rec::close(unit);
    EXPECT_EQ(kvxtest::read_file(path), std::string(16, '\0') + kvxtest::reals({1, 2, 3, 4}));
    // An existing file is opened as it stands, without create too.
    ASSERT_TRUE(cmp::open_direct(unit, path, 16, false));
    float v[4] = {};
    plat::rec::read_direct(unit, 2, {v[0], v[1], v[2], v[3]});
    plat::rec::close(unit);
    EXPECT_EQ(v[3], 4.0f);
}

}  // namespace

namespace {

TEST(ProgramHelpers, OutputFilesCreatedOnFreeUnits) {
    kvxtest::WorkZone wz;
    // Longer than the " 7" line that replaces it, so any remainder of the old content would show
    // in the comparison.
    kvxtest::write_file(wz.tmp_file("old.txt"), "an older file, longer than the new one\r\n");
    // Directories with the names of the files wanted later: a file cannot be created in their
    // place, which forces the failure cases.
    std::filesystem::create_directories(wz.tmp_file("dir.txt"));
    std::filesystem::create_directories(wz.tmp_file("dir.res"));
    const kvxtest::RunResult r = kvxtest::run_child(
        [] {
            svc::environ_reset_for_tests();
            const std::int32_t text = cmp::create_file("$TMP/old.txt", cmp::FileForm::Text);
            const std::int32_t records = cmp::create_file("$TMP/new.res", cmp::FileForm::Segmented);
            // Both files are open at the same time, so the two calls must have picked different
            // units.
            if (text == records || !plat::rec::is_open(text) || !plat::rec::is_open(records)) ::_exit(10);
            plat::rec::write_list(text, {7});
            plat::rec::write_unf(records, {1.5f});
            // Closed here so that the parent finds the complete records when it compares the
            // files.
            plat::rec::close(text);
            plat::rec::close(records);
        },
        kvxtest::with_env(wz.env));
    EXPECT_EQ(r.status, kvxtest::BODY_RETURNED) << r.out << r.err;
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("old.txt")), " 7\r\n");
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("new.res")), kvxtest::segmented({kvxtest::reals({1.5f})}));
    // A file that cannot be made stops the program: opensq's fatal error for
    // a text, a run-time error for segmented records.
    struct Case {
        const char* name;
        cmp::FileForm form;
        // The two failures end differently: the text form stops with status 0 after its message,
        // the segmented form with status 1.
        int status;
        const char* out;
    } cases[] = {{"$TMP/dir.txt", cmp::FileForm::Text, 0, "Fatal error in opensq"},
                 {"$TMP/dir.res", cmp::FileForm::Segmented, 1, "Run-time error: unit "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kvxtest::RunResult f = kvxtest::run_child(
            [&] {
                svc::environ_reset_for_tests();
                cmp::create_file(c.name, c.form);
            },
            kvxtest::with_env(wz.env));
        EXPECT_EQ(f.status, c.status) << f.out << f.err;
        EXPECT_NE(f.out.find(c.out), std::string::npos) << f.out;
    }
}

}  // namespace

namespace {

TEST(ProgramHelpers, TheToolsAxisSystemBecomesTheCalculationSystem) {
    // Tool 12's calculation system has its origin at x = 100 of the CAD
    // system; without a scale record the scale is 1.
    kvxtest::WorkZone wz;
    // A title line, then two 4 by 4 matrices with the shift in the fourth column. They are
    // inverses of each other: the first adds 100 to x, the second takes it away.
    kvxtest::write_file(wz.zone_file("outil12.mul"),
                        "axes of tool 12\n1 0 0 100\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                        "1 0 0 -100\n0 1 0 0\n0 0 1 0\n0 0 0 1\n");
    const kvxtest::RunResult r = kvxtest::run_child(
        [] {
            svc::environ_reset_for_tests();
            plat::set_library_form(plat::LibraryForm::Current);
            cmp::define_calculation_system(12);
            float p[3] = {1.0f, 2.0f, 3.0f};
            // Converts the point in place. From CAD to calculation x becomes 1 - 100 = -99, while
            // y and z stay at 2 and 3; using the wrong matrix would give 101.
            const int st = svc::repere_to_calc(svc::REPERE_CAD, p);
            std::printf("%d %g %g %g\n", st, p[0], p[1], p[2]);
        },
        kvxtest::with_env(wz.env));
    EXPECT_EQ(r.status, kvxtest::BODY_RETURNED) << r.err;
    EXPECT_EQ(r.out, "0 -99 2 3\n");
}

}  // namespace
