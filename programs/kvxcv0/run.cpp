#include "run.hpp"

#include "guide.hpp"
#include "insertion.hpp"
#include "linking.hpp"
#include "platform/record.hpp"
#include "titles.hpp"

namespace cv0 {

namespace {
constexpr std::int32_t TITLE_LINE = 166;
}  // namespace

void kvxcv0() {
    blank_line();
    plat::rec::write_list(plat::rec::CONSOLE, {title(TITLE_LINE) + " ..."});
    courbes();
    enchain();
    insert();
    blank_line();
    blank_line();
}

}  // namespace cv0
