// Inside of the file blocks: the byte-level helpers that the file-block
// modules (fileblock, fbrecords, fbvalues) and the record stores built on
// them share. Callers outside use services/fileblock.hpp.
#pragma once

#include <cstdint>

#include "services/fileblock.hpp"

namespace svc::detail {

// Byte order of a unit's file.
void store16(unsigned char* p, std::int16_t v, bool swapped);
void store32(unsigned char* p, std::uint32_t v, bool swapped);
void store64(unsigned char* p, std::uint64_t v, bool swapped);
std::int16_t load16(const unsigned char* p, bool swapped);
std::uint32_t load32(const unsigned char* p, bool swapped);
std::uint64_t load64(const unsigned char* p, bool swapped);
// Records a failure on a unit: last status and caller status; returns code.
int fail(fb_control* cb, int code);
// Positions the stream of a unit at an offset (state "positioned"); false on
// failure.
bool seek(fb_control* cb, std::int64_t offset);
// Reads a sequential prefix at the stream position into own and prev.
bool read_prefix(fb_control* cb, std::int16_t& own, std::int16_t& prev);
// One descriptor group "%03d%c " (5 characters, no terminator) and back;
// parse_group is false when the count is not three digits.
void format_group(char* out, int count, char letter);
bool parse_group(const char* group, int& count, char& letter);
// Size of one value of a type letter (S counts its length byte), 0 for none.
int type_size(char letter);

} // namespace svc::detail
