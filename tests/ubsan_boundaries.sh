#!/bin/bash
# torvel built with the undefined-behaviour sanitizer (the TORVEL_SANITIZE
# configuration, built here beside the plain build) translates operands at
# the limits of 32-bit naturals without undefined arithmetic: naturals wrap
# modulo 2^32, so each case either translates or is refused with a message,
# and no case makes the sanitizer report.  The unit tests run sanitized too.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/scripts/env.sh"
sanitized=$build/ubsan
cmake -S "$source_dir" -B "$sanitized" -G Ninja -DTORVEL_SANITIZE=ON > "$build/ubsan_configure.log" 2>&1 &&
	ninja -C "$sanitized" -j2 torvel unit_tests > "$build/ubsan_build.log" 2>&1 ||
	{ echo "FAIL: the sanitized build: $(tail -n 20 "$build/ubsan_build.log")"; exit 1; }
# the unit tests, sanitized, one process each as in the plain build (their
# names are suite.case; the command-level tests' names have no dot)
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$sanitized" -j2 -R '[.]' > "$build/ubsan_unit_tests.log" 2>&1 ||
	{ echo "FAIL: sanitized unit tests: $(grep -E 'Failed|runtime error' "$build/ubsan_unit_tests.log" | head -n 5)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name|ABC text (printf format)
while IFS='|' read -r name text; do
	[ -n "$name" ] || continue
	printf "$text" > "$name.abc"
	UBSAN_OPTIONS=print_stacktrace=1 "$sanitized/torvel" "$name" > out.txt 2>&1; status=$?
	if grep -q 'runtime error' out.txt; then
		fail "$name: $(grep -m1 'runtime error' out.txt)"
	elif [ "$status" != 0 ] && [ "$status" != 255 ]; then
		fail "$name: exit status $status: $(head -c 300 out.txt)"
	fi
done <<'CASES'
pop_b_max|\t.export f\nf\n\tpop_b 2147483647\n.d 0 0\n\trtn\n
pop_b_wrap|\t.export f\nf\n\tpop_b 4294967295\n.d 0 0\n\trtn\n
pop_a_max|\t.export f\nf\n\tpop_a 2147483647\n.d 0 0\n\trtn\n
push_b_max|\t.export f\nf\n\tpush_b 2147483647\n\tpop_b 1\n.d 0 0\n\trtn\n
push_a_wrap|\t.export f\nf\n\tpush_a 4294967295\n\tpop_a 1\n.d 0 0\n\trtn\n
update_b_max|\t.export f\n.o 0 1 i\nf\n\tupdate_b 0 2147483647\n.d 0 1 i\n\trtn\n
update_a_max|\t.export f\n.o 1 0\nf\n\tupdate_a 2147483648 0\n.d 1 0\n\trtn\n
o_a_2_31|\t.export f\n.o 2147483648 0\nf\n.d 0 0\n\trtn\n
o_a_2_32_1|\t.export f\n.o 4294967295 0\nf\n.d 0 0\n\trtn\n
d_a_2_31|\t.export f\nf\n.d 2147483648 0\n\trtn\n
fill_a_max|\t.export f\n.o 1 0\nf\n\tfill_a 0 2147483647\n.d 1 0\n\trtn\n
buildh_max_arity|\t.export f\nf\n\tbuildh Cons 2147483647\n.d 1 0\n\trtn\n
pushI_limits|\t.export f\nf\n\tpushI 9223372036854775807\n\tpushI -9223372036854775808\n\taddI\n\tpushI -9223372036854775808\n\tmulI\n.d 0 1 i\n\trtn\n
array_size_max|\t.export f\nf\n\tpushI 2147483647\n\tpushI 2147483647\n\tcreate_array_ CHAR 0 1\n.d 1 0\n\trtn\n
string_max_length|\t.export f\nf\n\tbuildAC "abc"\n\tpushI 2147483647\n\tpushI 2147483647\n\tsliceS 0 1\n.d 1 0\n\trtn\n
deep_additions|\t.export f\n.o 0 1 i\nf\n\tpushI 0\n\tpush_b 1\n\taddI\n\tpush_b 1\n\taddI\n\tpush_b 1\n\tsubI\n.d 0 1 i\n\trtn\n
CASES

[ "$failures" = 0 ] && echo "ubsan_boundaries: all cases passed"
[ "$failures" = 0 ]
