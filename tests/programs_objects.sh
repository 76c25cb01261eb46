#!/bin/bash
# The object files of the end-to-end programs (tests/programs, written or
# generated, and examples),
# with their own torvel options, through the checks of coverage_support.bash:
# llvm-readobj's view of sections, relocations and symbols, the string-table
# rule, llvm-objdump over every byte of code, a second run giving the same
# bytes, and a link with GNU ld below 4 GiB against the labels they import.
build=$1
source_dir=$(cd "$2" && pwd)
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source_dir/tests/coverage_support.bash"
. "$source_dir/tests/program_files.bash"
failures=0
for abc in "${end_to_end_programs[@]}"; do
	name=$(basename "$abc" .abc)
	cp "$abc" "$work/$name.abc"
	# The "| torvel:" header holds abc2exe's options; -stack is the linker's.
	options=$(program_header "$abc" torvel | sed 's/-stack [0-9]*//')
	# shellcheck disable=SC2086
	if ! reason=$(check_object "$work/$name.abc" "$work/$name.o" $options); then
		echo "FAIL $name [$options]: $reason"
		failures=$((failures + 1))
	fi
done
[ "$failures" = 0 ]
