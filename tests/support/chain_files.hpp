// The files kvxcon63 leaves for kvxcon64, written with the harness layouts:
// $TMP/kvxcon.res (direct, 16-byte records: the header h1, h2, 0, then one
// record x, y, z, weight a point from record 2 on) and $TMP/kvxcon.tab (one
// list-directed line first, last a range of records).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.hpp"

namespace kvxtest {

constexpr float STRONG_WEIGHT = 9000.0f;

inline std::string chain_res_file(float h1, std::int32_t h2, const std::vector<std::vector<float>>& points) {
    std::vector<std::string> recs{reals({h1}) + integers({h2, 0})};
    for (const std::vector<float>& p : points) recs.push_back(reals({p[0], p[1], p[2], STRONG_WEIGHT}));
    return direct(recs, 16);
}

inline std::string chain_tab_file(const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges) {
    std::string s;
    for (const auto& [first, last] : ranges) s += integer_line({first, last});
    return s;
}

}  // namespace kvxtest
