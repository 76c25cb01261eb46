#!/bin/bash
# Data directives and block annotations as the object file carries them:
# every ABC file under tests/abc/directives is translated by torvel and its
# object file is read back with the LLVM tools (the raw bytes of every .data
# and .text section, the relocations, the symbols with their values); the
# result must equal NAME.expected beside it.  NAME.torvel holds options.
build=$1
source_dir=$2
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The view of an object file: section contents and relocations as the LLVM
# tools print them, and the defined symbols from llvm-nm.
object_view() {
	llvm-objdump-14 -s "$1" | sed -n '/^Contents of section/,$p'
	llvm-readobj-14 --relocations "$1" | sed -n '/^Relocations/,$p'
	llvm-nm-14 --defined-only "$1"
}

for abc in "$source_dir"/tests/abc/directives/*.abc; do
	name=$(basename "$abc" .abc)
	dir=$(dirname "$abc")
	cp "$abc" "$work/$name.abc"
	options=$(cat "$dir/$name.torvel" 2>/dev/null)
	if ! (cd "$work" && "$torvel" $options "$name" 2>"$work/$name.err"); then
		echo "FAIL $name: torvel failed"; cat "$work/$name.err"; failures=$((failures + 1)); continue
	fi
	object_view "$work/$name.o" >"$work/$name.view"
	if ! diff -u "$dir/$name.expected" "$work/$name.view"; then
		echo "FAIL $name"; failures=$((failures + 1))
	fi
done
[ "$failures" = 0 ]
