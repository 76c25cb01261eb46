#!/bin/bash
# The link driver: a usage error, a torvel error and a link error each give a
# message and a non-zero exit without a program; a program it builds lies
# below 4 GiB with its machine stack committed in full, and runs.
. "$2/tests/script_setup.bash"
abc2exe=$build/abc2exe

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
# Outputs that are inputs, or one another, are refused before anything is
# written; the files keep their bytes.
printf 'int f(void) { return 1; }\n' > lib.c
cp nfib.abc keep.abc; cp lib.c keep.c
while IFS='|' read -r args message; do
	eval "set -- $args"
	"$abc2exe" "$@" > out.txt 2>&1 && fail "[$args] exit status 0"
	grep -qF -- "$message" out.txt || fail "[$args] no '$message' in: $(cat out.txt)"
	cmp -s nfib.abc keep.abc && cmp -s lib.c keep.c || fail "[$args] replaced an input"
done <<'CASES'
nfib.abc -o nfib.abc|the program (nfib.abc) would replace the input file nfib.abc
nfib.abc lib.c -o lib.c|the program (lib.c) would replace the input file lib.c
nfib.abc lib.c -o ./lib.c.o|the object file of lib.c and the program would both be ./lib.c.o
nfib.abc nfib.o|the object file of nfib.abc (nfib.o) would replace the input file nfib.o
nfib.abc -stack 0|-stack needs a number of bytes from 65536 to 1073741824
nfib.abc -stack 65535|-stack needs a number of bytes from 65536 to 1073741824
nfib.abc -stack 1073741825|-stack needs a number of bytes from 65536 to 1073741824
CASES

# A failed run leaves the older program as it was, says so, and leaves no
# temporary file.
cp nfib.exe old.exe
printf '\t.d 0 0\n\trtn\nx\tPUSH_A 0\n' > broken.abc
ls > before.txt
"$abc2exe" broken.abc -o nfib.exe > out.txt 2>&1 && fail "broken: exit status 0"
grep -qF "torvel failed on broken.abc (exit status 255); nfib.exe not written" out.txt || fail "broken: $(cat out.txt)"
cmp -s nfib.exe old.exe || fail "broken: the older program changed"
ls | cmp -s - before.txt || fail "broken: files left: $(ls | diff before.txt - | tr '\n' ' ')"

# The smallest stack; a name without an extension gets ".exe" as the
# mingw-w64 driver gives it.
"$abc2exe" nfib.abc -stack 65536 -o small 2> out.txt || fail "-stack 65536: $(cat out.txt)"
[ -e small.exe ] && [ ! -e small ] || fail "-o small: $(ls)"
reserve=$(llvm-readobj-14 --file-headers small.exe | sed -n 's/^ *SizeOfStackReserve: //p')
[ "$reserve" = 65536 ] || fail "-stack 65536: reserve $reserve"
wine small.exe > out.txt 2>/dev/null || fail "small.exe: exit status $?"

exit $failures
