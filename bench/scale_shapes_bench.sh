#!/bin/bash
# Generates the large shapes front ends emit and times torvel on each at
# growing sizes, printing seconds and peak memory, so that the growth per
# shape can be read off:
#   deep:   one expression n levels deep (n additions of a B word)
#   jsr:    a block with n B words live at a jsr
#   reals:  a .d of n real words
#   layout: a function whose entry, call and return pass n B words, every
#           third a real
#   popped: n B words pushed, half of them passed to a call, the rest
#           popped unread by the continuation
#   bench/scale_shapes_bench.sh build_dir [shape ...]
build=$(cd "${1:?build directory}" && pwd)
shift
shapes=${*:-deep jsr reals layout popped}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

generate() {
	local shape=$1 n=$2
	case $shape in
	deep)
		printf '\t.export f\n.o 0 1 i\nf\n\tpushI 0\n'
		awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "\tpush_b 1\n\taddI" }'
		printf '\tupdate_b 0 1\n\tpop_b 1\n.d 0 1 i\n\trtn\n' ;;
	jsr)
		printf '\t.export f\nf\n'
		awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "\tpushI " i
			t = ""; for (i = 0; i < n; i++) t = t "i"
			print ".d 0 " n " " t "\n\tjsr g\n.o 0 " n " " t "\n\tpop_b " n - 1 "\n.d 0 1 i\n\trtn" }' ;;
	reals)
		printf '\t.export f\nf\n'
		awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "\tpushR 1.5"
			t = ""; for (i = 0; i < n; i++) t = t "r"
			print ".d 0 " n " " t "\n\trtn" }' ;;
	layout)
		awk -v n="$n" 'BEGIN { t = ""; for (i = 0; i < n; i++) t = t (i % 3 == 1 ? "r" : "i")
			print "\t.export f\n.o 0 " n " " t "\nf\n.d 0 " n " " t "\n\tjsr g\n.o 0 " n " " t "\n.d 0 " n " " t "\n\trtn" }' ;;
	popped)
		printf '\t.export f\nf\n'
		awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "\tpushI " i
			k = int(n / 2); t = ""; for (i = 0; i < k; i++) t = t "i"
			print ".d 0 " k " " t "\n\tjsr g\n.o 0 " k " " t "\n\tpop_b " n "\n.d 0 0\n\trtn" }' ;;
	esac
}

printf '%-6s %9s %9s %11s %s\n' shape size seconds peak_KiB status
for shape in $shapes; do
	case $shape in
	deep) sizes="10000 100000 1000000" ;;
	*) sizes="2500 5000 10000 20000 100000" ;;
	esac
	for n in $sizes; do
		generate "$shape" "$n" > in.abc
		/usr/bin/time -f '%e %M' -o time.txt "$build/torvel" in > /dev/null 2>&1
		status=$?
		read -r seconds peak < <(tail -n 1 time.txt)
		printf '%-6s %9d %9s %11s %s\n' "$shape" "$n" "$seconds" "$peak" "$status"
	done
done
