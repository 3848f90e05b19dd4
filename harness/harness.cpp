/*
 * Gives tests their directories, child processes and file contents. A test typically makes a work
 * zone, fills it with bytes from the layout builders, runs programs or functions in forked
 * children and checks the status and output that come back. The children are all forked by
 * Together::Child, which captures their streams in unnamed files that are read once the child has
 * ended. Children of a group wait at a pipe used as a gate until the parent closes its write end;
 * the write ends still open are kept in one list for the whole process. The builders nest, from
 * little-endian numbers to records to whole files, and a few readers take such bytes apart again.
 */
#include "harness/harness.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/record.hpp"

namespace kvxtest {

// ------------------------------------------------------------ files and trees

TempDir::TempDir() {
    // An empty TMPDIR counts as unset.
    const char* base = std::getenv("TMPDIR");
    const fs::path b = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        fs::path p = b / ("kvxt-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false when the name is already taken, so a directory that
        // belongs to someone else is not adopted; the loop then tries another random number, up to
        // 100 times.
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory under " + b.string());
}

// The filesystem calls report into ec, which is not looked at: what cannot be removed stays
// behind, rather than an exception leaving a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    // Entries a test made read-only must become writable again to go.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    // An empty file inserts nothing and sets the stream's fail bit, but str() still gives the
    // empty string, so an empty file is no error here.
    ss << in.rdbuf();
    return ss.str();
}

// Missing parent directories are made first, so a test may name a path in a tree that does not
// exist yet. Earlier contents are replaced, and binary mode keeps line ends as given.
void write_file(const fs::path& p, std::string_view contents) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Expects bare line feeds: a carriage return goes in before each one without a look at what
// precedes it, so text that already has CR LF would end up with two carriage returns.
std::string crlf(std::string_view text) {
    std::string r;
    r.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

// Changes just the separators: /tmp/a.dat becomes \tmp\a.dat.
std::string lib_path(const fs::path& p) {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// home, zone and tmp are built from root, so root has to be declared before them in the class. The
// constructor fills env but leaves the environment of this process alone; run_chain passes env to
// its programs, and export_env is for code that runs in the test itself.
WorkZone::WorkZone() : home(root.path() / "home"), zone(root.path() / "zone"), tmp(root.path() / "tmp") {
    fs::create_directories(home / "config");
    fs::create_directories(zone);
    fs::create_directories(tmp);
    write_file(home / "config" / "environ.cfg", "");
    env["KVXHOME"] = home.string();
    env["KVXZONE"] = zone.string();
    env["KVXTMPDIR"] = tmp.string();
    env["ENVPATH"] = (home / "config").string();
}

// Adds to the environment of this process and overwrites variables of the same name. The settings
// outlive the WorkZone, whose directories go with it.
void WorkZone::export_env() const {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
}

// Gives bare names, subdirectories included but not entered. They are sorted because
// directory_iterator promises no order, so that a test can compare the list directly.
std::vector<std::string> WorkZone::list(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string program_path(std::string_view name) { return std::string(KVX_BIN_DIR) + "/" + std::string(name); }

fs::path data_path(std::string_view name) { return fs::path(KVX_TEST_DATA) / std::string(name); }

// ------------------------------------------------------------ child processes

namespace {

// An unnamed temporary file: the child's standard input, output or error.
// Files rather than pipes, so that neither side can block on a full pipe.
class Capture {
public:
    // mkstemp writes the name it chose into the string. The file is unlinked at once and lives on
    // through its descriptor, so nothing is left on disk even if the test dies.
    Capture() {
        const char* base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : "/tmp") + "/kvxrun-XXXXXX";
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) throw std::runtime_error("cannot create a capture file in " + name);
        ::unlink(name.c_str());
    }
    ~Capture() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    int fd() const { return fd_; }

    // write may take less than it is offered, hence the loop. The rewind at the end matters
    // because the child's standard input is a duplicate of this descriptor and shares its offset:
    // without it the child would start at the end and read nothing.
    void fill(std::string_view text) const {
        std::size_t off = 0;
        while (off < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + off, text.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("cannot write a child's input");
            off += static_cast<std::size_t>(n);
        }
        ::lseek(fd_, 0, SEEK_SET);
    }
    // To be called after the child has ended. The offset is shared with the child's stream, so the
    // rewind would move the place where a running child writes next. A read error ends the text at
    // what was read so far.
    std::string contents() const {
        std::string s;
        ::lseek(fd_, 0, SEEK_SET);
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            s.append(buf, static_cast<std::size_t>(n));
        }
        return s;
    }

private:
    int fd_ = -1;
};

// Clears the environment of the calling process, so it is called only in a child after the fork;
// the parent keeps its own variables.
void set_exact_environment(const Env& env) {
    ::clearenv();
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
}

// The write ends of the gates of the groups not started yet. Every child
// closes them all, so that a group's gate opens when the parent closes its
// own end, whatever other children are running.
std::vector<int> g_gate_writers;

// The number leaves the list before it is closed. Otherwise a child forked later would close it
// again, when the system may have given the same number to another file.
void forget_gate(int fd) {
    g_gate_writers.erase(std::remove(g_gate_writers.begin(), g_gate_writers.end(), fd), g_gate_writers.end());
    ::close(fd);
}

}  // namespace

// The one fork of the harness: the child gets its standard streams, its
// directory and its alarm, then runs `in_child`, which does not return.
class Together::Child {
public:
    Child(const ChildSetup& setup, const std::function<void()>& in_child) {
        // The input is complete on disk before the fork, so the parent has nothing to feed while
        // the child runs.
        in_.fill(setup.input);
        // Text still buffered in the parent would be copied by the fork and written a second time
        // by the child when it flushes.
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            for (int fd : g_gate_writers) ::close(fd);
            ::dup2(in_.fd(), 0);
            ::dup2(out_.fd(), 1);
            ::dup2(err_.fd(), 2);
            // Status 126 says that the directory could not be entered, and 127 below that in_child
            // came back, as it does when execve fails. _exit runs no exit handlers or destructors,
            // so the child does not clean up what the parent still uses.
            if (!setup.cwd.empty() && ::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
            // A pending alarm survives exec, so it bounds programs and bodies alike.
            if (setup.timeout_s > 0) ::alarm(static_cast<unsigned>(setup.timeout_s));
            in_child();
            ::_exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Valid until wait() has reaped the child; after that the system may give the process number
    // to another process. Together checks waited_ for this reason.
    void signal(int sig) const { ::kill(pid_, sig); }

    // May be called once per child, since a reaped child cannot be waited for again. An exit gives
    // its code and a signal gives 128 plus its number: a child cut off by its alarm (SIGALRM, 14)
    // shows as 142, a killed one (SIGKILL, 9) as 137. The captures are read after the reaping,
    // when the child writes no more.
    RunResult wait() const {
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
        RunResult r;
        if (WIFEXITED(st))
            r.status = WEXITSTATUS(st);
        else if (WIFSIGNALED(st))
            r.status = 128 + WTERMSIG(st);
        r.out = out_.contents();
        r.err = err_.contents();
        return r;
    }

private:
    Capture in_, out_, err_;
    pid_t pid_ = -1;
};

namespace {

RunResult in_child_process(const ChildSetup& setup, const std::function<void()>& in_child) {
    return Together::Child(setup, in_child).wait();
}

}  // namespace

// Env is set even when it is an empty map, and the child then starts with no variables at all. A
// setup whose env is left unset makes run_child and Together inherit the parent's environment.
ChildSetup with_env(const Env& env) {
    ChildSetup s;
    s.env = env;
    return s;
}

ChildSetup with_input(std::string_view input) {
    ChildSetup s;
    s.input = std::string(input);
    return s;
}

// The status is BODY_RETURNED if the body came to its end; a body that stops the program itself
// shows its own exit code or signal. std::exit runs the exit handlers but does not unwind the
// stack, so a TempDir held as a local by the caller is not removed by the child.
RunResult run_child(const std::function<void()>& body, const ChildSetup& setup) {
    return in_child_process(setup, [&] {
        if (setup.env) set_exact_environment(*setup.env);
        body();
        std::fflush(nullptr);
        std::exit(BODY_RETURNED);
    });
}

// Forks all n children at once, numbered from 0; each prepares its environment and then blocks on
// the gate until start(). What the body returns becomes the exit status, of which the system keeps
// the low eight bits, so 256 would read as 0.
Together::Together(int n, const std::function<int(int)>& body, const ChildSetup& setup) {
    int gate[2];
    // Close-on-exec as well, for children that other code forks.
    if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the gate of a group of children");
    gate_ = gate[1];
    // Listed before the first fork so that this group's own children close their copy too. A child
    // that kept a write end would hold the gate shut for itself and the others.
    g_gate_writers.push_back(gate_);
    const int ready = gate[0];
    try {
        for (int k = 0; k < n; ++k)
            children_.push_back(std::make_unique<Child>(setup, [&] {
                if (setup.env) set_exact_environment(*setup.env);
                // Nothing is ever written: the end of file is the start.
                char c;
                // Read gives 0 once the last write end is closed. An interrupted read is tried
                // again; another error lets the body run as if the gate were open.
                for (ssize_t got; (got = ::read(ready, &c, 1)) != 0;)
                    if (got < 0 && errno != EINTR) break;
                const int rc = body(k);
                std::fflush(nullptr);
                ::_exit(rc);
            }));
    } catch (...) {
        ::close(ready);
        // The destructor does not run for an object whose constructor throws, so the children
        // already forked are killed and reaped here.
        end_all();
        throw;
    }
    ::close(ready);
}

Together::~Together() { end_all(); }

// Kills before it waits, so that a child still at the gate or in a long body cannot hold up the
// destructor. wait() then reaps them, and no zombies remain. After an earlier wait() there is
// nothing left to do.
void Together::end_all() {
    if (!waited_)
        for (const auto& c : children_) c->signal(SIGKILL);
    wait();
}

// A second call does nothing, because gate_ is -1 by then; wait() relies on this.
void Together::start() {
    if (gate_ >= 0) forget_gate(gate_);
    gate_ = -1;
}

// Works before start() as well, on a child still at the gate. After wait() the call is ignored,
// and before it a number outside the group throws out_of_range.
void Together::kill(int k, int sig) {
    if (!waited_) children_.at(static_cast<std::size_t>(k))->signal(sig);
}

// Opens the gate first, since waiting for children that were not started would not end. Results
// stand in the order of the child numbers, not of finishing, and are kept for later calls. The
// reference is good as long as the group lives.
const std::vector<RunResult>& Together::wait() {
    start();
    if (!waited_) {
        for (const auto& c : children_) results_.push_back(c->wait());
        waited_ = true;
    }
    return results_;
}

std::vector<RunResult> run_together(int n, const std::function<int(int)>& body, const ChildSetup& setup) {
    Together group(n, body, setup);
    // Copies the results before the group is destroyed.
    return group.wait();
}

std::vector<int> statuses(const std::vector<RunResult>& runs) {
    std::vector<int> v;
    for (const RunResult& r : runs) v.push_back(r.status);
    return v;
}

// Runs the program without arguments, in the environment given by env and not the caller's, apart
// from the additions below. An empty cwd keeps the current directory, and a timeout of zero or
// less sets no alarm.
RunResult run_program(const std::string& program, const Env& env, const fs::path& cwd, std::string_view input,
                      int timeout_s) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    if (!env.count("PATH")) envs.push_back("PATH=/usr/bin:/bin");
    // A sanitizer build of the program reports as this process does.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep); v && !env.count(keep)) envs.push_back(std::string(keep) + "=" + v);
    // These pointers go into the strings of envs, so nothing may be added to envs from here on: a
    // reallocation would leave them dangling.
    std::vector<char*> envp;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};
    ChildSetup setup;
    setup.cwd = cwd;
    setup.input = std::string(input);
    setup.timeout_s = timeout_s;
    // execve comes back only on failure, which the caller sees as status 127.
    return in_child_process(setup, [&] { ::execve(prog.c_str(), argv, envp.data()); });
}

// The programs share one environment and one directory, the root of the work zone unless cwd is
// given, so each finds the files of those before it. A name without a slash is taken from the
// directory of the built programs, and one with a slash is used as a path.
std::vector<ChainStep> run_chain(const std::vector<std::string>& programs, const WorkZone& wz, const fs::path& cwd) {
    std::vector<ChainStep> steps;
    for (const std::string& p : programs) {
        const std::string path = p.find('/') == std::string::npos ? program_path(p) : p;
        steps.push_back({p, run_program(path, wz.env, cwd.empty() ? wz.root.path() : cwd)});
        // The failed step is already in the list, so the last entry tells whether the chain
        // succeeded; programs after it have no entry.
        if (steps.back().result.status != 0) break;
    }
    return steps;
}

// ------------------------------------------------------------ exchanged layouts

namespace {

// Shifts instead of copying memory, so the bytes do not depend on the host's order: 0x12345678
// gives 78 56 34 12.
void append_le32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xffu);
}

std::string reals_of(const float* v, std::size_t n) {
    std::string out;
    out.reserve(4 * n);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t bits = 0;
        // Takes the bit pattern, not the number: 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
        std::memcpy(&bits, &v[k], 4);
        append_le32(out, bits);
    }
    return out;
}

}  // namespace

std::string reals(std::initializer_list<float> values) { return reals_of(values.begin(), values.size()); }

std::string reals(const std::vector<float>& values) { return reals_of(values.data(), values.size()); }

std::string integers(std::initializer_list<std::int32_t> values) {
    std::string out;
    for (std::int32_t v : values) append_le32(out, static_cast<std::uint32_t>(v));
    return out;
}

std::string shorts(std::initializer_list<std::int16_t> values) {
    std::string out;
    for (std::int16_t v : values) {
        // Made unsigned before the shift, so that no sign bits come in: -2 is 0xFFFE and gives FE
        // FF.
        const auto u = static_cast<std::uint16_t>(v);
        out += static_cast<char>(u & 0xffu);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

namespace {
std::uint32_t le_at(std::string_view bytes, std::size_t off, std::size_t n) {
    // Written as a subtraction because off + n could wrap round for a huge offset and pass the
    // test.
    if (off > bytes.size() || bytes.size() - off < n)
        throw std::out_of_range("no " + std::to_string(n) + "-byte value at " + std::to_string(off));
    std::uint32_t v = 0;
    // Goes from the highest byte down: for 2C 01 it takes 01 first, then 0x100 | 0x2C, which is
    // 300.
    for (std::size_t k = n; k-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[off + k]);
    return v;
}
}  // namespace

std::int32_t int32_at(std::string_view bytes, std::size_t off) { return static_cast<std::int32_t>(le_at(bytes, off, 4)); }

std::int16_t int16_at(std::string_view bytes, std::size_t off) {
    // The step through 16 bits brings the sign back: 0xFFFE becomes -2, where a wider type would
    // hold 65534.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(le_at(bytes, off, 2)));
}

// The file opens with byte 75 and closes with byte 130. Each segment stands between two equal
// bytes, its length if it ends the record or 129 if the record goes on after 128 bytes. A record
// of 300 bytes becomes two segments marked 129 and one of 44 bytes marked 44.
std::string segmented(const std::vector<std::string>& records) {
    constexpr std::size_t SEGMENT = 128;
    std::string out(1, static_cast<char>(75));
    for (const std::string& r : records) {
        std::size_t pos = 0;
        // The comparison is strict, so a record of exactly 128 bytes is a single last segment
        // marked 128. An empty record skips the loop and becomes two zero bytes.
        while (r.size() - pos > SEGMENT) {
            out += static_cast<char>(129);
            out.append(r, pos, SEGMENT);
            out += static_cast<char>(129);
            pos += SEGMENT;
        }
        const char n = static_cast<char>(r.size() - pos);
        out += n;
        out.append(r, pos, std::string::npos);
        out += n;
    }
    out += static_cast<char>(130);
    return out;
}

std::string segmented_reals(const std::vector<std::vector<float>>& records) {
    std::vector<std::string> recs;
    recs.reserve(records.size());
    for (const std::vector<float>& r : records) recs.push_back(reals(r));
    return segmented(recs);
}

// Undoes segmented() and throws on a wrong first byte, a missing end byte, a cut segment or two
// length bytes that differ, so a test does not go on with half a record. Bytes after the end byte
// are not looked at.
std::vector<std::string> records_of(std::string_view file) {
    constexpr unsigned char FIRST = 75, GOES_ON = 129, END = 130;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(file[k]); };
    if (file.empty() || byte(0) != FIRST) throw std::invalid_argument("not a segmented record file");
    std::vector<std::string> out;
    std::string rec;
    std::size_t pos = 1;
    for (;;) {
        if (pos >= file.size()) throw std::invalid_argument("segmented record file without its end byte");
        const unsigned char lead = byte(pos);
        // The end byte counts only between records. In the middle of a continued one, 130 falls
        // through to the next test and is refused as a segment length.
        if (lead == END && rec.empty()) break;
        if (lead > GOES_ON) throw std::invalid_argument("bad segment length " + std::to_string(lead));
        const std::size_t n = lead == GOES_ON ? 128 : lead;
        if (pos + n + 2 > file.size()) throw std::invalid_argument("segment cut at byte " + std::to_string(pos));
        if (byte(pos + n + 1) != lead)
            throw std::invalid_argument("segment lengths differ at byte " + std::to_string(pos));
        rec.append(file.substr(pos + 1, n));
        pos += n + 2;
        // After a segment marked 129 the bytes gathered so far stay in rec, and the next segment
        // is appended to them.
        if (lead != GOES_ON) {
            out.push_back(rec);
            rec.clear();
        }
    }
    return out;
}

// Undoes reals(). An empty record gives an empty list; a length that is no multiple of 4 throws,
// rather than dropping the odd bytes.
std::vector<float> reals_in(std::string_view record) {
    if (record.size() % 4 != 0)
        throw std::invalid_argument("record of " + std::to_string(record.size()) + " bytes is no list of reals");
    std::vector<float> out(record.size() / 4);
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b)
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(record[4 * k + b])) << (8 * b);
        std::memcpy(&out[k], &bits, 4);
    }
    return out;
}

// Records have no marks between them, so each is filled with zero bytes to the full length and
// record k, counted from 0, starts at k * length. A longer one would shift those after it and is
// refused.
std::string direct(const std::vector<std::string>& records, std::size_t length) {
    std::string out;
    out.reserve(records.size() * length);
    for (const std::string& r : records) {
        if (r.size() > length)
            throw std::invalid_argument("direct record of " + std::to_string(r.size()) + " bytes, longer than " +
                                        std::to_string(length));
        out += r;
        out.append(length - r.size(), '\0');
    }
    return out;
}

std::string file_block_reals(int words, const std::vector<std::vector<float>>& records) {
    // The descriptor has three digits for the count, hence the upper limit of 999; 12 words give
    // "012R ".
    if (words < 1 || words > 999) throw std::invalid_argument("file block of " + std::to_string(words) + " words");
    char desc[8];
    std::snprintf(desc, sizeof desc, "%03dR ", words);
    // The parts before the second block of 128 zero bytes add up to this: 4 letters, 20 bytes of
    // integers, 128 zeros, 8 bytes, the 5 of the descriptor and a zero make 166. Adding or
    // removing bytes below means changing this sum as well.
    const std::uint32_t header_size = 160 + 5 + 1;
    const std::uint32_t length = 4u * static_cast<std::uint32_t>(words);
    const auto count = static_cast<std::uint32_t>(records.size());
    // The second integer is the size of the whole file: 11 records of 12 words give 166 + 128 + 11
    // * 48 = 822.
    std::string s = "KRVX" + integers({-1, static_cast<std::int32_t>(header_size + 128 + count * length),
                                       static_cast<std::int32_t>(header_size), static_cast<std::int32_t>(count), 0});
    s.append(128, '\0');
    // The explicit length is needed because the literal contains zero bytes, at the first of which
    // the string would otherwise end.
    s += std::string("\1\1\0\1\0\0\0\0", 8);
    s += std::string(desc, 5);
    s += '\0';
    s.append(128, '\0');
    for (const std::vector<float>& r : records) {
        if (r.size() > static_cast<std::size_t>(words))
            throw std::invalid_argument("file block record of " + std::to_string(r.size()) + " words, more than " +
                                        std::to_string(words));
        // A record may be given short: {2, 0, 1} in a file of 12 words gets nine zeros after it.
        std::vector<float> full(r);
        full.resize(static_cast<std::size_t>(words), 0.0f);
        s += reals(full);
    }
    return s;
}

namespace {

// An index as the curve base stores it: one REAL, or from 5000000 on the
// high part (negative) and the low part.
void store_index(std::int32_t index, float& value, float& low) {
    if (index < 5000000) {
        value = static_cast<float>(index);
        low = 0.0f;
    } else {
        // For example, 5123456 is stored as -5123 and 456. The negative sign tells the two forms
        // apart, and the index comes back as 5123 * 1000 + 456. A single REAL holds whole numbers
        // exactly only up to 16777216.
        value = -static_cast<float>(index / 1000);
        low = static_cast<float>(index % 1000);
    }
}

// Lays out a curve as its number of points, three direction values and three values per point, so
// n points take 4 + 3n values. Coordinates not given become zero.
std::vector<float> curve_values(const CurveBase::Curve& c) {
    std::vector<float> v{static_cast<float>(c.points.size())};
    for (std::size_t i = 0; i < 3; ++i) v.push_back(i < c.direction.size() ? c.direction[i] : 0.0f);
    for (const std::vector<float>& p : c.points)
        for (std::size_t i = 0; i < 3; ++i) v.push_back(i < p.size() ? p[i] : 0.0f);
    return v;
}

}  // namespace

// The first record holds the number of records, itself included; one record per entry follows.
// Indices count single values from 1, as res_bytes() stores them, and an entry's end index is one
// past its last value. A first entry with one curve of two points has 10 values, so it runs from 1
// to 11, and the next starts at 11.
std::string CurveBase::dim_bytes() const {
    std::vector<std::vector<float>> records{{static_cast<float>(entries.size() + 1)}};
    std::int32_t index = 1;
    for (const Entry& e : entries) {
        std::vector<float> r(15, 0.0f);
        store_index(index, r[0], r[11]);
        std::vector<float> box = e.box;
        // A box given by the test is stored as it is, even if it does not fit the points; without
        // one it is worked out from them, and an entry without points gets zeros.
        if (box.empty()) {
            box = {0, 0, 0, 0, 0, 0};
            bool first = true;
            for (const Curve& c : e.curves)
                for (const std::vector<float>& p : c.points)
                    for (std::size_t i = 0; i < 3 && i < p.size(); ++i) {
                        // The first point sets both limits of each axis, since comparing with the
                        // initial zeros would pull the box to the origin. The flag therefore falls
                        // only after the third coordinate. Points (5, 1, 2) and (3, 4, 6) give 3,
                        // 5, 1, 4, 2, 6.
                        box[2 * i] = first ? p[i] : std::min(box[2 * i], p[i]);
                        box[2 * i + 1] = first ? p[i] : std::max(box[2 * i + 1], p[i]);
                        if (i == 2) first = false;
                    }
        }
        for (std::size_t i = 0; i < 6 && i < box.size(); ++i) r[2 + i] = box[i];
        // Counts with the same function that res_bytes() writes with, so the indices stay right if
        // the layout of a curve changes.
        for (const Curve& c : e.curves) index += static_cast<std::int32_t>(curve_values(c).size());
        store_index(index, r[1], r[12]);
        r[8] = e.length;
        r[10] = e.surface;
        records.push_back(r);
    }
    return file_block_reals(15, records);
}

// One value per record, with entries and curves in the order dim_bytes() counts them; its indices
// depend on that order.
std::string CurveBase::res_bytes() const {
    std::vector<std::vector<float>> records;
    for (const Entry& e : entries)
        for (const Curve& c : e.curves)
            for (float v : curve_values(c)) records.push_back({v});
    return file_block_reals(1, records);
}

namespace {
template <typename T>
std::string line_of(std::initializer_list<T> values) {
    std::vector<plat::rec::OutItem> items(values.begin(), values.end());
    std::string s;
    plat::rec::list_string(s, plat::rec::OutItems(items));
    return s + "\r\n";
}
}  // namespace

std::string list_line(std::initializer_list<float> values) { return line_of(values); }
std::string integer_line(std::initializer_list<std::int32_t> values) { return line_of(values); }

std::string toolpath_line(float x, float y, float z, std::int32_t code) {
    // One coordinate outside the limits puts all three at two decimals, and both formats fill 36
    // columns. The limits themselves are outside: z = 90000 already takes the shorter fraction.
    // Only z has an upper limit.
    const bool fine = x > -10000.0f && y > -10000.0f && z > -10000.0f && z < 90000.0f;
    std::string s;
    plat::rec::format_string(s, fine ? "(3F10.3,I6)" : "(3F10.2,I6)", {x, y, z, code});
    return s + "\r\n";
}

// The head line has the same 36 columns as the point lines: 10 for rval, twice 10 for ival and a
// zero, and 6 for another zero.
std::string toolpath(float rval, std::int32_t ival, const std::vector<ToolpathPoint>& points) {
    const std::int32_t zero = 0;
    std::string out;
    plat::rec::format_string(out, "(F10.2,2I10,I6)", {rval, ival, zero, zero});
    out += "\r\n";
    for (const ToolpathPoint& p : points) out += toolpath_line(p.x, p.y, p.z, p.code);
    return out;
}

std::string ParameterFile::bytes() const {
    std::string out;
    for (std::int32_t i = 1; i <= count; ++i) {
        std::string line;
        if (auto l = lines.find(i); l != lines.end()) {
            out += l->second + "\r\n";
            continue;
        }
        if (auto t = texts.find(i); t != texts.end()) {
            // Text "abc" at number 5 gives "  5 : abc"; the blank after the colon comes from the
            // added string.
            plat::rec::format_string(line, "(I3,' :',A)", {i, " " + t->second});
        } else {
            auto v = values.find(i);
            // Here the number follows its value: 2.5 at number 3 is set right-aligned in 14
            // columns as 2.50000, then the colon and "  3".
            plat::rec::format_string(line, "(F14.5,'   : ',I3)", {v == values.end() ? 0.0f : v->second, i});
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Trailing blanks are cut from texts and values only; a ready line went out above exactly
        // as given.
        out += line + "\r\n";
    }
    return out;
}

}  // namespace kvxtest
