// The main unit of kvxcon64, stage 3 of the 3D curve chain: the chains of
// kvxcon63 joined, cut at the Z levels, oriented, filtered by slope and
// linked band by band into $TMP/outil.res (or, for operation 603, written
// to $TMP/c0.c3d).
#pragma once

#include <string_view>

namespace con64 {

constexpr std::string_view IDENT = "KVXCON64 V6.4 21/12/2026";

void kvxcon64();

}  // namespace con64
