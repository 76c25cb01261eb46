#!/bin/bash
# Every ABC program under tests/programs and examples also runs under the
# reference interpreter abcrun, with the same expected files and header
# lines as programs.sh (.out, .err, NAME.SET.*; "| args:", "| sets:",
# "| exit:"), and must give the same standard output, error output and
# exit code as the generated program.
#
# abcrun writes plain LF line ends where a generated program's console
# writes CR LF, so the expected files are compared as they are.  The timing
# line ("Execution: ...") is dropped from the error output, as programs.sh
# does.
#
# Skipped: programs with C side files (.c: abcrun calls no C), and the few
# below whose behaviour abcrun does not model.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/tests/program_files.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# program: why abcrun does not run it
declare -A not_modelled=(
	[gc_mark_sweep]="prints the collector's heap use (-gc)"
	[gc_mark_sweep_prefetch]="prints the collector's heap use (-gc)"
	[stack_use_report]="prints the stack use at every collection (-st)"
	[files_ccall]="calls the run-time's file functions through ccall"
	[thread_start]="starts a thread through ccall"
	[thread_halt]="starts a thread through ccall"
	[real_functions_hardest_argument]="computes with the host C library, whose cos and tan of it are wrong from the 15th digit"
)

failures=0
checked=0
skipped=0
for abc in "${end_to_end_programs[@]}"; do
	[ -e "$abc" ] || continue
	name=$(basename "$abc" .abc)
	program_file "$abc" out >/dev/null || continue
	if program_file "$abc" c >/dev/null || [ -n "${not_modelled[$name]}" ]; then
		skipped=$((skipped + 1))
		continue
	fi
	for set in $(program_sets "$abc"); do
		"$build/abcrun" "$abc" $(program_args "$abc" "$set") <"$abc" >"$work/out" 2>"$work/err"
		status=$?
		check_program_run "$abc" "$set" $status lf
	done
done
# abcrun's own diagnostics for programs a generated program would run
# wrongly or that it does not model: program text, expected error output,
# expected exit code.
check_diagnostic() { # text expected_err expected_status
	printf '%b' "$1" >"$work/diagnostic.abc"
	"$build/abcrun" "$work/diagnostic.abc" -nt >"$work/out" 2>"$work/err" </dev/null
	status=$?
	checked=$((checked + 1))
	if [ "$(cat "$work/err")" != "$2" ] || [ "$status" != "$3" ]; then
		echo "FAIL diagnostic: got [$(cat "$work/err")] exit $status, expected [$2] exit $3"
		failures=$((failures + 1))
	fi
}
# one B word more than the .d of the return
check_diagnostic '\t.start s\ns\n\tpushI 2\n\t.d 0 1 i\n\tjsr f\n\t.o 0 1 i\n\tpop_b 1\n\t.d 0 0\n\trtn\n\t.o 0 1 i\nf\n\tpushI 5\n\t.d 0 1 i\n\trtn\n' \
	"abcrun: rtn at line 14 returns 2 B words, its .d says 1" 255
# the start block returns with a word left on the B stack
check_diagnostic '\t.start s\ns\n\tpushI 2\n\t.d 0 0\n\trtn\n' "abcrun: rtn at line 5 returns 1 B words, its .d says 0" 255
check_diagnostic '\t.start s\ns\n\tpushI 2\n\tccall f "I:I"\n\t.d 0 0\n\trtn\n' \
	"abcrun: instruction ccall at line 4 is not modelled" 255
check_diagnostic '\t.start s\ns\n\t.d 0 0\n\tjsr nowhere\n\t.o 0 0\n\t.d 0 0\n\trtn\n' "abcrun: undefined label nowhere" 255

echo "$checked runs checked, $skipped programs skipped, $failures failed"
exit $failures
