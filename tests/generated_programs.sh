#!/bin/bash
# Programs written at test time by the generators in this directory, each
# a table of cases whose expected output the generator computes itself:
#   exit_conditions.py  conditional jumps whose target receives words in
#                       registers, every condition shape x exit layout
#   node_reads.py       reads of a node's words, then a fill of that node
#   shared_exit_nodes.py a node filled or copied that is at once the value
#                       of a stack slot and of an exit register
#   division_divisors.py every division by every kind of divisor, the
#                       divisor a constant of the dividing block or not
# Each is translated under several torvel option sets, run under wine and
# its output compared with the generator's.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/scripts/env.sh"
work=$build/generated_programs
rm -rf "$work"
mkdir -p "$work"
failures=0
checked=0
# generator | option set name | torvel options | generator options
while IFS='|' read -r generator name options generator_options; do
	[ -n "$generator" ] || continue
	dir=$work/$generator/$name
	mkdir -p "$dir"
	python3 "$source_dir/tests/$generator.py" "$dir" $generator_options || exit 1
	checked=$((checked + 1))
	if ! "$build/abc2exe" $options "$dir/$generator.abc" -o "$dir/p.exe" </dev/null >"$dir/build" 2>&1; then
		echo "FAIL $generator [$name]: build"; cat "$dir/build"; failures=$((failures + 1)); continue
	fi
	(cd "$dir" && wine p.exe -nr </dev/null >out 2>err)
	status=$?
	perl -pe 's/\n/\r\n/' "$dir/$generator.out" >"$dir/expected"
	if ! cmp -s "$dir/out" "$dir/expected"; then
		echo "FAIL $generator [$name]: output differs (expected <, got >)"
		diff "$dir/expected" "$dir/out" | head -20
		failures=$((failures + 1))
	elif [ "$status" != 0 ]; then
		echo "FAIL $generator [$name]: exit code $status"; failures=$((failures + 1))
	fi
done <<'SETS'
exit_conditions|default||
exit_conditions|parallel|-p|
exit_conditions|stack_checks|-os -ci|
exit_conditions|sane|-sane|--no-real-words
exit_conditions|sse64|-sse64|
node_reads|default||
node_reads|parallel|-p|
node_reads|sse64|-sse64|
shared_exit_nodes|default||
shared_exit_nodes|parallel|-p|
shared_exit_nodes|sane|-sane|
division_divisors|default||
division_divisors|parallel|-p|
division_divisors|parallel_checks|-p -os -ci|
SETS
echo "$checked programs checked, $failures failed"
exit $failures
