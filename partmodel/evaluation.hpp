// Evaluation of curves and surfaces, and the small point helpers that go
// with it. Points are three REALs x, y, z.
#pragma once

namespace pm {

// d = the distance between the points p and q (each x, y, z), computed in
// REALs.
void distpt(const float* p, const float* q, float& d);

}  // namespace pm
