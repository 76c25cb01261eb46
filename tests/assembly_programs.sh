#!/bin/bash
# The end-to-end programs built from their MASM text: torvel -a writes the
# text, assembly_filter.pl turns the constructs llvm-ml-14 lacks into ones it
# assembles to the same bytes, llvm-ml-14 assembles it, abc2exe links it with
# the run-time (an ABC file without code stands in for the program's own,
# which abc2exe requires; the text's object follows it, before the run-time
# library, as a program's object does), and under wine the program must
# print and exit as the one abc2exe builds from torvel's object file.
# Programs are built and run in parallel.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/scripts/env.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '| no code: the program comes from the assembly text\n' >"$work/nothing.abc"
export build source_dir work
. "$source_dir/tests/program_files.bash"

check_program() {
	local abc=$1 name c_file
	name=$(basename "$abc" .abc)
	local here=$work/$name
	mkdir -p "$here" && cd "$here" || return 1
	fail() { echo "FAIL $name: $*"; exit 1; }
	# The "| torvel:" header holds abc2exe's options: -stack is the linker's.
	local options torvel_options link_options c_side=
	options=$(program_header "$abc" torvel)
	torvel_options=$(sed 's/-stack [0-9]*//' <<<"$options")
	link_options=$(grep -o -- '-stack [0-9]*' <<<"$options")
	cp "$abc" "$name.abc"
	cp "$work/nothing.abc" nothing.abc
	if c_file=$(program_file "$abc" c); then cp "$c_file" "${name}_c.c"; c_side=${name}_c.c; fi
	# shellcheck disable=SC2086
	"$build/abc2exe" $options "$name.abc" $c_side -o object.exe 2>build.err ||
		fail "object build: $(tail -3 build.err)"
	# shellcheck disable=SC2086
	"$build/torvel" $torvel_options -a "$name" 2>build.err || fail "torvel: $(cat build.err)"
	perl "$source_dir/tests/assembly_filter.pl" <"$name.s" >"$name.asm"
	llvm-ml-14 -m64 -c -Fo text.o - <"$name.asm" >ml.out 2>&1 || fail "llvm-ml-14: $(head -3 ml.out)"
	# shellcheck disable=SC2086
	"$build/abc2exe" nothing.abc text.o $c_side $link_options -o text.exe 2>build.err ||
		fail "text build: $(tail -3 build.err)"
	local args status_object status_text
	args=$(program_header "$abc" args)
	# shellcheck disable=SC2086
	wine object.exe $args <"$abc" >object.out 2>object.err
	status_object=$?
	# shellcheck disable=SC2086
	wine text.exe $args <"$abc" >text.out 2>text.err
	status_text=$?
	grep -av '^Execution: ' object.err >object.err.filtered
	grep -av '^Execution: ' text.err >text.err.filtered
	cmp -s object.out text.out || fail "standard output: $(diff object.out text.out | head -5)"
	cmp -s object.err.filtered text.err.filtered ||
		fail "error output: $(diff object.err.filtered text.err.filtered | head -5)"
	[ "$status_object" = "$status_text" ] || fail "exit code $status_text, from the object $status_object"
	cd / && rm -rf "$here"
}
export -f check_program

shopt -s nullglob
# Programs with an expected output are the end-to-end programs, but for
# unwind_entry: it checks that the unwind entry covers the program's code,
# and the text's object is linked after the end of that code, among the C.
for abc in "${end_to_end_programs[@]}"; do
	[ "$(basename "$abc")" = unwind_entry.abc ] && continue
	program_file "$abc" out >/dev/null && printf '%s\n' "$abc"
done | xargs -P "$(nproc)" -I{} bash -c 'check_program "$1"' _ {} >"$work/report"
cat "$work/report"
! grep -q '^FAIL' "$work/report"
