# Sourced by the tests that walk the end-to-end programs, after $build and
# $source_dir are set.  The programs are the ABC files under tests/programs,
# those its generators write (into tests/programs of the build directory,
# made here when a script runs without the ctest fixture that makes them)
# and the examples.
generated_programs=$(cd "$build" && pwd)/tests/programs
if [ ! -d "$generated_programs" ]; then
	bash "$source_dir/tests/programs/generate.sh" "$generated_programs" || exit 1
fi
restore_nullglob=$(shopt -p nullglob)
shopt -s nullglob
end_to_end_programs=("$source_dir"/tests/programs/*.abc "$generated_programs"/*.abc "$source_dir"/examples/*.abc)
$restore_nullglob
export generated_programs

# program_file ABC EXTENSION: the side file of the program ABC with that
# extension (for NAME.abc, NAME.EXTENSION), if it has one.  A generated
# program's side files are beside it or, when written by hand (.args,
# .torvel, ...), beside its generator.
program_file() {
	local dir name candidate
	dir=$(dirname "$1")
	name=$(basename "$1" .abc)
	for candidate in "$dir/$name.$2" \
		"$([ "$dir" = "$generated_programs" ] && echo "$source_dir/tests/programs/$name.$2")"; do
		if [ -n "$candidate" ] && [ -e "$candidate" ]; then
			printf '%s\n' "$candidate"
			return 0
		fi
	done
	return 1
}
export -f program_file

# The option sets a program runs with (set name and the options it adds);
# a program's .sets names the sets it runs with instead of all of $sets.
declare -A set_options=(
	[default]=""
	[smallheap]="-h 64k"
	[basic]="-b"
	[timing]="-t"
)
sets="default smallheap basic timing"

# program_sets ABC: the option sets the program runs with.
program_sets() {
	cat "$(program_file "$1" sets)" 2>/dev/null || echo "$sets"
}

# program_args ABC SET: the run-time options of the program in that set.
program_args() {
	printf '%s\n' "$(cat "$(program_file "$1" args)" 2>/dev/null) ${set_options[$2]}"
}

# program_expected ABC SET KIND DEFAULT: what the program must give in that
# set (out, err or exit), from NAME.SET.KIND or NAME.KIND, else DEFAULT.
program_expected() {
	local file
	if file=$(program_file "$1" "$2.$3") || file=$(program_file "$1" "$3"); then cat "$file"
	else printf '%s' "$4"; fi
}

# check_program_run ABC SET STATUS LINE_ENDS: compares one run of the
# program, its standard output and error output in $work/out and $work/err
# and its exit STATUS, with what it must give in that set, and counts the
# run in $checked and a fault in $failures.  LINE_ENDS is crlf where the
# runner writes every LF as CR LF, lf where it writes them as they are.  The
# timing line ("Execution: ...") is dropped from the error output, and must
# be there in the timing set.
check_program_run() {
	local abc=$1 set=$2 status=$3 line_ends=$4 name want_status kind
	name=$(basename "$abc" .abc)
	grep -av '^Execution: ' "$work/err" >"$work/err.filtered"
	for kind in out err; do
		if [ "$line_ends" = crlf ]; then
			program_expected "$abc" "$set" $kind "" | perl -pe 's/\n/\r\n/'
		else
			program_expected "$abc" "$set" $kind ""
		fi >"$work/expected.$kind"
	done
	want_status=$(program_expected "$abc" "$set" exit 0)
	checked=$((checked + 1))
	if ! cmp -s "$work/out" "$work/expected.out"; then
		echo "FAIL $name [$set]: standard output differs"; diff "$work/expected.out" "$work/out" | head -20
		failures=$((failures + 1))
	elif ! cmp -s "$work/err.filtered" "$work/expected.err"; then
		echo "FAIL $name [$set]: error output differs"; diff "$work/expected.err" "$work/err.filtered" | head -20
		failures=$((failures + 1))
	elif [ "$status" != "$want_status" ]; then
		echo "FAIL $name [$set]: exit code $status, expected $want_status"
		failures=$((failures + 1))
	fi
	if [ "$set" = timing ] && ! grep -q '^Execution: [0-9]*\.[0-9][0-9]  Garbage collection: [0-9]*\.[0-9][0-9]  Total: [0-9]*\.[0-9][0-9]' "$work/err"; then
		echo "FAIL $name [$set]: no timing line"; failures=$((failures + 1))
	fi
}
