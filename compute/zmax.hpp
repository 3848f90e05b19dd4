// The Z max of a tool: the highest Z its machining reaches. It is kept in
// numbered record 41 of the tool's journal; older work zones kept it in the
// one-value file outil<N>.zma, which is migrated into the journal the first
// time the record is found missing.
//
// Tool numbers of 10000 and more are reduced to N mod 10000 by both routines
// (the older library form does not reduce), so that the reader and the
// writer always name the same journal and the same legacy file.
#pragma once

#include <cstdint>

namespace cmp {

// Reads tool n's Z max into z. found = 1 when it came from the journal, or
// from the legacy file and the journal record could then be written; else 0
// (z unchanged when nothing was read). unit is a free unit for the legacy
// file.
void zsecu(std::int32_t unit, std::int32_t n, float& z, std::int32_t& found);
// Writes z for tool n into the legacy file and journal record 41; found = 1
// when the journal record was written.
void eczsecu(std::int32_t n, float z, std::int32_t& found);

// The tool number both routines use for n in the current library form.
std::int32_t zmax_tool(std::int32_t n);

} // namespace cmp
