// Feeds arbitrary bytes to the readers of the entity text format: to the
// entity reader as a curve file on the curve unit, every entity read as a
// caller reads it (a header, then the scale record, the surface or the curve
// by type) and the blocks it made freed again; and to the surface-data
// record readers (headers, reals and integers past comment records).
//
// The reader stops the program on malformed input, so each input runs first
// in a forked child: any exit is accepted; a signal (a crash, a sanitizer
// report turned into an abort, or the alarm that cuts a hang) is not. An
// input that the child read to its end without a stop is read once more in
// this process, so that the fuzzer sees the coverage of the paths that come
// back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_child.hpp"
#include "partmodel/blockstore.hpp"
#include "partmodel/entity.hpp"
#include "partmodel/surfdata.hpp"
#include "platform/record.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

namespace rec = plat::rec;

// Bounds the entities of one input: a file may hold thousands of short ones.
constexpr int MAX_ENTITIES = 300;

void discard(const char*) {}

void read_file(const std::string& path) {
    pm::pilini();
    pm::entity_reset_for_tests();
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    if (rec::open(pm::CURVE_UNIT, path, spec) != rec::Result::Ok) return;
    for (int e = 0; e < MAX_ENTITIES; ++e) {
        std::int32_t count1 = 0, count2 = 0, type = 0, end = 0, a = 0;
        float value = 0;
        pm::li15(count1, count2, type, value, end);
        if (end == 1) break;
        if (type == pm::ENT_SCALE) {
            pm::setscl(pm::read_scale_record());
        } else if (type == pm::ENT_REVOLUTION || type == pm::ENT_RULED) {
            pm::lisrfa(pm::CURVE_UNIT, type, value, a);
            pm::libblc(a);
        } else {
            pm::licrbs(pm::CURVE_UNIT, count1, count2, type, value);
            if (pm::current_reference() > 0) pm::libblc(pm::current_reference());
        }
    }
    rec::close(pm::CURVE_UNIT);
}

constexpr std::int32_t SURFACE_UNIT = 21;
constexpr std::int32_t MAX_VALUE_RECORDS = 20;

void read_surface_data(const std::string& path) {
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    if (rec::open(SURFACE_UNIT, path, spec) != rec::Result::Ok) return;
    for (int e = 0; e < MAX_ENTITIES; ++e) {
        std::int32_t count1 = 0, count2 = 0, type = 0, end = 0, i1 = 0, i2 = 0;
        float value = 0, x = 0, y = 0, z = 0;
        pm::sdrsep(SURFACE_UNIT, count1, count2, type, value, end);
        if (end == 1) break;
        for (std::int32_t k = 0; k < count1 && k < MAX_VALUE_RECORDS; ++k) pm::sdrr3(SURFACE_UNIT, x, y, z);
        pm::sdri2(SURFACE_UNIT, i1, i2);
    }
    rec::close(SURFACE_UNIT);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    static const std::string path = fuzzchild::scratch_zone() + "/curve.dat";
    svc::environ_reset_for_tests();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    for (auto reader : {read_file, read_surface_data})
        if (fuzzchild::run_in_child([&] { reader(path); }) == fuzzchild::BODY_RETURNED) reader(path);
    std::remove(path.c_str());
    return 0;
}
