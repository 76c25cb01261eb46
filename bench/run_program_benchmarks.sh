#!/bin/bash
# Whole-program benchmarks: each program of bench/programs exists as ABC
# (compiled by abc2exe) and as plain C (x86_64-w64-mingw32-gcc -O2); both
# run under wine.  Prints the best wall time of a few runs of each, less the
# start-up time of an empty program under wine, and the ratio ABC / C.
#   bench/run_program_benchmarks.sh BUILD_DIR [RUNS]
build=$(cd "${1:?usage: $0 build-dir [runs]}" && pwd)
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run-time options of the ABC programs: room for the trees without
# handing the heap to the marking collector
declare -A abc_options=([trees]="-h 64M")

best_time() { # command...
	local best=
	for ((i = 0; i < runs; i++)); do
		local start end
		start=$(date +%s%N)
		"$@" </dev/null >"$work/out" 2>/dev/null
		end=$(date +%s%N)
		local t=$(((end - start) / 1000000))
		if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
	done
	echo "$best"
}

printf 'int main(void) { return 0; }\n' >"$work/empty.c"
x86_64-w64-mingw32-gcc -O2 "$work/empty.c" -o "$work/empty.exe" || exit 1
wine "$work/empty.exe" >/dev/null 2>&1 # let wine start its server once
base=$(best_time wine "$work/empty.exe")
echo "wine start-up: $base ms (taken off every figure)"
printf '%-10s %10s %10s %8s  %s\n' program "ABC ms" "C ms" "ABC/C" result
for abc in "$here"/programs/*.abc; do
	name=$(basename "$abc" .abc)
	cp "$abc" "$work/$name.abc"
	"$build/abc2exe" "$work/$name.abc" -o "$work/${name}_abc.exe" || exit 1
	x86_64-w64-mingw32-gcc -O2 "$here/programs/$name.c" -o "$work/${name}_c.exe" || exit 1
	t_abc=$(best_time wine "$work/${name}_abc.exe" -nt -con ${abc_options[$name]})
	result_abc=$(tr -d '\r' <"$work/out")
	t_c=$(best_time wine "$work/${name}_c.exe")
	result_c=$(tr -d '\r' <"$work/out")
	[ "$result_abc" = "$result_c" ] || echo "$name: results differ: ABC $result_abc, C $result_c"
	a=$((t_abc > base ? t_abc - base : 1))
	c=$((t_c > base ? t_c - base : 1))
	printf '%-10s %10d %10d %8s  %s\n' "$name" "$a" "$c" "$(echo "scale=2; $a / $c" | bc)" "$result_abc"
done
