#include "services/directory.hpp"

#include <cstring>
#include <vector>

#include "platform/os.hpp"
#include "platform/process.hpp"
#include "services/hooks.hpp"
#include "services/memory.hpp"

namespace svc {

namespace {

// Longest path the host accepts (its PATH_MAX less the terminating zero):
// longer paths are refused as errors instead of being cut.
constexpr std::size_t MAX_PATH_CHARS = 4095;
constexpr std::uint16_t LISTING_STEP = 50;
// Largest capacity the 16-bit fields of a listing can describe.
constexpr std::uint16_t LISTING_MAX = 65500;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_char(char a, char b, bool case_sensitive) {
    return a == b || (!case_sensitive && upper(a) == upper(b));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// '*' and '?' matching with back-tracking. Walks both texts once and returns
// to the last star on a mismatch: the same answers as trying every split of
// the name at each star, without the exponential cost on many stars.
bool match_current(const char* p, const char* n, bool case_sensitive) {
    const char* star_p = nullptr;  // pattern just after the last '*'
    const char* star_n = nullptr;  // name position that star is tried from
    while (*n) {
        if (*p == '*') {
            star_p = ++p;
            star_n = n;
        } else if (*p && (*p == '?' || same_char(*p, *n, case_sensitive))) {
            ++p;
            ++n;
        } else if (star_p) {
            p = star_p;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

// The older matcher: case ignored, no back-tracking; '#' a run of digits,
// "##" a literal '#'; a pending star skips the name to the first later
// occurrence of the next pattern character.
bool match_older(const char* p, const char* n) {
    bool star = false;
    while (*p) {
        if (*p == '*') {
            star = true;
            ++p;
            continue;
        }
        if (*n == 0) return false;
        if (*p == '?') {
            ++p;
            ++n;
            continue;
        }
        bool digits = p[0] == '#' && p[1] != '#';
        char want = p[0];
        p += (p[0] == '#' && p[1] == '#') ? 2 : 1;
        auto fits = [&](char c) { return digits ? is_digit(c) : upper(c) == upper(want); };
        if (star) {
            if (fits(*n)) return false;
            do ++n;
            while (*n && !fits(*n));
            if (*n == 0) return false;
            star = false;
        } else if (!fits(*n)) {
            return false;
        }
        if (digits)
            while (is_digit(*n)) ++n;
        else
            ++n;
    }
    return *n == 0 || star;
}

void free_names(dir_listing* l) {
    if (l->names) {
        for (std::uint16_t i = 0; i < l->count; ++i)
            if (l->names[i]) Wfree(l->names[i]);
        Wfree(l->names);
    }
}

// Grows the listing by one step; false when it cannot.
bool grow_listing(dir_listing* l, std::string_view dir) {
    if (l->capacity >= LISTING_MAX) {
        report_error("dir_open(%.*s) : too many names, listing cut at %d", static_cast<int>(dir.size()), dir.data(),
                     static_cast<int>(l->capacity));
        return false;
    }
    std::uint16_t cap = static_cast<std::uint16_t>(l->capacity + LISTING_STEP);
    void* p = Wrealloc(l->names, cap * sizeof(char*));
    if (!p) return false;
    l->names = static_cast<char**>(p);
    for (std::uint16_t i = l->capacity; i < cap; ++i) l->names[i] = nullptr;
    l->capacity = cap;
    return true;
}

// A temporary-block copy of a text.
char* copy_text(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    std::size_t len = a.size() + b.size() + c.size();
    auto* s = static_cast<char*>(Wmalloc(len + 1));
    if (!s) return nullptr;
    char* q = s;
    for (std::string_view part : {a, b, c}) {
        if (!part.empty()) std::memcpy(q, part.data(), part.size());
        q += part.size();
    }
    *q = 0;
    return s;
}

} // namespace

bool wildcard_match(const char* pattern, const char* name, bool case_sensitive) {
    if (!pattern || !name) return true;
    if (plat::older_form()) return match_older(pattern, name);
    return match_current(pattern, name, case_sensitive);
}

dir_listing* dir_open(std::string_view pattern) {
    std::size_t start = 0;
    while (start < pattern.size() && static_cast<unsigned char>(pattern[start]) >= 1 &&
           static_cast<unsigned char>(pattern[start]) <= 32)
        ++start;
    pattern.remove_prefix(start);
    std::size_t nul = pattern.find('\0');
    if (nul != std::string_view::npos) pattern = pattern.substr(0, nul);

    auto* l = static_cast<dir_listing*>(Wmalloc(sizeof(dir_listing)));
    if (!l) return nullptr;
    l->capacity = 0;
    l->count = 0;
    l->position = 0;
    l->names = nullptr;
    if (pattern.empty()) return l;

    std::size_t cut = pattern.rfind('\\');
    std::string dir = cut == std::string_view::npos ? std::string(".") : std::string(pattern.substr(0, cut));
    std::string name_pattern(cut == std::string_view::npos ? pattern : pattern.substr(cut + 1));
    bool prefixed = dir != ".";

    std::vector<std::string> entries;
    // An empty directory part is the root ("\name").
    bool listed = plat::list_directory(dir.empty() ? std::string("\\") : dir, entries);
    if (!listed) {
        grow_listing(l, dir);
        return l;
    }
    for (const std::string& e : entries) {
        if (!wildcard_match(name_pattern.c_str(), e.c_str(), false)) continue;
        if (l->count >= l->capacity && !grow_listing(l, dir)) break;
        char* s = prefixed ? copy_text(dir, "\\", e) : copy_text(e);
        if (!s) break;
        l->names[l->count++] = s;
    }
    if (l->capacity == 0) grow_listing(l, dir);
    return l;
}

int dir_count(const dir_listing* handle) { return handle ? handle->count : -1; }

const char* dir_next(dir_listing* handle) {
    if (!handle || handle->position >= handle->count) return nullptr;
    return handle->names[handle->position++];
}

int dir_close(dir_listing* handle) {
    if (!handle) return -1;
    free_names(handle);
    Wfree(handle);
    return 0;
}

bool file_exists(std::string_view path) {
    // A plain name (no wildcard, no '/') is asked of the host directly: its
    // lookup ignores letter case the same way the listing's match does, and
    // a large directory is not listed for one name.
    std::string_view p = path;
    while (!p.empty() && static_cast<unsigned char>(p.front()) >= 1 && static_cast<unsigned char>(p.front()) <= 32)
        p.remove_prefix(1);
    std::size_t cut = p.rfind('\\');
    std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
    bool plain = !name.empty() && name.find_first_of(std::string_view("*?/\0", 4)) == std::string_view::npos &&
                 !(plat::older_form() && name.find('#') != std::string_view::npos);
    if (plain) return plat::exists(p);

    dir_listing* l = dir_open(path);
    bool found = dir_count(l) > 0;
    dir_close(l);
    return found;
}

const char* current_dir_name(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return nullptr;
    std::string cwd = plat::current_directory();
    std::size_t keep = cwd.size();
    if (keep > 127) keep = 127;
    if (keep > size - 1) keep = size - 1;
    std::memcpy(buffer, cwd.data(), keep);
    buffer[keep] = 0;
    const char* last = std::strrchr(buffer, '\\');
    return last ? last + 1 : nullptr;
}

bool is_directory(std::string_view path) { return plat::is_directory(path); }

std::string normalize_separators(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    bool in_run = false;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!in_run) out += '\\';
            in_run = true;
        } else {
            out += c;
            in_run = false;
        }
    }
    return out;
}

int normalize_separators(std::string_view path, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return -1;
    std::string s = normalize_separators(path);
    if (s.size() + 1 > size) {
        buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return 0;
}

bool dir_exists(std::string_view path) {
    std::string p = normalize_separators(path);
    if (p.size() > MAX_PATH_CHARS) return false;
    return plat::is_directory(p);
}

int make_dir(std::string_view path) {
    std::string p = normalize_separators(path);
    if (p.size() > MAX_PATH_CHARS) return -1;
    return create_dir(p);
}

int create_dir(std::string_view path) {
    if (path.empty() || path.size() > MAX_PATH_CHARS) return -1;
    plat::make_directory(path);
    // Whatever the platform said (created, already there, access denied),
    // only a directory that is there afterwards is a success.
    return plat::is_directory(path) ? 0 : -1;
}

int make_dir_all(std::string_view path) {
    std::string p = normalize_separators(path);
    if (p.empty() || p.size() > MAX_PATH_CHARS) return -1;

    // The first separator is passed untested when it follows the root or a
    // drive: there is nothing to create before it. After a relative first
    // component it is an ordinary separator.
    std::size_t pos = p.find('\\');
    if (pos != std::string::npos) {
        bool root_or_drive = pos == 0 || (pos == 2 && p[1] == ':');
        if (root_or_drive) pos = p.find('\\', pos + 1);
    }
    // Skip the prefixes that exist already.
    while (pos != std::string::npos && plat::is_directory(std::string_view(p).substr(0, pos)))
        pos = p.find('\\', pos + 1);
    // Create the rest, one level at a time.
    for (; pos != std::string::npos; pos = p.find('\\', pos + 1))
        if (create_dir(std::string_view(p).substr(0, pos)) != 0) return -1;
    if (plat::is_directory(p)) return 0;
    return create_dir(p);
}

} // namespace svc
