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
#include <string>

#include "fuzz_child.hpp"
#include "compute/params.hpp"
#include "partmodel/transforms.hpp"
#include "platform/os.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

constexpr std::int32_t TOOL = 7;

void discard(const char*) {}

const std::string& zone() {
    static std::string z = [] {
        std::string d = fuzzchild::scratch_zone();
        plat::set_env("KVXUNITS", "mm");
        return d + "/zone";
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
    fuzzchild::run_in_child([] {
        pm::litran();
        float x, y, z;
        pm::trfwd(1, 2, 3, x, y, z);
        pm::trinv(x, y, z, x, y, z);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    const std::string& dir = zone();
    svc::environ_reset_for_tests();
    cmp::params_reset_for_tests();

    fuzzchild::put(dir + "/outil7.mul", data, size);
    view_window();
    fuzzchild::put(dir + "/transfrm.dat", data, size);
    zone_transform();
    std::remove((dir + "/outil7.mul").c_str());
    std::remove((dir + "/transfrm.dat").c_str());
    return 0;
}
