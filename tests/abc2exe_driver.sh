#!/bin/bash
# The link driver: a usage error, a torvel error and a link error each give a
# message and a non-zero exit without a program; a program it builds lies
# below 4 GiB with its machine stack committed in full, and runs.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/scripts/env.sh"
abc2exe=$build/abc2exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each case: a name, the ABC text (printf format), the text its messages
# must contain.
while IFS='|' read -r name text message; do
	[ -n "$name" ] || continue
	printf "$text" > "$name.abc"
	"$abc2exe" "$name.abc" -o "$name.exe" > out.txt 2>&1; status=$?
	[ "$status" != 0 ] || fail "$name: exit status 0"
	grep -qF "$message" out.txt || fail "$name: no '$message' in: $(cat out.txt)"
	[ ! -e "$name.exe" ] || fail "$name: a program was written"
done <<'CASES'
reader|\tPUSH_A 0\n|Invalid instruction PUSH_A at line 1
undefined|\t.start S\nS\n\t.d 0 0\n\tjsr no_such_entry\n\t.o 0 0\n\t.d 0 0\n\trtn\n|no__such__entry
CASES

"$abc2exe" > out.txt 2>&1 && fail "no arguments: exit status 0"
grep -q "Usage: abc2exe" out.txt || fail "no arguments: $(cat out.txt)"
"$abc2exe" absent.abc -o absent.exe > out.txt 2>&1 && fail "absent.abc: exit status 0"
grep -q "Can't open file absent.abc" out.txt || fail "absent.abc: $(cat out.txt)"

cp "$source_dir/examples/nfib.abc" .
"$abc2exe" nfib.abc -o nfib.exe 2> out.txt || fail "nfib: $(cat out.txt)"
headers=$(llvm-readobj-14 --file-headers nfib.exe)
base=$(sed -n 's/^ *ImageBase: //p' <<<"$headers")
reserve=$(sed -n 's/^ *SizeOfStackReserve: //p' <<<"$headers")
commit=$(sed -n 's/^ *SizeOfStackCommit: //p' <<<"$headers")
[ -n "$base" ] && (( base + 0 < 0x100000000 )) || fail "image base $base"
[ -n "$reserve" ] && [ "$reserve" = "$commit" ] || fail "stack reserve $reserve, commit $commit"
wine nfib.exe > out.txt 2>/dev/null || fail "nfib.exe: exit status $?"
diff <(perl -pe 's/\n/\r\n/' "$source_dir/examples/nfib.out") out.txt > /dev/null || fail "nfib.exe printed: $(cat out.txt)"
exit $failures
