// Typed values of file blocks: the puts fill the record buffer of the current
// unit (services/fileblock.hpp), the gets empty it in descriptor order.
//
// They take no unit. Each returns 0 or a status code; a failure is also
// stored into the unit's last status and into the status variable of the
// last unit-taking call on it (success changes no status). Without a current
// unit they return -11; on a current unit that has been closed, -12.
// A failed put or get stores or delivers nothing (fbgets excepted: a string
// longer than the receiving text delivers the truncated text with -32) and
// leaves the cursor where it was.
// Logical values are 32-bit: true when the low bit of the first byte is set.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/field.hpp"

namespace svc {

int fbputl(std::int32_t value);
int fbputr(float value);
int fbputd(double value);
int fbputi(std::int32_t value);
int fbputw(std::int16_t value);
// The first character of the text only (a blank for an empty text).
int fbputc(std::string_view text);
int fbputla(int n, const std::int32_t* values);
int fbputra(int n, const float* values);
int fbputda(int n, const double* values);
int fbputia(int n, const std::int32_t* values);
int fbputwa(int n, const std::int16_t* values);
// Every character of the text (n = the text length).
int fbputca(std::string_view text);
// The text less its trailing characters with codes 0 to 32, as one length
// byte and the characters; -32 for a text of 256 characters or more.
int fbputs(std::string_view text);

int fbgetl(std::int32_t& value);
int fbgetr(float& value);
int fbgetd(double& value);
int fbgeti(std::int32_t& value);
int fbgetw(std::int16_t& value);
// One character into the first position of the text.
int fbgetc(Field text);
int fbgetla(int n, std::int32_t* values);
int fbgetra(int n, float* values);
int fbgetda(int n, double* values);
int fbgetia(int n, std::int32_t* values);
int fbgetwa(int n, std::int16_t* values);
// As many characters as the text length.
int fbgetca(Field text);
// The stored string into the text, blank-padded; -32 (truncated text kept)
// when the string is longer than the text.
int fbgets(Field text);

} // namespace svc
