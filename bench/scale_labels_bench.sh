#!/bin/bash
# Scale of the label table and of the object file: generates large modules,
# translates each and prints the seconds and peak memory of torvel.
#   bench/scale_labels_bench.sh BUILD_DIR [SCALE]
# SCALE (default 1) multiplies every size, to see how the figures grow.
#  - ascending code labels: 1 000 000 labels named in ascending order, the
#    order front ends emit (an unbalanced tree would be quadratic);
#  - ascending external labels: one function calling 1 000 000 undefined
#    labels named in ascending order (external symbols, one code section
#    with 1 000 000 relocations);
#  - mixed module: about 1 000 000 lines of functions of two kinds (an
#    addition, a comparison with a branch), each its own code section
#    (more than 100 000, a big object file), called in turn by the start
#    block; linked with GNU ld (abc2exe, link time printed too) and run
#    under wine, whose output is checked.
build=$(cd "${1:?usage: $0 build-dir [scale]}" && pwd)
scale=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# measure NAME COMMAND...: seconds and peak resident memory
measure() {
	local name=$1
	shift
	if /usr/bin/time -f "%e %M" -o time.txt "$@" > run.txt 2>&1; then
		read -r seconds kilobytes < time.txt
		printf "%-34s %8.2f s %8d MiB\n" "$name" "$seconds" $((kilobytes / 1024))
	else
		printf "%-34s failed: %s\n" "$name" "$(head -3 run.txt)"
	fi
}

labels=$((1000000 * scale))
awk -v n=$labels 'BEGIN {
	print "\t.o 0 0"
	for (i = 0; i < n; i++)
		printf "l%08d\n\t.d 0 0\n\tjmp l%08d\n", i, (i + 1) % n
}' > code_labels.abc
measure "$labels ascending code labels" "$build/torvel" code_labels

awk -v n=$labels 'BEGIN {
	print "\t.o 0 0\nf"
	for (i = 0; i < n; i++)
		printf "\t.d 0 0\n\tjsr x%08d\n\t.o 0 0\n", i
	print "\t.d 0 0\n\trtn"
}' > external_labels.abc
measure "$labels ascending external labels" "$build/torvel" external_labels

# Functions of 6 (kind 0) and 13 lines (kind 1) plus 3 lines for the call:
# 10 lines per function on average.
functions=$((100500 * scale))
awk -v n=$functions 'BEGIN {
	print "\t.start start\nstart\n\tpushI 0"
	for (i = 0; i < n; i++)
		printf "\t.d 0 1 i\n\tjsr f%d\n\t.o 0 1 i\n", i
	print "\tprint_int\n\tprint \"\\n\"\n\t.d 0 0\n\trtn"
	x = 0
	for (i = 0; i < n; i++) {
		k = i % 13
		if (i % 7 != 6) {
			printf "\t.o 0 1 i\nf%d\n\tpushI %d\n\taddI\n\t.d 0 1 i\n\trtn\n", i, k
			x += k
		} else {
			printf "\t.o 0 1 i\nf%d\n\tpushI %d\n\tpush_b 1\n\tltI\n\tjmp_false f%d_else\n", i, k * 1000, i
			printf "\tincI\n\t.d 0 1 i\n\trtn\nf%d_else\n\tpushI 5\n\tpush_b 1\n\tsubI\n\tupdatepop_b 0 1\n\t.d 0 1 i\n\trtn\n", i
			x = x < k * 1000 ? x + 1 : x - 5
		}
	}
	print x > "expected.txt"
}' > mixed.abc
lines=$(wc -l < mixed.abc)
measure "mixed module ($lines lines)" "$build/torvel" mixed
sections=$(llvm-readobj-14 --file-headers mixed.o | sed -n 's/^ *SectionCount: //p')
echo "  $sections sections, $(x86_64-w64-mingw32-objdump -f mixed.o | sed -n 's/.*file format //p')"
measure "mixed module linked (abc2exe)" "$build/abc2exe" mixed.abc -o mixed.exe
if [ -e mixed.exe ]; then
	out=$(wine mixed.exe 2>/dev/null | tr -d '\r' | head -1)
	[ "$out" = "$(cat expected.txt)" ] && echo "  ran under wine: $out" ||
		echo "  ran under wine: printed '$out', expected $(cat expected.txt)"
fi
