// The tool parameter file and the units of the work zone.
//
// A tool's operation comes from its parameter file ($TMP/outil.par for the
// programs): one parameter per line, 140 lines (100 in the older library
// form). Each index has a kind: a plain number, a length (converted between
// file and internal units) or a text. Callers own their arrays:
//   rdata  REALs, rdata[i-1] is parameter i
//   rtext  texts of `length` characters each, contiguous: text i starts at
//          rtext + (i-1)*length
// Arrays must hold param_count() entries.
//
// Internal lengths are (file value [+ gap for index 10]) * scale, with the
// scale of record EC of the work-zone store and the gap of its numbered
// record 31. rdata(1) = 0 tells the caller that a file could not be read or
// written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cmp {

constexpr int NPARAM = 140;
constexpr int NPARAM_OLDER = 100;

// Number of parameters of the library form in use (140, or 100 in the
// older form).
int param_count();

// Kind of index i (1-based): 0 plain number, 1 length, 2 text; -1 outside.
int param_kind(int i);
// Label line (in texte) of index i; 0 when it has none.
int param_label(int i);

// $TMP/outil.par into internal units / from internal units. ecoutil writes a
// converted copy: the caller's arrays are unchanged, except rdata(1) = 0
// when the file could not be written.
void lioutil(float* rdata, char* rtext, std::int32_t length);
void ecoutil(float* rdata, char* rtext, std::int32_t length);

// One phase's copy of the parameters, for a phase that reads them and never
// writes them back: rdata(i), 1-based as the file numbers them, is
// values[i - 1].
struct Rdata {
    std::array<float, NPARAM> values{};
    float operator()(int i) const { return values[static_cast<std::size_t>(i - 1)]; }
    float& operator()(int i) { return values[static_cast<std::size_t>(i - 1)]; }
};
// $TMP/outil.par read with lioutil (texts of 80 characters, not kept) into a
// fresh copy; rdata(1) = 0 when the file could not be read.
Rdata read_rdata();

// Tool n's file (nomout(n, ".par")) without conversion; liparu converts.
void lipar(std::int32_t n, float* rdata, char* rtext, std::int32_t length);
void liparu(std::int32_t n, float* rdata, char* rtext, std::int32_t length);
// ecpar writes without conversion and sets rdata(44) = 3 (2.1 in the older
// form) in the given array; ecparu converts the given arrays to file units
// first (in place).
void ecpar(std::int32_t n, float* rdata, char* rtext, std::int32_t length);
void ecparu(std::int32_t n, float* rdata, char* rtext, std::int32_t length);
// The same on a file named exactly (no expansion, no conversion).
void lifpar(std::string_view file, float* rdata, char* rtext, std::int32_t length);
void ecfpar(std::string_view file, float* rdata, char* rtext, std::int32_t length);

// File to internal units, internal to file units (in place).
void pardfic(float* rdata);
void parvfic(float* rdata);
// Every value 0, every text blank.
void razpar(float* rdata, char* rtext, std::int32_t length);

// Unit system (1 millimetres, 2 inches, from $KVXUNITS being exactly "inch")
// and scale factor (record EC; 1 when missing or not above 0), computed once
// per process.
void liunite(std::int32_t& code, float& scale);
void unite(std::int32_t& code);
void echelle(float& scale);
// Factor from internal lengths to listing lengths: convunit(code) / scale.
void facunit(float& factor);
// 0.03937008 for code 2, else 1.
float convunit(std::int32_t code);
// 2 stays 2, anything else becomes 1.
void codunit(std::int32_t& code);

// The gap (numbered record 31 of the work-zone store; 0 when absent).
void ligap(float& gap);
// Writes the gap into record 31 (rewriting it when present).
void ecgap(float gap);

// Forgets the kept unit pair, for tests that change the work zone.
void params_reset_for_tests();

} // namespace cmp
