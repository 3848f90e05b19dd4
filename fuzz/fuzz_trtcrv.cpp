// Feeds arbitrary bytes to the curve discretiser as a curve file: trtcrv
// reads it, samples every curve and compacts the point list, with a small
// capacity so that the compaction and the full list are reached too; and
// the surface mode reads every entity by its header as a path of (u, v)
// pairs, the paths joined where they meet, with the adjustment hook on and
// an uneven surface scale for the sample count.
//
// The discretiser stops the program on malformed input, so each input runs
// first in a forked child: any exit is accepted; a signal (a crash, a
// sanitizer report turned into an abort, or the alarm that cuts a hang) is
// not. An input that the child read to its end without a stop is read once
// more in this process, so that the fuzzer sees the coverage of the paths
// that come back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_child.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/discretise.hpp"
#include "partmodel/entity.hpp"
#include "partmodel/evaluation.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

namespace rec = plat::rec;

constexpr std::int32_t CAPACITY = 2000;
// Bounds the entities of one input in the surface mode, whose output
// arrays gather every entity: a file may hold thousands of short ones.
constexpr int MAX_ENTITIES = 300;
constexpr std::int32_t SURFACE = 1;
constexpr std::int32_t ADJUST = 1;

void discard(const char*) {}

void discretise(const std::string& path) {
    pm::pilini();
    pm::entity_reset_for_tests();
    pm::discretise_reset_for_tests();
    std::vector<pm::Point> pts(static_cast<std::size_t>(CAPACITY));
    std::int32_t n = 0, rc = 0;
    pm::trtcrv(1.0f, path, CAPACITY, pts, n, 0.01f, rc);
}

void surface_mode(const std::string& path) {
    pm::pilini();
    pm::entity_reset_for_tests();
    pm::discretise_reset_for_tests();
    pm::evaluation_reset_for_tests();
    pm::SurfaceParameters surface;
    surface.scale = 0.25f;
    pm::set_surface_parameters(surface);
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    if (rec::open(pm::CURVE_UNIT, path, spec) != rec::Result::Ok) return;
    pm::clear_entity_points();
    for (int e = 0; e < MAX_ENTITIES; ++e) {
        std::int32_t count1 = 0, count2 = 0, type = 0, end = 0;
        float value = 0;
        pm::li15(count1, count2, type, value, end);
        if (end == 1) break;
        if (type == pm::ENT_SCALE) {
            pm::setscl(pm::read_scale_record());
            continue;
        }
        pm::kvxini31(count1, type, SURFACE, ADJUST);
    }
    rec::close(pm::CURVE_UNIT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    static const std::string root = fuzzchild::scratch_zone();
    static const std::string path = root + "/curve.cur";
    svc::environ_reset_for_tests();
    fuzzchild::put(path, data, size);
    for (auto reader : {discretise, surface_mode})
        if (fuzzchild::run_in_child([&] { reader(path); }) == fuzzchild::BODY_RETURNED) reader(path);
    std::remove(path.c_str());
    return 0;
}
