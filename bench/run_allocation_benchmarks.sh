#!/bin/bash
# Allocation benchmarks: each program of bench/allocation exists as ABC
# (compiled by abc2exe, run under wine), as C (mingw-w64 -O2, under wine) and
# as OCaml (ocamlopt, native; the Debian package is installed when missing).
# Prints the median wall time of a few runs of each, less the start-up time
# of an empty program under wine for the Windows ones, the ratios ours / C
# and ours / OCaml, and for ours the split between execution and collection
# that the program reports with -t.
#   bench/run_allocation_benchmarks.sh BUILD_DIR [RUNS]
build=$(cd "${1:?usage: $0 build-dir [runs]}" && pwd)
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v ocamlopt >/dev/null; then
	SUDO=""
	[ "$(id -u)" != 0 ] && SUDO=sudo
	($SUDO apt-get update && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y ocaml-nox) >/dev/null 2>&1 ||
		echo "ocamlopt could not be installed: the OCaml column stays empty"
fi

# milliseconds of the median of $runs runs; the last run's standard output
# and error output are kept in $work/out and $work/err
median_time() { # command...
	local times=()
	for ((i = 0; i < runs; i++)); do
		local start end
		start=$(date +%s%N)
		"$@" </dev/null >"$work/out" 2>"$work/err"
		end=$(date +%s%N)
		times+=($(((end - start) / 1000000)))
	done
	printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# a ratio of times below 50 ms (wine's start-up varies by more) means nothing
ratio() { [ -n "$2" ] && [ "$1" -ge 50 ] && [ "$2" -ge 50 ] && echo "scale=2; $1 / $2" | bc || echo -; }

printf 'int main(void) { return 0; }\n' >"$work/empty.c"
x86_64-w64-mingw32-gcc -O2 "$work/empty.c" -o "$work/empty.exe" || exit 1
wine "$work/empty.exe" >/dev/null 2>&1
base=$(median_time wine "$work/empty.exe")
echo "wine start-up: $base ms (taken off the Windows figures)"

# name, program options of the ABC version, label
benchmarks=(
	"binary_trees|-h 256m|binary trees 19, -h 256m"
	"binary_trees|-h 64m|binary trees 19, -h 64m"
	"binary_trees|-gcm -h 256m|binary trees 19, -gcm -h 256m"
	"lazy_sieve||lazy sieve, 10 000 primes"
	"queens||queens 13 over lists"
	"strings||strings"
	"array_sieve|-h 64m|array sieve 10^7"
)
printf '%-32s %8s %8s %8s %8s %8s %9s %9s\n' benchmark "ours s" "exec s" "gc s" "C s" "OCaml s" "ours/C" "ours/OCaml"
for entry in "${benchmarks[@]}"; do
	IFS='|' read -r name options label <<<"$entry"
	if [ ! -e "$work/${name}_abc.exe" ]; then
		cp "$here/allocation/$name.abc" "$work/$name.abc"
		"$build/abc2exe" "$work/$name.abc" -o "$work/${name}_abc.exe" || exit 1
		x86_64-w64-mingw32-gcc -O2 "$here/allocation/$name.c" -o "$work/${name}_c.exe" || exit 1
		if command -v ocamlopt >/dev/null; then
			(cd "$work" && cp "$here/allocation/$name.ml" . && ocamlopt -O3 "$name.ml" -o "${name}_ml" 2>/dev/null ||
				ocamlopt "$name.ml" -o "${name}_ml") >/dev/null 2>&1
		fi
	fi
	t_ours=$(median_time wine "$work/${name}_abc.exe" -t $options)
	ours_out=$(tr -d '\r' <"$work/out")
	exec_s=$(grep -a '^Execution' "$work/err" | sed 's/Execution: \([0-9.]*\).*/\1/')
	gc_s=$(grep -a '^Execution' "$work/err" | sed 's/.*Garbage collection: \([0-9.]*\).*/\1/')
	t_c=$(median_time wine "$work/${name}_c.exe")
	[ "$(tr -d '\r' <"$work/out")" = "$ours_out" ] || echo "$name: the C result differs"
	t_ml=
	if [ -x "$work/${name}_ml" ]; then
		t_ml=$(median_time "$work/${name}_ml")
		[ "$(cat "$work/out")" = "$ours_out" ] || echo "$name: the OCaml result differs"
	fi
	a=$((t_ours > base ? t_ours - base : 1))
	c=$((t_c > base ? t_c - base : 1))
	printf '%-32s %8s %8s %8s %8s %8s %9s %9s\n' "$label" "$(echo "scale=2; $a / 1000" | bc)" "$exec_s" "$gc_s" \
		"$(echo "scale=2; $c / 1000" | bc)" "$([ -n "$t_ml" ] && echo "scale=2; $t_ml / 1000" | bc)" \
		"$(ratio "$a" "$c")" "$(ratio "$a" "$t_ml")"
done

# Collection time per live byte against memcpy: the collections of a run with
# -gc report the bytes each one leaves live (the bytes it copied or slid); the
# median collection time of $runs runs over their sum is set against $runs
# medians of memcpys of the same bytes (as many copies of the mean size).
x86_64-w64-mingw32-gcc -O2 "$here/allocation/memcpy_rate.c" -o "$work/memcpy_rate.exe" || exit 1
echo
printf '%-32s %6s %9s %8s %11s %11s %7s\n' "collection per live byte" "GCs" "live MB" "gc s" "gc ns/byte" "memcpy ns/B" "ratio"
for entry in "binary_trees|-h 256m|binary trees 19, -h 256m" "binary_trees|-h 64m|binary trees 19, -h 64m" \
	"binary_trees|-gcm -h 256m|binary trees 19, -gcm -h 256m"; do
	IFS='|' read -r name options label <<<"$entry"
	gcs=()
	for ((i = 0; i < runs; i++)); do
		wine "$work/${name}_abc.exe" -t -gc $options </dev/null >/dev/null 2>"$work/err"
		gcs+=($(tr -d '\r' <"$work/err" | sed -n 's/.*Garbage collection: \([0-9]*\)\.\([0-9]*\).*/\1\2/p' | sed 's/^0*//;s/^$/0/'))
	done
	gc_cs=$(printf '%s\n' "${gcs[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
	read -r count bytes < <(tr -d '\r' <"$work/err" | sed -n 's/^\(Heap use after .*garbage collection\|Marked\): \([0-9]*\) Bytes\./\2/p' |
		awk '{n++; s += $1} END {printf "%d %d\n", n, s}')
	[ "$count" -gt 0 ] || continue
	memcpy_ms=$(for ((i = 0; i < runs; i++)); do wine "$work/memcpy_rate.exe" $((bytes / count)) "$count" | tr -d '\r'; done |
		sort -n | sed -n "$(((runs + 1) / 2))p")
	printf '%-32s %6d %9s %8s %11s %11s %7s\n' "$label" "$count" "$(echo "scale=1; $bytes / 1048576" | bc)" \
		"$(echo "scale=2; $gc_cs / 100" | bc)" "$(echo "scale=3; $gc_cs * 10000000 / $bytes" | bc)" \
		"$(echo "scale=3; $memcpy_ms * 1000000 / $bytes" | bc)" "$(echo "scale=2; $gc_cs * 10 / $memcpy_ms" | bc)"
done
