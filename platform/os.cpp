/*
 * Carries out file, lock, clock and environment requests through POSIX calls and reports failure
 * by return value. Every path argument goes through host_path first, so a routine acts on the
 * entry found on disk even when the caller's letter case differs. Holds work on descriptors
 * instead: hold_file opens and locks, held_id, read_held and touch_held use the handle it returns,
 * and release_hold must end it.
 */
#include "platform/os.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <stdio_ext.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

// A symbolic link counts as existing even when its target is gone, because lstat looks at the link
// itself; host_path then keeps that name as written.
bool host_exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 || ::stat(p.c_str(), &st) == 0;
}

// Folds only the ASCII letters, 'a' (97) to 'A' (65), whatever the locale; bytes from 128 up must
// match exactly.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Finds, in an existing host directory, an entry equal to name ignoring case.
bool find_case_insensitive(const std::string& dir, std::string_view name, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (struct dirent* e = ::readdir(d)) {
        // The first match in readdir order wins, so with both Abc and ABC present a lookup of abc
        // depends on the host's order.
        if (same_ignoring_case(e->d_name, name)) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

} // namespace

// With only /data/foo.txt on disk, \Data\FOO.TXT first becomes /Data/FOO.TXT, then out grows from
// / to /data, /data/ and /data/foo.txt.
std::string host_path(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.empty() || host_exists(p)) return p;

    // Resolve component by component; stop resolving at the first component
    // that exists under no case: the rest is kept as written.
    std::string out;
    std::size_t pos = 0;
    if (p[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool resolving = true;
    while (pos <= p.size()) {
        std::size_t next = p.find('/', pos);
        if (next == std::string::npos) next = p.size();
        std::string comp = p.substr(pos, next - pos);
        std::string dir = out;
        if (!comp.empty()) {
            std::string candidate = out + comp;
            if (resolving && !host_exists(candidate) && comp != "." && comp != "..") {
                std::string found;
                std::string d = dir.empty() ? std::string(".") : dir;
                if (find_case_insensitive(d, comp, found))
                    candidate = out + found;
                else
                    resolving = false;
            }
            out = candidate;
        }
        if (next < p.size()) out += '/';
        pos = next + 1;
    }
    return out;
}

std::FILE* open_file(std::string_view path, const char* mode) {
    return std::fopen(host_path(path).c_str(), mode);
}

void close_unwritten(std::FILE* f) {
    if (!f) return;
    // Empties the stdio buffer first, since fclose would otherwise write it out; bytes already
    // passed to the system stay in the file.
    __fpurge(f);
    std::fclose(f);
}

bool exists(std::string_view path) {
    struct stat st;
    return ::stat(host_path(path).c_str(), &st) == 0;
}

bool is_directory(std::string_view path) {
    struct stat st;
    return ::stat(host_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(std::string_view path) {
    struct stat st;
    return ::stat(host_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t file_size(std::string_view path) {
    struct stat st;
    if (::stat(host_path(path).c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t file_mtime_ns(std::string_view path) {
    struct stat st;
    if (::stat(host_path(path).c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool touch_file(std::string_view path) {
    return ::utimensat(AT_FDCWD, host_path(path).c_str(), nullptr, 0) == 0;
}

int remove_file(std::string_view path) {
    return ::unlink(host_path(path).c_str()) == 0 ? 0 : -1;
}

// An existing target file is replaced; as both names are resolved, a target present in another
// letter case is replaced under its name on disk.
int rename_file(std::string_view from, std::string_view to) {
    return std::rename(host_path(from).c_str(), host_path(to).c_str()) == 0 ? 0 : -1;
}

int link_file(std::string_view from, std::string_view to) {
    if (::link(host_path(from).c_str(), host_path(to).c_str()) == 0) return 0;
    return errno == EEXIST ? 1 : -1;
}

namespace {
void to_id(const struct stat& st, FileId& id) {
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.size = static_cast<std::int64_t>(st.st_size);
    id.regular = S_ISREG(st.st_mode);
}
} // namespace

bool file_id(std::string_view path, FileId& id) {
    struct stat st;
    if (::stat(host_path(path).c_str(), &st) != 0) return false;
    to_id(st, id);
    return true;
}

// The lock stays with the opened file even if its name is later changed or given to another file;
// comparing id with a fresh file_id of the path shows whether the name still means the held file.
int hold_file(std::string_view path, bool wait, FileId& id) {
    int fd = ::open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Kept before close, which may change errno.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? -2 : -1;
    }
    // Read after the lock is granted, so the time stamp and size include what an earlier holder
    // changed.
    if (!held_id(fd, id)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool held_id(int handle, FileId& id) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return false;
    to_id(st, id);
    return true;
}

int read_held(int handle, char* buffer, int max) {
    if (max <= 0) return 0;
    ssize_t n;
    do {
        // pread at offset 0 leaves the file position alone, so every call starts at the first
        // byte; the count may be below max, and no terminating zero is added.
        n = ::pread(handle, buffer, static_cast<std::size_t>(max), 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

bool touch_held(int handle) { return ::futimens(handle, nullptr) == 0; }

void release_hold(int handle) {
    if (handle >= 0) ::close(handle);  // the advisory lock goes with the descriptor
}

// Creates one level only: a missing parent gives Failed. AlreadyExists also covers a plain file of
// that name.
MkdirResult make_directory(std::string_view path) {
    std::string h = host_path(path);
    if (::mkdir(h.c_str(), 0777) == 0) return MkdirResult::Created;
    switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS: return MkdirResult::AccessDenied;
    case EEXIST: return MkdirResult::AlreadyExists;
    default: return MkdirResult::Failed;
    }
}

int remove_directory(std::string_view path) {
    return ::rmdir(host_path(path).c_str()) == 0 ? 0 : -1;
}

bool list_directory(std::string_view dir, std::vector<std::string>& names) {
    names.clear();
    std::string h = host_path(dir);
    DIR* d = ::opendir(h.empty() ? "." : h.c_str());
    if (!d) return false;
    while (struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return true;
}

int create_exclusive(std::string_view path, std::string_view contents) {
    // O_EXCL makes the existence test and the creation one step, so of several processes creating
    // the same name just one gets past this line.
    int fd = ::open(host_path(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return errno == EEXIST ? 1 : -1;
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return -1;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 ? 0 : -1;
}

std::string current_directory() {
    std::string buf(4096, '\0');
    // ERANGE means the path does not fit: the buffer doubles, 4096 to 8192 and so on. Any other
    // error gives an empty text.
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    for (char& c : buf)
        if (c == '/') c = '\\';
    return buf;
}

int process_id() { return static_cast<int>(::getpid()); }

void sleep_ms(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LocalTime local_time() {
    struct timeval tv;
    ::gettimeofday(&tv, nullptr);
    std::time_t t = tv.tv_sec;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0. Both time parts come from one tv, so 123456
    // microseconds become 123 ms of the same second.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec, static_cast<int>(tv.tv_usec / 1000), tm.tm_wday};
}

std::int64_t epoch_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

int processor_count() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// The text belongs to the environment; a later set_env or unset_env of the same name may
// invalidate it, so a caller that keeps it must copy it.
const char* get_env(const char* name) { return std::getenv(name); }

int set_env(const char* name, const char* value) { return ::setenv(name, value, 1) == 0 ? 0 : -1; }

int unset_env(const char* name) { return ::unsetenv(name) == 0 ? 0 : -1; }

} // namespace plat
