/*
 * Prints the title and runs the three phases strictly in sequence, since enchain links the pieces
 * of courbes and insert follows the linking.
 */
#include "run.hpp"

#include "compute/program.hpp"
#include "guide.hpp"
#include "insertion.hpp"
#include "linking.hpp"
#include "platform/record.hpp"

namespace cv0 {

namespace {
constexpr std::int32_t TITLE_LINE = 166;
}  // namespace

void kvxcv0() {
    cmp::blank_line();
    plat::rec::write_list(plat::rec::CONSOLE, {cmp::title_line(TITLE_LINE) + " ..."});
    courbes();
    enchain();
    insert();
    cmp::blank_line();
    cmp::blank_line();
}

}  // namespace cv0
