#include "partmodel/evaluation.hpp"

#include "compute/geom.hpp"

namespace pm {

void distpt(const float* p, const float* q, float& d) { cmp::dist3d(p[0], p[1], p[2], q[0], q[1], q[2], d); }

}  // namespace pm
