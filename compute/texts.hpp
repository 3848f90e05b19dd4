// Message texts: console titles, labels and listing headers are lines of
// text files chosen by language, found along the TXT directory list:
//   ?TXT/texte.$KVXLANG  labels of the parameter file and general texts
//   ?TXT/textg.$KVXLANG  titles of the programs
// Line k of a file is text k: columns 1-70 hold the text, columns 71-72 may
// hold its length (blank or 0: up to the last non-blank character).
// Every file is read once per process and never reloaded.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/field.hpp"

namespace cmp {

constexpr int TEXT_WIDTH = 70;       // characters of one text line
constexpr int TEXT_STORE_LINES = 1000;
constexpr int TEXT_MAX_FILES = 10;
constexpr int LABEL_COUNT = 400;     // lines of a label table

// Line n of the named text file (a path expression): text receives the line
// (blank-padded or cut to the field's length), length its length without
// trailing blanks. A line outside the file, or a file that cannot be found,
// answers "No text in file "<file>" at line <n>". An eleventh file, or more
// than 1000 lines in all, stops the program.
void chtext(std::string_view file, std::int32_t n, svc::Field text, std::int32_t& length);
// chtext on ?TXT/textg.$KVXLANG (program titles).
void chtexg(std::int32_t n, svc::Field text, std::int32_t& length);
// chtext on ?TXT/texte.$KVXLANG.
void chtexe(std::int32_t n, svc::Field text, std::int32_t& length);

// Loads a text file into lines (capacity lines of line_length characters,
// contiguous; line k at lines + (k-1)*line_length).
// status 0 loaded, 1 not found or not opened (or the open's error code),
// -1 more lines than the capacity (count is then capacity + 1).
void lifitxt(std::string_view file, char* lines, std::int32_t line_length, std::int32_t capacity,
             std::int32_t& count, std::int32_t& status);
// lifitxt on "CFG?" followed by the file name.
void licfgtxt(std::string_view file, char* lines, std::int32_t line_length, std::int32_t capacity,
              std::int32_t& count, std::int32_t& status);

// A label table: 400 texts of 70 characters and their lengths; index k-1
// holds line k. A missing file leaves it blank with lengths 0.
struct LabelTable {
    char text[LABEL_COUNT][TEXT_WIDTH];
    std::int32_t length[LABEL_COUNT];
    bool loaded;
    // Line k (1-based) cut to its length; empty outside 1..400.
    std::string_view line(int k) const {
        if (k < 1 || k > LABEL_COUNT) return {};
        return std::string_view(text[k - 1], static_cast<std::size_t>(length[k - 1]));
    }
};
// texte's label table, loaded on the first call.
const LabelTable& litext();
// textg's label table, loaded on the first call.
const LabelTable& litexg();

} // namespace cmp
