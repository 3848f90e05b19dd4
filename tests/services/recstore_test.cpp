// The engine shared by zone.inf and the tool journals, under concurrent
// processes of both library forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include "kvxtest.hpp"
#include "zone_dirs.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/journal.hpp"
#include "services/journal_mem.hpp"
#include "services/lock.hpp"
#include "services/status.hpp"
#include "services/zone.hpp"
#include "services/zone_mem.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;

constexpr int kProcesses = 8;
constexpr int kRecords = 200;
constexpr int kTool = 7;

// Walks a store file by its record prefixes: the records found, after
// checking the header's count and last-record position against them.
int walk_file(const fs::path& p) {
    std::string f = read_file(p);
    EXPECT_GE(f.size(), 160u);
    if (f.size() < 160) return -1;
    EXPECT_EQ(f.substr(0, 4), "KRVX");
    std::size_t at = 160, last = 160;
    int n = 0;
    while (at + 4 <= f.size()) {
        int own = kvxtest::int16_at(f, at);
        EXPECT_GT(own, 0);
        if (own <= 0) return -1;
        last = at;
        at += 4 + static_cast<std::size_t>(own);
        ++n;
    }
    EXPECT_EQ(at, f.size());
    EXPECT_EQ(kvxtest::int32_at(f, 16), n);
    EXPECT_EQ(static_cast<std::size_t>(kvxtest::int32_at(f, 8)), last);
    return n;
}

// One writer: kRecords mixed records into zone.inf and as many into the
// journal of kTool. Every tenth write asks for a reused record first.
int writer(int k) {
    plat::set_library_form(k % 4 == 3 ? plat::LibraryForm::Older
                                       : (k % 4 == 1 ? plat::LibraryForm::Middle : plat::LibraryForm::Current));
    for (int i = 0; i < kRecords; ++i) {
        int recno = i % 10 == 9 ? -1 : 0;
        std::string t = "c" + std::to_string(k) + "-" + std::to_string(i);
        switch (i % 4) {
        case 0: svc::zone_put_pj(recno, t.c_str()); break;
        case 1: svc::zone_put_cn(recno, k * 1000 + i); break;
        case 2: svc::zone_put_ec(recno, static_cast<float>(k * 1000 + i)); break;
        default: svc::zone_put_code(recno, 50, t); break;
        }
        if (recno < 1) return 10;
        recno = i % 10 == 9 ? -1 : 0;
        switch (i % 3) {
        case 0: svc::jrn_put_ip(kTool, recno, t.c_str()); break;
        case 1: svc::jrn_put_pp(kTool, recno, 1.0f, 2.0f, 3.0f, 4.0f, k * 1000 + i); break;
        default: svc::jrn_put_code(kTool, recno, 41, t); break;
        }
        if (recno < 1) return 11;
    }
    return 0;
}

class RecordStoreConcurrency : public kvxtest::OneZoneTest {};

TEST_F(RecordStoreConcurrency, EightWritersOfBothFormsLoseNothing) {
    const auto runs = kvxtest::run_together(kProcesses, writer);
    for (int k = 0; k < kProcesses; ++k)
        EXPECT_TRUE(kvxtest::exited(runs[static_cast<std::size_t>(k)], 0)) << "writer " << k;

    EXPECT_EQ(walk_file(zone / "zone.inf"), kProcesses * kRecords);
    EXPECT_EQ(walk_file(zone / "outil7.inf"), kProcesses * kRecords);
    EXPECT_FALSE(fs::exists(zone / "zone.lck"));
    EXPECT_FALSE(fs::exists(zone / "outil7.lck"));

    // Every record is there and readable, walked by kind in one kept-open
    // access per store.
    std::set<std::string> texts, numbered, jtexts, jnumbered;
    std::set<int> ints, reals, types;
    int status = 0;
    svc::zone_keep_open(status);
    ASSERT_EQ(status, 0);
    char buf[256];
    for (int r = 0; svc::zone_get_pj(r, buf, sizeof buf) > 0;) texts.insert(buf);
    std::int32_t v = 0;
    for (int r = 0; svc::zone_get_cn(r, v) > 0;) ints.insert(v);
    float f = 0;
    for (int r = 0; svc::zone_get_ec(r, f) > 0;) reals.insert(static_cast<int>(f));
    for (int r = 0; svc::zone_get_code(r, 50, buf, sizeof buf), r > 0;) numbered.insert(buf);
    svc::zone_close(status);

    svc::jrn_keep_open(kTool, status);
    ASSERT_EQ(status, 0);
    for (int r = 0; svc::jrn_get_ip(kTool, r, buf, sizeof buf) > 0;) jtexts.insert(buf);
    float x, y, zmax, zmin;
    std::int32_t type;
    for (int r = 0; svc::jrn_get_pp(kTool, r, x, y, zmax, zmin, type) > 0;) types.insert(type);
    for (int r = 0; svc::jrn_get_code(kTool, r, 41, buf, sizeof buf), r > 0;) jnumbered.insert(buf);
    svc::jrn_close(status);

    std::set<std::string> e_texts, e_numbered, e_jtexts, e_jnumbered;
    std::set<int> e_ints, e_reals, e_types;
    for (int k = 0; k < kProcesses; ++k)
        for (int i = 0; i < kRecords; ++i) {
            std::string t = "c" + std::to_string(k) + "-" + std::to_string(i);
            int n = k * 1000 + i;
            switch (i % 4) {
            case 0: e_texts.insert(t); break;
            case 1: e_ints.insert(n); break;
            case 2: e_reals.insert(n); break;
            default: e_numbered.insert(t); break;
            }
            switch (i % 3) {
            case 0: e_jtexts.insert(t); break;
            case 1: e_types.insert(n); break;
            default: e_jnumbered.insert(t); break;
            }
        }
    EXPECT_EQ(texts, e_texts);
    EXPECT_EQ(ints, e_ints);
    EXPECT_EQ(reals, e_reals);
    EXPECT_EQ(numbered, e_numbered);
    EXPECT_EQ(jtexts, e_jtexts);
    EXPECT_EQ(types, e_types);
    EXPECT_EQ(jnumbered, e_jnumbered);
    EXPECT_FALSE(fs::exists(zone / "zone.lck"));
    EXPECT_FALSE(fs::exists(zone / "outil7.lck"));
}

// Kinds that share a descriptor share records, across the two stores'
// tables: a deleted journal IP record comes back as a numbered record.
class RecordStoreReuse : public kvxtest::OneZoneTest {};

TEST_F(RecordStoreReuse, SharedDescriptorsShareRecords) {
    int recno = 0;
    svc::jrn_put_ip(2, recno, "first");
    recno = 0;
    svc::jrn_put_co(2, recno, 1, 2);
    recno = 1;
    svc::jrn_del_ip(2, recno);
    recno = 2;
    svc::jrn_del_co(2, recno);
    // A pair asks for 8: the deleted text record (room 81) is no pair record.
    recno = -1;
    EXPECT_EQ(svc::jrn_put_cs(2, recno, 3, 4), 2);
    recno = -1;
    EXPECT_EQ(svc::jrn_put_code(2, recno, 41, "12.5"), 1);
    char buf[16];
    recno = 0;
    EXPECT_EQ(svc::jrn_get_code(2, recno, 41, buf, sizeof buf), 4);
    EXPECT_EQ(recno, 1);
    EXPECT_STREQ(buf, "12.5");
    int size = 0;
    recno = 2;
    svc::jrn_value_size(2, recno, size);
    EXPECT_EQ(size, 8);
}

// ---- locks lost, dead or taken over, with a short stale time

// The entries of one store that the tests below use: text records, a
// counter, keep-open and the in-memory mode.
struct StoreOps {
    const char* name;
    const char* file;
    const char* lock;
    std::function<int(const std::string&)> put;  // one complete access; the record number
    std::function<std::vector<std::string>()> texts;
    std::function<int()> keep_open, close;
    std::function<int()> mem_begin, mem_end, mem_probe;
    std::function<int(const std::string&)> mem_put;
    std::function<int(int&, std::int32_t&)> get_count;
    std::function<int(int&, std::int32_t)> put_count;
};

// An entry that reports into its status argument, called for that status.
template <int (*Entry)(int&)>
int status_of() {
    int st = 0;
    return Entry(st);
}
template <int (*Entry)(int, int&)>
int tool_status_of() {
    int st = 0;
    return Entry(kTool, st);
}

// Every text a read entry gives, from the first record on.
template <class Get>
std::vector<std::string> all_texts(Get get) {
    std::vector<std::string> v;
    char buf[256];
    for (int r = 0; get(r, buf, static_cast<int>(sizeof buf)) > 0;) v.emplace_back(buf);
    return v;
}

// The record number of the first entry of a code in a memory table.
int first_in_memory(int (*get)(int&, int, void*, int), int code) {
    int r = 0;
    char buf[256];
    get(r, code, buf, static_cast<int>(sizeof buf));
    return r;
}

const std::vector<StoreOps>& stores() {
    static const std::vector<StoreOps> all = {
        {"zone.inf", "zone.inf", "zone.lck",
         [](const std::string& t) {
             int r = 0;
             return svc::zone_put_pj(r, t.c_str());
         },
         [] { return all_texts([](int& r, char* b, int n) { return svc::zone_get_pj(r, b, n); }); },
         status_of<svc::zone_keep_open>, status_of<svc::zone_close>, status_of<svc::zone_mem_begin>,
         status_of<svc::zone_mem_end>,
         [] { return first_in_memory(svc::zone_mem_get, 101); },
         [](const std::string& t) {
             int r = 0;
             return svc::zone_mem_put(r, 101, t.data(), static_cast<int>(t.size()));
         },
         [](int& r, std::int32_t& v) { return svc::zone_get_cn(r, v); },
         [](int& r, std::int32_t v) { return svc::zone_put_cn(r, v); }},
        {"journal of tool 7", "outil7.inf", "outil7.lck",
         [](const std::string& t) {
             int r = 0;
             return svc::jrn_put_ip(kTool, r, t.c_str());
         },
         [] { return all_texts([](int& r, char* b, int n) { return svc::jrn_get_ip(kTool, r, b, n); }); },
         tool_status_of<svc::jrn_keep_open>, status_of<svc::jrn_close>, tool_status_of<svc::jrn_mem_begin>,
         status_of<svc::jrn_mem_end>,
         [] { return first_in_memory(svc::jrn_mem_get, 102); },
         [](const std::string& t) {
             int r = 0;
             return svc::jrn_mem_put(kTool, r, 102, t.data(), static_cast<int>(t.size()));
         },
         [](int& r, std::int32_t& v) {
             std::int32_t other = 0;
             return svc::jrn_get_co(kTool, r, v, other);
         },
         [](int& r, std::int32_t v) { return svc::jrn_put_co(kTool, r, v, 0); }},
    };
    return all;
}

class StoreLocks : public kvxtest::OneZoneTest {
protected:
    void SetUp() override {
        OneZoneTest::SetUp();
        svc::lock_set_timing(2, 1);
    }
    void TearDown() override {
        svc::lock_set_timing(0, 0);
        OneZoneTest::TearDown();
    }
    // Empties the zone directory between the cases of a test.
    void clear_zone() {
        for (const auto& e : fs::directory_iterator(zone)) fs::remove(e.path());
    }
    // A lock left by a process that has ended.
    void plant_dead_lock(const StoreOps& s) {
        kvxtest::write_file(zone / s.lock, std::string("2000000000") + std::string(1, '\0'));
    }
};

// Sixteen processes wait on a store whose lock a dead process left; each
// adds one to a counter record under the lock. Every increment is kept.
TEST_F(StoreLocks, SixteenProcessesOnADeadLockKeepEveryIncrement) {
    constexpr int kWaiters = 16;
    for (const StoreOps& s : stores()) {
        clear_zone();
        int recno = 0;
        ASSERT_EQ(s.put_count(recno, 0), 1) << s.name;
        plant_dead_lock(s);
        const auto results = kvxtest::run_together(kWaiters, [&s](int) {
            if (s.keep_open() != 0) return 2;
            int r = 0;
            std::int32_t n = -1;
            if (s.get_count(r, n) != 1) return 3;
            plat::sleep_ms(20);  // long enough for a second one inside to show
            if (s.put_count(r, n + 1) != 1) return 4;
            return s.close() == 0 ? 0 : 5;
        });
        ASSERT_EQ(results.size(), static_cast<std::size_t>(kWaiters)) << s.name;
        EXPECT_TRUE(kvxtest::all_exited(results, 0)) << s.name;
        recno = 0;
        std::int32_t n = -1;
        EXPECT_EQ(s.get_count(recno, n), 1) << s.name;
        EXPECT_EQ(n, kWaiters) << s.name;
        EXPECT_EQ(walk_file(zone / s.file), 1) << s.name;
        EXPECT_FALSE(fs::exists(zone / s.lock)) << s.name;
    }
}

// Eight writers on both stores; three of them are killed while they hold
// both locks. The survivors wait for the dead locks to go stale and lose
// none of their records, nor the killed writers' records that were reported
// written.
TEST_F(StoreLocks, WritersKilledWhileHoldingTheLockLoseNoRecord) {
    constexpr int kWriters = 8, kVictims = 3, kEach = 10;
    // The victims tell through this pipe that they hold both locks.
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    kvxtest::Together writers(kWriters, [&](int k) {
        close(held[0]);
        if (k < kVictims) {
            for (const StoreOps& s : stores())
                if (s.keep_open() != 0 || s.put("victim " + std::to_string(k)) < 1) return 2;
            // Holding both locks now: the parent kills us.
            const char c = static_cast<char>(k);
            if (write(held[1], &c, 1) != 1) return 3;
            for (;;) pause();
        }
        for (int i = 0; i < kEach; ++i)
            for (const StoreOps& s : stores())
                if (s.put("writer " + std::to_string(k) + " " + std::to_string(i)) < 1) return 4;
        return 0;
    });
    close(held[1]);
    writers.start();
    char c;
    int killed = 0;
    while (killed < kVictims && read(held[0], &c, 1) == 1) {
        ASSERT_GE(c, 0);
        ASSERT_LT(c, kVictims);
        writers.kill(c, SIGKILL);
        ++killed;
    }
    close(held[0]);
    const auto& runs = writers.wait();
    for (int k = 0; k < kWriters; ++k)
        EXPECT_TRUE(kvxtest::exited(runs[static_cast<std::size_t>(k)], k < kVictims ? 128 + SIGKILL : 0))
            << "writer " << k;
    EXPECT_EQ(killed, kVictims);
    for (const StoreOps& s : stores()) {
        std::set<std::string> want;
        for (int k = 0; k < kVictims; ++k) want.insert("victim " + std::to_string(k));
        for (int k = kVictims; k < kWriters; ++k)
            for (int i = 0; i < kEach; ++i) want.insert("writer " + std::to_string(k) + " " + std::to_string(i));
        std::vector<std::string> got = s.texts();
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want) << s.name;
        EXPECT_EQ(got.size(), want.size()) << s.name;
        EXPECT_EQ(walk_file(zone / s.file), static_cast<int>(want.size())) << s.name;
    }
}

// One process keeps a store, or holds it in the in-memory mode, for longer
// than the stale time while another waits to write a record.
//  - Without an entry meanwhile, the other takes the lock over as stale and
//    writes; the first one's next write takes the lock anew and reads the
//    file again: the other record stays and its own comes after.
//  - With entries going on (in memory as kept open), the lock is touched and
//    kept: the other writes only after the holder has ended.
TEST_F(StoreLocks, AStoreHeldLongerThanTheStaleTime) {
    enum class Hold { Kept, Memory };
    struct Case {
        const char* what;
        bool entries;
        int other_recno;
        std::vector<std::string> texts;
    } cases[] = {{"idle", false, 2, {"first", "other", "mine"}}, {"with entries", true, 3, {"first", "mine", "other"}}};
    for (const Case& c : cases) {
        for (const StoreOps& s : stores()) {
            for (Hold hold : {Hold::Kept, Hold::Memory}) {
                const std::string where =
                    std::string(s.name) + ", " + (hold == Hold::Kept ? "kept open" : "in memory") + ", " + c.what;
                clear_zone();
                ASSERT_EQ(s.put("first"), 1) << where;
                // Another process that puts the text record "other" once
                // started, and ends with the record number it was given.
                kvxtest::Together other(1, [&s](int) { return s.put("other"); });
                ASSERT_EQ(hold == Hold::Kept ? s.keep_open() : s.mem_begin(), 0) << where;
                other.start();
                if (c.entries) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
                    while (std::chrono::steady_clock::now() < until) {
                        if (hold == Hold::Kept) {
                            EXPECT_EQ(s.texts().size(), 1u) << where;
                        } else {
                            EXPECT_EQ(s.mem_probe(), 1) << where;
                        }
                        plat::sleep_ms(250);
                    }
                } else {
                    EXPECT_TRUE(kvxtest::exited(other.wait()[0], c.other_recno))
                        << where << ": the other process's record";
                }
                if (hold == Hold::Kept) {
                    EXPECT_EQ(s.put("mine"), c.entries ? 2 : 3) << where;
                    EXPECT_EQ(s.close(), 0) << where;
                } else {
                    EXPECT_EQ(s.mem_put("mine"), 2) << where;  // the table holds "first" only
                    EXPECT_EQ(s.mem_end(), 0) << where;
                }
                if (c.entries) {
                    EXPECT_TRUE(kvxtest::exited(other.wait()[0], c.other_recno))
                        << where << ": the other process's record";
                }
                EXPECT_EQ(s.texts(), c.texts) << where;
                EXPECT_EQ(walk_file(zone / s.file), 3) << where;
                EXPECT_FALSE(fs::exists(zone / s.lock)) << where;
            }
        }
    }
}

} // namespace
