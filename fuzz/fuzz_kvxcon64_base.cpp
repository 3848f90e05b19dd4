// Feeds a damaged curve base to kvxcon64's reader and its tool heights: the
// input is cut into base.dim and base.res (a little-endian 16-bit length
// first, then the two files back to back) next to a part database whose
// records 10 and 11 are active surfaces. The base is opened, every entry and
// its curves walked, and a few heights asked at a point and along segments
// for a ball and a torus. Whatever the files hold, the reading must end with
// a status or the program's error report, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_child.hpp"
#include "harness/harness.hpp"
#include "programs/kvxcon64/curvebase.hpp"
#include "programs/kvxcon64/profile.hpp"
#include "services/environ.hpp"
#include "services/hooks.hpp"

namespace {

void discard(const char*) {}

void heights() {
    std::int32_t st = 0;
    con64::inibase(51, 52, st);
    if (st != 0) return;
    for (std::int32_t k = 2; k <= con64::nentries() && k < 200; ++k) {
        con64::BaseEntry e;
        con64::lientree(k, e);
        std::int32_t index = e.first;
        con64::BaseCurve c;
        for (int n = 0; index > 0 && index < e.second && n < 200; ++n) con64::licourbe(c, index);
    }
    for (const float offset : {0.0f, 0.5f}) {
        con64::inioutbase(1.0f, offset, 0);
        con64::set_safe_height(50.0f);
        float z = 0;
        std::int32_t flag = 0;
        con64::zbase(5.0f, 5.0f, 1.0f, z, flag);
        std::vector<con64::Point3> pts;
        con64::profbase(-5.0f, 3.0f, 15.0f, 7.0f, 0.0f, 0.5f, pts);
        con64::zmaxseg(2.0f, -4.0f, 8.0f, 12.0f, z, 50.0f, 2.0f, 1.0f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    svc::error_hook = discard;
    svc::trace_hook = discard;
    static const std::string dir = [] {
        const std::string d = fuzzchild::scratch_zone() + "/zone";
        std::vector<std::vector<float>> db{{11, 0, 2}};
        for (int i = 2; i <= 9; ++i) db.push_back({});
        db.push_back({2, 0, 1});
        db.push_back({2, 0, 1});
        kvxtest::write_file(d + "/basepart.bas", kvxtest::file_block_reals(12, db));
        return d;
    }();
    svc::environ_reset_for_tests();
    if (size < 2) return 0;
    std::size_t dim_size = static_cast<std::size_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
    if (dim_size > size) dim_size = size;
    fuzzchild::put(dir + "/base.dim", data, dim_size);
    fuzzchild::put(dir + "/base.res", data + dim_size, size - dim_size);
    fuzzchild::run_in_child(heights);
    return 0;
}
