/*
 * Checks tool journals as they are kept on disk: the names of journal and lock in the different
 * library forms, the exact bytes of a record, and what rewriting, truncation and deletion leave
 * behind. A put takes and releases the lock by itself unless jrn_keep_open came first; then the
 * journal in use stays open and locked until jrn_close or a call for another tool. recno goes in
 * as the place to start from or write to and comes back as the record used or a status.
 */
#include "services/journal.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kvxtest.hpp"
#include "zone_dirs.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/status.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;

class JournalTest : public kvxtest::OneZoneTest {
protected:
    void TearDown() override {
        int s = 0;
        // A test may stop with a journal still kept open, so it is closed before the base
        // fixture's own teardown.
        svc::jrn_close(s);
        OneZoneTest::TearDown();
    }
};

TEST_F(JournalTest, FileAndLockNames) {
    struct Case {
        plat::LibraryForm form;
        int tool;
        const char* inf;
        const char* lck;
    } cases[] = {
        {plat::LibraryForm::Current, 7, "outil7.inf", "outil7.lck"},
        {plat::LibraryForm::Current, 12345, "outil2345.1.inf", "outil12345.lck"},
        {plat::LibraryForm::Current, 0, "outil.inf", "outil0.lck"},
        {plat::LibraryForm::Middle, 12345, "outil2345.1.inf", "outil12345.lck"},
        {plat::LibraryForm::Older, 12345, "outil12345.inf", "outil12345.lck"},
    };
    for (const Case& c : cases) {
        plat::set_library_form(c.form);
        std::string inf = svc::jrn_inf_path(c.tool);
        std::string lck = svc::jrn_lck_path(c.tool);
        EXPECT_EQ(inf.substr(inf.size() - std::strlen(c.inf)), c.inf) << c.tool;
        EXPECT_EQ(lck.substr(lck.size() - std::strlen(c.lck)), c.lck) << c.tool;
    }
    // A record of tool 0 lands in outil.inf and the journal is released.
    plat::set_library_form(plat::LibraryForm::Current);
    int recno = 0;
    EXPECT_EQ(svc::jrn_put_ip(0, recno, "zero"), 1);
    EXPECT_TRUE(fs::exists(zone / "outil.inf"));
    EXPECT_FALSE(fs::exists(zone / "outil0.lck"));
    recno = 0;
    EXPECT_EQ(svc::jrn_put_ip(12345, recno, "big"), 1);
    EXPECT_TRUE(fs::exists(zone / "outil2345.1.inf"));
    EXPECT_FALSE(fs::exists(zone / "outil12345.lck"));
}

TEST_F(JournalTest, EntryPointsInOrderAndByteExact) {
    int recno = 0;
    EXPECT_EQ(svc::jrn_put_pp(7, recno, 1.5f, 2.5f, 10.0f, -1.0f, 1), 1);
    recno = 0;
    EXPECT_EQ(svc::jrn_put_pp(7, recno, 3.0f, 4.0f, 11.0f, -2.0f, 2), 2);
    std::string file = read_file(zone / "outil7.inf");
    // 160 bytes stand before the first record. A record is a 4-byte length and a body of 39: 15
    // characters of heading, a NUL, 3 for " PP", 4 for the type and 16 for four reals. With two
    // records that makes 246 bytes.
    ASSERT_EQ(file.size(), 160u + 2 * (4 + 39));
    std::string body = file.substr(164, 39);
    std::int32_t type = 1;
    float vals[4] = {1.5f, 2.5f, 10.0f, -1.0f};
    std::string expect = std::string("003C 001I 004R ", 15) + '\0' + " PP" + std::string(reinterpret_cast<char*>(&type), 4) +
                         std::string(reinterpret_cast<char*>(vals), 16);
    EXPECT_EQ(body, expect);
    // Hex 27 is 39, the body's length, lowest byte first.
    EXPECT_EQ(file.substr(160, 4), std::string("\x27\0\0\0", 4));

    float x, y, zmax, zmin;
    std::int32_t t = 0;
    // recno is reset once and then carries the last record read, so the calls step through 1 and 2
    // and then find no more.
    recno = 0;
    EXPECT_EQ(svc::jrn_get_pp(7, recno, x, y, zmax, zmin, t), 1);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(svc::jrn_get_pp(7, recno, x, y, zmax, zmin, t), 2);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(zmin, -2.0f);
    EXPECT_EQ(svc::jrn_get_pp(7, recno, x, y, zmax, zmin, t), svc::ST_NO_RECORD);

    // By code: 20 bytes X, Y, Zmax, Zmin, type, in a buffer of 21.
    char buf[21];
    recno = 0;
    // A buffer of 20 is refused through recno while the result still tells the length, so the
    // result alone does not show that the read worked.
    EXPECT_EQ(svc::jrn_get_code(7, recno, 101, buf, 20), 20);
    EXPECT_EQ(recno, svc::ST_NO_FIT);
    recno = 0;
    EXPECT_EQ(svc::jrn_get_code(7, recno, 101, buf, 21), 20);
    EXPECT_EQ(recno, 1);
    EXPECT_EQ(std::memcmp(buf, vals, 16), 0);
    EXPECT_EQ(std::memcmp(buf + 16, &type, 4), 0);
    recno = 0;
    EXPECT_EQ(svc::jrn_get_code(7, recno, 107, buf, 21), 0);
    EXPECT_EQ(recno, svc::ST_SYNTAX);
}

TEST_F(JournalTest, ZmaxRecordReadsBackWhole) {
    char field[40];
    std::memset(field, '7', sizeof field);
    int recno = -1;
    EXPECT_EQ(svc::wjrn_put_code(5, recno, 41, svc::Field(field)), 1);
    char out[40];
    recno = 0;
    EXPECT_EQ(svc::wjrn_get_code(5, recno, 41, svc::Field(out)), 40);
    EXPECT_EQ(recno, 1);
    EXPECT_EQ(std::string(out, 40), std::string(40, '7'));
    // A shorter text: blanks after it; a missing record: all blanks.
    recno = 1;
    // Record 1 is rewritten with 5 characters over 40, so a '7' in the next read would be left
    // over from the old text.
    svc::jrn_put_code(5, recno, 41, "123.5");
    recno = 0;
    EXPECT_EQ(svc::wjrn_get_code(5, recno, 41, svc::Field(out)), 5);
    EXPECT_EQ(std::string(out, 40), "123.5" + std::string(35, ' '));
    recno = 0;
    svc::wjrn_get_code(5, recno, 42, svc::Field(out));
    EXPECT_EQ(recno, svc::ST_NO_RECORD);
    EXPECT_EQ(std::string(out, 40), std::string(40, ' '));
    // The plain read keeps size - 1 characters and a NUL.
    char plain[4];
    recno = 0;
    // The result is 4, the buffer's size, although just three characters of "123.5" fit before the
    // NUL.
    EXPECT_EQ(svc::jrn_get_code(5, recno, 41, plain, 4), 4);
    EXPECT_STREQ(plain, "123");
}

TEST_F(JournalTest, AnotherToolClosesTheKeptJournal) {
    int status = -9;
    svc::jrn_keep_open(3, status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(zone / "outil3.inf"));
    EXPECT_TRUE(fs::exists(zone / "outil3.lck"));
    int recno = 0;
    EXPECT_EQ(svc::jrn_put_co(7, recno, 1, 2), 1);
    // Tool 3's journal held nothing and was not written: gone with its lock.
    EXPECT_FALSE(fs::exists(zone / "outil3.inf"));
    EXPECT_FALSE(fs::exists(zone / "outil3.lck"));
    // Keeping open passes on to tool 7, so its lock stays after the put until jrn_close.
    EXPECT_TRUE(fs::exists(zone / "outil7.lck"));
    std::int32_t a = 0, b = 0;
    recno = 0;
    EXPECT_EQ(svc::jrn_get_co(7, recno, a, b), 1);
    EXPECT_EQ(b, 2);
    svc::jrn_close(status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(zone / "outil7.lck"));
    EXPECT_TRUE(fs::exists(zone / "outil7.inf"));
}

TEST_F(JournalTest, RemoveTruncateAndMissingJournal) {
    char buf[8];
    int recno = 0;
    EXPECT_EQ(svc::jrn_get_ip(9, recno, buf, sizeof buf), svc::ST_NO_RECORD);
    EXPECT_TRUE(fs::is_empty(zone));

    // The assignment inside the call sets recno back to 0 before the put, so the four texts become
    // records 1 to 4.
    for (const char* t : {"a", "b", "c", "d"}) svc::jrn_put_ip(9, recno = 0, t);
    recno = 2;
    EXPECT_EQ(svc::jrn_truncate(9, recno), 0);
    recno = 0;
    EXPECT_EQ(svc::jrn_get_ip(9, recno, buf, sizeof buf), 1);
    EXPECT_EQ(svc::jrn_get_ip(9, recno, buf, sizeof buf), 2);
    EXPECT_EQ(svc::jrn_get_ip(9, recno, buf, sizeof buf), svc::ST_NO_RECORD);
    // Truncated records are free for reuse.
    recno = -1;
    EXPECT_EQ(svc::jrn_put_er(9, recno, "err"), 3);

    recno = 0;
    // Code -1 deletes the remaining records of whatever kind, here IP and ER, and the emptied
    // journal goes with them.
    EXPECT_EQ(svc::jrn_delete_code(9, recno, -1), 0);
    EXPECT_FALSE(fs::exists(zone / "outil9.inf"));
    EXPECT_FALSE(fs::exists(zone / "outil9.lck"));
}

TEST_F(JournalTest, OlderFormToolRange) {
    plat::set_library_form(plat::LibraryForm::Older);
    int recno = 0;
    EXPECT_EQ(svc::jrn_put_ip(998, recno, "last slot"), 1);
    EXPECT_TRUE(fs::exists(zone / "outil998.inf"));
    // 999 is the first number past the range. The refused tools must not leave a file either,
    // which the listing below checks.
    for (int tool : {999, 12345, -1}) {
        recno = 0;
        EXPECT_EQ(svc::jrn_put_ip(tool, recno, "x"), svc::ST_BAD_UNIT) << tool;
    }
    EXPECT_EQ(kvxtest::WorkZone::list(zone), std::vector<std::string>{"outil998.inf"});
    // Older text reads fill the buffer with blanks.
    char buf[6];
    recno = 0;
    svc::jrn_get_er(998, recno, buf, sizeof buf);
    // buf was never set, so the six blanks, with no NUL at the end, come from a read that found no
    // ER record.
    EXPECT_EQ(std::string(buf, 6), std::string(6, ' '));
}

} // namespace
