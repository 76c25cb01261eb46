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

# program_file ABC EXTENSION: the file of the program ABC with that
# extension (for NAME.abc, NAME.EXTENSION: .out, .err, NAME.SET.out, ...,
# .c), if it has one.  A generated program's files are beside it or, when
# written by hand, beside its generator.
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

# A program's one-line settings are header lines, the first lines of the
# file, each "| WORD: VALUE" (the spelling of the listing tests' "| flags:"):
#   | args: OPTIONS     run-time options always given (default: none)
#   | torvel: OPTIONS   options for abc2exe (torvel's, and -stack N)
#   | exit: N           expected exit code as the shell sees it (default: 0)
#   | exit SET: N       the same for one option set
#   | sets: SET ...     option sets to run (default: all of $sets)
# The first line that is not of that form ends the header; the description
# comes after it.  Torvel reads them as comments, and nothing it writes
# depends on the line numbers of a program that translates.

# program_header ABC WORD: the VALUE of the program's "| WORD: VALUE"
# header line; fails when it has none.
program_header() {
	awk -v word="$2" '
		!/^\| [a-z]+( [a-z]+)?: ?/ { exit }
		index($0, "| " word ":") == 1 {
			value = substr($0, length(word) + 4); sub(/^ /, "", value)
			print value; found = 1; exit
		}
		END { exit !found }' "$1"
}
export -f program_header

# program_check_headers ABC: prints what is wrong with the program's header
# lines and fails: a word that is not one of the header's (a misspelt one
# would leave the program running with its defaults), a repeated word, or a
# one-line side file of the form these header lines replaced, which nothing
# reads any more.
program_check_headers() {
	local old bad=0
	awk -v sets=" $sets " '
		!/^\| [a-z]+( [a-z]+)?: ?/ { exit }
		{ word = substr($0, 3, index($0, ":") - 3) }
		seen[word]++ { print "header line " NR " repeats \"" word "\""; bad = 1; next }
		word ~ /^(args|torvel|exit|sets)$/ { next }
		word ~ /^exit / && index(sets, " " substr(word, 6) " ") { next }
		{ print "header line " NR " \"" $0 "\": no such header word"; bad = 1 }
		END { exit bad }' "$1" || bad=1
	for old in args torvel exit sets $(for set in $sets; do echo "$set.exit"; done); do
		if program_file "$1" "$old" >/dev/null; then
			echo "side file $(basename "$1" .abc).$old is no longer read: write it as a header line of the program"
			bad=1
		fi
	done
	return $bad
}

# The option sets a program runs with (set name and the options it adds);
# a program's "| sets:" header names the sets it runs with instead of all
# of $sets.
declare -A set_options=(
	[default]=""
	[smallheap]="-h 64k"
	[basic]="-b"
	[timing]="-t"
)
sets="default smallheap basic timing"

# program_sets ABC: the option sets the program runs with.
program_sets() {
	program_header "$1" sets || echo "$sets"
}

# program_args ABC SET: the run-time options of the program in that set.
program_args() {
	printf '%s\n' "$(program_header "$1" args) ${set_options[$2]}"
}

# program_expected ABC SET KIND DEFAULT: what the program must give in that
# set: out or err from NAME.SET.KIND or NAME.KIND, exit from its
# "| exit SET:" or "| exit:" header line, else DEFAULT.
program_expected() {
	local file
	if [ "$3" = exit ]; then
		program_header "$1" "exit $2" || program_header "$1" exit || printf '%s' "$4"
	elif file=$(program_file "$1" "$2.$3") || file=$(program_file "$1" "$3"); then cat "$file"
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
