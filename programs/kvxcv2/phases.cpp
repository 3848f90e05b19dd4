#include "phases.hpp"

#include <algorithm>
#include <string>

#include "compute/texts.hpp"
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
    char buf[cmp::TEXT_WIDTH];
    svc::Field field(buf);
    std::int32_t length = 0;
    cmp::chtexg(TITLE_LINE, field, length);
    const std::string title(field.view().substr(0, static_cast<std::size_t>(std::max(length, 0))));
    rec::write_list(rec::CONSOLE, {title + " ..."});
    simplif();
    sortcv2();
    blank_line();
}

}  // namespace cv2
