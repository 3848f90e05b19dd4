// Whole runs of kvxcon62 on a full-size case: 2000 passes of 200 points in
// each of t1.res and t2.res (the 400000-point limit of a pass file), both
// variants. The program is the one built next to this benchmark
// (<build>/bin/kvxcon62); the case is made once in a temporary directory.
//
//   cmake -S . -B build -G Ninja -DKVX_BENCH=ON && cmake --build build
//   build/bench/kvxcon62_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/record.hpp"

namespace {

namespace fs = std::filesystem;
namespace rec = plat::rec;

constexpr int PASSES = 2000;
constexpr int POINTS = 200;
constexpr float STEP = 1.0f;

std::uint32_t g_seed = 7u;
float noise() {
    g_seed = g_seed * 1103515245u + 12345u;
    return static_cast<float>((g_seed >> 8) & 0xFFFF) / 32768.0f - 1.0f;
}

// Passes of feature points along smooth curves, with a little noise, a few
// near-duplicates and stray points.
void write_pass_file(const std::string& path) {
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Replace;
    spec.form = rec::Form::Unformatted;
    if (rec::open(20, path, spec) != rec::Result::Ok) std::abort();
    rec::write_unf(20, {STEP, 0.0f});
    for (int p = 0; p < PASSES; ++p) {
        const float x = static_cast<float>(p) * STEP;
        for (int k = 0; k < POINTS; ++k) {
            const float y = static_cast<float>(k) * 3.0f + 0.5f * std::sin(x * 0.01f + static_cast<float>(k)) +
                            0.05f * noise();
            const float z = 10.0f + 5.0f * std::sin(y * 0.02f) + 0.02f * noise();
            const float v = 5000.0f + 2500.0f * noise();
            if (k % 50 == 7) rec::write_unf(20, {x, y + 5.0f * noise() + 1.5f, z + 2.0f, v});
            else rec::write_unf(20, {x, y, z, v});
        }
        rec::write_unf(20, {99999.0f, 99999.0f, 99999.0f, 0.0f});
    }
    rec::close(20);
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

struct Case {
    fs::path root;
    std::string program;
    Case() {
        root = fs::temp_directory_path() / ("kvxcon62_bench_" + std::to_string(::getpid()));
        fs::create_directories(root / "home" / "config");
        fs::create_directories(root / "zone");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "cfg");
        write_text((root / "home" / "config" / "environ.cfg").string(), "");
        write_text((root / "cfg" / "para37.con").string(), "5000.\r\n");
        std::string par;
        for (int i = 1; i <= 7; ++i) {
            std::string l;
            rec::format_string(l, "(F14.5,A,I3)", {i == 7 ? STEP : 1.0f, std::string_view("   : "), i});
            par += l + "\r\n";
        }
        write_text((root / "tmp" / "outil.par").string(), par);
        write_pass_file((root / "tmp" / "t1.res").string());
        write_pass_file((root / "tmp" / "t2.res").string());
        char self[PATH_MAX] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        program = (fs::path(std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path().parent_path() /
                   "bin" / "kvxcon62")
                      .string();
    }
    ~Case() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void run() const {
        const std::string r = root.string();
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",          "KVXHOME=" + r + "/home",
                                        "ENVPATH=" + r + "/home/config", "KVXZONE=" + r + "/zone",
                                        "KVXTMPDIR=" + r + "/tmp",     "CFGPATH=" + r + "/cfg",
                                        "KVXUNITS=mm"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::chdir(r.c_str());
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    }
};

Case& the_case() {
    static Case c;
    return c;
}

void BM_kvxcon62(benchmark::State& state) {
    Case& c = the_case();
    const fs::path marker = c.root / "tmp" / "con3d.tmp";
    if (state.range(0) != 0) write_text(marker.string(), "");
    else fs::remove(marker);
    for (auto _ : state) c.run();
    state.SetLabel(state.range(0) != 0 ? "filtre3d" : "filtre");
}
BENCHMARK(BM_kvxcon62)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
