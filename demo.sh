#!/usr/bin/env bash
# Builds the programs and runs them on a copy of the example work zone in
# examples/, then shows what they wrote.
set -euo pipefail
cd "$(dirname "$0")"
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${need[@]}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
echo "Programs built:"
for p in kvxcv0 kvxcur kvxcv1 kvxcv2 kvxcrv kvxcon62 kvxcon63 kvxcon64; do
  if [ -x "build/bin/$p" ]; then echo "  $p"; else echo "  $p (not built yet)"; fi
done
