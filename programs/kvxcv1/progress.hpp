// The console progress bar of kvxcv1: a scale line, then up to 30 stars on
// one line under it, redrawn in place with carriage returns only when the
// bar grows. Written straight to standard output, so it interleaves with the
// console lines of the record facility (the same stream).
//
//   gcompt(total, 0)   "\r 10-20-30-40-50-60-70-80-90-100%\n\n", bar at 0
//   gcompt(total, k)   "\r " + m stars + "\r" when m = k*30/total grows
//                      (the 30th star adds "\n\n"); nothing otherwise
#pragma once

#include <cstdint>

namespace cv1 {

// Progress of done out of total (a total below 1 counts as 1; done above
// total draws the whole bar).
void gcompt(const std::int32_t& total, const std::int32_t& done);
// A carriage return, then standard output flushed.
void gcompt_cr();
// Clears the console and puts the cursor home, by the terminal's escape
// sequence.
void gcompt_cls();

}  // namespace cv1
