#include "services/zone.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "kvxtest.hpp"
#include "zone_dirs.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/journal.hpp"
#include "services/lock.hpp"
#include "services/status.hpp"
#include "services/zone_mem.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::write_file;

class ZoneTest : public kvxtest::OneZoneTest {
protected:
    void SetUp() override {
        OneZoneTest::SetUp();
        use_zone(zone);
    }
    void TearDown() override {
        int s = 0;
        svc::zone_close(s);
        svc::lock_set_timing(0, 0);
        OneZoneTest::TearDown();
    }
    void use_zone(const fs::path& z) {
        use(z);
        inf = z / "zone.inf";
        lck = z / "zone.lck";
    }
    std::string text(int n, char c = 'a') { return std::string(static_cast<std::size_t>(n), c); }
    int put_pj(const std::string& t, int recno = 0) {
        svc::zone_put_pj(recno, t.c_str());
        return recno;
    }

    fs::path inf, lck;
};

TEST_F(ZoneTest, FirstRecordsOfAnEmptyZoneAreByteExact) {
    EXPECT_EQ(put_pj("Project A"), 1);
    int recno = 0;
    EXPECT_EQ(svc::zone_put_cn(recno, 42), 2);
    EXPECT_EQ(read_file(inf), read_file(kvxtest::data_path("stores/zone_pj_cn.inf")));
    EXPECT_FALSE(fs::exists(lck));
}

TEST_F(ZoneTest, ReadsAStoredFile) {
    write_file(inf, read_file(kvxtest::data_path("stores/zone_pj_cn.inf")));
    char buf[64];
    int recno = 0;
    EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "Project A");
    std::int32_t v = 0;
    recno = 0;
    EXPECT_EQ(svc::zone_get_cn(recno, v), 2);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(svc::zone_key_index("CN"), svc::ZONE_CN);
    EXPECT_EQ(svc::zone_key_index("zz"), 0);
}

TEST_F(ZoneTest, TextRooms) {
    struct Case {
        int length;
        int room;
    } cases[] = {{0, 81}, {79, 81}, {80, 161}, {239, 241}};
    for (const Case& c : cases) {
        std::string t = text(c.length, static_cast<char>('A' + c.length % 26));
        int recno = put_pj(t);
        ASSERT_GE(recno, 1) << c.length;
        int size = 0;
        int r = recno;
        svc::zone_value_size(r, size);
        EXPECT_EQ(size, c.room) << c.length;
        char buf[300];
        r = recno - 1;
        EXPECT_EQ(svc::zone_get_pj(r, buf, sizeof buf), recno);
        EXPECT_EQ(std::string(buf), t) << c.length;
    }
    // An empty text is stored with a length byte of 1 and 80 bytes 0x01.
    std::string file = read_file(inf);
    EXPECT_EQ(file.substr(160 + 4 + 19, 81), std::string(1, '\1') + std::string(80, '\1'));
    // 240 characters do not fit any room, and nothing is written.
    std::string before = read_file(inf);
    EXPECT_EQ(put_pj(text(240)), svc::ST_TOO_LONG);
    EXPECT_EQ(read_file(inf), before);
}

TEST_F(ZoneTest, RefusedTextLeavesNoFile) {
    EXPECT_EQ(put_pj(text(240)), svc::ST_TOO_LONG);
    EXPECT_EQ(put_pj(text(300), -1), svc::ST_TOO_LONG);
    EXPECT_FALSE(fs::exists(inf));
    EXPECT_FALSE(fs::exists(lck));
}

TEST_F(ZoneTest, RewriteInPlace) {
    put_pj(text(10));
    put_pj(text(10, 'b'));
    std::string before = read_file(inf);
    EXPECT_EQ(put_pj(text(79, 'c'), 1), 1);  // same padded size
    char buf[300];
    int recno = 0;
    svc::zone_get_pj(recno, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), text(79, 'c'));
    EXPECT_EQ(read_file(inf).size(), before.size());
    std::string kept = read_file(inf);
    EXPECT_EQ(put_pj(text(80), 1), svc::ST_NO_FIT);  // larger padded size
    EXPECT_EQ(read_file(inf), kept);
}

TEST_F(ZoneTest, ReadPositions) {
    // Reading a missing store leaves no file and no lock behind.
    char buf[16];
    int recno = 0;
    EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), svc::ST_NO_RECORD);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_FALSE(fs::exists(inf));
    EXPECT_FALSE(fs::exists(lck));
    EXPECT_TRUE(fs::is_empty(zone));

    put_pj("one");
    put_pj("two");
    put_pj("three");
    struct Case {
        int recno;
        int result;
        const char* text;
    } cases[] = {{0, 1, "one"}, {1, 2, "two"}, {2, 3, "three"}, {3, svc::ST_NO_RECORD, ""},
                 {5, svc::ST_READ_ERROR, ""}, {-2, svc::ST_NO_RECORD, ""}};
    for (const Case& c : cases) {
        int r = c.recno;
        svc::zone_get_pj(r, buf, sizeof buf);
        EXPECT_EQ(r, c.result) << c.recno;
        EXPECT_STREQ(buf, c.text) << c.recno;
    }
    // A short buffer gets size - 1 characters and a NUL.
    recno = 2;
    svc::zone_get_pj(recno, buf, 4);
    EXPECT_STREQ(buf, "thr");
}

TEST_F(ZoneTest, ReuseOfDeletedRecords) {
    put_pj("one");
    put_pj("two");
    put_pj("three");
    int recno = 0;
    svc::zone_put_cn(recno, 7);  // 4
    recno = 2;
    ASSERT_EQ(svc::zone_del_pj(recno), 2);
    // -1: the first deleted record with room after record 0.
    EXPECT_EQ(put_pj("new", -1), 2);
    // Nothing deleted any more: appended.
    EXPECT_EQ(put_pj("more", -1), 5);
    // A deleted record before the start is not taken: -n-1 searches after n.
    recno = 1;
    svc::zone_del_pj(recno);
    EXPECT_EQ(put_pj("after2", -3), 6);
    EXPECT_EQ(put_pj("after0", -1), 1);
    // A record of no text room (an INTEGER) is not taken by a text, but
    // kinds sharing a descriptor share records.
    recno = 4;
    svc::zone_del_cn(recno);
    EXPECT_EQ(put_pj("text", -1), 7);
    recno = -1;
    EXPECT_EQ(svc::zone_put_tb(recno, 9), 4);
    std::int32_t v = 0;
    recno = 0;
    EXPECT_EQ(svc::zone_get_tb(recno, v), 4);
    EXPECT_EQ(v, 9);
    // A text of a larger padded size does not fit the room of 81.
    recno = 1;
    svc::zone_del_pj(recno);
    EXPECT_EQ(put_pj(text(100), -1), 8);
}

TEST_F(ZoneTest, ReservedRecordIsNeitherLiveNorOfferedAgain) {
    put_pj("one");
    put_pj("two");
    int recno = 1;
    svc::zone_del_pj(recno);
    int wanted = 81, start = 0;
    EXPECT_EQ(svc::zone_find_free(101, wanted, start, 1), 1);
    EXPECT_EQ(wanted, 81);
    EXPECT_EQ(read_file(inf)[160 + 4 + 16], 'x');
    wanted = 81;
    start = 0;
    EXPECT_EQ(svc::zone_find_free(101, wanted, start, 1), 0);
    EXPECT_EQ(put_pj("three", -1), 3);
    char buf[16];
    recno = 0;
    EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), 2);
    // Without a wanted room the largest deleted record wins (100: any zone
    // record, measured as a text record).
    put_pj(text(100));  // 4, room 161
    recno = 4;
    svc::zone_del_pj(recno);
    recno = 3;
    svc::zone_del_pj(recno);
    wanted = 0;
    start = 0;
    EXPECT_EQ(svc::zone_find_free(100, wanted, start, 1), 4);
    EXPECT_EQ(wanted, 161);
    EXPECT_EQ(read_file(inf)[160 + 3 * 104 + 4 + 16], 'X');  // not marked
}

TEST_F(ZoneTest, DeleteByKind) {
    int recno = 0;
    // No file at all: it is made for the access and has no record 1.
    EXPECT_EQ(svc::zone_del_pj(recno), svc::ST_READ_ERROR);
    EXPECT_FALSE(fs::exists(inf));

    svc::zone_put_cn(recno = 0, 1);
    recno = 0;
    EXPECT_EQ(svc::zone_del_pj(recno), 0);  // other records only
    put_pj("a");
    svc::zone_put_cn(recno = 0, 2);
    put_pj("b");
    std::string ge = "g";
    svc::zone_put_ge(recno = 0, ge.c_str());
    put_pj("c");
    recno = 0;
    EXPECT_EQ(svc::zone_del_pj(recno), 0);
    char buf[16];
    recno = 0;
    EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), svc::ST_NO_RECORD);
    recno = 0;
    EXPECT_EQ(svc::zone_get_ge(recno, buf, sizeof buf), 5);
    std::int32_t v = 0;
    recno = 1;
    EXPECT_EQ(svc::zone_get_cn(recno, v), 3);
    EXPECT_EQ(v, 2);

    put_pj("live");  // 7
    struct Case {
        int (*del)(int&);
        int result;
    } cases[] = {{svc::zone_del_pg, svc::ST_MISMATCH}, {svc::zone_del_cn, svc::ST_SYNTAX},
                 {svc::zone_del_pj, 7}, {svc::zone_del_pj, 7} /* already deleted */};
    for (const Case& c : cases) {
        recno = 7;
        EXPECT_EQ(c.del(recno), c.result);
    }
    recno = 9;
    EXPECT_EQ(svc::zone_del_pj(recno), svc::ST_READ_ERROR);
}

TEST_F(ZoneTest, ByReferenceFieldsAreReadWhole) {
    char field[40];
    std::memset(field, 'q', sizeof field);
    int recno = 0;
    EXPECT_EQ(svc::wzone_put_pj(recno, svc::Field(field)), 1);
    char out[40];
    recno = 0;
    EXPECT_EQ(svc::wzone_get_pj(recno, svc::Field(out)), 1);
    EXPECT_EQ(std::string(out, 40), std::string(40, 'q'));

    // The whole field is stored, trailing blanks included; a shorter text
    // reads back padded with blanks.
    char shortf[12];
    std::memcpy(shortf, "abc         ", 12);
    recno = 0;
    svc::wzone_put_cm(recno, svc::Field(shortf));
    char plain[32];
    recno = 0;
    svc::zone_get_cm(recno, plain, sizeof plain);
    EXPECT_STREQ(plain, "abc         ");
    recno = 0;
    svc::wzone_get_cm(recno, svc::Field(out));
    EXPECT_EQ(std::string(out, 40), "abc" + std::string(37, ' '));
    // Nothing found: the whole field is blank.
    recno = 0;
    svc::wzone_get_su(recno, svc::Field(out));
    EXPECT_EQ(recno, svc::ST_NO_RECORD);
    EXPECT_EQ(std::string(out, 40), std::string(40, ' '));
}

TEST_F(ZoneTest, ByCode) {
    int recno = 0;
    char f[8];
    float scale = 2.5f;
    std::memcpy(f, &scale, 4);
    std::memcpy(f + 4, "    ", 4);
    EXPECT_EQ(svc::wzone_put_code(recno, 106, svc::Field(f)), 1);
    float got = 0;
    recno = 0;
    EXPECT_EQ(svc::zone_get_ec(recno, got), 1);
    EXPECT_EQ(got, 2.5f);
    char raw[4];
    recno = 0;
    EXPECT_EQ(svc::zone_get_code(recno, 106, raw, 4), 4);
    EXPECT_EQ(recno, 1);
    EXPECT_EQ(std::memcmp(raw, &scale, 4), 0);
    recno = 0;
    svc::zone_get_code(recno, 106, raw, 3);
    EXPECT_EQ(recno, svc::ST_NO_FIT);

    // Numbered records: the slot takes the digits of every numbered access.
    recno = 0;
    svc::zone_put_code(recno, 31, "gap 0.5");
    recno = 0;
    svc::zone_put_code(recno, 32, "params");
    char out[20];
    recno = 0;
    EXPECT_EQ(svc::wzone_get_code(recno, 31, svc::Field(out)), 7);
    EXPECT_EQ(recno, 2);
    EXPECT_EQ(std::string(out, 20), "gap 0.5" + std::string(13, ' '));
    recno = 0;
    EXPECT_EQ(svc::zone_find_code(recno, 113), 2);  // the slot as it stands
    recno = 0;
    EXPECT_EQ(svc::zone_find_code(recno, 32), 3);
    recno = 0;
    EXPECT_EQ(svc::zone_get_code(recno, -5, out, sizeof out), 0);
    EXPECT_EQ(recno, svc::ST_NOT_ALLOWED);
    // A text kind read into a buffer of no room delivers nothing and reads
    // nothing of the caller's memory.
    recno = 0;
    svc::zone_put_pj(recno, "Project");
    char none[1] = {'Z'};
    recno = 0;
    EXPECT_EQ(svc::zone_get_code(recno, 101, none, 0), 0);
    EXPECT_EQ(recno, 4);
    EXPECT_EQ(none[0], 'Z');
    recno = 0;
    EXPECT_EQ(svc::zone_get_code(recno, 101, none, 1), 0);
    EXPECT_EQ(none[0], '\0');
    // Code -1 deletes the file itself.
    recno = 0;
    EXPECT_EQ(svc::zone_delete_code(recno, -1), 0);
    EXPECT_FALSE(fs::exists(inf));
    EXPECT_FALSE(fs::exists(lck));
}

// A damaged store long enough for its header keeps its bytes: every entry
// answers with the open's status, and nothing is recreated.
TEST_F(ZoneTest, DamagedStoreIsLeftAsItIs) {
    struct Case {
        const char* what;
        std::string damaged;
        int status;
    } cases[] = {{"bad magic", read_file(kvxtest::data_path("stores/zone_bad_magic.inf")), svc::ST_BAD_SIGNATURE},
                 {"a header's length of zeros", std::string(160, '\0'), svc::ST_BAD_SIGNATURE}};
    for (plat::LibraryForm form : {plat::LibraryForm::Current, plat::LibraryForm::Older}) {
        plat::set_library_form(form);
        for (const Case& c : cases) {
            write_file(inf, c.damaged);
            EXPECT_EQ(put_pj("wipe?"), c.status) << c.what;
            int recno = 0;
            char buf[8];
            EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), c.status) << c.what;
            EXPECT_EQ(read_file(inf), c.damaged) << c.what;
            EXPECT_FALSE(fs::exists(lck));
        }
    }
}

// A store that opens in no mode answers the status of the last attempt: a
// directory in its place fails the update open, then the read-only open
// reads no header (the older form makes no read-only attempt).
TEST_F(ZoneTest, StoreThatOpensInNoModeGivesTheLastAttemptsStatus) {
    fs::create_directory(inf);
    struct Case {
        plat::LibraryForm form;
        int status;
    } cases[] = {{plat::LibraryForm::Current, svc::ST_READ_ERROR}, {plat::LibraryForm::Older, svc::ST_NOT_FOUND}};
    for (const Case& c : cases) {
        plat::set_library_form(c.form);
        int recno = 0;
        float scale = 0;
        EXPECT_EQ(svc::zone_get_ec(recno, scale), c.status);
        EXPECT_TRUE(fs::is_directory(inf));
        EXPECT_FALSE(fs::exists(lck));
    }
}

// A store file too short for its header holds no record (its first access
// ended before the header was written): it counts as missing and is made
// anew, so that the zone can store its scale again.
TEST_F(ZoneTest, StoreTooShortForItsHeaderIsMadeAnew) {
    const std::string shorts[] = {"", "KRVX", read_file(kvxtest::data_path("stores/zone_short_header.inf")),
                                  std::string(159, '\0')};
    for (plat::LibraryForm form : {plat::LibraryForm::Current, plat::LibraryForm::Older}) {
        plat::set_library_form(form);
        for (const std::string& bytes : shorts) {
            write_file(inf, bytes);
            int recno = 0;
            float scale = 0;
            EXPECT_EQ(svc::zone_get_ec(recno, scale), svc::ST_NO_RECORD) << bytes.size();
            EXPECT_FALSE(fs::exists(inf)) << bytes.size();  // a read leaves no file behind
            write_file(inf, bytes);
            recno = 0;
            EXPECT_EQ(svc::zone_put_ec(recno, 2.5f), 1) << bytes.size();
            recno = 0;
            EXPECT_EQ(svc::zone_get_ec(recno, scale), 1) << bytes.size();
            EXPECT_EQ(scale, 2.5f);
            fs::remove(inf);
        }
    }
}

// The header of a new store reaches the file at once: a process killed
// during its first access to a fresh zone leaves a store that opens.
TEST_F(ZoneTest, StoreKilledWhileCreatedStaysUsable) {
    const kvxtest::RunResult r = kvxtest::run_child([] {
        int status = 0;
        svc::zone_keep_open(status);  // creates zone.inf, as a first read does
        if (status == 0) ::kill(::getpid(), SIGKILL);
    });
    ASSERT_TRUE(kvxtest::exited(r, 128 + SIGKILL));
    std::string left = read_file(inf);
    ASSERT_EQ(left.size(), 160u);
    EXPECT_EQ(left.substr(0, 4), "KRVX");
    fs::remove(lck);  // the dead process's lock, out of the way
    int recno = 0;
    EXPECT_EQ(svc::zone_put_ec(recno, 4.0f), 1);
    recno = 0;
    EXPECT_EQ(svc::zone_put_code(recno, 31, "0.05"), 2);  // the gap
    float scale = 0;
    recno = 0;
    EXPECT_EQ(svc::zone_get_ec(recno, scale), 1);
    EXPECT_EQ(scale, 4.0f);
}

// Damage inside the records: a header that claims far more records than the
// file holds, and a first record whose descriptor runs past any unit's room.
// Every entry answers with a status (the records that are sound still read)
// and the file stays as it was.
TEST_F(ZoneTest, DamagedRecordsGiveClearErrors) {
    using Op = std::function<int()>;
    const Op put = [this] { return put_pj("wipe?"); };
    const Op get_pj = [] {
        int recno = 0;
        char buf[16];
        return svc::zone_get_pj(recno, buf, sizeof buf);
    };
    const Op get_cn = [] {
        int recno = 0;
        std::int32_t v = 0;
        svc::zone_get_cn(recno, v);
        return recno == 2 ? v : recno;
    };
    const Op del_first = [] {
        int recno = 1;
        return svc::zone_del_pj(recno);
    };
    const Op find_free = [] {
        int wanted = 81, start = 0;
        return svc::zone_find_free(101, wanted, start, 1);
    };
    const Op mem_begin = [] {
        int st = 0;
        svc::zone_mem_begin(st);
        int end = 0;
        if (st == 0) svc::zone_mem_end(end);
        return st;
    };
    struct Case {
        const char* fixture;
        const char* op;
        Op run;
        int expected;
    } cases[] = {
        {"stores/zone_huge_count.inf", "put", put, svc::ST_READ_ERROR},
        {"stores/zone_huge_count.inf", "get PJ", get_pj, 1},
        {"stores/zone_huge_count.inf", "get CN", get_cn, 42},
        {"stores/zone_huge_count.inf", "find free", find_free, 0},
        {"stores/zone_huge_count.inf", "memory load", mem_begin, svc::ST_READ_ERROR},
        {"stores/zone_long_descriptor.inf", "get PJ", get_pj, svc::ST_NO_RECORD},
        {"stores/zone_long_descriptor.inf", "get CN", get_cn, 42},
        {"stores/zone_long_descriptor.inf", "delete 1", del_first, svc::ST_SYNTAX},
        {"stores/zone_long_descriptor.inf", "find free", find_free, 0},
        {"stores/zone_long_descriptor.inf", "memory load", mem_begin, svc::ST_READ_ERROR},
    };
    for (const Case& c : cases) {
        const std::string damaged = read_file(kvxtest::data_path(c.fixture));
        write_file(inf, damaged);
        EXPECT_EQ(c.run(), c.expected) << c.fixture << ": " << c.op;
        EXPECT_EQ(read_file(inf), damaged) << c.fixture << ": " << c.op;
        EXPECT_FALSE(fs::exists(lck)) << c.fixture << ": " << c.op;
    }
}

TEST_F(ZoneTest, ZoneDirectoryWithABlankAndTooLong) {
    fs::path spaced = dir.path() / "my zone";
    fs::create_directories(spaced);
    use_zone(spaced);
    EXPECT_EQ(put_pj("kept"), 1);
    EXPECT_TRUE(fs::exists(spaced / "zone.inf"));
    char buf[8];
    int recno = 0;
    EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), 1);

    fs::path deep = dir.path() / std::string(120, 'd');
    fs::create_directories(deep);
    use_zone(deep);
    EXPECT_EQ(put_pj("lost"), svc::ST_TOO_LONG);
    EXPECT_TRUE(fs::is_empty(deep));

    // The override wins over KVXZONE.
    svc::zone_dir_set(zone.c_str());
    EXPECT_EQ(svc::zone_dir_is_set(), 1);
    EXPECT_EQ(put_pj("here"), 1);
    EXPECT_TRUE(fs::exists(zone / "zone.inf"));
    svc::zone_dir_reset();
    EXPECT_EQ(svc::zone_dir_is_set(), 0);
    EXPECT_STREQ(svc::zone_dir_get(), deep.c_str());
}

// The stores build their paths in 128 characters with the NUL: a path of
// 127 characters is used, one of 128 refused with -42 (and nothing made).
// The journal's paths go by the same rule.
TEST_F(ZoneTest, PathsOfUpTo127CharactersAreUsed) {
    struct Case {
        std::size_t length;  // of <zone directory>\zone.inf and of <zone directory>\outil7.inf
        bool fits;
    } cases[] = {{126, true}, {127, true}, {128, false}};
    const std::size_t base = dir.path().string().size() + 1;
    for (const Case& c : cases) {
        for (const std::string name : {"zone.inf", "outil7.inf"}) {
            ASSERT_LT(base + name.size() + 2, c.length);
            fs::path z = dir.path() / std::string(c.length - base - name.size() - 1, 'd');
            fs::create_directories(z);
            use_zone(z);
            ASSERT_EQ((z / name).string().size(), c.length);
            int recno = 0;
            if (name == "zone.inf") {
                EXPECT_EQ(svc::zone_put_ec(recno, 2.0f), c.fits ? 1 : svc::ST_TOO_LONG) << c.length;
                float scale = 0;
                recno = 0;
                EXPECT_EQ(svc::zone_get_ec(recno, scale), c.fits ? 1 : svc::ST_TOO_LONG) << c.length;
            } else {
                EXPECT_EQ(svc::jrn_put_ip(7, recno, "zmax"), c.fits ? 1 : svc::ST_TOO_LONG) << c.length;
            }
            EXPECT_EQ(fs::exists(z / name), c.fits) << name << " " << c.length;
            EXPECT_EQ(kvxtest::WorkZone::list(z).size(), c.fits ? 1u : 0u) << name << " " << c.length;
            fs::remove_all(z);
        }
    }
}

// Deleting the whole store (code -1) clears a damaged one too, which no
// entry can open; its lock goes with it.
TEST_F(ZoneTest, DeletingTheWholeStoreClearsADamagedOne) {
    for (bool kept : {false, true}) {
        write_file(inf, read_file(kvxtest::data_path("stores/zone_pj_cn.inf")));
        int status = 0;
        if (kept) {
            ASSERT_EQ(svc::zone_keep_open(status), 0);
        } else {
            write_file(inf, read_file(kvxtest::data_path("stores/zone_bad_magic.inf")));
        }
        int recno = 0;
        EXPECT_EQ(svc::zone_delete_code(recno, -1), 0) << kept;
        EXPECT_FALSE(fs::exists(inf)) << kept;
        EXPECT_FALSE(fs::exists(lck)) << kept;
        svc::zone_close(status);
        EXPECT_EQ(put_pj("new start"), 1) << kept;
        fs::remove(inf);
    }
    // The journal's code -1 likewise.
    const fs::path jrn = zone / "outil7.inf";
    write_file(jrn, read_file(kvxtest::data_path("stores/zone_bad_magic.inf")));
    int recno = 0;
    svc::jrn_delete_code(7, recno, -1);
    EXPECT_FALSE(fs::exists(jrn));
    EXPECT_FALSE(fs::exists(zone / "outil7.lck"));
}

TEST_F(ZoneTest, KeepOpenHoldsAndRefreshesTheLock) {
    int status = -9;
    svc::zone_keep_open(status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(fs::exists(lck));
    fs::last_write_time(lck, fs::last_write_time(lck) - std::chrono::seconds(3));
    auto old = fs::last_write_time(lck);
    put_pj("a");
    put_pj("b");
    EXPECT_GT(fs::last_write_time(lck), old);  // touched at each entry
    EXPECT_TRUE(fs::exists(lck));
    svc::zone_close(status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(lck));
    char buf[8];
    int recno = 1;
    EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), 2);
}

TEST_F(ZoneTest, KeptStoreThatLostItsLockTakesItAnew) {
    svc::lock_set_timing(2, 1);
    int status = -9;
    svc::zone_keep_open(status);
    put_pj("a");
    // Another process took the lock over as stale.
    // Above every process id, so that no child of ours can hold it.
    const std::string other = std::string("2000000000") + std::string(1, '\0');
    write_file(lck, other);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(put_pj("b"), 2);
    // Its lock was not removed by our release: we had to wait for it.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(read_file(lck), std::to_string(plat::process_id()) + std::string(1, '\0'));
    svc::zone_close(status);
    EXPECT_FALSE(fs::exists(lck));
}

TEST_F(ZoneTest, ExitHandlerReleasesAKeptStore) {
    EXPECT_EXIT(
        {
            int status = 0;
            svc::zone_keep_open(status);
            int recno = 0;
            svc::zone_put_pj(recno, "at exit");
            std::exit(recno == 1 && fs::exists(lck) ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(lck));
    char buf[16];
    int recno = 0;
    EXPECT_EQ(svc::zone_get_pj(recno, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "at exit");
}

TEST_F(ZoneTest, OlderFormTextReadsFillBlanks) {
    plat::set_library_form(plat::LibraryForm::Older);
    char buf[8];
    int recno = 0;
    svc::zone_get_pj(recno, buf, sizeof buf);
    EXPECT_EQ(recno, svc::ST_NO_RECORD);
    EXPECT_EQ(std::string(buf, 8), std::string(8, ' '));
    EXPECT_EQ(put_pj("old"), 1);
    EXPECT_EQ(read_file(lck.parent_path() / "zone.inf").substr(160 + 4 + 19, 4), std::string("\3old", 4));
    recno = 0;
    svc::zone_get_pj(recno, buf, sizeof buf);
    EXPECT_STREQ(buf, "old");
    EXPECT_FALSE(fs::exists(lck));
    // A failed INTEGER read by reference keeps its first 4 positions.
    char f[8];
    std::memcpy(f, "12345678", 8);
    recno = 0;
    svc::wzone_get_code(recno, 105, svc::Field(f));
    EXPECT_EQ(recno, svc::ST_NO_RECORD);
    EXPECT_EQ(std::string(f, 8), "1234    ");
}

} // namespace
