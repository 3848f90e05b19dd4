// The checks every toolpath of the band linking (kvxcon64) passes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "toolpath_moves.hpp"

namespace kvxtest {

// The four move codes only, -1004 only on separators between bands; every
// band entered by rapids, every section by an approach, cuts only after a
// cut or an approach; the bands from the top down: with the levels given,
// the cuts and approached points of each band fit one slice between two
// levels (the first that holds them), further down than the band before;
// without, each band lies lower than the one before. Over an empty curve
// base (h > 0) every rapid before an approach stands at least h above the
// point approached.
inline void check_band_toolpath(const std::vector<Move>& path, const std::vector<float>& levels, float h = 0.0f) {
    const float eps = 1e-3f;
    std::size_t start = 0;
    int last_band = -1;
    float last_top = 1e30f;
    auto group = [&](std::size_t end) {
        float lo = 1e30f, hi = -1e30f;
        for (std::size_t k = start; k < end; ++k)
            if (path[k].code == MOVE_CUT ||
                (path[k].code == MOVE_APPROACH && k + 1 < end && path[k + 1].code == MOVE_CUT)) {
                lo = std::min(lo, path[k].z);
                hi = std::max(hi, path[k].z);
            }
        ASSERT_LE(lo, hi) << "a band without cuts at " << start;
        if (levels.empty()) {
            EXPECT_LE(hi, last_top + eps) << "a band above the one before, at " << start;
            last_top = lo;
            return;
        }
        int band = -1;
        for (std::size_t o = 0; o + 1 < levels.size() && band < 0; ++o)
            if (levels[o + 1] - eps <= lo && hi <= levels[o] + eps) band = static_cast<int>(o);
        ASSERT_GE(band, 0) << "the band at " << start << " fits no slice: " << lo << " .. " << hi;
        EXPECT_GT(band, last_band) << "bands from the top down, at " << start;
        last_band = band;
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Move& m = path[i];
        ASSERT_TRUE(m.code == MOVE_RAPID || m.code == MOVE_APPROACH || m.code == MOVE_CUT || m.code == MOVE_BAND) << i;
        if (m.code == MOVE_BAND) {
            EXPECT_GE(m.x, 90000.0f) << i;
            EXPECT_GT(i, start) << "a separator before any band or right after another, at " << i;
            EXPECT_LT(i + 1, path.size()) << "a separator after the last band";
            group(i);
            start = i + 1;
            continue;
        }
        EXPECT_LT(m.x, 90000.0f) << i;
        if (i == start) {
            EXPECT_EQ(m.code, MOVE_RAPID) << "a band starts with a rapid, at " << i;
        }
        if (m.code == MOVE_CUT) {
            EXPECT_TRUE(i > 0 && (path[i - 1].code == MOVE_CUT || path[i - 1].code == MOVE_APPROACH))
                << "a cut after a rapid at " << i;
        }
        if (m.code == MOVE_APPROACH && i + 1 < path.size()) {
            EXPECT_TRUE(path[i + 1].code == MOVE_CUT || path[i + 1].code == MOVE_RAPID) << i;
        }
        if (m.code == MOVE_RAPID && h > 0.0f) {
            for (std::size_t k = i + 1; k < path.size() && path[k].code != MOVE_BAND; ++k)
                if (path[k].code == MOVE_APPROACH && path[k - 1].code == MOVE_RAPID) {
                    EXPECT_GE(m.z, path[k].z + h - eps) << "a rapid below its approach height at " << i;
                    break;
                }
        }
    }
    if (!path.empty()) group(path.size());
    if (!path.empty()) {
        EXPECT_EQ(path.back().code, MOVE_RAPID) << "the last band ends with a rapid";
    }
}

}  // namespace kvxtest
