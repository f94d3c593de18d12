#!/usr/bin/env bash
# Builds everything and runs every test. Run as root on a fresh Debian 12 machine: it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DUPDATE_SERVICE_LOCAL_TEST=ON
cmake --build build
ctest --test-dir build --output-on-failure "$@"
