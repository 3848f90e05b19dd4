// A blank-padded fixed-length text field, as the by-reference face of the
// services and the computational code pass text: a pointer and a length.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace svc {

// True for a character that counts as a blank at the end of a text: codes 0
// to 32 always; codes 128 to 255 too in the middle and older library forms.
inline bool trailing_blank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32) return true;
    return u >= 128 && plat::high_chars_are_blanks();
}

// Length of a text without its trailing blanks.
inline std::size_t trimmed_length(const char* p, std::size_t n) {
    while (n > 0 && trailing_blank(p[n - 1])) --n;
    return n;
}

struct Field {
    char* p = nullptr;
    int len = 0;

    Field() = default;
    Field(char* data, int length) : p(data), len(length) {}
    template <std::size_t N>
    explicit Field(char (&a)[N]) : p(a), len(static_cast<int>(N)) {}

    // The text without trailing blanks.
    std::string_view view() const { return std::string_view(p, trimmed_length(p, static_cast<std::size_t>(len))); }
    std::string str() const { return std::string(view()); }
    // Copies a text into the field, padded with blanks; false (and the field
    // filled with the text's first len characters) when it does not fit.
    bool assign(std::string_view s) const {
        std::size_t n = static_cast<std::size_t>(len);
        std::size_t k = s.size() < n ? s.size() : n;
        if (k) std::memcpy(p, s.data(), k);
        if (n > k) std::memset(p + k, ' ', n - k);
        return s.size() <= n;
    }
    bool fits(std::string_view s) const { return s.size() <= static_cast<std::size_t>(len); }
    void blank() const { if (len > 0) std::memset(p, ' ', static_cast<std::size_t>(len)); }
};

// A Field over a std::string's storage (size fixed by the string).
inline Field field_of(std::string& s) { return Field(s.data(), static_cast<int>(s.size())); }

} // namespace svc
