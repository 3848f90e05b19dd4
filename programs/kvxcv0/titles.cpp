/*
 * Reads numbered message texts through a fixed, blanked buffer and prints empty console lines.
 */
#include "titles.hpp"

#include <algorithm>

#include "compute/texts.hpp"
#include "platform/record.hpp"
#include "services/field.hpp"

namespace cv0 {

std::string title(std::int32_t n) {
    char buf[cmp::TEXT_WIDTH];
    svc::Field text(buf);
    text.blank();
    std::int32_t length = 0;
    cmp::chtexg(n, text, length);
    // Keeps the copy inside buf: a negative length would become a huge size_t below.
    length = std::clamp(length, std::int32_t{0}, static_cast<std::int32_t>(cmp::TEXT_WIDTH));
    return std::string(buf, static_cast<std::size_t>(length));
}

void blank_line() { plat::rec::write_list(plat::rec::CONSOLE, plat::rec::OutItems{}); }

}  // namespace cv0
