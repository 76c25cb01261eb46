#!/bin/bash
# How often wine fails to start a program, with and without the wrapper the
# tests use (scripts/bin/wine): runs a small program of the run-time tests
# RUNS times, JOBS at a time, each way, and prints how many runs ended with
# something other than the program's own exit status and message.
#   bench/wine_start_failures.sh BUILD_DIR [RUNS [JOBS]]
build=$(cd "${1:?usage: $0 build-dir [runs [jobs]]}" && pwd)
runs=${2:-10000}
jobs=${3:-12}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/env.sh"
program=$build/windows/tests/print_integer.exe
[ -f "$program" ] || { echo "no $program: build first" >&2; exit 2; }
start_wine_server

# one run: the program refuses "-gcf" with exit status 255 and a message
export program
one_run='out=$("$0" "$program" -gcf </dev/null 2>/dev/null); rc=$?
	[ "$rc" = 255 ] && [ -n "$out" ] || echo failed'
bin=$(cd "$here/../scripts/bin" && pwd)
plain=$(PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vxF "$bin" | paste -sd: -) command -v wine)
for way in "$plain" "$bin/wine"; do
	start=$(date +%s)
	failed=$(seq "$runs" | xargs -P "$jobs" -I{} bash -c "$one_run" "$way" | grep -c failed)
	echo "$way: $failed of $runs runs failed to start ($jobs at a time, $(($(date +%s) - start)) s)"
done
