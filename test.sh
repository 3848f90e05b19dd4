#!/usr/bin/env bash
# Builds the project and runs every test: a normal build (with the
# benchmarks built), a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets for a few seconds each.
# Installs what is missing.
#
# Each build has its own directory and gets its options every time, so that
# whatever ran before (./demo.sh, a build made by hand) can neither leave the
# tests out nor leave stale test programs to run. A build that fails, a
# suite that finds no test and a fuzz target that stops with an error each
# count as failed. The last line sums up everything that ran,
# "<n> passed, <n> failed"; the exit status is 1 when anything failed.
#
#   KVX_JOBS=4 ./test.sh      # parallel jobs (default: the processors, at most 6)
set -uo pipefail
cd "$(dirname "$0")"

. scripts/ensure-tools.sh
ensure_tools test

jobs=${KVX_JOBS:-$(nproc)}
if [ -z "${KVX_JOBS:-}" ] && [ "$jobs" -gt 6 ]; then jobs=6; fi
passed=0
failed=0

# One build and its ctest run: name, build directory, cmake options.
run_suite() {
  local name=$1 dir=$2
  shift 2
  echo "== $name"
  if ! cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || ! cmake --build "$dir" -j "$jobs"; then
    echo "-- $name: the build failed"
    failed=$((failed + 1))
    return
  fi
  local log
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600) 2>&1 | tee "$log"
  # "100% tests passed, 0 tests failed out of 523"
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$summary" ]; then
    echo "-- $name: no test was run"
    failed=$((failed + 1))
    return
  fi
  local f t
  f=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  t=$(echo "$summary" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + t - f))
  failed=$((failed + f))
}

run_suite "normal build" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTS=ON -DKVX_BENCH=ON \
  -DKVX_SANITIZE=OFF -DKVX_FUZZ=OFF

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "sanitizer build (address, undefined)" build-asan -DCMAKE_BUILD_TYPE=Debug -DKVX_TESTS=ON \
  -DKVX_BENCH=OFF -DKVX_SANITIZE=ON -DKVX_FUZZ=OFF

if compgen -G "fuzz/fuzz_*.cpp" >/dev/null; then
  echo "== fuzz targets (a few seconds each)"
  if ! cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DKVX_FUZZ=ON -DKVX_TESTS=OFF -DKVX_BENCH=OFF -DKVX_SANITIZE=OFF >/dev/null ||
     ! cmake --build build-fuzz -j "$jobs"; then
    echo "-- fuzz targets: the build failed"
    failed=$((failed + 1))
  else
    for src in fuzz/fuzz_*.cpp; do
      name=$(basename "$src" .cpp)
      f=build-fuzz/fuzz/$name
      corpus=$(mktemp -d)
      seeds="fuzz/corpus/$name"
      [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/ 2>/dev/null
      echo "-- $name"
      out=$(mktemp)
      if [ -x "$f" ] && "$f" -max_total_time=5 -rss_limit_mb=1024 "$corpus" >"$out" 2>&1; then
        tail -n 2 "$out"
        passed=$((passed + 1))
      else
        tail -n 30 "$out"
        echo "-- $name failed"
        failed=$((failed + 1))
      fi
      rm -rf "$corpus" "$out"
    done
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
