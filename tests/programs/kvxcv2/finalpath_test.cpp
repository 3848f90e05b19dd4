// The records the final phase leaves in the tool's journal, on the input of
// kvxcv2 alone (tests/data/kvxcv2/stage): the IP heading, one PP record per
// plunge point, and record 41 with the Z max it read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compute/program.hpp"
#include "kvxtest.hpp"
#include "platform/process.hpp"
#include "programs/kvxcv2/common.hpp"
#include "programs/kvxcv2/phases.hpp"
#include "services/journal.hpp"

namespace {

namespace fs = std::filesystem;

// One child process runs the program and a second reads back the journal it left; both get the
// same environment, which is what leads them to the same work zone.
TEST(FinalPhase, JournalRecordsOfTheExample) {
    kvxtest::WorkZone wz;
    const fs::path example = kvxtest::data_path("kvxcv2/stage");
    // The inputs are copied into the zone, so the run works beside copies and not in the test data
    // itself.
    for (const auto& e : fs::directory_iterator(example / "tmp")) fs::copy(e.path(), wz.tmp / e.path().filename());
    fs::copy(example / "zone" / "outil5.zma", wz.zone_file("outil5.zma"));
    wz.env["TXTPATH"] = (example / "TXT").string();
    wz.env["KVXLANG"] = "uk";
    wz.env["KVXUNITS"] = "mm";

    // The program ends through std::exit, which would end the test runner too if it were called in
    // this process.
    const kvxtest::RunResult run = kvxtest::run_child(
        [] {
            cmp::program_start(plat::LibraryForm::Older, cv2::IDENT, true);
            cv2::run_phases();
            std::exit(cmp::program_end());
        },
        kvxtest::with_env(wz.env));
    ASSERT_TRUE(kvxtest::exited(run, 0));

    const kvxtest::RunResult journal = kvxtest::run_child(
        [] {
            // This child does not go through program_start, so it selects the same library form as
            // the run itself.
            plat::set_library_form(plat::LibraryForm::Older);
            char line[120];
            int recno = 0;
            float x = 0, y = 0, zmax = 0, zmin = 0;
            std::int32_t type = 0;
            // The record number carries the position from one call to the next; a negative result
            // or a number of 0 ends the list.
            while (svc::jrn_get_pp(5, recno, x, y, zmax, zmin, type) >= 0 && recno > 0) {
                std::snprintf(line, sizeof line, "PP %d %.3f %.3f %.2f %.2f\n", type, x, y, zmax, zmin);
                std::fputs(line, stdout);
            }
            char text[80];
            // Each search starts again from record 0, and a number still at 0 afterwards is
            // printed as "-".
            recno = 0;
            svc::jrn_get_ip(5, recno, text, sizeof text);
            std::printf("IP %s\n", recno > 0 ? text : "-");
            recno = 0;
            svc::jrn_get_code(5, recno, 41, text, sizeof text);
            // Trailing blanks of the record are cut, but its leading one stays: hence two spaces
            // after 41 in the expected text.
            std::string z41 = recno > 0 ? text : "-";
            while (!z41.empty() && z41.back() == ' ') z41.pop_back();
            std::printf("41 %s\n", z41.c_str());
            std::exit(0);
        },
        kvxtest::with_env(wz.env));
    ASSERT_TRUE(kvxtest::exited(journal, 0));
    EXPECT_EQ(journal.out,
              // outil.per lists the given entries last first: the groove's
              // entry comes first.
              "PP 1 34.999 10.004 2.00 0.00\n"
              "PP 1 -4.999 10.003 2.00 0.00\n"
              "IP Entry points\n"
              "41  5.00000000    outil.zma\n");
}

}  // namespace
