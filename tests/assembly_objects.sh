#!/bin/bash
# The assembly file against the object file: for every test ABC program that
# translates, torvel -a writes both; the text, filtered for llvm-ml-14
# (assembly_filter.pl), must assemble, import nothing the object file does
# not import (apart from the float masks the run-time defines), and give the
# same code and data (assembly_compare.py, which lists what it normalises).
# The programs under tests/abc/assembly must translate; others (the test ABC
# files, the examples and the end-to-end programs) are skipped where torvel
# refuses them (the files of error tests).  The programs are checked
# in parallel.
build_dir=$1
source_dir=$2
torvel=$(cd "$build_dir" && pwd)/torvel
source_dir=$(cd "$source_dir" && pwd)
build=$build_dir
. "$source_dir/tests/program_files.bash"
work=$(mktemp -d)
trap '[ -e "$work/keep" ] || rm -rf "$work"' EXIT
export torvel source_dir work

# Prints a FAIL line for each difference; the programs run in parallel.
check_program() {
	local options=$1 must_translate=$2 abc=$3
	local name dir
	name=$(basename "$abc" .abc)
	dir=$(mktemp -d "$work/$name.XXXX")
	cp "$abc" "$dir/$name.abc"
	# shellcheck disable=SC2086
	if ! (cd "$dir" && "$torvel" $options -a "$name" 2>"$dir/torvel.err"); then
		if [ "$must_translate" = 1 ]; then
			echo "FAIL $abc $options: torvel: $(cat "$dir/torvel.err")"
		fi
		rm -rf "$dir"
		return
	fi
	perl "$source_dir/tests/assembly_filter.pl" <"$dir/$name.s" >"$dir/$name.asm"
	if ! llvm-ml-14 -m64 -c -Fo "$dir/text.obj" - <"$dir/$name.asm" >"$dir/ml.out" 2>&1; then
		echo "FAIL $abc $options: llvm-ml-14: $(head -5 "$dir/ml.out")"
		return
	fi
	local unexpected
	unexpected=$(comm -23 <(llvm-nm-14 -u "$dir/text.obj" | awk '{print $2}' | sort) \
		<( (llvm-nm-14 -u "$dir/$name.o" | awk '{print $2}';
		    printf '%s\n' sign_real_mask abs_real_mask sign_float_mask abs_float_mask) | sort))
	if [ -n "$unexpected" ]; then
		echo "FAIL $abc $options: undefined in the text only:" $unexpected
		return
	fi
	if ! python3 "$source_dir/tests/assembly_compare.py" "$dir/$name.o" "$dir/text.obj" "$dir/scratch"; then
		echo "FAIL $abc $options: object and text differ (files kept in $dir)"
		touch "$work/keep"
		return
	fi
	rm -rf "$dir"
}
export -f check_program

shopt -s nullglob globstar
{
	for abc in "$source_dir"/tests/abc/assembly/*.abc; do
		for options in "" "-os -sse64" "-p"; do
			printf '%s|1|%s\n' "$options" "$abc"
		done
	done
	for abc in "${end_to_end_programs[@]}" "$source_dir"/tests/abc/**/*.abc; do
		case $abc in */tests/abc/assembly/*) continue ;; esac
		printf '|0|%s\n' "$abc"
	done
} | xargs -d '\n' -P "$(nproc)" -n 1 bash -c 'IFS="|" read -r options must abc <<<"$1"; check_program "$options" "$must" "$abc"' _ \
	>"$work/report"
cat "$work/report"
! grep -q '^FAIL' "$work/report"
