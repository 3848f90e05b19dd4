// The run harness of the tests, the benchmarks and the example generators:
// fresh temporary trees, work zones, running a built program or a piece of
// code in a child process, children that start together, running a chain of
// programs on one work zone, and writers of the layouts that the stages
// exchange. It knows nothing of GoogleTest (tests/support/kvxtest.hpp adds
// that layer) and links only the platform layer.
//
// A typical end-to-end case:
//
//   kvxtest::WorkZone wz;                               // home, zone, tmp + env
//   kvxtest::ParameterFile par;                         // 140 lines of 0
//   par.values[7] = 2.0f;                               // the scan step
//   kvxtest::write_file(wz.tmp_file("outil.par"), par.bytes());
//   kvxtest::write_file(wz.tmp_file("t1.res"),
//                       kvxtest::segmented({kvxtest::reals({2, 0}), kvxtest::reals({0, 1, 1, 6000})}));
//   kvxtest::RunResult r = kvxtest::run_program(kvxtest::program_path("kvxcon62"), wz.env, wz.root.path());
//   // r.status == 0, r.out == " vmax 5000.00000\n ...", r.err == ""
//
// A piece of code that ends the process:
//
//   kvxtest::RunResult r = kvxtest::run_child([] { plat::rec::stop("npmax overflow"); });
//   // r.status == 0, r.out == "npmax overflow\nStop - Program terminated.\n"
//   // a body that returns instead gives r.status == kvxtest::BODY_RETURNED
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvxtest {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

// ------------------------------------------------------------ files and trees

// A fresh directory under $TMPDIR (else the system's temporary directory),
// removed with everything in it (read-only entries included) when the object
// goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

// Whole files, binary. read_file throws when the file cannot be read;
// write_file creates the parent directories.
std::string read_file(const fs::path& p);
void write_file(const fs::path& p, std::string_view contents);
// Text with LF line ends turned into CR LF ("a\nb\n" -> "a\r\nb\r\n").
std::string crlf(std::string_view text);
// The libraries' spelling of a host path: '\' separators ("/t/x" -> "\t\x").
std::string lib_path(const fs::path& p);

// A work zone in a fresh temporary tree:
//   root/home      KVXHOME, with an empty config/environ.cfg
//   root/zone      KVXZONE
//   root/tmp       KVXTMPDIR ($TMP)
// env holds exactly the variables given to the programs run on it (KVXHOME,
// KVXZONE, KVXTMPDIR, ENVPATH = root/home/config); tests add to it or
// change it.
struct WorkZone {
    WorkZone();
    TempDir root;
    fs::path home, zone, tmp;
    Env env;

    // Sets env's variables in this process's environment (the others stay
    // as they are), for library code run in this process on the zone.
    void export_env() const;

    fs::path zone_file(std::string_view name) const { return zone / std::string(name); }
    fs::path tmp_file(std::string_view name) const { return tmp / std::string(name); }
    // The names of the entries directly under a directory, sorted.
    static std::vector<std::string> list(const fs::path& dir);
};

// The path of a built program of the project (<build>/bin/<name>) and of a
// fixture under tests/data.
std::string program_path(std::string_view name);
fs::path data_path(std::string_view name);

// ------------------------------------------------------------ child processes

// What a child process left: its exit status (0-255, or 128 + the signal
// that ended it) and what it wrote on standard output and on standard error,
// each on its own.
struct RunResult {
    int status = -1;
    std::string out, err;
};

// The status of a child whose body returned instead of ending the process.
constexpr int BODY_RETURNED = 99;

// How a child is started. env: when set, the child's environment is exactly
// these variables; otherwise it inherits this process's. cwd: its working
// directory (empty: this process's). input: its whole standard input (empty:
// end of file at once). A child still running after timeout_s seconds is
// killed (status 128 + SIGALRM).
struct ChildSetup {
    std::optional<Env> env;
    fs::path cwd;
    std::string input;
    int timeout_s = 120;
};
// The usual setups: run_child(body, with_env(wz.env)), run_child(body, with_input("1 2\n")).
ChildSetup with_env(const Env& env);
ChildSetup with_input(std::string_view input);

// Runs body in a forked child. Standard output and standard error are
// caught apart, with everything buffered in this process flushed first. A
// body that returns ends the child through exit() (exit handlers run) with
// status BODY_RETURNED, so that a test of a stop cannot pass on a routine
// that forgot to stop.
RunResult run_child(const std::function<void()>& body, const ChildSetup& setup = {});

// Children that start at the same moment, for files and locks under
// concurrent processes:
//
//   kvxtest::Together g(16, [&](int k) { return take_the_lock(k) ? 0 : 2; });
//   g.start();                                        // all 16 begin now
//   std::vector<kvxtest::RunResult> r = g.wait();     // r[k].status == 0
//
// or at once: statuses(run_together(16, body)) == std::vector<int>(16, 0).
//
// The constructor forks the n children. Each gets its standard streams,
// environment, directory and time limit from setup as run_child's child does
// (the time limit counts from the fork), then waits on a gate that no other
// child of this process holds open, programs run meanwhile included. start()
// opens the gate. Child k runs body(k) and ends through _exit() with what it
// returns, buffered output flushed: the exit handlers of the state it
// inherited (the parent's open stores, its locks) do not run in it. A fork
// that fails throws, after the children already made are killed.
//
// kill(k, sig) sends a signal to child k while it runs. wait() opens the gate
// if it is still closed, waits for every child and gives their results in
// order (status 0-255 or 128 + the signal, out, err); a second call gives the
// same. A group that goes without wait() kills its children and reaps them.
class Together {
public:
    Together(int n, const std::function<int(int)>& body, const ChildSetup& setup = {});
    ~Together();
    Together(const Together&) = delete;
    Together& operator=(const Together&) = delete;
    void start();
    void kill(int k, int sig);
    const std::vector<RunResult>& wait();

    // A forked child and the files of its streams, for the harness's own use.
    class Child;

private:
    void end_all();
    std::vector<std::unique_ptr<Child>> children_;
    std::vector<RunResult> results_;
    int gate_ = -1;
    bool waited_ = false;
};

// Starts n children together and waits for them (Together, start, wait).
std::vector<RunResult> run_together(int n, const std::function<int(int)>& body, const ChildSetup& setup = {});
// The exit statuses of runs, in order.
std::vector<int> statuses(const std::vector<RunResult>& runs);

// Runs a program (no arguments) with exactly the given environment (PATH
// set to /usr/bin:/bin when absent; the sanitizers' option variables of this
// process passed on), in directory cwd, with the given standard input.
RunResult run_program(const std::string& program, const Env& env, const fs::path& cwd, std::string_view input = {},
                      int timeout_s = 120);

// One step of a chain: the program's name and what its run left.
struct ChainStep {
    std::string program;
    RunResult result;
};

// Runs the programs one after another on a work zone (a name is a built
// program, program_path; a text holding '/' is a path used as it is),
// with its env, in cwd (empty: the zone's root), as the front end does. A
// step whose exit status is not 0 (a fatal error, a run-time error, a crash)
// ends the chain: the steps after it are not run. A stop after a reported
// error exits with 0 and does not end the chain; its files tell.
std::vector<ChainStep> run_chain(const std::vector<std::string>& programs, const WorkZone& wz,
                                 const fs::path& cwd = {});

// ------------------------------------------------------------ exchanged layouts

// The bytes of values in little-endian order, one record's worth:
//   reals({1.0f, 2.0f})  -> 00 00 80 3f 00 00 00 40
//   integers({7})        -> 07 00 00 00
std::string reals(std::initializer_list<float> values);
std::string reals(const std::vector<float>& values);
std::string integers(std::initializer_list<std::int32_t> values);
// 16-bit values, as the record prefixes of the file blocks hold them:
//   shorts({25, -1})     -> 19 00 ff ff
std::string shorts(std::initializer_list<std::int16_t> values);
// The little-endian value at byte off of a file's bytes, which must hold it:
//   int32_at(integers({1, 7}), 4) -> 7
std::int32_t int32_at(std::string_view bytes, std::size_t off);
std::int16_t int16_at(std::string_view bytes, std::size_t off);

// A segmented record file: the byte 75, each record cut into segments of at
// most 128 bytes framed by their length before and after (129 when the
// record goes on in the next segment), then the byte 130.
//   segmented({integers({1})}) -> 4b 04 01 00 00 00 04 82
std::string segmented(const std::vector<std::string>& records);
// A segmented record file of REAL records, each given by its values (a
// std::vector<float>, a std::array<float, N> ...):
//   segmented_reals({{1, 2}, {3}})    == segmented({reals({1, 2}), reals({3})})
//   segmented_reals(points)           (points: std::vector<std::array<float, 3>>)
std::string segmented_reals(const std::vector<std::vector<float>>& records);
template <class Records>
std::string segmented_reals(const Records& records) {
    std::vector<std::vector<float>> values;
    for (const auto& r : records) values.emplace_back(std::begin(r), std::end(r));
    return segmented_reals(values);
}
// The reverse: the data bytes of each record of a segmented record file (a
// record may also close with an empty segment after 129-marked ones). A
// file that is not one (first byte, a trailing length that differs from the
// leading one, a cut segment, no end byte) throws std::invalid_argument.
std::vector<std::string> records_of(std::string_view file);
// The REALs of a record, little-endian (its length a multiple of 4, else
// std::invalid_argument):  reals_in(reals({1, 2})) -> {1, 2}
std::vector<float> reals_in(std::string_view record);

// A direct record file: every record padded with zero bytes to the record
// length, one after another, no header or markers. A record longer than the
// length throws std::invalid_argument.
std::string direct(const std::vector<std::string>& records, std::size_t length);

// A direct file block of `words` REALs a record (words 1 to 999), as the
// services write and close it: the 160-byte header ("KRVX", -1, the end
// position, the header size, the record count, 0, 128 zero bytes, then 1,
// 1, 0 for direct, 1 for a stored descriptor and four zero bytes), the
// descriptor ("015R " for 15 words) with its zero byte, block 0 (128 zero
// bytes), then the records, each padded with 0.0 to its words (a longer one
// throws std::invalid_argument).
//   file_block_reals(1, {{2.0f}}) -> 160 + 6 + 128 + 4 bytes
std::string file_block_reals(int words, const std::vector<std::vector<float>>& records);

// The curve base of a work zone as the program outside the system writes
// it: $KVXZONE/base.dim (file block of 15 REALs a record: record 1 the last
// entry record n, records 2 .. n the entries) and $KVXZONE/base.res (one
// REAL a record: every curve as its point count, its direction vector and
// its points). An entry's record holds the index of its first curve and the
// index one past its last (from 5000000 on over two REALs, values 12 and 13),
// its box (that of its points unless given), its length (value 9), 0 and its
// surface (a record of basepart.bas).
//   CurveBase b;
//   b.entries.push_back({{{{0, 0, 1}, {{0, 0, 5}, {10, 0, 5}}}}, 0.0f, 10.0f});
//   write_file(wz.zone_file("base.dim"), b.dim_bytes());
//   write_file(wz.zone_file("base.res"), b.res_bytes());
struct CurveBase {
    struct Curve {
        std::vector<float> direction;            // 3 values
        std::vector<std::vector<float>> points;  // x, y, z each
    };
    struct Entry {
        std::vector<Curve> curves;
        float length = 0.0f;
        float surface = 0.0f;
        std::vector<float> box;  // xmin, xmax, ymin, ymax, zmin, zmax; empty: from the points
    };
    std::vector<Entry> entries;
    std::string dim_bytes() const;
    std::string res_bytes() const;
};

// One list-directed line as the programs write them: a leading blank,
// values separated by blanks, REALs with 9 significant digits, CR LF.
//   list_line({2.0f, 10.0f}) -> " 2.00000000 10.0000000\r\n"
std::string list_line(std::initializer_list<float> values);
// The same with INTEGERs, each in its own width.
//   integer_line({2, 19}) -> " 2 19\r\n"
std::string integer_line(std::initializer_list<std::int32_t> values);

// One point line of a toolpath file as the programs write it, CR LF:
// "(3F10.3,I6)", or "(3F10.2,I6)" when x, y or z is -10000 or less or z is
// 90000 or more (separators included).
//   toolpath_line(1.5f, -2.0f, 0.0f, -1003) -> "     1.500    -2.000     0.000 -1003\r\n"
std::string toolpath_line(float x, float y, float z, std::int32_t code);

// A whole toolpath file: the header line "(F10.2,2I10,I6)" with rval, ival,
// 0, 0, CR LF, then toolpath_line for each point.
//   toolpath(3.0f, 0, {{12.5f, -3.25f, 0.1f, -1003}})
//     -> "      3.00         0         0     0\r\n    12.500    -3.250     0.100 -1003\r\n"
struct ToolpathPoint {
    float x, y, z;
    std::int32_t code;
};
std::string toolpath(float rval, std::int32_t ival, const std::vector<ToolpathPoint>& points);

// The tool parameter file as the front end writes it, CR LF lines for the
// indices 1 to count: a number line "(F14.5,'   : ',I3)" with the value
// (0 when not given), or, for an index present in texts, a text line
// "(I3,' :',A)" with " " and the text; trailing blanks are cut. An index
// present in lines is written as that line, as it is given (a line of
// another form, or a damaged one).
//   ParameterFile f;  f.count = 2;  f.values[2] = 5.0f;
//   f.bytes() -> "       0.00000   :   1\r\n       5.00000   :   2\r\n"
struct ParameterFile {
    std::int32_t count = 140;
    std::map<std::int32_t, float> values;
    std::map<std::int32_t, std::string> texts;
    std::map<std::int32_t, std::string> lines;
    std::string bytes() const;
};

}  // namespace kvxtest
