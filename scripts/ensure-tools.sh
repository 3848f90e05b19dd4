# Sourced by demo.sh and test.sh: installs with apt-get what this machine
# lacks. "build": the compiler and build tools; "test": also GoogleTest,
# GoogleMock, Google Benchmark and clang with its sanitizer and fuzzer runtime.
ensure_tools() {
  local need=()
  command -v cmake >/dev/null || need+=(cmake)
  command -v ninja >/dev/null || need+=(ninja-build)
  command -v g++ >/dev/null || need+=(g++)
  if [ "${1:-build}" = test ]; then
    for p in libgtest-dev libgmock-dev libbenchmark-dev; do
      dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
    done
    if ! command -v clang++ >/dev/null || ! dpkg -s libclang-rt-14-dev >/dev/null 2>&1; then
      need+=(clang libclang-rt-14-dev)
    fi
  fi
  if [ ${#need[@]} -gt 0 ]; then
    echo "Installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
  fi
}
