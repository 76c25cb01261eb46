#!/bin/bash
# torvel's command line: usage errors, file names derived from the base name
# exactly as given, and the order in which files are opened.
build=$(cd "$1" && pwd)
torvel=$build/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

usage="Usage: torvel [options] file [-o object_file] [-s assembly_file]"

# Each case: the arguments; all must print exactly the usage line and exit 255.
while IFS= read -r args; do
	eval "set -- $args"
	err=$("$torvel" "$@" 2>&1 >/dev/null); status=$?
	[ "$status" = 255 ] || fail "[$args] exit status $status, expected 255"
	[ "$err" = "$usage" ] || fail "[$args] stderr: $err"
done <<'CASES'

-l
-x prog
-lx prog
-intel prog
prog -o
prog -s
prog -l
prog -o a.obj -l x
prog extra
CASES

# A missing input: its name and an empty line, no object file created.
rm -f prog.o
"$torvel" prog 2>err.txt; status=$?
[ "$status" = 255 ] || fail "missing input: status $status"
printf "Can't open file prog.abc\n\n" | cmp -s - err.txt || fail "missing input message: $(cat -A err.txt)"
[ ! -e prog.o ] || fail "missing input: an object file was created"

# The base name is used as given: prog.abc reads prog.abc.abc.
"$torvel" prog.abc 2>err.txt
grep -q "Can't open file prog.abc.abc" err.txt || fail "prog.abc: $(cat err.txt)"
# ... and writes prog.abc.o, not prog.o.
printf '\t.d 0 0\n\trtn\n' > prog.abc.abc
rm -f prog.o prog.abc.o
"$torvel" prog.abc 2>err.txt || fail "prog.abc.abc: $(cat err.txt)"
[ -s prog.abc.o ] && [ ! -e prog.o ] || fail "prog.abc did not write prog.abc.o alone: $(ls)"

# An input that only holds comments and blank lines with every line end.
printf '| comment\r\n\n   \r\t| x\r' > empty.abc
rm -f empty.o
"$torvel" empty 2>err.txt; status=$?
[ "$status" = 0 ] && [ -s empty.o ] && [ ! -s err.txt ] || fail "empty: status $status, $(cat err.txt)"

# -s F opens F although -a was not given; -o twice: the last wins.
rm -f out.asm a.obj b.obj
"$torvel" empty -o a.obj -o b.obj -s out.asm 2>/dev/null
[ -e b.obj ] || fail "-o a.obj -o b.obj did not create b.obj"
[ ! -e a.obj ] || fail "-o a.obj -o b.obj created a.obj"
[ -e out.asm ] || fail "-s out.asm did not create out.asm"

# Unwritable outputs.
"$torvel" empty -o /nonexistent/dir/x.o 2>err.txt; status=$?
[ "$status" = 255 ] && grep -qx "Can't create the object file" err.txt || fail "object file error: $(cat err.txt)"
"$torvel" empty -s /nonexistent/dir/x.s 2>err.txt; status=$?
[ "$status" = 255 ] && grep -qx "Can't create the assembly file" err.txt || fail "assembly file error: $(cat err.txt)"

# An output that is the input, or both outputs in one file, is refused before
# anything is written: the input keeps its bytes.
printf '\t.d 0 0\n\trtn\n' > same.abc
cp same.abc same.keep
ln -sf same.abc link.abc
while IFS='|' read -r args message; do
	eval "set -- $args"
	"$torvel" "$@" 2>err.txt; status=$?
	[ "$status" = 255 ] || fail "[$args] exit status $status"
	grep -qxF "$message" err.txt || fail "[$args] stderr: $(cat err.txt)"
	cmp -s same.abc same.keep || fail "[$args] replaced the input"
done <<'CASES'
same -o same.abc|The object file same.abc would replace the input file
same -o ./same.abc|The object file ./same.abc would replace the input file
same -o link.abc|The object file link.abc would replace the input file
same -s same.abc|The assembly file same.abc would replace the input file
same -o same.out -s ../$(basename "$work")/same.out|The object file and the assembly file are both same.out
CASES

# A failed run leaves an older object and assembly file as they were and
# no new file beside them; a run that fails in its first line creates none.
printf '\t.d 0 0\n\trtn\nx\tPUSH_A 0\n' > bad.abc
rm -f bad.o bad.s
ls > before.txt
"$torvel" -a bad 2>/dev/null && fail "bad: exit status 0"
ls | cmp -s - before.txt || fail "bad: files created: $(ls | diff before.txt - | tr '\n' ' ')"
echo old object > bad.o
echo old text > bad.s
"$torvel" -a bad 2>/dev/null && fail "bad: exit status 0"
[ "$(cat bad.o)" = "old object" ] && [ "$(cat bad.s)" = "old text" ] || fail "bad: the old outputs changed"
ls > before.txt
"$torvel" -a same 2>err.txt || fail "same -a: $(cat err.txt)"
[ -s same.o ] && [ -s same.s ] || fail "same -a: no outputs"
ls | diff before.txt - | grep -v '^[0-9]' | grep -vx '> same\.[os]' && fail "same -a: stray files"

# Outputs that are not regular files are written in place, never replaced.
"$torvel" same -o /dev/null -s /dev/null 2>err.txt || fail "-o /dev/null: $(cat err.txt)"
[ -c /dev/null ] || fail "/dev/null is no longer a device"

exit $failures
