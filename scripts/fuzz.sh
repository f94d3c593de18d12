#!/usr/bin/env bash
# Builds the libFuzzer programs of tests/fuzz with clang-14 (libFuzzer, ASan, UBSan) in build-fuzz/
# and runs one of them for a bounded number of inputs, with its dictionary and seeds.
# Usage: bash scripts/fuzz.sh <configure_file|version_reply> [runs] [libFuzzer options...]
# Needs the Debian packages clang-14 and libclang-rt-14-dev; it installs nothing itself.
# A finding is written to build-fuzz/NAME-crash-* (or -leak-*, -timeout-*, -oom-*) and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/fuzz.sh <configure_file|version_reply> [runs] [libFuzzer options...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
name="$1"
shift
# The largest input worth trying: a little more than the 64 KiB the ConfigureFile.xml reader accepts,
# and for the version reply a few KiB, far more than a real reply.
case "$name" in
  configure_file) max_len=70000 ;;
  version_reply) max_len=4096 ;;
  *) usage ;;
esac
runs="${1:-200000}"
shift || true

if ! command -v clang++-14 > /dev/null ||
   [ ! -f "$(clang++-14 --print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ]; then
  echo "clang-14 with its libFuzzer runtime is missing: apt-get install clang-14 libclang-rt-14-dev" >&2
  exit 2
fi

# A build folder configured from another source folder (an older layout) cannot be reused.
if [ -f build-fuzz/CMakeCache.txt ] &&
   ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD/tests/fuzz" build-fuzz/CMakeCache.txt; then
  rm -rf build-fuzz
fi
cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
nice -n 10 cmake --build build-fuzz --target "${name}_fuzzer"

# The seeds stay as they are; what the fuzzer learns goes into a scratch corpus of its own.
mkdir -p "build-fuzz/corpus/$name"
"build-fuzz/${name}_fuzzer" "build-fuzz/corpus/$name" "tests/fuzz/$name/seeds" \
  -dict="tests/fuzz/$name/$name.dict" -artifact_prefix="build-fuzz/$name-" \
  -runs="$runs" -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 -max_len="$max_len" "$@"
