#!/usr/bin/env bash
# Builds the programs and runs them on a copy of the example work zone in
# examples/, then shows what they wrote.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-tools.sh
ensure_tools build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
echo "Programs built:"
for p in kvxcv0 kvxcur kvxcv1 kvxcv2 kvxcrv kvxcon62 kvxcon63 kvxcon64; do
  if [ -x "build/bin/$p" ]; then echo "  $p"; else echo "  $p (not built yet)"; fi
done

# The 3D curve chain on the example scan (examples/): a fresh copy of the
# installation, the work zone and the temporary directory for each run.
if [ -x build/bin/kvxcon62 ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # Counts of a kvxcon.tmp: lines, then strong, weak, corner and dropped points
  # (a dropped point carries 99999 in its first or second field).
  count_points() {
    awk '{ n++; if ($1 + 0 >= 90000 || $2 + 0 >= 90000) d++;
           else if ($4 + 0 == 9000) s++; else if ($4 + 0 == 8000) c++; else w++ }
         END { printf "    kvxcon.tmp: %d lines: %d strong, %d weak, %d corner points, %d dropped\n",
               n, s, w, c, d }' "$1"
  }
  run_con62() {  # $1: name of the run, $2: 1 for the nearest-neighbour variant
    local d="$work/$1"
    mkdir -p "$d/zone"
    cp -r examples/home examples/CFG examples/tmp "$d"/
    if [ -x build/examples/make_scan ]; then build/examples/make_scan "$d" >/dev/null; fi
    if [ "$2" = 1 ]; then : > "$d/tmp/con3d.tmp"; fi
    echo "kvxcon62 ($1):"
    (cd "$d" && env -i PATH=/usr/bin:/bin KVXHOME="$d/home" ENVPATH="$d/home/config" \
        KVXZONE="$d/zone" KVXTMPDIR="$d/tmp" "$OLDPWD/build/bin/kvxcon62") | sed 's/^/    /'
    count_points "$d/tmp/kvxcon.tmp"
  }
  run_con62 filtre 0
  run_con62 filtre3d 1
fi
