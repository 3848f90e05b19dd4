// Program messages of kvxcon63.
#pragma once

#include <string>
#include <string_view>

namespace con63 {

// The message on the console and in $TMP/kvxerror.prg, then the stop.
[[noreturn]] void give_up(const std::string& text);
// The file a path expression names, as a message shows it.
std::string expanded_name(std::string_view expression);

} // namespace con63
