#!/bin/bash
# Set-up, build, then the main job: compile an example ABC program with
# torvel, link it with the run-time into a Windows program and run it.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/env.sh
cmake -S . -B build -G Ninja
cmake --build build
example=${1:-examples/nfib.abc}
name=$(basename "$example" .abc)
mkdir -p build/examples
cp "$example" build/examples/
build/abc2exe build/examples/$name.abc -o build/examples/$name.exe
echo "running $name.exe under wine:"
wine build/examples/$name.exe
