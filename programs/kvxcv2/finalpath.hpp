// The final phase of kvxcv2: every entry point chooses the contour pass that
// holds its nearest point, and the pass is written to $TMP/outil.res between
// a lead-in and a lead-out arc, with the listing $TMP/journal.tmp and the PP
// records of the tool's journal.
#pragma once

namespace cv2 {

void sortcv2();

}  // namespace cv2
