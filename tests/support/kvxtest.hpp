// Helpers shared by the tests: fresh temporary trees, a work zone with its
// temporary directory, and running a built program in a child process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kvxtest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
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

// A point list in the x[] / y[] arrays the contour routines take; a marker
// point (x and y 99999) stands between contours.
struct PointList {
    std::vector<float> x, y;
    void add(float px, float py) {
        x.push_back(px);
        y.push_back(py);
    }
    void marker() { add(99999.0f, 99999.0f); }
    std::int32_t n() const { return static_cast<std::int32_t>(x.size()); }
};

// Reads and writes whole files (binary).
std::string read_file(const fs::path& p);
void write_file(const fs::path& p, std::string_view contents);
// Text with LF line ends turned into CR LF.
std::string crlf(std::string_view text);
// The libraries' form of a host path ('\\' separators).
std::string lib_path(const fs::path& p);

// A work zone made in a fresh temporary tree:
//   root/home      KVXHOME (with config/environ.cfg)
//   root/zone      KVXZONE
//   root/tmp       KVXTMPDIR
// env holds the variables given to programs run on it; tests may change it.
struct WorkZone {
    WorkZone();
    TempDir root;
    fs::path home, zone, tmp;
    std::map<std::string, std::string> env;

    fs::path zone_file(std::string_view name) const { return zone / std::string(name); }
    fs::path tmp_file(std::string_view name) const { return tmp / std::string(name); }
    // Files directly under a directory, by name.
    static std::vector<std::string> list(const fs::path& dir);
};

struct RunResult {
    int status = -1;       // exit status 0-255, or 128 + signal number
    std::string out, err;  // standard output and standard error
};

// Runs a program with exactly the given environment (PATH is added when
// absent), in directory cwd, standard input from stdin_text (empty: no input,
// end of file at once). Kills it after timeout_s seconds.
RunResult run_program(const std::string& program, const std::map<std::string, std::string>& env,
                      const fs::path& cwd, std::string_view stdin_text = {}, int timeout_s = 120);

// The path of a built program of the project (bin/<name>).
std::string program_path(std::string_view name);
// The path of a fixture under tests/data.
fs::path data_path(std::string_view name);

} // namespace kvxtest
