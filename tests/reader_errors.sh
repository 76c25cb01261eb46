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

# A file cut short: a call that waits for its continuation, a conditional
# jump or a label that control would run on from past the end; the line is
# where the end of the file was met.  A missing C name is an error, not the
# end of the input.  No object file is left for any of them.
end="Unexpected end of file: the last block does not end with a jump or return at line"
check 'f\n\t.o 0 1 i\n\tpushI 1\n\t.d 0 2 ii\n\tjsr g\n\t.o 0 1 i\n' "$end 7\n"
check 'f\n\t.o 0 1 i\n\tpushI 1\n\t.d 0 2 ii\n\tjsr g' "$end 5\n"
check '\t.o 0 1 i\nf\n\tpushB TRUE\n\tjmp_false f\n' "$end 5\n"
check '\t.d 0 0\n\trtn\nf\n' "$end 4\n"
check '\tccall\n\t.d 0 0\n\trtn\n' 'C function name expected at line 1\n'
check '\tcentry\n' 'C function name expected at line 1\n'
[ ! -e prog.o ] || fail "a failed run left prog.o"
# A code label defined twice, or as a code and as a data label.
check 'a\n\t.d 0 0\n\trtn\na\n\t.d 0 0\n\trtn\n' 'label a defined twice at line 4\n'
check '\t.string a "x"\na\n\t.d 0 0\n\trtn\n' 'label a defined twice at line 2\n'
check 'a\n\t.d 0 0\n\trtn\n\t.string a "x"\n' 'label a defined twice\n'

# A .o at a label that a jump without .d has already reached with another
# layout: the jump left its values where the first layout puts them.  The
# same layout (count and real bits alike) is accepted.
diff="layout of label n differs from the layout of an earlier jump to it at line"
check '\t.o 0 1 i\nf\n\tpushI 1\n\tjmp_false n\n\t.o 0 2 ii\nn\n\t.d 0 1 i\n\trtn\n' "$diff 6\n"
check '\t.o 1 1 i\nf\n\tjmp n\n\t.o 1 0\nn\n\t.d 1 0\n\trtn\n' "$diff 5\n"
check '\t.o 0 1 i\nf\n\tjmp n\n\t.o 0 1 r\nn\n\t.d 0 1 r\n\trtn\n' "$diff 5\n"
printf '\t.o 0 1 r\nf\n\tjmp n\n\t.o 0 1 r\nn\n\t.d 0 1 r\n\trtn\n' > prog.abc
"$torvel" prog 2> err.txt > /dev/null || fail "same layout refused: $(cat err.txt)"

# Files that end where control cannot run on are complete: after a return,
# a jump, halt, with data or comments after the code, or unreachable
# instructions without a label after a jump.
while IFS= read -r text; do
	printf "$text" > prog.abc
	"$torvel" prog 2> err.txt > /dev/null || fail "[$text] refused: $(cat err.txt)"
done <<'CASES'
\t.d 0 0\n\trtn\n| done\n\t.string s "x"\n
\t.o 0 0\nf\n\t.d 0 0\n\tjmp f\n\tpushI 1\n
\t.o 0 0\nf\n\thalt
\t.o 0 1 i\nf\n\t.d 0 1 i\n\tjsr g\n\t.o 0 1 i\n\t.d 0 1 i\n\trtn\n\n
CASES

[ $failures = 0 ]
