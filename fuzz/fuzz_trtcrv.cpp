// Feeds arbitrary bytes to the curve discretiser as a curve file: trtcrv
// reads it, samples every curve and compacts the point list, with a small
// capacity so that the compaction and the full list are reached too.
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
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

constexpr std::int32_t CAPACITY = 2000;

void discard(const char*) {}

void discretise(const std::string& path) {
    pm::pilini();
    pm::entity_reset_for_tests();
    pm::discretise_reset_for_tests();
    std::vector<pm::Point> pts(static_cast<std::size_t>(CAPACITY));
    std::int32_t n = 0, rc = 0;
    pm::trtcrv(1.0f, path, CAPACITY, pts, n, 0.01f, rc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    static const std::string root = fuzzchild::scratch_zone();
    static const std::string path = root + "/curve.cur";
    svc::environ_reset_for_tests();
    fuzzchild::put(path, data, size);
    if (fuzzchild::run_in_child([&] { discretise(path); }) == fuzzchild::BODY_RETURNED) discretise(path);
    std::remove(path.c_str());
    return 0;
}
