#!/bin/bash
# Whole assembly files: -intelasm -a and -a write the same file; -s names
# the file and implies -a; a program without data opens the code segment
# before its first instruction; -sse64 moves doubles with movlpd and movsd.
build_dir=$1
source_dir=$2
torvel=$(cd "$build_dir" && pwd)/torvel
source_dir=$(cd "$source_dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$source_dir"/tests/abc/assembly/*.abc .
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$torvel" -a reals && mv reals.s plain.s
"$torvel" -intelasm -a reals && mv reals.s intel.s
cmp -s plain.s intel.s || fail "-intelasm -a and -a differ"
"$torvel" reals -s named.asm && [ -f reals.o ] && cmp -s named.asm plain.s || fail "-s named.asm"

# No data directive in reals.abc: the first line that is not an extrn is .code.
[ "$(grep -v extrn plain.s | head -1)" = $'\t.code' ] || fail "a file without data starts with .code"

grep -q $'^\tmovsd\txmm0,qword ptr \\[rsp\\]$' plain.s || fail "double load with movsd"
"$torvel" -sse64 -a reals
grep -q $'^\tmovlpd\txmm0,qword ptr \\[rsp\\]$' reals.s || fail "-sse64 double load with movlpd"
! grep -q $'\tmovapd\t' reals.s || fail "-sse64 register moves with movsd"
grep -q $'^\tdq\t7ff0000000000000h$' plain.s || fail "1E400 as its bits"
[ "$(grep -c 'extrn	sign_real_mask:near' plain.s)" = 1 ] || fail "one extrn line per mask"

"$torvel" -a data
grep -q $'^\tpublic\te__data__d2$' data.s || fail "public line of an exported descriptor"
[ "$(grep -c $'^\tend$' data.s)" = 1 ] && [ "$(tail -1 data.s)" = $'\tend' ] || fail "one end line, last"
[ "$failures" -eq 0 ]
