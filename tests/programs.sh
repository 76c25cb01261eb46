#!/bin/bash
# End-to-end: every ABC program under tests/programs (written or generated,
# see program_files.bash) and examples is compiled with abc2exe, linked with the run-time, run under wine with
# several sets of run-time options, and its standard output, error output
# and exit code are compared with what it must print.
#
# Beside NAME.abc:
#   NAME.out    expected standard output (required)
#   NAME.err    expected error output, without the timing line (default: empty)
#   NAME.SET.out / NAME.SET.err override for one set
#   NAME.c      C functions the program calls, linked in (optional)
# A generated program's files written by hand lie beside its generator.
# The program's options, option sets and exit code are header lines at the
# top of NAME.abc ("| args: -h 4M", "| torvel: -os", "| sets: default",
# "| exit: 255", "| exit SET: N"; see program_files.bash).
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/scripts/env.sh"
. "$source_dir/tests/program_files.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
checked=0
for abc in "${end_to_end_programs[@]}"; do
	[ -e "$abc" ] || continue
	name=$(basename "$abc" .abc)
	program_file "$abc" out >/dev/null || continue
	if ! problems=$(program_check_headers "$abc"); then
		echo "FAIL $name: $problems"; failures=$((failures + 1)); continue
	fi
	cp "$abc" "$work/$name.abc"
	torvel_options=$(program_header "$abc" torvel)
	c_side=
	if c_file=$(program_file "$abc" c); then cp "$c_file" "$work/${name}_c.c"; c_side="$work/${name}_c.c"; fi
	if ! "$build/abc2exe" $torvel_options "$work/$name.abc" $c_side -o "$work/$name.exe" 2>"$work/$name.build"; then
		echo "FAIL $name: build"; cat "$work/$name.build"; failures=$((failures + 1)); continue
	fi
	for set in $(program_sets "$abc"); do
		(cd "$work" && wine "$name.exe" $(program_args "$abc" "$set") <"$abc" >"$work/out" 2>"$work/err")
		status=$?
		# Standard output and the error stream are text streams: every LF is
		# written as CR LF (an output without a final LF keeps its last line).
		check_program_run "$abc" "$set" $status crlf
	done
done
echo "$checked runs checked, $failures failed"
exit $failures
