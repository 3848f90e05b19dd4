#include "services/lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kvxtest.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;
using kvxtest::read_file;
using kvxtest::TempDir;
using kvxtest::write_file;

std::string own_text() { return std::to_string(plat::process_id()) + std::string(1, '\0'); }
// An id that is neither ours nor a child's: above every process id the
// system hands out (a forked child often gets our id + 1).
std::string foreign_text() { return std::string("2000000000") + std::string(1, '\0'); }

std::int64_t mtime_s(const fs::path& p) { return plat::file_mtime_ns(p.string()) / 1000000000LL; }

void set_mtime(const fs::path& p, std::chrono::seconds offset) {
    fs::last_write_time(p, fs::last_write_time(p) + offset);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class LockTest : public ::testing::Test {
protected:
    void SetUp() override { plat::set_library_form(plat::LibraryForm::Current); }
    void TearDown() override {
        svc::lock_set_timing(0, 0);
        svc::lock_set_callback(nullptr, nullptr);
        svc::wait_set_callback(nullptr, nullptr);
        plat::set_library_form(plat::LibraryForm::Current);
    }
    // Takes lck, which holds a foreign lock, over as stale: after waiting
    // between min_s and max_s seconds, writing our id, with the file's stamp.
    void expect_taken_as_stale(double min_s, double max_s) {
        auto t0 = std::chrono::steady_clock::now();
        int status = -9;
        std::int64_t stamp = svc::lock_file(lck.c_str(), status);
        double waited = seconds_since(t0);
        EXPECT_EQ(status, 1);
        EXPECT_GE(waited, min_s);
        EXPECT_LT(waited, max_s);
        EXPECT_EQ(read_file(lck), own_text());
        EXPECT_EQ(stamp, mtime_s(lck));
    }

    TempDir dir;
    fs::path lck = dir.path() / "zone.lck";
};

TEST_F(LockTest, TakesAFreeLockWithItsProcessId) {
    int status = -9;
    std::int64_t stamp = svc::lock_file(lck.c_str(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(lck), own_text());
    EXPECT_EQ(stamp, mtime_s(lck));
    EXPECT_EQ(svc::lock_check(lck.c_str(), stamp), 1);
    EXPECT_EQ(svc::lock_still_ours(lck.c_str(), stamp), 1);
}

TEST_F(LockTest, OwnLockIsTakenAtOnceWithoutRewriting) {
    write_file(lck, own_text());
    set_mtime(lck, std::chrono::seconds(-100));
    std::int64_t before = mtime_s(lck);
    auto t0 = std::chrono::steady_clock::now();
    int status = -9;
    std::int64_t stamp = svc::lock_file(lck.c_str(), status);
    EXPECT_LT(seconds_since(t0), 1.0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stamp, before);
    EXPECT_EQ(mtime_s(lck), before);
}

TEST_F(LockTest, TryAnswersByContents) {
    struct Case {
        const char* name;
        std::string contents;
        int expected;  // 0: ours, -1: another's
    } cases[] = {
        {"own id", own_text(), 0},
        {"own id without NUL", std::to_string(plat::process_id()), 0},
        {"another id", foreign_text(), -1},
        {"empty", "", -1},
        {"not a number", "abc", -1},
    };
    for (const Case& c : cases) {
        write_file(lck, c.contents);
        int r = svc::lock_try(lck.c_str());
        EXPECT_EQ(r >= 0 ? 0 : r, c.expected) << c.name;
        EXPECT_EQ(read_file(lck), c.contents) << c.name;
    }
    fs::path missing = dir.path() / "nodir" / "zone.lck";
    EXPECT_EQ(svc::lock_try(missing.c_str()), -2);
    // A missing directory is given up at once, with no lock taken.
    int status = -9;
    EXPECT_EQ(svc::lock_file(missing.c_str(), status), 0);
    EXPECT_EQ(status, 2);
}

TEST_F(LockTest, CheckComparesTheTimeWithTheStamp) {
    write_file(lck, own_text());
    std::int64_t m = mtime_s(lck);
    EXPECT_EQ(svc::lock_check(lck.c_str(), 0), 0);
    EXPECT_EQ(svc::lock_check(lck.c_str(), m), 1);
    EXPECT_EQ(svc::lock_check(lck.c_str(), m + 100), 1);  // an earlier time counts too
    EXPECT_EQ(svc::lock_check(lck.c_str(), m - 5), 1);
    EXPECT_EQ(svc::lock_check(lck.c_str(), m - 6), 0);    // re-created 6 s later: not ours
    EXPECT_EQ(svc::lock_check((dir.path() / "other.lck").c_str(), m), 0);
    // A lock re-created by another process is no longer ours even in time.
    write_file(lck, foreign_text());
    EXPECT_EQ(svc::lock_still_ours(lck.c_str(), mtime_s(lck)), 0);
}

TEST_F(LockTest, UnlockRemovesOnlyOurOwnLock) {
    int status = 0;
    write_file(lck, own_text());
    svc::unlock_file(lck.c_str(), status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(lck));

    // Taken over as stale by another process: it is theirs now.
    write_file(lck, foreign_text());
    svc::unlock_file(lck.c_str(), status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(fs::exists(lck));

    svc::unlock_file((dir.path() / "absent.lck").c_str(), status);
    EXPECT_EQ(status, 2);
}

TEST_F(LockTest, UnlockFallsBackToTheCurrentDirectory) {
    fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    write_file(dir.path() / "x.lck", own_text());
    int status = 0;
    svc::unlock_file("nodir/x.lck", status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "x.lck"));
    write_file(dir.path() / "y.lck", own_text());
    EXPECT_EQ(svc::lock_check("nodir\\y.lck", mtime_s(dir.path() / "y.lck")), 1);
    fs::current_path(cwd);
}

TEST_F(LockTest, StaleLockWithShortTimeIsTakenAndChangesRestartTheCount) {
    svc::lock_set_timing(2, 1);
    write_file(lck, foreign_text());
    expect_taken_as_stale(1.0, 4.0);
}

struct Touching {
    fs::path path;
    std::chrono::steady_clock::time_point start, last_touch;
    int max_seconds = 0;
    int calls = 0;
    int final_arg = 1;
};

// Stands in for a holder that refreshes its lock every 3 seconds; gives up
// after 14 seconds.
int touch_every_3s(void* user, const char*, int seconds) {
    auto* t = static_cast<Touching*>(user);
    t->final_arg = seconds;  // the last call carries the final status
    ++t->calls;
    if (seconds > t->max_seconds) t->max_seconds = seconds;
    auto now = std::chrono::steady_clock::now();
    if (now - t->last_touch >= std::chrono::seconds(3)) {
        plat::touch_file(t->path.string());
        t->last_touch = now;
    }
    return now - t->start >= std::chrono::seconds(14) ? 1 : 0;
}

// The real 10-second rule. A lock refreshed every 3 s (in a child process,
// at the same time) is never taken; an untouched foreign lock is.
TEST_F(LockTest, TenSecondStaleRuleAndTouchedLock) {
    fs::path touched = dir.path() / "touched.lck";
    const std::string holder = foreign_text();
    write_file(touched, holder);
    write_file(lck, foreign_text());
    kvxtest::Together toucher(1, [&](int) {
        Touching t;
        t.path = touched;
        t.start = t.last_touch = std::chrono::steady_clock::now();
        svc::lock_set_callback(touch_every_3s, &t);
        int status = -9;
        svc::lock_file(touched.c_str(), status);
        bool ok = status == 3 && t.final_arg == -3 && t.max_seconds < 10 && t.calls >= 5 &&
                  read_file(touched) == holder;
        if (!ok)
            std::fprintf(stderr, "status %d, final %d, max %d, calls %d\n", status, t.final_arg, t.max_seconds,
                         t.calls);
        return ok ? 0 : 1;
    });
    toucher.start();
    expect_taken_as_stale(8.9, 12.5);
    EXPECT_TRUE(kvxtest::exited(toucher.wait()[0], 0)) << "the touched lock was taken or the wait went wrong";
}

// Sixteen processes wait on a lock left by a process that has ended. Exactly
// one takes it over; the others wait for the new holder, so that never two
// are inside at once and every increment of the counter they share is kept.
TEST_F(LockTest, SixteenWaitersOnADeadLockTakeItOneAtATime) {
    constexpr int kWaiters = 16;
    const fs::path counter = dir.path() / "counter";
    const fs::path inside = dir.path() / "inside";
    struct Case {
        plat::LibraryForm form;
        std::string dead;  // what the ended holder left
    } cases[] = {{plat::LibraryForm::Current, foreign_text()}, {plat::LibraryForm::Older, ""}};
    svc::lock_set_timing(2, 1);
    for (const Case& c : cases) {
        write_file(lck, c.dead);
        write_file(counter, "0");
        const auto results = kvxtest::run_together(kWaiters, [&](int) {
            plat::set_library_form(c.form);
            int status = -9;
            std::int64_t stamp = svc::lock_file(lck.c_str(), status);
            if (status != 0 && status != 1) return 2;
            if (plat::create_exclusive(inside.string(), "") != 0) return 3;  // another one is inside
            int n = std::stoi(read_file(counter));
            plat::sleep_ms(5);
            write_file(counter, std::to_string(n + 1));
            fs::remove(inside);
            svc::unlock_held(lck.c_str(), stamp, status);
            return status == 1 ? 0 : 4;
        });
        ASSERT_EQ(results.size(), static_cast<std::size_t>(kWaiters));
        EXPECT_TRUE(kvxtest::all_exited(results, 0)) << "2: not taken, 3: two inside, 4: not released";
        EXPECT_EQ(read_file(counter), std::to_string(kWaiters));
        EXPECT_FALSE(fs::exists(lck));
        EXPECT_EQ(kvxtest::WorkZone::list(dir.path()), (std::vector<std::string>{"counter"}));
    }
}

int count_calls(void* user, const char*, int seconds) {
    auto* v = static_cast<std::vector<int>*>(user);
    v->push_back(seconds);
    return 0;
}

TEST_F(LockTest, ProgressRoutineGetsTheFinalStatus) {
    std::vector<int> calls;
    svc::lock_set_callback(count_calls, &calls);
    int status = -9;
    svc::lock_file(lck.c_str(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(calls, std::vector<int>{0});
}

TEST_F(LockTest, WaitUnlock) {
    int status = -9;
    svc::wait_unlock(lck.c_str(), status, 5);
    EXPECT_EQ(status, 0);
    write_file(lck, foreign_text());
    std::vector<int> calls;
    svc::wait_set_callback(count_calls, &calls);
    svc::wait_unlock(lck.c_str(), status, 1);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(lck));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), -1);
}

TEST_F(LockTest, VerifyMessagesInVerboseMode) {
    svc::lock_set_verbose(1);
    write_file(lck, "777");
    testing::internal::CaptureStdout();
    EXPECT_EQ(svc::lock_verify(lck.c_str(), 778), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nverif error : startpid = 778 , lockpid = 777\n\n");
    write_file(lck, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(svc::lock_verify(lck.c_str(), 778), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nread error : nblu = 0\n\n");
    fs::path none = dir.path() / "none.lck";
    testing::internal::CaptureStdout();
    EXPECT_EQ(svc::lock_verify(none.c_str(), 778), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nstat error : nomfic = " + none.string() + "\n\n");
    svc::lock_set_verbose(0);
    write_file(lck, "778");
    EXPECT_EQ(svc::lock_verify(lck.c_str(), 778), mtime_s(lck));
}

// ---- older form: empty lock files, never our own, retried without pause

TEST_F(LockTest, OlderFormEmptyLocks) {
    plat::set_library_form(plat::LibraryForm::Older);
    int status = -9;
    std::int64_t stamp = svc::lock_file(lck.c_str(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(lck), "");
    EXPECT_EQ(stamp, mtime_s(lck));
    EXPECT_EQ(svc::lock_try(lck.c_str()), -1);  // an existing lock is never ours
    EXPECT_EQ(svc::lock_still_ours(lck.c_str(), stamp), 1);
    // A lock holding an id was taken over by a current-form process.
    write_file(lck, foreign_text());
    EXPECT_EQ(svc::lock_still_ours(lck.c_str(), stamp), 0);
    svc::unlock_held(lck.c_str(), stamp, status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(fs::exists(lck));
    svc::unlock_file(lck.c_str(), status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(lck));
}

TEST_F(LockTest, OlderFormStaleLockAndMissingDirectory) {
    plat::set_library_form(plat::LibraryForm::Older);
    svc::lock_set_timing(2, 1);
    write_file(lck, "");
    auto t0 = std::chrono::steady_clock::now();
    int status = -9;
    std::int64_t stamp = svc::lock_file(lck.c_str(), status);
    EXPECT_EQ(status, 1);
    EXPECT_LT(seconds_since(t0), 4.0);
    EXPECT_EQ(stamp, mtime_s(lck));

    fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    svc::lock_file("nodir\\cwd.lck", status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(dir.path() / "cwd.lck"));
    svc::unlock_file("nodir\\cwd.lck", status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "cwd.lck"));
    fs::current_path(cwd);
}

// Something that is not a file in the lock's place can never be removed as a
// stale lock: the wait gives up with status 2 instead of retrying for ever,
// and the directory stays.
TEST_F(LockTest, DirectoryInTheLocksPlaceIsGivenUp) {
    struct Case {
        plat::LibraryForm form;
        bool stamped;  // the current form keeps the stamp it watched
    } cases[] = {{plat::LibraryForm::Current, true}, {plat::LibraryForm::Older, false}};
    fs::create_directory(lck);
    svc::lock_set_timing(1, 1);
    for (const Case& c : cases) {
        plat::set_library_form(c.form);
        int status = -9;
        std::int64_t stamp = svc::lock_file(lck.c_str(), status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(stamp != 0, c.stamped);
        EXPECT_TRUE(fs::is_directory(lck));
    }
}

} // namespace
