// The tool Z max: tool numbers, the legacy file and its migration.
#include "compute/zmax.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "compute/fileio.hpp"
#include "kvxtest.hpp"
#include "platform/process.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/journal.hpp"

namespace {

TEST(Zmax, ToolNumbers) {
    struct Case {
        plat::LibraryForm form;
        std::int32_t n, tool;
    } cases[] = {
        {plat::LibraryForm::Current, 7, 7},         {plat::LibraryForm::Current, 1500, 1500},
        {plat::LibraryForm::Current, 12345, 2345},  {plat::LibraryForm::Current, 30012, 12},
        {plat::LibraryForm::Middle, 12345, 2345},   {plat::LibraryForm::Older, 12345, 12345},
    };
    for (const Case& c : cases) {
        plat::set_library_form(c.form);
        EXPECT_EQ(cmp::zmax_tool(c.n), c.tool) << c.n;
    }
    plat::set_library_form(plat::LibraryForm::Current);
}

class ZmaxTest : public ::testing::Test {
protected:
    kvxtest::WorkZone wz;
    void SetUp() override {
        plat::set_library_form(plat::LibraryForm::Current);
        wz.export_env();
        svc::environ_reset_for_tests();
    }
    void TearDown() override { plat::set_library_form(plat::LibraryForm::Current); }

    // The text of record 41 of the tool's journal ("" when absent) and the
    // number of such records.
    std::string record(int tool, int* count = nullptr) {
        char buf[64];
        int recno = 0;
        svc::jrn_get_code(tool, recno, 41, buf, static_cast<int>(sizeof buf));
        std::string text = recno >= 1 ? std::string(buf) : std::string();
        if (count) {
            *count = 0;
            for (int r = 0; svc::jrn_find_code(tool, r, 41) >= 1; ++*count) {
            }
        }
        return text;
    }
    // The legacy file name as the library prints it.
    std::string legacy(std::string_view file) const {
        std::string s = (wz.zone / std::string(file)).string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
};

TEST_F(ZmaxTest, RecordInTheJournalWins) {
    int recno = 0;
    ASSERT_GE(svc::jrn_put_code(7, recno, 41, " 55.5000000    outil.zma"), 0);
    kvxtest::write_file(wz.zone_file("outil7.zma"), " 12.75\r\n");
    float z = 0;
    std::int32_t found = -1, unit = cmp::freunit();
    testing::internal::CaptureStdout();
    cmp::zsecu(unit, 7, z, found);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(found, 1);
    EXPECT_EQ(z, 55.5f);
    EXPECT_FALSE(plat::rec::is_open(unit));
    EXPECT_EQ(kvxtest::read_file(wz.zone_file("outil7.zma")), " 12.75\r\n") << "the legacy file is not touched";
}

TEST_F(ZmaxTest, LegacyFileIsMigratedOnce) {
    kvxtest::write_file(wz.zone_file("outil7.zma"), " 12.75\r\n");
    float z = 0;
    std::int32_t found = -1;
    testing::internal::CaptureStdout();
    cmp::zsecu(cmp::freunit(), 7, z, found);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    \n !!! attention vous utilisez outil.zma !!!" + legacy("outil7.zma") + "\n    \n");
    EXPECT_EQ(z, 12.75f);
    EXPECT_EQ(found, 1);
    int count = 0;
    EXPECT_EQ(record(7, &count), " 12.7500000    outil.zma" + std::string(16, ' '));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kvxtest::read_file(wz.zone_file("outil7.zma")), " 12.7500000\r\n");

    // The second lookup reads the record and prints nothing, even with the
    // legacy file gone.
    std::filesystem::remove(wz.zone_file("outil7.zma"));
    z = 0;
    found = -1;
    testing::internal::CaptureStdout();
    cmp::zsecu(cmp::freunit(), 7, z, found);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(z, 12.75f);
    EXPECT_EQ(found, 1);
}

TEST_F(ZmaxTest, TwoWritesLeaveOneRecord) {
    std::int32_t found = -1;
    cmp::eczsecu(3, 10.0f, found);
    EXPECT_EQ(found, 1);
    cmp::eczsecu(3, -2.25f, found);
    EXPECT_EQ(found, 1);
    int count = 0;
    EXPECT_EQ(record(3, &count), " -2.25000000    outil.zma" + std::string(15, ' '));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kvxtest::read_file(wz.zone_file("outil3.zma")), " -2.25000000\r\n");
    float z = 0;
    cmp::zsecu(cmp::freunit(), 3, z, found);
    EXPECT_EQ(z, -2.25f);
}

TEST_F(ZmaxTest, NothingStored) {
    float z = 3;
    std::int32_t found = -1, unit = cmp::freunit();
    cmp::zsecu(unit, 8, z, found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(z, 3.0f);
    EXPECT_FALSE(plat::rec::is_open(unit));
    // Reading a zone that holds nothing leaves nothing behind.
    EXPECT_EQ(kvxtest::WorkZone::list(wz.zone), std::vector<std::string>{});
}

TEST_F(ZmaxTest, ToolNumbersNameTheirFiles) {
    struct Case {
        plat::LibraryForm form;
        std::int32_t n, tool;
        std::vector<std::string> files;  // left in the zone
        std::int32_t found;
    } cases[] = {
        {plat::LibraryForm::Current, 12345, 2345, {"outil2345.inf", "outil2345.zma"}, 1},
        {plat::LibraryForm::Current, 1500, 1500, {"outil1500.inf", "outil1500.zma"}, 1},
        // The older journal has lock slots for tools up to 998 only: the
        // record is refused and only the legacy file, named by the whole
        // number, keeps the value.
        {plat::LibraryForm::Older, 12345, 12345, {"outil12345.zma"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        kvxtest::WorkZone w;
        w.export_env();
        svc::environ_reset_for_tests();
        plat::set_library_form(c.form);
        std::int32_t found = -1;
        cmp::eczsecu(c.n, 42.5f, found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(kvxtest::WorkZone::list(w.zone), c.files);
        float z = 0;
        testing::internal::CaptureStdout();
        cmp::zsecu(cmp::freunit(), c.n, z, found);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(z, 42.5f);
        EXPECT_EQ(found, c.found);
        if (c.found) EXPECT_EQ(out, "") << "the reader finds the writer's record";
        else EXPECT_NE(out.find("outil12345.zma"), std::string::npos) << out;
    }
}

// A value that cannot be read, in the record or in the legacy file, is a
// record input error: the program stops with exit status 1, naming the file.
TEST_F(ZmaxTest, UnreadableValueStopsTheProgram) {
    struct Case {
        const char* record;  // text of record 41, null: none
        const char* legacy;  // contents of outil7.zma, null: none
        const char* output;  // what the stop prints
    } cases[] = {
        {"abc    outil.zma", nullptr, "Run-time error: unit internal, file .*"},
        {nullptr, "", "attention vous utilisez outil.zma.*\n    \nRun-time error: unit 3, file .*outil7.zma: "},
        {nullptr, "douze\r\n", "Run-time error: unit 3, file .*outil7.zma: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::filesystem::remove(wz.zone_file("outil7.inf"));
        std::filesystem::remove(wz.zone_file("outil7.zma"));
        if (c.record) {
            int recno = 0;
            ASSERT_GE(svc::jrn_put_code(7, recno, 41, c.record), 1);
        }
        if (c.legacy) kvxtest::write_file(wz.zone_file("outil7.zma"), c.legacy);
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                ::dup2(STDERR_FILENO, STDOUT_FILENO);
                float z = 0;
                std::int32_t found = 0;
                cmp::zsecu(3, 7, z, found);
                std::exit(5);
            },
            ::testing::ExitedWithCode(1), c.output);
    }
}

} // namespace
