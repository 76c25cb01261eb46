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
