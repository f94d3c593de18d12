#!/usr/bin/env bash
# Builds the ConfigureFile.xml fuzzer with clang-14 (libFuzzer, ASan, UBSan) in build-fuzz/ and runs
# it for a bounded number of inputs. Usage: bash scripts/fuzz-configure-file.sh [runs] [libFuzzer options...]
# A finding is written to build-fuzz/crash-* (or leak-*, timeout-*) and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-14 > /dev/null; then
  echo "clang++-14 is missing: apt-get install clang-14 libclang-rt-14-dev" >&2
  exit 2
fi
runs="${1:-200000}"
shift || true

cmake -S tests/system/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
cmake --build build-fuzz > /dev/null
# The seeds stay as they are; what the fuzzer learns goes into a scratch corpus of its own.
mkdir -p build-fuzz/corpus
cd build-fuzz
./configure_file_fuzzer corpus ../tests/system/fuzz/corpus -dict=../tests/system/fuzz/configure_file.dict \
  -runs="$runs" -max_len=70000 -rss_limit_mb=1024 -timeout=10 -print_final_stats=1 "$@"
