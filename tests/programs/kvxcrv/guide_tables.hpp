// Guide tables for the tests of the kvxcrv core.
#pragma once

#include <vector>

#include "programs/kvxcrv/guide.hpp"

namespace crvtest {

// The guide table of the points, indexed.
inline crv::Guide guide_of(const std::vector<crv::Pt>& pts) {
    crv::Guide g;
    for (const crv::Pt& p : pts) {
        g.x.push_back(p.x);
        g.y.push_back(p.y);
    }
    g.index();
    return g;
}

}  // namespace crvtest
