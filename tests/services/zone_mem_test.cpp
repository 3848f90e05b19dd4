/*
 * Tests the memory mode of the zone store, in which zone.inf is read into a table, changed there
 * and written back later. Much of the proof is comparison: the same calls run on the file in one
 * directory and in memory in another, and both must leave the same bytes. zone_mem_begin takes the
 * lock and loads the table, zone_mem_flush writes but keeps the mode, and zone_mem_end writes,
 * releases the lock and leaves the mode. Record numbers travel through an in/out argument that
 * also carries failure statuses.
 */
#include "services/zone_mem.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "kvxtest.hpp"
#include "zone_dirs.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/status.hpp"
#include "services/zone.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

// Works with two zone directories, mem for the memory mode and direct for the reference made on
// the file. Store calls go to the zone last chosen with use().
class ZoneMemTest : public kvxtest::TwoZoneTest {
protected:
    // A failed ASSERT leaves a test early, perhaps with the table still loaded, so the mode is
    // ended before the store is closed and the base fixture cleans up. The loaded check covers
    // zone_mem_load, which fills the table without making the mode active.
    void TearDown() override {
        int s = 0;
        if (svc::zone_mem_active() || svc::zone_mem_loaded()) svc::zone_mem_end(s);
        svc::zone_close(s);
        TwoZoneTest::TearDown();
    }
    fs::path inf(const fs::path& z) const { return z / "zone.inf"; }
    fs::path lck(const fs::path& z) const { return z / "zone.lck"; }

    // The same records in a zone, written straight to the file:
    //  1 PJ "Project A", 2 CN 42 (deleted), 3 EC 2.5, 4 CB (3, 4),
    //  5 numbered 31 "0.5", 6 PG (deleted, room 81), 7 CN 5.
    void seed(const fs::path& z) {
        use(z);
        // 0 appends, and the call writes the new record's number back into r. Without the reset
        // the next put would aim at that record instead of adding one.
        int r = 0;
        svc::zone_put_pj(r, "Project A");
        r = 0;
        svc::zone_put_cn(r, 42);
        r = 0;
        svc::zone_put_ec(r, 2.5f);
        r = 0;
        svc::zone_put_cb(r, 3, 4);
        r = 0;
        svc::zone_put_code(r, 31, "0.5");
        r = 0;
        svc::zone_put_pg(r, "old group");
        r = 0;
        svc::zone_put_cn(r, 5);
        r = 6;
        svc::zone_del_pg(r);
        r = 2;
        svc::zone_del_cn(r);
        ASSERT_EQ(r, 2);
    }
};

std::string text_field(const char* s, int len) {
    std::string f(static_cast<std::size_t>(len), ' ');
    std::memcpy(f.data(), s, std::strlen(s));
    return f;
}

// Every change a caller can make, through the store's ordinary entries; run
// once on the file and once in memory, they must leave the same zone.inf.
void changes() {
    int r = 1;
    svc::zone_put_pj(r, "Project B");  // rewrite in place
    EXPECT_EQ(r, 1);
    // -1 asks for the first deleted record with room. Record 2 held a 4-byte integer, which is
    // also what TB stores, so it is taken before record 6.
    r = -1;
    std::int32_t tb = 9;
    svc::zone_put_tb(r, tb);  // reuses the deleted CN record
    EXPECT_EQ(r, 2);
    r = 0;
    svc::zone_put_code(r, 32, "part parameters");  // appended
    EXPECT_EQ(r, 8);
    r = 0;
    std::string field = text_field("Surface", 20);
    svc::wzone_put_su(r, svc::field_of(field));  // appended, trailing blanks kept
    EXPECT_EQ(r, 9);
    r = 4;
    svc::zone_del_cb(r);
    r = 0;
    svc::zone_del_cn(r);  // every CN: record 7
    EXPECT_EQ(r, 0);
    r = 5;
    svc::zone_put_code(r, 31, "0.75");
    EXPECT_EQ(r, 5);
    r = 0;
    float ec = 0;
    svc::zone_get_ec(r, ec);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(ec, 2.5f);
}

TEST_F(ZoneMemTest, ChangesInMemoryLeaveTheFileOfDirectChanges) {
    seed(direct);
    changes();
    seed(mem);
    int st = 0;
    EXPECT_EQ(svc::zone_mem_begin(st), 0);
    ASSERT_TRUE(svc::zone_mem_active());
    // Locked for the whole mode, and nothing written yet.
    EXPECT_TRUE(fs::exists(lck(mem)));
    const std::string before = read_file(inf(mem));
    changes();
    EXPECT_EQ(read_file(inf(mem)), before);
    // A flush brings the file up to date while the mode and its lock go on; the end then leaves
    // the same bytes and releases the lock.
    EXPECT_EQ(svc::zone_mem_flush(st), 0);
    EXPECT_EQ(read_file(inf(mem)), read_file(inf(direct)));
    EXPECT_TRUE(fs::exists(lck(mem)));
    EXPECT_EQ(svc::zone_mem_end(st), 0);
    EXPECT_FALSE(svc::zone_mem_active());
    EXPECT_EQ(read_file(inf(mem)), read_file(inf(direct)));
    EXPECT_FALSE(fs::exists(lck(mem)));
}

TEST_F(ZoneMemTest, FlushTwiceThenEndWritesEachChangeOnce) {
    auto work = [] {
        int r = 0;
        svc::zone_put_ge(r, "appended once");
        r = 3;
        svc::zone_del_ec(r);
        r = 1;
        svc::zone_put_pj(r, "Rewritten");
    };
    seed(direct);
    work();
    const std::string flushed = read_file(inf(direct));
    int r = 0;
    svc::zone_put_ch(r, 77);  // a change after the flushes
    const std::string ended = read_file(inf(direct));

    seed(mem);
    int st = 0;
    svc::zone_mem_begin(st);
    ASSERT_EQ(st, 0);
    work();
    EXPECT_EQ(svc::zone_mem_flush(st), 0);
    EXPECT_EQ(read_file(inf(mem)), flushed);
    EXPECT_TRUE(svc::zone_mem_active());
    EXPECT_TRUE(fs::exists(lck(mem)));
    // An append written a second time would make the file longer than the snapshot, so a repeated
    // flush must add nothing.
    EXPECT_EQ(svc::zone_mem_flush(st), 0);
    EXPECT_EQ(read_file(inf(mem)), flushed);
    r = 0;
    svc::zone_put_ch(r, 77);
    EXPECT_EQ(r, 9);  // the table follows the file's numbering
    EXPECT_EQ(svc::zone_mem_end(st), 0);
    EXPECT_EQ(read_file(inf(mem)), ended);
    EXPECT_FALSE(fs::exists(lck(mem)));
}

TEST_F(ZoneMemTest, DeleteEverythingLeavesNoFile) {
    struct Case {
        const char* name;
        bool seeded;
        bool write_after;
    } cases[] = {{"existing zone", true, false}, {"missing zone", false, false}, {"written again", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the mem zone and seed() appends, so a file left by the case before would
        // shift the record numbers.
        fs::remove(inf(mem));
        if (c.seeded) seed(mem);
        use(mem);
        int st = 0;
        svc::zone_mem_begin(st);
        ASSERT_EQ(st, 0);
        int r = 0;
        // Code -1 drops the records but not the mode: the table stays in use, empty, and numbering
        // starts again at 1, as the put below shows.
        EXPECT_EQ(svc::zone_delete_code(r, -1), 0);
        EXPECT_TRUE(svc::zone_mem_active());
        if (c.write_after) {
            r = 0;
            svc::zone_put_cn(r, 8);
            EXPECT_EQ(r, 1);
        }
        EXPECT_EQ(svc::zone_mem_end(st), 0);
        EXPECT_FALSE(fs::exists(lck(mem)));
        if (!c.write_after) {
            EXPECT_FALSE(fs::exists(inf(mem)));
            continue;
        }
        // Only the new record: the old ones went with the file.
        ASSERT_TRUE(fs::exists(inf(mem)));
        fs::remove(inf(direct));
        use(direct);
        r = 0;
        svc::zone_put_cn(r, 8);
        EXPECT_EQ(read_file(inf(mem)), read_file(inf(direct)));
    }
}

TEST_F(ZoneMemTest, DeletingEveryEntryDeletesTheFile) {
    use(mem);
    int r = 0;
    svc::zone_put_pj(r, "only");
    int st = 0;
    svc::zone_mem_begin(st);
    r = 1;
    svc::zone_del_pj(r);
    EXPECT_EQ(r, 1);
    svc::zone_mem_end(st);
    EXPECT_FALSE(fs::exists(inf(mem)));
}

TEST_F(ZoneMemTest, ReadsFromTheTable) {
    seed(mem);
    int st = 0;
    svc::zone_mem_begin(st);
    ASSERT_EQ(st, 0);
    char buf[16];
    int r = 0;
    EXPECT_EQ(svc::zone_get_pj(r, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "Project A");
    std::int32_t a = 0, b = 0;
    r = 0;
    EXPECT_EQ(svc::zone_get_cn(r, a), 7);  // record 2 is deleted
    EXPECT_EQ(a, 5);
    r = 0;
    EXPECT_EQ(svc::zone_get_cb(r, a, b), 4);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    std::string f(8, '#');
    r = 0;
    EXPECT_EQ(svc::wzone_get_code(r, 31, svc::field_of(f)), 3);
    EXPECT_EQ(f, "0.5     ");
    r = 0;
    std::string g(6, '#');
    EXPECT_EQ(svc::wzone_get_code(r, 108, svc::field_of(g)), 0);
    EXPECT_EQ(r, svc::ST_NO_RECORD);
    EXPECT_EQ(g, "      ");
    r = 0;
    EXPECT_EQ(svc::zone_find_code(r, 105), 7);
    r = 7;
    EXPECT_EQ(svc::zone_find_code(r, 105), svc::ST_NO_RECORD);
    int size = 0;
    r = 6;
    svc::zone_value_size(r, size);
    EXPECT_EQ(size, 81);
    r = 0;
    svc::zone_value_size(r, size);
    EXPECT_EQ(size, 81);  // entry 0 for recno below 1
    r = 99;
    svc::zone_value_size(r, size);
    EXPECT_EQ(r, svc::ST_READ_ERROR);
    // Reuse search in the table, always from the first entry.
    struct Case {
        // wanted goes in as the room needed and comes back as the room found, 0 if there is none.
        // The last case names no room and gets the larger free entry, 81 against 4.
        int kind_or_code, wanted, start, room;
    } cases[] = {
        {105, 4, 2, 4},  // INTEGER: an equal room
        {101, 4, 2, 4},  // a text kind takes any larger room
        {101, 81, 6, 81},
        {105, 8, 0, 0},  // nothing of that room
        {100, 0, 6, 81}, // the largest free entry
    };
    for (const Case& c : cases) {
        // start goes in as 3, yet entry 2 is found. Entries 2 and 6 each turn up in two cases, so
        // a search here does not reserve what it finds, while the same call on the file can mark
        // the record as taken.
        int wanted = c.wanted, start = 3;
        EXPECT_EQ(svc::zone_find_free(c.kind_or_code, wanted, start, 1), c.start) << c.kind_or_code;
        EXPECT_EQ(wanted, c.room);
    }
}

TEST_F(ZoneMemTest, MemoryReadSizes) {
    use(mem);
    int r = 0;
    svc::zone_put_cm(r, "0123456789");
    r = 0;
    svc::zone_put_cn(r, 12);
    int st = 0;
    svc::zone_mem_begin(st);
    ASSERT_EQ(st, 0);
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    r = 0;
    EXPECT_EQ(svc::zone_mem_get(r, 103, buf, 10), 10);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(std::string(buf, 11), "0123456789#");  // no terminator
    testing::internal::CaptureStdout();
    r = 0;
    EXPECT_EQ(svc::zone_mem_get(r, 103, buf, 9), 0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(MemZone : WF_TOOLONG) nbcar = 10, chaine_len = 9\n");
    EXPECT_EQ(r, svc::ST_TOO_LONG);
    // recno 2 searches from record 3 on and finds no further CN, while -5 counts as 0. A 4-byte
    // integer is not cut to fit 3 bytes.
    struct Case {
        int recno, code, size, result, out;
    } cases[] = {
        {0, 105, 4, 4, 2}, {0, 105, 3, 0, svc::ST_TOO_LONG}, {2, 105, 4, 0, svc::ST_NO_RECORD},
        {-5, 105, 4, 4, 2}, {0, 106, 4, 0, svc::ST_NO_RECORD}, {0, -7, 4, 0, svc::ST_NOT_ALLOWED},
    };
    for (const Case& c : cases) {
        r = c.recno;
        EXPECT_EQ(svc::zone_mem_get(r, c.code, buf, c.size), c.result) << c.code << " " << c.size;
        EXPECT_EQ(r, c.out);
    }
}

TEST_F(ZoneMemTest, MemoryWritesAndDeletes) {
    seed(mem);
    int st = 0;
    svc::zone_mem_begin(st);
    ASSERT_EQ(st, 0);
    std::int32_t v = 1;
    // recno -2: the second free entry with room (entries 2 and 6 are free).
    int r = -2;
    EXPECT_EQ(svc::zone_mem_put(r, 105, &v, 4), 6);
    // Entry 6 is in use now and only entry 2 is free. There is no third one to take, so the value
    // goes to the end as 8.
    r = -3;
    EXPECT_EQ(svc::zone_mem_put(r, 105, &v, 4), 8);  // none: appended
    // Entry 2 has a room of 4, less than the 81 that a short text takes. An integer needs 4 bytes,
    // so 2 are refused. 20 lies past the 8 entries, so that value becomes entry 9.
    struct Case {
        const char* what;
        int recno, code, length, out;
    } cases[] = {
        {"code 100 refused", 0, 100, 4, svc::ST_MISMATCH},
        {"too little room", 2, 101, 4, svc::ST_NO_FIT},
        {"value too short", 0, 105, 2, svc::ST_NO_FIT},
        {"beyond the table appends", 20, 105, 4, 9},
    };
    for (const Case& c : cases) {
        r = c.recno;
        svc::zone_mem_put(r, c.code, "abcd", c.length);
        EXPECT_EQ(r, c.out) << c.what;
    }
    // These run on the table as the puts left it: entries 6 to 9 hold code 105, and the last case
    // frees them together. An entry already free answers 0 here, whereas the file store gives its
    // number again.
    struct Del {
        const char* what;
        int recno, code, out;
    } dels[] = {
        {"another code", 1, 102, svc::ST_MISMATCH},
        {"beyond the table", 30, 101, svc::ST_READ_ERROR},
        {"already free", 2, 105, 0},
        {"one entry", 3, 106, 3},
        {"every entry of a code", 0, 105, 0},
    };
    for (const Del& d : dels) {
        r = d.recno;
        svc::zone_mem_delete(r, d.code);
        EXPECT_EQ(r, d.out) << d.what;
    }
    r = 0;
    EXPECT_EQ(svc::zone_find_code(r, 105), svc::ST_NO_RECORD);
    int s = 0;
    svc::zone_mem_end(s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(svc::zone_mem_free(s), svc::ST_NOT_ALLOWED);
    r = 0;
    EXPECT_EQ(svc::zone_mem_put(r, 105, &v, 4), svc::ST_NOT_ALLOWED);
}

TEST_F(ZoneMemTest, LoadAloneReadsByCodeAndWritesToTheFile) {
    seed(mem);
    int st = 0;
    EXPECT_EQ(svc::zone_mem_load(st), 0);
    EXPECT_TRUE(svc::zone_mem_loaded());
    // With the table loaded but the mode not active, writes go to the file and the table grows
    // stale: reads by code see the loaded value until zone_mem_end.
    EXPECT_FALSE(svc::zone_mem_active());
    int r = 1;
    svc::zone_put_pj(r, "On the file");
    EXPECT_EQ(r, 1);
    char buf[32] = {};
    r = 0;
    svc::zone_get_code(r, 101, buf, sizeof buf);
    EXPECT_STREQ(buf, "Project A");  // the table is not updated
    r = 0;
    svc::zone_get_pj(r, buf, sizeof buf);
    EXPECT_STREQ(buf, "On the file");  // by-kind reads go to the file
    EXPECT_EQ(svc::zone_mem_end(st), 0);
    EXPECT_FALSE(svc::zone_mem_loaded());
    EXPECT_FALSE(fs::exists(lck(mem)));
    r = 0;
    svc::zone_get_code(r, 101, buf, sizeof buf);
    EXPECT_STREQ(buf, "On the file");
}

TEST_F(ZoneMemTest, DumpLines) {
    seed(mem);
    int st = 0;
    svc::zone_mem_begin(st);
    ASSERT_EQ(st, 0);
    int r = 0;
    std::int32_t pair[2] = {-1, 20};
    // Entry 8 holds two integers, and entry 9 an empty value under a one-digit code, which the
    // dump shows with two digits.
    svc::zone_mem_put(r, 110, pair, 8);
    r = 0;
    svc::zone_mem_put(r, 7, "", 0);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    svc::zone_mem_dump();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nzone.inf : 9 records\n\n"
              "[  1] 'PJ' : Project A\n"
              "[  2]  --  : (4 bytes)\n"
              "[  3] 'EC' : 2.5000\n"
              "[  4] 'CB' : 3 4\n"
              "[  5] '31' : 0.5\n"
              "[  6]  --  : (81 bytes)\n"
              "[  7] 'CN' : 5\n"
              "[  8] 'RE' : -1 20\n"
              "[  9] '07' : \n");
}

TEST_F(ZoneMemTest, FailedLoadLeavesTheFileAndNoLock) {
    seed(mem);
    std::string whole = read_file(inf(mem));
    // The last record cut short.
    write_file(inf(mem), whole.substr(0, whole.size() - 3));
    // Record 7 is a CN whose 4-byte value has lost 3 bytes. The begin must fail with a negative
    // status and leave no table, no lock and the file as it is here.
    const std::string cut = read_file(inf(mem));
    int st = 0;
    svc::zone_mem_begin(st);
    EXPECT_LT(st, 0);
    EXPECT_FALSE(svc::zone_mem_active());
    EXPECT_FALSE(svc::zone_mem_loaded());
    EXPECT_EQ(read_file(inf(mem)), cut);
    EXPECT_FALSE(fs::exists(lck(mem)));
}

// zone.inf as a machine of the other byte order writes it.
std::string other_byte_order(std::string f) {
    auto rev = [&f](std::size_t at, std::size_t n) {
        for (std::size_t i = 0; i < n / 2; ++i) std::swap(f[at + i], f[at + n - 1 - i]);
    };
    rev(0, 4);
    // After the first 4 bytes, five header words up to byte 24 are swapped; the rest up to byte
    // 160, where the records start, stays.
    for (std::size_t at = 4; at < 24; at += 4) rev(at, 4);
    std::size_t p = 160;
    while (p + 4 <= f.size()) {
        // The length is read low byte first, so the input must be in that order. It is taken
        // before the bytes are reversed below, because the step to the next record needs it.
        const std::size_t own = static_cast<unsigned char>(f[p]) | static_cast<std::size_t>(static_cast<unsigned char>(f[p + 1])) << 8;
        const std::size_t body = p + 4;
        const std::string desc = f.substr(body, f.find('\0', body) - body);
        // The value follows the descriptor, its NUL and 3 more bytes. For a CN that is 15 + 4 = 19
        // bytes into the body; with the 4-byte value the body is 23 long, so the next record
        // starts 27 bytes after this one.
        const std::size_t value = body + desc.size() + 4;
        // Integers and reals are reversed as whole words, a pair as two separate ones. Text reads
        // the same in both orders and is left alone.
        if (desc == "001C 002C 001I " || desc == "001C 002C 001R ") rev(value, 4);
        if (desc == "001C 002C 002I ") {
            rev(value, 4);
            rev(value + 4, 4);
        }
        rev(p, 2);
        rev(p + 2, 2);
        p = body + own;
    }
    return f;
}

TEST_F(ZoneMemTest, LoadsAFileOfTheOtherByteOrder) {
    seed(mem);
    const std::string swapped = other_byte_order(read_file(inf(mem)));
    write_file(inf(mem), swapped);
    int st = 0;
    svc::zone_mem_begin(st);
    ASSERT_EQ(st, 0);
    float ec = 0;
    int r = 0;
    EXPECT_EQ(svc::zone_get_ec(r, ec), 3);
    EXPECT_EQ(ec, 2.5f);
    std::int32_t a = 0, b = 0;
    r = 0;
    EXPECT_EQ(svc::zone_get_cb(r, a, b), 4);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    r = 0;
    EXPECT_EQ(svc::zone_get_cn(r, a), 7);
    EXPECT_EQ(a, 5);
    char buf[16];
    r = 0;
    EXPECT_EQ(svc::zone_mem_get(r, 31, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "0.5");
    EXPECT_EQ(svc::zone_mem_end(st), 0);
    // No record was changed, so the end must not rewrite the file in this machine's own order.
    EXPECT_EQ(read_file(inf(mem)), swapped);
}

} // namespace
