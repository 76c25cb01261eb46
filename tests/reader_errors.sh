#!/bin/bash
# Reader errors through torvel itself: the exact text on standard error (no
# newline added to reader errors, an empty line after fatal errors and
# warnings whose format ends in one) and exit status 255.
build=$1
torvel=$build/torvel
[ -x "$torvel" ] || { echo "FAIL: no torvel in $build"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each case: the ABC text and the expected standard error, both as printf
# formats.  Only lines that fail before anything is translated are used.
check() {
	printf "$1" > prog.abc
	"$torvel" prog 2> err.txt > /dev/null; status=$?
	[ "$status" = 255 ] || fail "[$1] exit status $status"
	printf "$2" | cmp -s - err.txt || fail "[$1] stderr: $(cat -A err.txt)"
}

check '\r\r\tPUSH_A 0\n' 'Invalid instruction PUSH_A at line 3\n'
check '| c\n\n\t(\n' 'Instruction expected at line 3\n'
check '(\n' 'Label expected at line 1'
check '\tpushI x\n' 'Integer expected at line 1\n'
check '\tpushB 1\n' 'Boolean expected at line 1\n'
check '\tpushC a\n' 'Character expected at line 1\n'
check "\\tpushC 'ab'\\n" 'Character not terminated at line 1\n'
check '\tpushR 1\n' "'.' or 'E' expected in real at line 1\n"
check '\tpushR 0xz\n' 'Hex digit expected in real at line 1\n'
check '\tpushRs 1\n' "'.' or 'E' expected in float at line 1\n"
check '\tprint x\n' 'String expected at line 1\n'
check '\tprint "x\n' 'Error in string at line 1\n'
check '\tpushZR 15\n' "'.', 'e' or 'E' expected in rational at line 1\n"
check '\tpushZR x\n' 'Rational expected at line 1\n'
check '\t.d 0 2 X\n' 'B, C, F, I, P, R or T expected at line 1\n'
check '\t.descn a b 1 2 "s"\n' '0 or 1 expected at line 1\n'
check '\t.record r\n' 'Record field types expected at line 1'
check '\tin A1:CX\n' 'D or S expected at line 1\n'
check '\tin A1:A0\n' "ABC instruction 'in' not implemented\n"
check '\t.implib "a" "b"\n' 'Too many arguments for instruction at line 1\n'
check "\\t$(printf 'x%.0s' {1..201})\\n" \
	"Instruction too long, extra characters ignored at line 1\n\nInvalid instruction $(printf 'x%.0s' {1..200}) at line 1\n"

[ $failures = 0 ]
