#!/bin/bash
# ccall type strings through torvel: each either translates (exit 0, no
# message) or ends with the type-string error naming the C function, never
# with an internal error.  A ':' with nothing after it is a call without a
# result; the running programs are in tests/programs/ccall_type_strings.
build=$1
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
while IFS='|' read -r type expected; do
	printf '\t.start s\ns\n\tpushI 1\n\tpushI 2\n\tpushI 3\n\tpushR 1.5\n\tccall f "%s"\n\t.d 0 0\n\trtn\n' \
		"$type" >"$work/t.abc"
	err=$(cd "$work" && "$torvel" t 2>&1 >/dev/null); status=$?
	if [ "$expected" = ok ]; then
		[ "$status" = 0 ] && [ -z "$err" ] || { echo "FAIL [$type]: $status $err"; failures=$((failures + 1)); }
	else
		[ "$status" = 255 ] && [ "$err" = "$expected" ] ||
			{ echo "FAIL [$type]: $status $err"; failures=$((failures + 1)); }
	fi
done <<'CASES'
:|ok
I:|ok
II:|ok
R:|ok
I-|ok
:I|ok
I:V:I|ok
IF:I|ok
FI:I|ok
FII:|ok
IFI:I|ok
RF:I|Error in ccall of 'f'
FR:I|ok
F*[8]I:I|ok
OI:I|ok
I:V|Error in ccall of 'f'
I::I|Error in ccall of 'f'
I:I:|Error in ccall of 'f'
I|Error in ccall of 'f'
T:|Error in ccall of 'f'
I:T|Error in ccall of 'f'
FF:I|Error in ccall of 'f'
F[:I|Error in ccall of 'f'
F[8:I|Error in ccall of 'f'
I:A|Error in ccall of 'f'
I:X|Error in ccall of 'f'
X:I|Error in ccall of 'f'
CASES
echo "$failures failed"
[ "$failures" = 0 ]
