#!/bin/bash
# Operands beyond what a node, a descriptor, a record or a CAF can hold end
# the run with a message naming the line (and the label), never with a
# crash or an endless data image.
build=$1
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
while IFS='|' read -r line message; do
	printf '\t.o 3 0\nf\n%s\n\t.d 1 0\n\trtn\n' "$line" >"$work/limit.abc"
	err=$(cd "$work" && timeout 20 "$torvel" limit 2>&1 >/dev/null); status=$?
	[ "$status" = 255 ] || { echo "FAIL [$line]: exit status $status"; failures=$((failures + 1)); }
	[ "$err" = "$message" ] || { echo "FAIL [$line]: $err"; failures=$((failures + 1)); }
done <<'CASES'
	.desc dD eD nD 8192 0 "x"|Arity of descriptor dD too large at line 3
	.caf cK 4000000000 0|CAF cK too large at line 3
	.record rR a 65280 0 "r"|Record rR has too many fields at line 3
	buildh dD 4097|Node too large at line 3
	create 4097|Node too large at line 3
	push_args 0 5000 5000|Node too large at line 3
	build_u dD 2147483647 1 nL|Node too large at line 3
	fill_u dD -1 -1 nL 0|Node too large at line 3
	pushcaf cK 4000000000 1|Node too large at line 3
	.n -100 dD nL|Node entry arity out of range at line 3
	.n -101 dD nL|Node entry arity out of range at line 3
	.n -200 dD __|Node entry arity out of range at line 3
	.n -2147483648 dD|Node entry arity out of range at line 3
CASES
# The lowest arities a node entry keeps: a selector below -2 and -99.
for arity in -3 -99; do
	printf '\t.o 3 0\nf\n\t.n %s dD nL\ng\n\t.d 1 0\n\trtn\n' "$arity" >"$work/entry.abc"
	(cd "$work" && "$torvel" entry 2>"$work/entry.err") ||
		{ echo "FAIL [.n $arity]: $(cat "$work/entry.err")"; failures=$((failures + 1)); }
done
[ "$failures" = 0 ]
