/*
 * Checks the tool journal's memory mode, mainly by making the same calls twice: straight to the
 * file in the zone direct and through the table in the zone mem, after which the two files must be
 * equal byte for byte. Beginning the mode loads one tool's journal and takes its lock; puts then
 * change the table and leave the file alone until a flush, an end or a move to another tool writes
 * it back. A load without the mode keeps a table for reads while writes still go to the file.
 */
#include "services/journal_mem.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "zone_dirs.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/journal.hpp"
#include "services/status.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;

class JournalMemTest : public kvxtest::TwoZoneTest {
protected:
    void TearDown() override {
        int s = 0;
        // A failed ASSERT can leave a test with the mode on or a table loaded, so either is ended
        // here before the journal is closed.
        if (svc::jrn_mem_active() || svc::jrn_mem_loaded()) svc::jrn_mem_end(s);
        svc::jrn_close(s);
        TwoZoneTest::TearDown();
    }
    static fs::path file(const fs::path& z, int tool, const char* suffix = ".inf") {
        return z / ("outil" + std::to_string(tool) + suffix);
    }
};

// The 20 bytes of an entry value in the by-code order.
std::string pp_bytes(float x, float y, float zmax, float zmin, std::int32_t type) {
    char raw[20];
    std::memcpy(raw, &x, 4);
    std::memcpy(raw + 4, &y, 4);
    std::memcpy(raw + 8, &zmax, 4);
    std::memcpy(raw + 12, &zmin, 4);
    std::memcpy(raw + 16, &type, 4);
    // The length is given because the values hold zero bytes, 4.0f for one, at which a plain C
    // string would stop.
    return std::string(raw, 20);
}

// A tool's journal: 1 PP, 2 IP, 3 CO, 4 numbered 41, 5 ER (deleted).
void seed(int tool) {
    // The put writes the number it used back into r, so r is set to 0 again before the next one;
    // otherwise that put would aim at the record just written.
    int r = 0;
    svc::jrn_put_pp(tool, r, 1.5f, 2.5f, 10.0f, -3.0f, 1);
    r = 0;
    svc::jrn_put_ip(tool, r, "entry line");
    r = 0;
    svc::jrn_put_co(tool, r, 11, 12);
    r = 0;
    svc::jrn_put_code(tool, r, 41, "25.000");
    r = 0;
    svc::jrn_put_er(tool, r, "no error");
    r = 5;
    svc::jrn_del_er(tool, r);
    ASSERT_EQ(r, 5);
}

// Expects a seeded journal, since the numbers asserted count on its five records. It covers the
// ways a put picks its record: 0 appends, giving 6 and later 7 although deleted records are free,
// 4 rewrites that record, and -1 looks for a deleted one with room.
void changes(int tool) {
    int r = 0;
    const std::string pp = pp_bytes(4, 5, 6, 7, 2);
    svc::jrn_put_code(tool, r, 101, pp);
    EXPECT_EQ(r, 6);
    r = 4;
    std::string z(40, ' ');
    std::memcpy(z.data(), "30.000", 6);
    svc::wjrn_put_code(tool, r, 41, svc::field_of(z));
    EXPECT_EQ(r, 4);
    r = 3;
    svc::jrn_del_co(tool, r);
    r = -1;
    // Records 3 and 5 are both free by now, but 3 was a CO of 8 bytes and this text has 11
    // characters, so the 81 bytes of record 5 are taken.
    svc::jrn_put_ip(tool, r, "second line");  // reuses the deleted ER record
    EXPECT_EQ(r, 5);
    r = 0;
    svc::jrn_put_cs(tool, r, -4, 8);
    EXPECT_EQ(r, 7);
}

TEST_F(JournalMemTest, ChangesInMemoryLeaveTheFileOfDirectChanges) {
    use(direct);
    seed(3);
    changes(3);
    use(mem);
    seed(3);
    const std::string before = read_file(file(mem, 3));
    int st = 0;
    EXPECT_EQ(svc::jrn_mem_begin(3, st), 0);
    ASSERT_TRUE(svc::jrn_mem_active());
    EXPECT_TRUE(fs::exists(file(mem, 3, ".lck")));
    changes(3);
    EXPECT_EQ(read_file(file(mem, 3)), before);
    // The entry value comes back as given, also by kind.
    char buf[20];
    // Reading starts after record 5, so the PP found is the new record 6 and not record 1. The
    // table is content with exactly 20 bytes, where a read from the file wants 21.
    int r = 5;
    EXPECT_EQ(svc::jrn_get_code(3, r, 101, buf, sizeof buf), 20);
    EXPECT_EQ(r, 6);
    EXPECT_EQ(std::string(buf, 20), pp_bytes(4, 5, 6, 7, 2));
    float x, y, zmax, zmin;
    std::int32_t type = 0;
    r = 0;
    EXPECT_EQ(svc::jrn_get_pp(3, r, x, y, zmax, zmin, type), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(zmin, -3.0f);
    EXPECT_EQ(svc::jrn_mem_flush(st), 0);
    EXPECT_EQ(read_file(file(mem, 3)), read_file(file(direct, 3)));
    EXPECT_EQ(svc::jrn_mem_flush(st), 0);
    EXPECT_EQ(svc::jrn_mem_end(st), 0);
    EXPECT_EQ(read_file(file(mem, 3)), read_file(file(direct, 3)));
    EXPECT_FALSE(fs::exists(file(mem, 3, ".lck")));
}

// After a free the table is gone but the mode goes on for the active tool:
// what is put then goes to that tool's journal, after its records, and never
// to another tool's (tool 0's journal is outil.inf).
TEST_F(JournalMemTest, PutsAfterAFreeGoToTheActiveToolsJournal) {
    struct Case {
        const char* how;
        bool flush;  // written back by a flush before the end
    } cases[] = {{"end", false}, {"flush", true}};
    for (const Case& c : cases) {
        fs::remove_all(mem);
        fs::create_directories(mem);
        int r = 0;
        ASSERT_EQ(svc::jrn_put_ip(3, r, "kept"), 1);
        int st = 0;
        ASSERT_EQ(svc::jrn_mem_begin(3, st), 0);
        EXPECT_EQ(svc::jrn_mem_free(st), 0);
        r = 0;
        EXPECT_EQ(svc::jrn_put_ip(3, r, "after the free"), 1) << c.how;  // the first entry of an empty table
        if (c.flush) {
            EXPECT_EQ(svc::jrn_mem_flush(st), 0) << c.how;
        }
        // The table's record 1 must be added behind the file's record 1 and not replace it. In the
        // first case the end does this; in the second the flush has done it and the end must not
        // add it twice.
        EXPECT_EQ(svc::jrn_mem_end(st), 0) << c.how;
        EXPECT_FALSE(fs::exists(mem / "outil.inf")) << c.how;
        char buf[64];
        std::vector<std::string> texts;
        // k carries the number of the record just read into the next call; the loop stops at the
        // first result that is not positive.
        for (int k = 0; svc::jrn_get_ip(3, k, buf, sizeof buf) > 0;) texts.emplace_back(buf);
        EXPECT_EQ(texts, (std::vector<std::string>{"kept", "after the free"})) << c.how;
    }
}

TEST_F(JournalMemTest, AnEntryForAnotherToolMovesTheMode) {
    use(direct);
    int r = 0;
    svc::jrn_put_ip(3, r, "three");
    seed(7);
    r = 0;
    svc::jrn_put_ip(7, r, "seven");
    use(mem);
    seed(7);
    const std::string seven = read_file(file(mem, 7));
    int st = 0;
    svc::jrn_mem_begin(3, st);
    ASSERT_EQ(st, 0);
    r = 0;
    svc::jrn_put_ip(3, r, "three");
    EXPECT_EQ(r, 1);
    r = 0;
    svc::jrn_put_ip(7, r, "seven");
    EXPECT_EQ(r, 6);  // appended to tool 7's table
    // Tool 3 written back and released; tool 7 loaded and locked.
    EXPECT_EQ(read_file(file(mem, 3)), read_file(file(direct, 3)));
    EXPECT_FALSE(fs::exists(file(mem, 3, ".lck")));
    EXPECT_TRUE(fs::exists(file(mem, 7, ".lck")));
    EXPECT_TRUE(svc::jrn_mem_active());
    EXPECT_EQ(svc::jrn_mem_tool(), 7);
    // "seven" is still in the table alone, so tool 7's file keeps its old bytes until the end.
    EXPECT_EQ(read_file(file(mem, 7)), seven);
    char buf[32];
    r = 0;
    svc::jrn_get_ip(7, r, buf, sizeof buf);
    EXPECT_EQ(r, 2);
    EXPECT_STREQ(buf, "entry line");
    EXPECT_EQ(svc::jrn_mem_end(st), 0);
    EXPECT_EQ(read_file(file(mem, 7)), read_file(file(direct, 7)));
    EXPECT_FALSE(fs::exists(file(mem, 7, ".lck")));
}

TEST_F(JournalMemTest, AReadForAnotherToolMovesALoadedTable) {
    seed(3);
    seed(7);
    int st = 0;
    EXPECT_EQ(svc::jrn_mem_load(3, st), 0);
    EXPECT_FALSE(svc::jrn_mem_active());
    int r = 0;
    svc::jrn_put_ip(3, r, "to the file");  // the mode is off: writes go to the file
    EXPECT_EQ(r, 6);
    char buf[32];
    r = 0;
    // The result is the length, 6 for "25.000", while r gets the record number.
    EXPECT_EQ(svc::jrn_get_code(7, r, 41, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "25.000");
    EXPECT_EQ(svc::jrn_mem_tool(), 7);
    EXPECT_TRUE(svc::jrn_mem_loaded());
    EXPECT_FALSE(fs::exists(file(mem, 3, ".lck")));
    r = 0;
    svc::jrn_find_code(7, r, 104);
    EXPECT_EQ(r, 3);
    svc::jrn_mem_end(st);
    EXPECT_FALSE(svc::jrn_mem_loaded());
    EXPECT_FALSE(fs::exists(file(mem, 7, ".lck")));
}

TEST_F(JournalMemTest, DeletingEverythingLeavesNoJournal) {
    struct Case {
        const char* name;
        bool by_code;     // jrn_delete_code -1, else every record by kind
        bool write_after;
    } cases[] = {{"code -1", true, false}, {"by kind", false, false}, {"code -1, then a write", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file(mem, 3));
        seed(3);
        int st = 0;
        svc::jrn_mem_begin(3, st);
        ASSERT_EQ(st, 0);
        int r = 0;
        if (c.by_code) {
            EXPECT_EQ(svc::jrn_delete_code(3, r, -1), 0);
        } else {
            // These four codes cover seed's live records, PP, IP, CO and 41; record 5 is already
            // deleted.
            for (int code : {101, 102, 104, 41}) {
                r = 0;
                svc::jrn_delete_code(3, r, code);
                EXPECT_EQ(r, 0);
            }
        }
        if (c.write_after) {
            r = 0;
            svc::jrn_put_cr(3, r, 1, 2);
            EXPECT_EQ(r, 1);
        }
        EXPECT_EQ(svc::jrn_mem_end(st), 0);
        EXPECT_FALSE(fs::exists(file(mem, 3, ".lck")));
        if (!c.write_after) {
            EXPECT_FALSE(fs::exists(file(mem, 3)));
            continue;
        }
        use(direct);
        fs::remove(file(direct, 3));
        r = 0;
        // The reference journal holds nothing but this one record, so equal bytes show that the
        // deleted records left no trace in the other file.
        svc::jrn_put_cr(3, r, 1, 2);
        use(mem);
        EXPECT_EQ(read_file(file(mem, 3)), read_file(file(direct, 3)));
    }
}

TEST_F(JournalMemTest, MemoryReadSizesAndRefusedCode) {
    seed(3);
    int st = 0;
    svc::jrn_mem_begin(3, st);
    ASSERT_EQ(st, 0);
    char buf[32];
    struct Case {
        // For 101, 104 and 102 the exact size is tried and then one byte less. On success the
        // result is the length and recno the record; on refusal the result is 0 and recno the
        // status. 107 is refused as a code, while 103 is accepted but has no live record.
        int code, size, result, recno;
    } cases[] = {
        {101, 20, 20, 1}, {101, 19, 0, svc::ST_TOO_LONG}, {104, 8, 8, 3}, {104, 7, 0, svc::ST_TOO_LONG},
        {102, 10, 10, 2}, {102, 9, 0, svc::ST_TOO_LONG},  {107, 32, 0, svc::ST_SYNTAX}, {103, 32, 0, svc::ST_NO_RECORD},
    };
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        int r = 0;
        EXPECT_EQ(svc::jrn_mem_get(r, c.code, buf, c.size), c.result) << c.code << " " << c.size;
        EXPECT_EQ(r, c.recno) << c.code << " " << c.size;
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the journal prints nothing for -42
    int r = 0;
    EXPECT_EQ(svc::jrn_put_code(3, r, 107, "x"), svc::ST_SYNTAX);
    r = 0;
    EXPECT_EQ(svc::jrn_delete_code(3, r, 107), svc::ST_SYNTAX);
    std::string f(12, '#');
    r = 0;
    EXPECT_EQ(svc::wjrn_get_code(3, r, 41, svc::field_of(f)), 6);
    EXPECT_EQ(f, "25.000      ");
    r = 0;
    EXPECT_EQ(svc::jrn_find_code(3, r, 107), 4);  // the numbered slot, as the last access set it
    int size = 0;
    r = 5;
    // Record 5 is deleted but keeps its room of 81 bytes, which the searches below try to reuse.
    svc::jrn_value_size(3, r, size);
    EXPECT_EQ(size, 81);
    int wanted = 20, start = 0;
    EXPECT_EQ(svc::jrn_find_free(3, 101, wanted, start, 1), 0);  // PP takes only an equal room
    wanted = 8;
    // An IP may take a larger room than the 8 bytes wanted; wanted comes back as the size of the
    // room found.
    EXPECT_EQ(svc::jrn_find_free(3, 102, wanted, start, 1), 5);
    EXPECT_EQ(wanted, 81);
}

TEST_F(JournalMemTest, DumpLines) {
    struct Case {
        plat::LibraryForm form;
        int tool;
        const char* title;
    } cases[] = {
        {plat::LibraryForm::Current, 12345, "\noutil2345.1.inf : 6 records\n\n"},
        {plat::LibraryForm::Current, 0, "\noutil.inf : 6 records\n\n"},
        {plat::LibraryForm::Older, 0, "\noutil0.inf : 6 records\n\n"},
    };
    for (const Case& c : cases) {
        // The form is set first because the journal's name depends on it: 12345 turns into 2345.1
        // here, and tool 0 loses or keeps its 0.
        plat::set_library_form(c.form);
        seed(c.tool);
        int st = 0;
        svc::jrn_mem_begin(c.tool, st);
        ASSERT_EQ(st, 0);
        int r = 0;
        // With 0 this is appended as record 6, so the deleted record 5 stays and is dumped with
        // dashes and its room.
        svc::jrn_put_cr(c.tool, r, 7, -7);
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        svc::jrn_mem_dump();
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(c.title) +
                      "[  1] 'PP' : type 1, X = 1.5000, Y = 2.5000, Zmax = 10.0000, Zmin = -3.0000\n"
                      "[  2] 'IP' : entry line\n"
                      "[  3] 'CO' : 11 12\n"
                      "[  4] '41' : 25.000\n"
                      "[  5]  --  : (81 bytes)\n"
                      "[  6] 'CR' : 7 -7\n");
        svc::jrn_mem_free(st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(svc::jrn_mem_free(st), svc::ST_NOT_ALLOWED);
        svc::jrn_mem_end(st);
        // Removed before the next pass sets its form, since tool 0 has a different file name under
        // the older one.
        svc::jrn_remove(c.tool);
    }
}

} // namespace
