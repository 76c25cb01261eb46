#!/bin/bash
# Speed of the reference interpreter abcrun, which must run a million-step
# program in well under a second: a strict loop of 9 million instructions
# (bench/programs/abcrun_steps.abc), nfib 27 (examples, about 5 million
# instructions with 300 000 calls), a lazy list of a million thunks (the
# lazy_list benchmark cut to 1000000 cells; abcrun has no collector) and the
# trees benchmark.  Prints the best wall time of a few runs, start-up
# included.
#   bench/abcrun_steps.sh BUILD_DIR [RUNS]
build=$(cd "${1:?usage: $0 build-dir [runs]}" && pwd)
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/20000000/1000000/' "$here/programs/lazy_list.abc" >"$work/lazy_list_1m.abc"
for program in "$here/programs/abcrun_steps.abc" "$here/../examples/nfib.abc" "$work/lazy_list_1m.abc" \
	"$here/programs/trees.abc"; do
	best=
	for ((i = 0; i < runs; i++)); do
		start=$(date +%s%N)
		"$build/abcrun" "$program" -nt </dev/null >"$work/out" 2>&1
		end=$(date +%s%N)
		t=$(((end - start) / 1000000))
		if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
	done
	printf '%-16s %6d ms  %s\n' "$(basename "$program" .abc)" "$best" "$(head -c 40 "$work/out")"
done
