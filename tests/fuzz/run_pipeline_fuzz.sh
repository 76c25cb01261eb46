#!/bin/bash
# Builds the whole-pipeline fuzz target (read, translate, list, write the
# object file and the MASM text) with clang and libFuzzer and runs it for a
# bounded time.  The seeds are every ABC file of the tests (the generated
# programs too), each behind an option byte.  Exit status 0 when nothing
# was found.
#
#   run_pipeline_fuzz.sh [seconds]      (default 60)
#
# FUZZ_WORK_DIR names a directory to keep the binary, the grown corpus and
# any crash inputs in; by default a temporary one is used and removed.
# FUZZ_JOBS runs that many fuzzing processes side by side (default 1).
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
[ -n "$clangxx" ] || { echo "run_pipeline_fuzz.sh: clang++ not found"; exit 1; }

sources=()
for dir in driver abc/reader abc/translation graph optimise object assembly; do
	for f in "$source_dir/$dir"/*.cpp; do
		case $f in */driver/main.cpp | */driver/abc2exe.cpp) continue ;; esac
		sources+=("$f")
	done
done
# One object per source, in parallel, so that a rebuild after an edit is
# quick; the binary is relinked every time.
mkdir -p "$work/objects"
objects=()
pids=()
for f in "${sources[@]}" "$source_dir/tests/fuzz/pipeline_fuzzer.cpp"; do
	o="$work/objects/$(echo "${f#"$source_dir"/}" | tr / _).o"
	objects+=("$o")
	if [ ! -e "$o" ] || [ "$f" -nt "$o" ] || [ -n "$(find "$source_dir" -name '*.h' -newer "$o" -not -path '*/build*' -print -quit)" ]; then
		"$clangxx" -std=c++20 -g -O1 -I"$source_dir" -fsanitize=fuzzer-no-link,address,undefined \
			-fno-sanitize-recover=undefined -fsanitize-recover=signed-integer-overflow -c "$f" -o "$o" &
		pids+=($!)
	fi
done
for pid in "${pids[@]}"; do
	wait "$pid" || { echo "run_pipeline_fuzz.sh: build failed"; exit 1; }
done
"$clangxx" -fsanitize=fuzzer,address,undefined -Wl,--wrap=exit "${objects[@]}" \
	-o "$work/pipeline_fuzzer" || { echo "run_pipeline_fuzz.sh: link failed"; exit 1; }

sed -n 's/^\tINSTRUCTION("\([^"]*\)".*/"\1"/p' "$source_dir/abc/reader/instruction_list.h" > "$work/names.dict"

# Seeds: every ABC file of the tests, under a few option bytes each.
mkdir -p "$work/corpus" "$work/artifacts"
bash "$source_dir/tests/programs/generate.sh" "$work/generated_programs" ||
	{ echo "run_pipeline_fuzz.sh: generating the test programs failed"; exit 1; }
n=0
while IFS= read -r abc; do
	for options in $((n % 128)) $(((n * 37 + 64) % 128)); do
		{ printf "\\$(printf '%03o' "$options")"; cat "$abc"; } > "$work/corpus/seed_${n}_$options"
	done
	n=$((n + 1))
done < <(find "$source_dir/tests/abc" "$source_dir/tests/programs" "$work/generated_programs" "$source_dir/tests/fuzz/corpus" \
	-name '*.abc' -type f | sort)

jobs=${FUZZ_JOBS:-1}
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs" -ignore_crashes=1)
ASAN_OPTIONS=detect_leaks=0 "$work/pipeline_fuzzer" "${parallel[@]}" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
	-rss_limit_mb=2048 -detect_leaks=0 -close_fd_mask=3 -dict="$work/names.dict" \
	-artifact_prefix="$work/artifacts/" "$work/corpus" > "$work/fuzz.log" 2>&1
status=$?
tail -n 5 "$work/fuzz.log"
# Operands are naturals modulo 2^32 and wrap in the offsets computed from
# them; signed overflow is reported (once per place) without ending the run,
# so that the run goes on to crashes.
overflows=$(grep -h 'runtime error: signed integer overflow' "$work/fuzz.log" "$work"/fuzz-*.log 2>/dev/null |
	sed 's/: runtime error.*//' | sort -u)
[ -z "$overflows" ] || { echo "run_pipeline_fuzz.sh: signed overflow at:"; echo "$overflows"; }
if [ $status -ne 0 ] || ls "$work"/artifacts/* > /dev/null 2>&1; then
	echo "run_pipeline_fuzz.sh: the fuzzer found a failing input (see $work/artifacts)"
	grep -m 20 -E 'ERROR|SUMMARY|runtime error' "$work/fuzz.log"
	[ -n "${FUZZ_WORK_DIR:-}" ] || trap - EXIT
	exit 1
fi
exit 0
