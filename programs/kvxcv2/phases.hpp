// The main unit of kvxcv2: the title, the first phase (simplification,
// contours, entry points) and the final toolpath phase.
#pragma once

namespace cv2 {

void run_phases();

}  // namespace cv2
