#!/bin/bash
# Builds the ABC reader fuzz target with clang and libFuzzer and runs it for
# a bounded time over the seed corpus.  Exit status 0 when nothing was found.
#
#   run_fuzz.sh [seconds]      (default 60)
#
# FUZZ_WORK_DIR names a directory to keep the binary, the grown corpus and
# any crash inputs in; by default a temporary one is used and removed.
set -u
seconds=${1:-60}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ -n "${FUZZ_WORK_DIR:-}" ]; then
	work=$FUZZ_WORK_DIR
	mkdir -p "$work"
else
	work=$(mktemp -d)
	trap 'rm -rf "$work"' EXIT
fi
clangxx=${CLANGXX:-$(command -v clang++ || command -v clang++-14)}
[ -n "$clangxx" ] || { echo "run_fuzz.sh: clang++ not found"; exit 1; }

"$clangxx" -std=c++20 -g -O1 -I"$source_dir" -DTORVEL_READER_ONLY \
	-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	-Wl,--wrap=exit \
	"$source_dir"/abc/reader/*.cpp "$source_dir"/driver/errors.cpp "$source_dir"/driver/pools.cpp \
	"$source_dir"/driver/flags.cpp "$source_dir"/tests/fuzz/reader_fuzzer.cpp \
	-o "$work/reader_fuzzer" || { echo "run_fuzz.sh: build failed"; exit 1; }

# Every instruction and directive name, so that mutations reach the operand
# patterns and not only the "Invalid instruction" path.
sed -n 's/^\tINSTRUCTION("\([^"]*\)".*/"\1"/p' "$source_dir/abc/reader/instruction_list.h" > "$work/names.dict"

mkdir -p "$work/corpus" "$work/artifacts"
cp "$source_dir"/tests/fuzz/corpus/* "$work/corpus/"
# stderr of the target (the reader's messages) is closed; libFuzzer keeps
# its own reports.
"$work/reader_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
	-close_fd_mask=2 -dict="$work/names.dict" -artifact_prefix="$work/artifacts/" \
	"$work/corpus" > "$work/fuzz.log" 2>&1
status=$?
tail -n 5 "$work/fuzz.log"
if [ $status -ne 0 ] || ls "$work"/artifacts/* > /dev/null 2>&1; then
	echo "run_fuzz.sh: the fuzzer found a failing input (see $work/artifacts)"
	grep -m 20 -E 'ERROR|SUMMARY|runtime error' "$work/fuzz.log"
	[ -n "${FUZZ_WORK_DIR:-}" ] || trap - EXIT
	exit 1
fi
exit 0
