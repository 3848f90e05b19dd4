#!/usr/bin/env bash
# Builds the programs and runs every example family of examples/ on fresh
# copies, then says what each program wrote.
#
# A family is a folder examples/<family>/ holding an installation, option
# and temporary folders, and the file `programs`: the programs of its chain,
# one a line, in the order they run. An optional file `runs` names the runs
# of the family, one a line: the run's name, then files made empty in the
# run folder before the chain starts (markers such as tmp/con3d.tmp), or
# written as a copy of another file of the run folder (tmp/outil.par=tmp/b.par);
# an entry chain:p1,p2 runs those programs, in that order, instead of the
# family's list (an operation that its first program finishes alone);
# without it the family has one run, "run". An optional `legend` is printed before
# the runs, and an optional `describe.sh` may define describe_file, which
# sums up a file the chain wrote in the family's own terms.
#
# The run folders stay in demo-run/<family>/<run>/ (ignored by git) for a
# look at the files; each run starts afresh. The build has its own folder,
# build-demo/, so that ./test.sh and ./demo.sh can run in either order.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-tools.sh
ensure_tools build

jobs=${KVX_JOBS:-$(nproc)}
if [ -z "${KVX_JOBS:-}" ] && [ "$jobs" -gt 6 ]; then jobs=6; fi
build=build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_TESTS=OFF -DKVX_BENCH=OFF \
  -DKVX_SANITIZE=OFF -DKVX_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
bin=$PWD/$build/bin
runs_root=$PWD/demo-run

# The default summary of a file: lines of a text file, else its size.
describe_default() {
  if LC_ALL=C grep -qv '^[[:print:][:space:]]*$' "$1" 2>/dev/null; then
    echo "$(wc -c <"$1") bytes"
  else
    echo "$(wc -l <"$1") lines"
  fi
}

# "<name> <checksum>" for every file of a run folder, sorted, to see what a
# program wrote.
snapshot() {
  (cd "$1" && find . -type f | sed 's#^\./##' | LC_ALL=C sort | while read -r f; do
    echo "$f $(md5sum <"$f" | cut -c1-32)"
  done)
}

run_chain() {  # family folder, run name, run entries (marker, dest=source, chain:p1,p2)...
  local fam=$1 run=$2
  shift 2
  local d=$runs_root/$(basename "$fam")/$run
  rm -rf "$d"
  mkdir -p "$d"
  for sub in "$fam"/*/; do cp -r "$sub" "$d"/; done
  mkdir -p "$d/zone" "$d/tmp"
  local chain
  chain=$(grep -v -e '^#' -e '^[[:space:]]*$' "$fam/programs")
  for m in "$@"; do
    case $m in
      chain:*) chain=$(echo "${m#chain:}" | tr ',' '\n') ;;
      *=*) cp "$d/${m#*=}" "$d/${m%%=*}" ;;
      *) : >"$d/$m" ;;
    esac
  done
  echo "run $run ($(basename "$fam")${*:+, with $*}), in ${d#$PWD/}:"
  local p before after
  while read -r p; do
    if [ ! -x "$bin/$p" ]; then
      echo "  $p: not built yet; the chain stops here"
      break
    fi
    before=$(snapshot "$d")
    echo "  $p:"
    local status=0
    (cd "$d" && env -i PATH=/usr/bin:/bin KVXHOME="$d/home" ENVPATH="$d/home/config" \
      KVXZONE="$d/zone" KVXTMPDIR="$d/tmp" "$bin/$p" </dev/null 2>&1) | sed 's/^/    | /' || status=$?
    after=$(snapshot "$d")
    # Files new or changed since the program started.
    LC_ALL=C comm -13 <(echo "$before") <(echo "$after") | while read -r f _; do
      local what=""
      if declare -F describe_file >/dev/null; then what=$(describe_file "$d/$f" || true); fi
      [ -n "$what" ] || what=$(describe_default "$d/$f")
      echo "    wrote $f: $what"
    done
    if [ "$status" -ne 0 ]; then
      echo "    exit status $status (a fatal or run-time error): the chain stops here"
      break
    fi
  done <<<"$chain"
}

found=0
for fam in examples/*/; do
  fam=${fam%/}
  [ -f "$fam/programs" ] || continue
  found=$((found + 1))
  echo "== example family $(basename "$fam"): $(grep -v -e '^#' -e '^[[:space:]]*$' "$fam/programs" | tr '\n' ' ')"
  [ -f "$fam/legend" ] && sed 's/^/   /' "$fam/legend"
  unset -f describe_file
  # shellcheck source=/dev/null
  [ -f "$fam/describe.sh" ] && . "$fam/describe.sh"
  if [ -f "$fam/runs" ]; then
    while read -r -a run; do
      run_chain "$fam" "${run[@]}"
    done < <(grep -v -e '^#' -e '^[[:space:]]*$' "$fam/runs")
  else
    run_chain "$fam" run
  fi
done
[ "$found" -gt 0 ] || { echo "no example family in examples/"; exit 1; }
echo "The run folders are kept in ${runs_root#$PWD/}/."
