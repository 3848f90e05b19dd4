// Tool file names: outil<N>[.<m>]<suffix>, N mod 10000 and m = N div 10000
// when N is 10000 or more; tool 0 names "outil<suffix>" in the temporary
// directory.
#pragma once

#include <string_view>

namespace svc {

// The number text of tool n: "" for 0, "%d" of n mod 10000 below 10000, else
// "%d.%d" (n mod 10000, n div 10000). Five rotating buffers: the five last
// results stay valid.
const char* tool_number_text(int n);
// "outil" + number text + suffix (null suffix: none), in one static buffer
// that the next call overwrites.
const char* tool_file_name(int n, const char* suffix);
// "$KVXZONE/<name>" (or "$TMP/<name>" for tool 0), expanded into one static
// 1024-character buffer; expansion status ignored.
const char* tool_file_path(int n, const char* suffix);
// The tool number a file name holds: after the last "outil" of its last
// component, "<n>.<m>." gives n + 10000 m (m missing: 0); without "outil"
// there the numbers are read from the start of the name; 0 when none.
int tool_number_from_name(std::string_view name);

} // namespace svc
