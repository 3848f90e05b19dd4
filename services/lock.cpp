#include "services/lock.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os.hpp"
#include "platform/process.hpp"

namespace svc {

namespace {

constexpr std::size_t kPathMax = 256;
constexpr int kPollMs = 200;
constexpr int kDefaultStale = 10;
constexpr int kDefaultCheck = 6;

int g_stale = kDefaultStale;
int g_check = kDefaultCheck;
bool g_verbose = false;
lock_progress g_lock_cb = nullptr;
void* g_lock_user = nullptr;
lock_progress g_wait_cb = nullptr;
void* g_wait_user = nullptr;

std::string cut(const char* path) {
    if (!path) return std::string();
    std::size_t n = 0;
    while (n < kPathMax && path[n]) ++n;
    return std::string(path, n);
}

std::int64_t now() { return plat::epoch_seconds(); }

// Modification time in whole seconds, or -1 when the file is missing.
std::int64_t mtime_s(const std::string& p) {
    std::int64_t ns = plat::file_mtime_ns(p);
    if (ns < 0) return -1;
    return ns / 1000000000LL;
}

bool file_there(const std::string& p) { return plat::is_regular_file(p); }

// Reads at most max bytes of a file; -1 when it cannot be opened.
int read_start(const std::string& p, char* buf, int max) {
    std::FILE* f = plat::open_file(p, "rb");
    if (!f) return -1;
    std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(max), f);
    std::fclose(f);
    return static_cast<int>(n);
}

unsigned long leading_number(const char* s) {
    unsigned long v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + static_cast<unsigned long>(*s - '0');
        ++s;
    }
    return v;
}

unsigned long own_pid() { return static_cast<unsigned long>(plat::process_id()); }

// True when the file exists and holds our process id.
bool holds_own_pid(const std::string& p) {
    char buf[20] = {};
    if (read_start(p, buf, 19) <= 0) return false;
    return leading_number(buf) == own_pid();
}

// Where a lock lives when its directory is missing: the bare file name in
// the current directory. Empty when the path has a directory that exists.
std::string fallback_name(const std::string& p, bool& has_sep) {
    std::size_t at = p.rfind('/');
    if (at == std::string::npos) at = p.rfind('\\');
    has_sep = at != std::string::npos;
    if (!has_sep) return p;
    std::string dir = p.substr(0, at);
    if (!dir.empty() && plat::is_directory(dir)) return std::string();
    return p.substr(at + 1);
}

// Calls a progress routine at most once per second while waiting.
struct Progress {
    lock_progress fn;
    void* user;
    bool first = true;
    std::int64_t last = 0;
    // True when the routine asks to abort.
    bool tick(const std::string& p, std::int64_t t, std::int64_t seconds) {
        if (!fn) return false;
        if (first) {
            first = false;
            last = t;
            return false;
        }
        if (t - last < 1) return false;
        last = t;
        return fn(user, p.c_str(), static_cast<int>(seconds)) != 0;
    }
    void end(const std::string& p, int status) {
        if (fn) fn(user, p.c_str(), -status);
    }
};

// ---- taking over a stale lock, and a holder's own changes

enum class Takeover { Removed, Changed, Cannot };

std::int64_t seconds_of(const plat::FileId& id) { return id.mtime_ns / 1000000000LL; }

// Removes the lock judged stale, and only that very file. Several waiters
// judge one dead lock stale in the same moment, and the first of them may
// already have made its own lock in its place. The file is held while it is
// checked and moved aside to a name of our own, so that one process at a
// time does it (a holder touching or releasing its lock waits meanwhile);
// what was moved aside is removed only when it is the file judged.
// Changed: the lock is not the one judged any more, or another waiter is
// taking it over: wait again. Cannot: it can never be removed (not a file,
// or no right to move it).
Takeover take_over(const std::string& p, const plat::FileId& judged) {
    if (!judged.regular) return Takeover::Cannot;
    plat::FileId held;
    const int h = plat::hold_file(p, false, held);
    if (h == -2) return Takeover::Changed;
    // A lock that cannot even be opened is moved all the same, unheld.
    Takeover result = Takeover::Changed;
    plat::FileId now;
    if ((h < 0 || held.unchanged(judged)) && plat::file_id(p, now) && now.unchanged(judged)) {
        const std::string aside = p + "." + std::to_string(own_pid());
        if (plat::rename_file(p, aside) == 0) {
            plat::FileId moved;
            if (plat::file_id(aside, moved) && moved.unchanged(judged)) {
                plat::remove_file(aside);
                result = Takeover::Removed;
            } else {
                // A program that holds nothing replaced it meanwhile: its
                // lock goes back, unless a newer one stands there already.
                plat::link_file(aside, p);
                plat::remove_file(aside);
            }
        } else if (plat::file_id(p, now) && now.unchanged(judged)) {
            result = Takeover::Cannot;
        }
    }
    if (h >= 0) plat::release_hold(h);
    return result;
}

// True when a held lock file is the caller's: still at its name, stamped
// within the check window, holding our process id (older form: empty, as
// our locks are).
bool held_is_ours(int h, const std::string& f, const plat::FileId& id, std::int64_t stamp) {
    plat::FileId now;
    if (!plat::file_id(f, now) || !now.same_file(id)) return false;
    if (stamp == 0 || seconds_of(id) - stamp >= g_check) return false;
    if (plat::older_form()) return id.size == 0;
    char buf[20] = {};
    if (plat::read_held(h, buf, 19) <= 0) return false;
    return leading_number(buf) == own_pid();
}

// Holds a lock file, runs the work on it when it holds our process id and
// is still at its name; false when it is not ours.
template <class Work>
bool on_own_pid_lock(const std::string& f, Work work) {
    plat::FileId id, now;
    const int h = plat::hold_file(f, true, id);
    if (h < 0) return false;
    char buf[20] = {};
    bool ok = plat::file_id(f, now) && now.same_file(id) && plat::read_held(h, buf, 19) > 0 &&
              leading_number(buf) == own_pid() && work();
    plat::release_hold(h);
    return ok;
}

// ---- older form

int old_lock_try(const std::string& p) { return plat::create_exclusive(p, std::string_view()) == 0 ? 0 : -1; }

std::int64_t old_lock_file(const std::string& given, int& status) {
    status = 0;
    bool has_sep = false;
    std::string fb = fallback_name(given, has_sep);
    const std::string p = fb.empty() ? given : fb;
    std::int64_t stamp = -1;      // time last seen on the lock
    std::int64_t t_change = 0;    // when it was seen to change
    std::int64_t t_missing = -1;  // since when it is absent and not creatable
    for (;;) {
        if (old_lock_try(p) >= 0) {
            std::int64_t m = mtime_s(p);
            return m > 0 ? m : 0;
        }
        std::int64_t t = now();
        plat::FileId seen;
        if (!plat::file_id(p, seen)) {
            if (t_missing < 0) t_missing = t;
            else if (t - t_missing > 2) {
                status = 2;
                return 0;
            }
            continue;
        }
        t_missing = -1;
        const std::int64_t m = seconds_of(seen);
        if (m != stamp) {
            stamp = m;
            t_change = t;
        } else if (t - t_change >= g_stale) {
            switch (take_over(p, seen)) {
            case Takeover::Removed:
                status = 1;
                stamp = -1;
                break;
            case Takeover::Changed: break;
            case Takeover::Cannot:
                // Anything left at the path that can never be removed (a
                // directory too) ends the wait: it would spin for ever.
                status = 2;
                return 0;
            }
        }
    }
}

void old_unlock_file(const std::string& p, int& status) {
    if (plat::remove_file(p) == 0) {
        status = 1;
        return;
    }
    bool has_sep = false;
    std::string fb = fallback_name(p, has_sep);
    if (!has_sep) {
        status = 2;
        return;
    }
    if (fb.empty()) return;  // the directory exists: status left as it was
    status = plat::remove_file(fb) == 0 ? 1 : 2;
}

void old_wait_unlock(const std::string& p, int& status, int timeout) {
    status = 0;
    if (timeout < 0) timeout = g_stale;
    std::int64_t start = now();
    while (file_there(p)) {
        if (now() - start > timeout) {
            plat::remove_file(p);
            status = 1;
            return;
        }
        plat::sleep_ms(kPollMs);
    }
}

} // namespace

void lock_set_timing(int stale_seconds, int check_seconds) {
    g_stale = stale_seconds >= 1 ? stale_seconds : kDefaultStale;
    g_check = check_seconds >= 1 ? check_seconds : kDefaultCheck;
}

void lock_set_verbose(int flag) { g_verbose = flag != 0; }

void lock_set_callback(lock_progress fn, void* user) {
    g_lock_cb = fn;
    g_lock_user = user;
}

void wait_set_callback(lock_progress fn, void* user) {
    g_wait_cb = fn;
    g_wait_user = user;
}

int lock_try(const char* path) {
    std::string p = cut(path);
    if (plat::older_form()) return old_lock_try(p);
    std::string text = std::to_string(own_pid());
    text.push_back('\0');
    int r = plat::create_exclusive(p, text);
    if (r == 0) return 0;
    if (r != 1) return -2;
    // A process never waits for its own lock.
    char buf[20] = {};
    if (read_start(p, buf, 19) < 0) return -1;
    return leading_number(buf) == own_pid() ? 0 : -1;
}

std::int64_t lock_verify(const char* path, int pid) {
    if (plat::older_form()) return 0;
    std::string p = cut(path);
    std::int64_t m = mtime_s(p);
    if (m < 0) {
        if (g_verbose) std::printf("\nstat error : nomfic = %s\n\n", p.c_str());
        return 0;
    }
    char buf[257] = {};
    int n = read_start(p, buf, 256);
    if (n < 0) {
        if (g_verbose) std::printf("\nopen error : handle = %d , nomfic = %s\n\n", -1, p.c_str());
        return 0;
    }
    if (n < 1) {
        if (g_verbose) std::printf("\nread error : nblu = %d\n\n", n);
        return 0;
    }
    if (leading_number(buf) != static_cast<unsigned long>(pid)) {
        if (g_verbose)
            std::printf("\nverif error : startpid = %lu , lockpid = %s\n\n", static_cast<unsigned long>(pid), buf);
        return 0;
    }
    return m;
}

std::int64_t lock_file(const char* path, int& status) {
    std::string p = cut(path);
    if (plat::older_form()) return old_lock_file(p, status);
    status = 0;
    std::int64_t stamp = 0;
    if (file_there(p)) {
        std::int64_t m = mtime_s(p);
        if (m > 0) stamp = m;
    }
    std::int64_t t_change = now();
    std::int64_t t_now = t_change;
    bool waiting = true;
    Progress progress{g_lock_cb, g_lock_user};
    for (;;) {
        int r = lock_try(p.c_str());
        if (r == -1 && waiting) {
            plat::FileId seen;
            if (plat::file_id(p, seen)) {
                const std::int64_t m = seconds_of(seen);
                if (stamp == 0) stamp = m;
                if (m != stamp) {
                    if (g_verbose)
                        std::printf("[Lock %s] %lld -> %lld\n", p.c_str(), static_cast<long long>(stamp),
                                    static_cast<long long>(m));
                    stamp = m;
                    t_change = now();
                } else {
                    t_now = now();
                    if (t_now - t_change >= g_stale) {
                        if (g_verbose)
                            std::printf("TIME OUT [Lock %s] (%lld , %lld)\n", p.c_str(),
                                        static_cast<long long>(stamp), static_cast<long long>(m));
                        switch (take_over(p, seen)) {
                        case Takeover::Removed: status = 1; break;
                        case Takeover::Changed: break;  // the next pass sees the new lock
                        case Takeover::Cannot:
                            // Whatever stays there (a directory too) is not
                            // removable: waiting on would never end.
                            status = 2;
                            waiting = false;
                            break;
                        }
                    }
                }
            }
            // Seconds since the lock last changed, counted afresh at each
            // pass so that a change never reports a negative wait.
            std::int64_t t = now();
            if (waiting && progress.tick(p, t, t - t_change)) {
                status = 3;
                waiting = false;
            }
            if (waiting) plat::sleep_ms(kPollMs);
            continue;
        }
        if (r >= 0) {
            // Counted as taken only once our own id is read back: another
            // process may have replaced the file in between.
            if (lock_verify(p.c_str(), plat::process_id()) != 0) {
                std::int64_t m = mtime_s(p);
                stamp = m > 0 ? m : 0;
                waiting = false;
            } else {
                continue;
            }
        } else if (waiting) {
            status = 2;
            waiting = false;
        }
        if (!waiting) break;
    }
    progress.end(p, status);
    return stamp;
}

void unlock_file(const char* path, int& status) {
    std::string p = cut(path);
    if (plat::older_form()) {
        old_unlock_file(p, status);
        return;
    }
    auto remove = [](const std::string& f) {
        return on_own_pid_lock(f, [&f] { return plat::remove_file(f) == 0; });
    };
    if (remove(p)) {
        status = 1;
        return;
    }
    bool has_sep = false;
    std::string fb = fallback_name(p, has_sep);
    if (!has_sep || fb.empty() || file_there(p)) {
        status = 2;
        return;
    }
    status = remove(fb) ? 1 : 2;
}

int lock_check(const char* path, std::int64_t stamp) {
    if (stamp == 0) return 0;
    std::string p = cut(path);
    std::int64_t m = mtime_s(p);
    if (m < 0) {
        bool has_sep = false;
        std::string fb = fallback_name(p, has_sep);
        if (!has_sep || fb.empty()) return 0;
        m = mtime_s(fb);
        if (m < 0) return 0;
    }
    return m - stamp < g_check ? 1 : 0;
}

void wait_unlock(const char* path, int& status, int timeout_seconds) {
    std::string p = cut(path);
    if (plat::older_form()) {
        old_wait_unlock(p, status, timeout_seconds);
        return;
    }
    status = 0;
    int timeout = timeout_seconds < 0 ? kDefaultStale : timeout_seconds;
    std::int64_t start = now();
    Progress progress{g_wait_cb, g_wait_user};
    while (file_there(p)) {
        std::int64_t t = now();
        if (t - start >= timeout) {
            if (plat::remove_file(p) != 0) {
                status = 2;
                break;
            }
            status = 1;
            continue;
        }
        if (progress.tick(p, t, t - start)) {
            status = 3;
            break;
        }
        plat::sleep_ms(kPollMs);
    }
    progress.end(p, status);
}

// ---- used by the record stores

namespace {
// The file a held lock lives in: the path, or its bare name in the current
// directory when the path's directory is missing (the older form puts it
// there).
std::string held_file(const std::string& p) {
    if (file_there(p)) return p;
    bool has_sep = false;
    std::string fb = fallback_name(p, has_sep);
    if (has_sep && !fb.empty() && file_there(fb)) return fb;
    return std::string();
}
} // namespace

int lock_still_ours(const char* path, std::int64_t stamp) {
    if (!lock_check(path, stamp)) return 0;
    std::string f = held_file(cut(path));
    if (f.empty()) return 0;
    if (plat::older_form()) return plat::file_size(f) == 0 ? 1 : 0;
    return holds_own_pid(f) ? 1 : 0;
}

namespace {
// Holds the file of a lock of ours and runs the work on it; false when the
// lock is not ours any more (taken over as stale, or gone).
template <class Work>
bool on_held_lock(const char* path, std::int64_t stamp, Work work) {
    const std::string f = held_file(cut(path));
    if (f.empty()) return false;
    plat::FileId id;
    const int h = plat::hold_file(f, true, id);
    if (h < 0) return false;
    const bool ok = held_is_ours(h, f, id, stamp) && work(h, f);
    plat::release_hold(h);
    return ok;
}
} // namespace

int lock_touch(const char* path, std::int64_t& stamp) {
    std::int64_t touched = 0;
    const bool ok = on_held_lock(path, stamp, [&touched](int h, const std::string&) {
        plat::FileId id;
        if (!plat::touch_held(h) || !plat::held_id(h, id)) return false;
        touched = seconds_of(id);
        return true;
    });
    if (ok && touched > 0) stamp = touched;
    return ok ? 1 : 0;
}

void unlock_held(const char* path, std::int64_t stamp, int& status) {
    const bool removed =
        on_held_lock(path, stamp, [](int, const std::string& f) { return plat::remove_file(f) == 0; });
    status = removed ? 1 : 2;
}

int lock_take_over(const char* path, const plat::FileId& judged) {
    switch (take_over(path ? std::string(path) : std::string(), judged)) {
    case Takeover::Removed: return 1;
    case Takeover::Changed: return 0;
    case Takeover::Cannot: break;
    }
    return -1;
}

int lock_stale_seconds() { return g_stale; }

} // namespace svc
