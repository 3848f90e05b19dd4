// Feeds a damaged part database to its readers: the input is cut into
// basepart.bas, basevisu.bas and baseface.bas (two little-endian 16-bit
// lengths first, then the three files back to back), which are read in
// access mode 1 through the record reads, the entity fields, chain walks and
// the box queries. Every walk must end, whatever the files hold, and nothing
// may be written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "fuzz_child.hpp"
#include "partmodel/database.hpp"
#include "partmodel/queries.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

void discard(const char*) {}

std::size_t length(const std::uint8_t* p) { return static_cast<std::size_t>(p[0] | (p[1] << 8)); }

// Walks the visualisation chain from record j as the programs do.
void walk(std::int32_t j) {
    if (j <= 0) return;
    for (;; ++j) {
        float x = 0, y = 0, z = 0;
        std::int32_t st = 0;
        pm::bsrdvisu(j, x, y, z, st);
        if (st != 0 || x == 99998.0f || j == INT32_MAX) return;
    }
}

void read_database() {
    std::int32_t st = 0;
    pm::bsopvisu(st);
    pm::bsopface(st);
    float header[pm::BS_WORDS] = {};
    pm::bsread(pm::BS_HEADER, header, st);
    if (st != 0) return;
    std::int32_t count = 0;
    pm::bsgethdr(1, count, st);
    for (std::int32_t n = pm::BS_FIRST_ENTITY; n <= count && n < 400; ++n) {
        float rec[pm::BS_WORDS];
        pm::bsread(n, rec, st);
        if (st != 0) break;
        std::int32_t v = 0, joined = 0;
        pm::r2join(rec[9], rec[11], joined);
        pm::bsgetf8(n, v, st);
        walk(v);
        float box[6];
        pm::bsboxent(n, box);
    }
    float low = 0, high = 0;
    pm::bsrange7(low, high);
    float box[6];
    pm::bsboxvis(0, box);
    pm::bsboxdim(0, box);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    static const std::string dir = fuzzchild::scratch_zone() + "/zone";
    svc::environ_reset_for_tests();
    if (size < 4) return 0;
    std::size_t main_size = length(data), visu_size = length(data + 2);
    data += 4;
    size -= 4;
    if (main_size > size) main_size = size;
    if (visu_size > size - main_size) visu_size = size - main_size;
    fuzzchild::put(dir + "/basepart.bas", data, main_size);
    fuzzchild::put(dir + "/basevisu.bas", data + main_size, visu_size);
    fuzzchild::put(dir + "/baseface.bas", data + main_size + visu_size, size - main_size - visu_size);

    pm::bsreset_for_tests();
    read_database();
    pm::bsreset_for_tests();
    // Reading creates nothing.
    for (const char* f : {"basedim.bas", "baseusib.bas", "zone.inf"})
        if (::access((dir + "/" + f).c_str(), F_OK) == 0) __builtin_trap();

    for (const char* f : {"basepart.bas", "basevisu.bas", "baseface.bas", "basedim.bas", "baseusib.bas"})
        std::remove((dir + "/" + f).c_str());
    return 0;
}
