/*
 * Prints the title on the console, then runs simplif and sortcv2 in that fixed order, with a blank
 * line before and after the run.
 */
#include "phases.hpp"

#include <string>

#include "compute/program.hpp"
#include "finalpath.hpp"
#include "platform/record.hpp"
#include "simplify.hpp"

namespace cv2 {

namespace rec = plat::rec;

namespace {

constexpr std::int32_t TITLE_LINE = 139;

void blank_line() { rec::write_list(rec::CONSOLE, {std::string_view("    ")}); }

}  // namespace

void run_phases() {
    blank_line();
    rec::write_list(rec::CONSOLE, {cmp::title_line(TITLE_LINE) + " ..."});
    simplif();
    sortcv2();
    blank_line();
}

}  // namespace cv2
