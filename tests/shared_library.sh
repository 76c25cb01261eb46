#!/bin/bash
# A program built as a shared library (abc2exe -dll): it exports exactly
# its centry entries, lies at its fixed base below 4 GiB with the unwind
# entry over its code, and a C host runs it under wine, loading it with
# LoadLibrary and unloading it, or linked against its import library.  The
# entries keep the heap between calls and collect inside one; halt in the
# library ends the host's process with exit code -1; a division by zero in
# the library reaches the host's unhandled-exception filter; unloading it,
# or the end of the process, runs the exit processing (the timing line).
. "$2/tests/script_setup.bash"
fixtures=$source_dir/tests/shared_library
timing='^Execution: [0-9]*\.[0-9][0-9]  Garbage collection: [0-9]*\.[0-9][0-9]  Total: [0-9]*\.[0-9][0-9]'

cp "$fixtures/library.abc" "$fixtures/host.c" .
"$build/abc2exe" -dll library.abc -o library.dll || { echo "FAIL: abc2exe -dll"; exit 1; }
[ -e library.dll.a ] || fail "no import library"
ls library.dll.*.o library.dll.def >/dev/null 2>&1 && fail "link inputs left behind"

exports=$(llvm-readobj-14 --coff-exports library.dll | sed -n 's/^ *Name: //p' | sort | tr '\n' ' ')
[ "$exports" = "abc_churn abc_combine abc_divide abc_fail " ] || fail "exports: $exports"
headers=$(llvm-readobj-14 --file-headers library.dll)
grep -q 'IMAGE_FILE_DLL' <<<"$headers" || fail "not a DLL"
grep -q 'ImageBase: 0x10000000$' <<<"$headers" || fail "image base: $(grep ImageBase <<<"$headers")"
grep -q 'DYNAMIC_BASE' <<<"$headers" && fail "the library may be placed anywhere"
llvm-readobj-14 --unwind library.dll | grep -q 'Handler: program_code_exception_handler' ||
	fail "no unwind entry over the library's code"

x86_64-w64-mingw32-gcc-posix -O2 -static host.c -o host.exe || fail "host"
x86_64-w64-mingw32-gcc-posix -O2 -static -DLINKED host.c library.dll.a -o host_linked.exe || fail "linked host"

# name, program, argument, expected exit status
while read -r name program argument status; do
	wine "$program" $argument <"$fixtures/host.c" >out.txt 2>err.txt
	got=$?
	perl -pe 's/\n/\r\n/' "$fixtures/$name.out" >expected.txt
	cmp -s out.txt expected.txt || { fail "$name: output differs"; diff expected.txt out.txt | head -20; }
	[ "$got" = "$status" ] || fail "$name: exit status $got, expected $status"
	grep -q "$timing" err.txt || fail "$name: no timing line from the exit processing: $(cat err.txt)"
	[ "$(grep -cv "$timing" err.txt)" = 0 ] || fail "$name: error output: $(cat err.txt)"
done <<'RUNS'
host host.exe - 0
host_halt host.exe halt 255
host_fault host.exe fault 3
host_linked host_linked.exe - 0
RUNS
echo "shared library: $failures failed"
exit $failures
