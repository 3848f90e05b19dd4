// Feeds arbitrary bytes to the readers of the transform module: as a tool's
// .mul file read for its view window, and as the zone's transfrm.dat.
//
// The view window reader must come back whatever the file holds, with its
// unit closed. The transfrm.dat reader ends the program on a malformed
// record, so it runs in a forked child: any exit is accepted, a signal (a
// crash, or a sanitizer report turned into an abort) is not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "compute/params.hpp"
#include "fuzz_zone.hpp"
#include "partmodel/transforms.hpp"
#include "platform/os.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

constexpr std::int32_t TOOL = 7;

void discard(const char*) {}

// The zone of the process, made once and removed at exit.
const std::string& zone() {
    static const std::string& z = [] () -> const std::string& {
        const std::string& d = fuzzzone::zone("fuzz_transforms");
        plat::set_env("KVXUNITS", "mm");
        return d;
    }();
    return z;
}

void view_window() {
    float x1 = 1, x2 = 2, y1 = 3, y2 = 4;
    pm::multvu(TOOL, x1, x2, y1, y2);
    for (std::int32_t u = 3; u < 64; ++u)
        if (plat::rec::is_open(u)) __builtin_trap();
}

void zone_transform() {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        __sanitizer_set_death_callback([] { std::abort(); });
        // The stop of a run-time error leaves at once: the fuzzer's own exit
        // check would take it for a failure of this input.
        std::atexit([] { ::_exit(1); });
        pm::litran();
        float x, y, z;
        pm::trfwd(1, 2, 3, x, y, z);
        pm::trinv(x, y, z, x, y, z);
        ::_exit(0);
    }
    int ws = 0;
    if (::waitpid(pid, &ws, 0) == pid && WIFSIGNALED(ws)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    const std::string& dir = zone();
    svc::environ_reset_for_tests();
    cmp::params_reset_for_tests();

    fuzzzone::put(dir + "/outil7.mul", data, size);
    view_window();
    fuzzzone::put(dir + "/transfrm.dat", data, size);
    zone_transform();
    std::remove((dir + "/outil7.mul").c_str());
    std::remove((dir + "/transfrm.dat").c_str());
    return 0;
}
