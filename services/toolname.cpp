/*
 * Turns a tool number into a file name and a path, and reads the number back from such a name. The
 * path is built on the name and the name on the number text, each step returning a pointer into
 * static storage that later calls reuse, so a caller that needs a result for longer must copy it.
 */
#include "services/toolname.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

#include "services/expand.hpp"

namespace svc {

namespace {

// Room for "%d.%d" of any 32-bit number ("-3648.-214748") and its zero.
constexpr int NUMBER_ROOM = 16;
char g_numbers[5][NUMBER_ROOM];
int g_next = 0;
std::string g_name;
char g_path[1024];

// Reads an optionally signed decimal number at p; false when there is none
// or it does not fit 32 bits.
bool read_number(std::string_view s, std::size_t& p, std::int64_t& value) {
    std::size_t i = p;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t b = i;
    std::int64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i] - '0');
        // The limit is the magnitude of the lowest 32-bit number, so +2147483648 passes here too;
        // the range check on the sum in tool_number_from_name turns that into 0. Stopping at once
        // also keeps v from overflowing on a long run of digits.
        if (v > 2147483648LL) return false;
        ++i;
    }
    if (i == b) return false;
    value = negative ? -v : v;
    p = i;
    return true;
}

} // namespace

const char* tool_number_text(int n) {
    char* buf = g_numbers[g_next];
    g_next = (g_next + 1) % 5;
    // The low four digits come first: 1230045 gives "45.123", read back as 45 + 10000 * 123. Both
    // parts of a negative number carry the minus sign, so the sum still restores it.
    int low = n % 10000;
    int high = n / 10000;
    if (n == 0) buf[0] = '\0';
    else if (high == 0) std::snprintf(buf, NUMBER_ROOM, "%d", low);
    else std::snprintf(buf, NUMBER_ROOM, "%d.%d", low, high);
    return buf;
}

const char* tool_file_name(int n, const char* suffix) {
    g_name.assign("outil");
    g_name += tool_number_text(n);
    if (suffix) g_name += suffix;
    return g_name.c_str();
}

const char* tool_file_path(int n, const char* suffix) {
    std::snprintf(g_path, sizeof g_path, "%s/%s", n != 0 ? "$KVXZONE" : "$TMP", tool_file_name(n, suffix));
    expand_path_c(g_path, static_cast<int>(sizeof g_path));
    return g_path;
}

int tool_number_from_name(std::string_view name) {
    std::size_t sep = name.find_last_of("/\\");
    std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 1);
    std::size_t at = last.rfind("outil");
    // Without "outil" the whole name is read from its start.
    std::string_view text = at == std::string_view::npos ? name : last;
    std::size_t p = at == std::string_view::npos ? 0 : at + 5;
    std::int64_t n = 0, m = 0;
    if (!read_number(text, p, n)) return 0;
    if (p < text.size() && text[p] == '.') {
        ++p;
        if (!read_number(text, p, m)) m = 0;
    }
    std::int64_t v = n + 10000 * m;
    if (v > INT32_MAX || v < INT32_MIN) return 0;
    return static_cast<int>(v);
}

} // namespace svc
