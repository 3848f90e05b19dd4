// The run guard and the error report, each run in a child process since
// they stop the program and keep per-process state.
#include "compute/guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "kvxtest.hpp"
#include "services/environ.hpp"

namespace {

// Runs fn in a child process with exactly the work zone's environment.
kvxtest::RunResult in_child(const kvxtest::WorkZone& wz, const std::function<void()>& fn) {
    // fn is held by reference only, which is enough because its result is returned from this call.
    // The environment reset has to precede fn, so that the code under test begins after it.
    return kvxtest::run_child(
        [&] {
            svc::environ_reset_for_tests();
            fn();
        },
        kvxtest::with_env(wz.env));
}

// Single-digit day, month, minute and second make the padding visible: 5, 3, 2024 and 14, 7, 9
// must print as " 5/ 3/2024 - 14: 7: 9", with a blank and not a zero in front.
void fixed_clock(std::int32_t dmy[3], std::int32_t hms[3]) {
    dmy[0] = 5, dmy[1] = 3, dmy[2] = 2024;
    hms[0] = 14, hms[1] = 7, hms[2] = 9;
}

// The earlier text must survive in front of the new lines, which shows that the report is
// appended. File lines end in CRLF while the same lines on standard output end in LF, so the two
// expectations differ on purpose.
TEST(Guard, ErrorReportAppendsThreeLines) {
    kvxtest::WorkZone wz;
    kvxtest::write_file(wz.tmp_file("kvxerror.prg"), "earlier report\r\n");
    kvxtest::write_file(wz.tmp_file("journal"), "x");
    kvxtest::RunResult c = in_child(wz, [] {
        cmp::set_identification("KVXTEST V1.0 01/01/24");
        cmp::set_report_clock(fixed_clock);
        // The trailing blanks must be gone in both copies of the report. The number is
        // right-aligned: 12 follows three blanks here, and a one-digit number follows four.
        cmp::trterr(12, "Curve not closed   ");
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("kvxerror.prg")),
              "earlier report\r\n"
              " 5/ 3/2024 - 14: 7: 9\r\n"
              " Error number   12 : Curve not closed\r\n"
              " in program : KVXTEST V1.0 01/01/24\r\n");
    EXPECT_EQ(c.out,
              " *** The following error(s) occurred ***\n"
              " 5/ 3/2024 - 14: 7: 9\n"
              " Error number   12 : Curve not closed\n"
              " in program : KVXTEST V1.0 01/01/24\n"
              "Stop - Program terminated.\n");
    // The report guards the run itself, so the failure stays visible.
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("erreur.tmp")), " KVXTEST V1.0 01/01/24\r\n");
    EXPECT_FALSE(std::filesystem::exists(wz.tmp_file("journal")));
}

// The guard text is printed behind " - " with its own leading blank, hence the two blanks before
// KVXCV0; a blank line or an empty file gives <unknown> instead.
TEST(Guard, LeftGuardFileStopsTheNextProgram) {
    struct Case {
        const char* guard;
        const char* named;
    } cases[] = {{" KVXCV0 V2.1 12/12/23\r\n", " -  KVXCV0 V2.1 12/12/23"}, {"   \r\n", " - <unknown>"},
                 {"", " - <unknown>"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.named);
        kvxtest::WorkZone wz;
        kvxtest::write_file(wz.tmp_file("erreur.tmp"), k.guard);
        kvxtest::write_file(wz.tmp_file("journal"), "x");
        kvxtest::RunResult c = in_child(wz, [] {
            cmp::set_identification("KVXCUR");
            cmp::trtdeb(0);
        });
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.out, std::string(" A previous error has been detected. Previous program was:\n") + k.named +
                             "\nStop - Program terminated.\n");
        // The refused program must leave the guard as it found it and not write KVXCUR there, so
        // the next start would still name the program that failed.
        EXPECT_EQ(kvxtest::read_file(wz.tmp_file("erreur.tmp")), k.guard);
        EXPECT_FALSE(std::filesystem::exists(wz.tmp_file("journal")));
    }
}

// Both children share one work zone, so only the files carry the failure from the first run to the
// second.
TEST(Guard, FailedProgramBlocksTheNextOne) {
    kvxtest::WorkZone wz;
    kvxtest::RunResult first = in_child(wz, [] {
        cmp::set_identification("KVXCV0 V3.2 10/10/24");
        cmp::set_report_clock(fixed_clock);
        cmp::trtdeb(0);
        cmp::trterr(7, "Limite non fermee");
    });
    EXPECT_EQ(first.status, 0);
    // One line is expected although both trtdeb and trterr ran, so the identification must not be
    // appended twice.
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("erreur.tmp")), " KVXCV0 V3.2 10/10/24\r\n");
    std::string report = kvxtest::read_file(wz.tmp_file("kvxerror.prg"));

    // Created only after the first run has ended, so its disappearance is the work of the second
    // run's trtdeb.
    kvxtest::write_file(wz.tmp_file("journal"), "listing of the failed run");
    kvxtest::RunResult second = in_child(wz, [] {
        cmp::set_identification("KVXCV1 V3.2 10/10/24");
        cmp::trtdeb(0);
    });
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out,
              " A previous error has been detected. Previous program was:\n"
              " -  KVXCV0 V3.2 10/10/24\n"
              "Stop - Program terminated.\n");
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("erreur.tmp")), " KVXCV0 V3.2 10/10/24\r\n");
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("kvxerror.prg")), report) << "refusing adds no report";
    EXPECT_FALSE(std::filesystem::exists(wz.tmp_file("journal")));
}

TEST(Guard, NormalEndLeavesNoFile) {
    kvxtest::WorkZone wz;
    kvxtest::RunResult c = in_child(wz, [&] {
        cmp::set_identification("KVXCV2");
        cmp::trtdeb(0);
        // A failed expectation inside the child would not reach the parent's test result, so
        // distinct exit codes tell which step went wrong.
        if (kvxtest::read_file(wz.tmp_file("erreur.tmp")) != " KVXCV2\r\n") ::_exit(5);
        // With the guard removed, a second trtdeb that did its work again would betray itself by
        // recreating the file.
        std::filesystem::remove(wz.tmp_file("erreur.tmp"));
        cmp::trtdeb(0);  // does its work once
        if (std::filesystem::exists(wz.tmp_file("erreur.tmp"))) ::_exit(6);
        // Put back by hand because the guard was removed above; otherwise the empty directory at
        // the end would say nothing about trtfin.
        kvxtest::write_file(wz.tmp_file("erreur.tmp"), "x");
        cmp::trtfin();
        ::_exit(0);
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(kvxtest::WorkZone::list(wz.tmp), std::vector<std::string>{});
}

TEST(Guard, MessageIsPrintedAndAppended) {
    kvxtest::WorkZone wz;
    kvxtest::RunResult c = in_child(wz, [] {
        cmp::trtmsg("Contour ouvert   ");
        cmp::trtmsg("Second");
    });
    // Unlike trterr, trtmsg hands control back, so the body runs to its end and both messages
    // appear in call order.
    EXPECT_EQ(c.status, kvxtest::BODY_RETURNED);
    EXPECT_EQ(c.out, "Contour ouvert\nSecond\n");
    EXPECT_EQ(kvxtest::read_file(wz.tmp_file("kvxerror.prg")), " Contour ouvert\r\n Second\r\n");
}

TEST(Guard, ErrorFileThatCannotBeOpenedStillStops) {
    kvxtest::WorkZone wz;
    // A directory under the report's name makes opening it for writing fail whatever the user's
    // permissions are.
    std::filesystem::create_directory(wz.tmp_file("kvxerror.prg"));
    kvxtest::RunResult c = in_child(wz, [] {
        cmp::set_report_clock(fixed_clock);
        cmp::trterr(3, "x");
    });
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out,
              " *** The following error(s) occurred ***\n"
              " 5/ 3/2024 - 14: 7: 9\n"
              " Error number    3 : x\n"
              " in program : \n"
              "  Error opening kvxerror.prg.  1 3\n"
              "Stop - Program terminated.\n");
    EXPECT_TRUE(std::filesystem::is_directory(wz.tmp_file("kvxerror.prg")));
}

} // namespace
