#!/bin/bash
# The object files of the end-to-end programs (tests/programs, examples),
# with their own torvel options, through the checks of coverage_support.bash:
# llvm-readobj's view of sections, relocations and symbols, the string-table
# rule, llvm-objdump over every byte of code, a second run giving the same
# bytes, and a link with GNU ld below 4 GiB against the labels they import.
build=$1
source_dir=$2
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source_dir/tests/coverage_support.bash"
failures=0
for abc in "$source_dir"/tests/programs/*.abc "$source_dir"/examples/*.abc; do
	name=$(basename "$abc" .abc)
	cp "$abc" "$work/$name.abc"
	# NAME.torvel holds abc2exe's options; -stack is the linker's.
	options=$(sed 's/-stack [0-9]*//' "${abc%.abc}.torvel" 2>/dev/null)
	# shellcheck disable=SC2086
	if ! reason=$(check_object "$work/$name.abc" "$work/$name.o" $options); then
		echo "FAIL $name [$options]: $reason"
		failures=$((failures + 1))
	fi
done
[ "$failures" = 0 ]
