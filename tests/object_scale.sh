#!/bin/bash
# Modules beyond the 16-bit fields of a plain COFF file, generated here and
# linked with GNU ld through abc2exe, then run under wine: a library of
# 65 300 exported functions, one code section each (a big object file), and
# a caller whose one code section makes 70 000 calls (the relocation count
# overflows) to 33 000 of them (external symbol indices above 32 767).
# Its objects are too large for /tmp.
work_in_build=1
. "$2/tests/script_setup.bash"

functions=65300
callees=33000
calls=70000
awk -v n=$functions 'BEGIN {
	for (i = 0; i < n; i++)
		printf "\t.export f%d\n\t.o 0 1 i\nf%d\n\tpushI 1\n\taddI\n\t.d 0 1 i\n\trtn\n", i, i
}' > lib.abc
awk -v n=$callees -v calls=$calls 'BEGIN {
	print "\t.start start\nstart\n\tpushI 0"
	for (i = 0; i < calls; i++)
		printf "\t.d 0 1 i\n\tjsr f%d\n\t.o 0 1 i\n", (i * 7) % n
	print "\t.d 0 1 i\n\tjsr int_to_string\n\t.o 1 0\n\t.d 1 0\n\tjsr print_string\n\t.o 0 0"
	print "\tprint \"\\n\"\n\t.d 0 0\n\trtn"
}' > main.abc

"$build/abc2exe" lib.abc main.abc -o scale.exe > link.txt 2>&1 || fail "abc2exe: $(head -5 link.txt)"

x86_64-w64-mingw32-objdump -f lib.o | grep -q "file format pe-bigobj-x86-64" || fail "lib.o is not a big object file"
llvm-readobj-14 --file-headers lib.o | grep -q "SectionCount: $functions" || fail "lib.o: section count"
x86_64-w64-mingw32-objdump -f main.o | grep -q "file format pe-x86-64" || fail "main.o is not a plain object file"
sections=$(llvm-readobj-14 --sections main.o)
grep -q IMAGE_SCN_LNK_NRELOC_OVFL <<<"$sections" || fail "main.o: no relocation overflow flag"
count=$(llvm-readobj-14 --relocations main.o | grep -c "IMAGE_REL_AMD64_REL32 f")
[ "$count" = $calls ] || fail "main.o: $count calls relocated"
llvm-readobj-14 --relocations main.o | grep -q "IMAGE_REL_AMD64_REL32 f32999 (" || fail "main.o: no call of f32999"

if [ -e scale.exe ]; then
	out=$(wine scale.exe 2>/dev/null | tr -d '\r'); status=$?
	[ "$status" = 0 ] && [ "$out" = $calls ] || fail "scale.exe: status $status, printed $out"
fi
exit $failures
