#!/bin/bash
# The numbered families of run-time entries (eval_upd_%d, ap_%d, _c%d,
# add_empty_node_%d): the largest member that torvel names is one the
# run-time defines, so a program naming it links and runs under wine; one
# beyond is refused by torvel with the label and the line, never left to
# fail at the link.
. "$2/tests/script_setup.bash"

# A program whose start prints "ok" and whose other blocks hold the line
# under test (line 17, the tabs of the table are dropped), after n A
# entries (the arguments of the member).  nEntry is a code label whose
# node entry is eaEntry (.implab), so that build and fill name eval_upd.
program() { # line, A entries
	{
		printf '\t.start start1\nstart1\n\tcreate 32\n\tcreate 3\n\tpop_a 2\n\tprint "ok\\n"\n\t.d 0 0\n\trtn\n'
		printf '\t.implab nEntry eaEntry\n\t.o 1 0\nnEntry\n\t.d 1 0\n\trtn\n'
		printf '\t.o %d 0\ntest\n\t%s\n' "$2" "$(printf '%s' "$1" | tr -d '\t')"
		printf '\t.o 1 0\neaEntry\n\t.d 1 0\n\trtn\n'
		printf '\t.o 2 0\nfEntry\n\t.d 1 0\n\trtn\n'
	} >prog.abc
}

while IFS='|' read -r accepted beyond label entries; do
	# the largest member: translated, linked and run
	program "$accepted" "$entries"
	if ! "$build/abc2exe" prog.abc -o prog.exe >build.txt 2>&1; then
		fail "[$accepted] build: $(cat build.txt)"
	else
		out=$(wine prog.exe -nt 2>/dev/null | tr -d '\r'); status=$?
		[ "$out" = ok ] && [ "$status" = 0 ] || fail "[$accepted] run: $out (status $status)"
	fi
	# one beyond: refused with the label and the line
	program "$beyond" "$entries"
	err=$("$build/torvel" prog 2>&1 >/dev/null); status=$?
	[ "$status" = 255 ] || fail "[$beyond] exit status $status"
	expected="Run-time label $label is not defined at line 16"
	[ "$err" = "$expected" ] || fail "[$beyond] $err"
done <<'CASES'
	.n 32 _ nEntry|	.n 33 _ nEntry|eval_upd_33|1
	.n 32 _ _|	.n 33 _ _|eval_upd_33|1
	.n 0 _ nEntry|	.n 33 _ nEntry|eval_upd_33|1
	.nu 1 31 _ nEntry|	.nu 1 32 _ nEntry|eval_upd_8225|1
	.nu 31 1 _ nEntry|	.nu 32 1 _ nEntry|eval_upd_289|1
	.nu 32 0 _ nEntry|	.nu 33 0 _ nEntry|eval_upd_33|1
	build _ 32 nEntry|	build _ 33 nEntry|eval_upd_33|33
	fill _ 32 nEntry 32|	fill _ 33 nEntry 33|eval_upd_33|34
	jsr_ap 32|	jsr_ap 33|ap_33|34
	jmp_ap 32|	jmp_ap 33|ap_33|34
	jsr_ap 2|	jsr_ap 0|ap_0|34
	jmp_ap_upd 32|	jmp_ap_upd 33|ap_33|34
	create 32|	create 33|_c33|1
	create 3|	create 33|_c33|1
	.a 31 fEntry|	.a 32 fEntry|add_empty_node_32|1
	.a 1 fEntry|	.a -1 fEntry|add_empty_node_-1|1
	.a 232 fEntry|	.a 233 fEntry|eval_upd_33|1
CASES
[ "$failures" = 0 ]
