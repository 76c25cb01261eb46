#!/bin/bash
# Set-up, build and every test, from a fresh checkout.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/env.sh
cmake -S . -B build -G Ninja
cmake --build build
start_wine_server
status=0
ctest --test-dir build -j4 --output-on-failure || status=$?
wineserver -k || true
exit $status
