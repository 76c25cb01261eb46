#!/bin/bash
# A conditional jump whose target receives words in registers: for every
# condition shape (wide or shared constants, unsigned, reals, overflow) and
# every exit layout, the program that exit_conditions.py writes prints what
# both paths received, under several torvel option sets, and the output is
# compared with the lines the generator computed.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/scripts/env.sh"
work=$build/exit_conditions
rm -rf "$work"
mkdir -p "$work"
failures=0
# option set name | torvel options | generator options
while IFS='|' read -r name options generator_options; do
	mkdir -p "$work/$name"
	python3 "$source_dir/tests/exit_conditions.py" "$work/$name" $generator_options || exit 1
	if ! "$build/abc2exe" $options "$work/$name/exit_conditions.abc" -o "$work/$name/p.exe" </dev/null >"$work/$name/build" 2>&1; then
		echo "FAIL [$name]: build"; cat "$work/$name/build"; failures=$((failures + 1)); continue
	fi
	(cd "$work/$name" && wine p.exe -nr </dev/null >out 2>err)
	status=$?
	perl -pe 's/\n/\r\n/' "$work/$name/exit_conditions.out" >"$work/$name/expected"
	if ! cmp -s "$work/$name/out" "$work/$name/expected"; then
		echo "FAIL [$name]: output differs (expected <, got >)"
		diff "$work/$name/expected" "$work/$name/out" | head -20
		failures=$((failures + 1))
	elif [ "$status" != 0 ]; then
		echo "FAIL [$name]: exit code $status"; failures=$((failures + 1))
	fi
done <<'SETS'
default||
parallel|-p|
stack_checks|-os -ci|
sane|-sane|--no-real-words
SETS
echo "$failures option sets failed"
exit $failures
