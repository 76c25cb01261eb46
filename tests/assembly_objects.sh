#!/bin/bash
# The assembly file against the object file: for every test ABC program that
# translates, torvel -a writes both; the text, filtered for llvm-ml-14
# (assembly_filter.pl), must assemble, import nothing the object file does
# not import (apart from the float masks the run-time defines), and give the
# same code and data (assembly_compare.py, which lists what it normalises).
# The programs under tests/abc/assembly must translate; others are skipped
# while their instructions are not translated yet.
build_dir=$1
source_dir=$2
torvel=$(cd "$build_dir" && pwd)/torvel
source_dir=$(cd "$source_dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check_program() {
	local abc=$1 options=$2 must_translate=$3
	local name
	name=$(basename "$abc" .abc)
	local dir=$work/$name${options// /}
	mkdir -p "$dir"
	cp "$abc" "$dir/$name.abc"
	if ! (cd "$dir" && "$torvel" $options -a "$name" 2>"$dir/torvel.err"); then
		if [ "$must_translate" = 1 ]; then
			echo "FAIL $abc $options: torvel: $(cat "$dir/torvel.err")"
			failures=$((failures + 1))
		fi
		return
	fi
	perl "$source_dir/tests/assembly_filter.pl" <"$dir/$name.s" >"$dir/$name.asm"
	if ! llvm-ml-14 -m64 -c -Fo "$dir/text.obj" - <"$dir/$name.asm" >"$dir/ml.out" 2>&1; then
		echo "FAIL $abc $options: llvm-ml-14:"
		head -5 "$dir/ml.out"
		failures=$((failures + 1))
		return
	fi
	local unexpected
	unexpected=$(comm -23 <(llvm-nm-14 -u "$dir/text.obj" | awk '{print $2}' | sort) \
		<( (llvm-nm-14 -u "$dir/$name.o" | awk '{print $2}';
		    printf '%s\n' sign_real_mask abs_real_mask sign_float_mask abs_float_mask) | sort))
	if [ -n "$unexpected" ]; then
		echo "FAIL $abc $options: undefined in the text only:" $unexpected
		failures=$((failures + 1))
		return
	fi
	# Local labels would restart the disassembly of the text's object at
	# every label; torvel's object has none, so both are read straight on.
	llvm-objcopy-14 --discard-all "$dir/text.obj" "$dir/text_stripped.obj"
	if ! python3 "$source_dir/tests/assembly_compare.py" "$dir/$name.o" "$dir/text_stripped.obj" "$dir/scratch"; then
		echo "FAIL $abc $options: object and text differ (files kept in $dir)"
		failures=$((failures + 1))
		trap - EXIT
	fi
}

shopt -s nullglob globstar
for abc in "$source_dir"/tests/abc/assembly/*.abc; do
	for options in "" "-os -sse64" "-p"; do
		check_program "$abc" "$options" 1
	done
done
for abc in "$source_dir"/examples/*.abc "$source_dir"/tests/abc/**/*.abc; do
	case $abc in */tests/abc/assembly/*) continue ;; esac
	check_program "$abc" "" 0
done
[ "$failures" -eq 0 ]
