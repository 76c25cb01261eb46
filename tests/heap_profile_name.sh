#!/bin/bash
# The heap profile's file name comes from word 0 of the command line, not
# from the program's module path: a launcher starts the program with a
# chosen word 0.  A word that names the program file (quoted, in other
# case) is spelled as the file system spells it, so its ".exe" is dropped;
# a word that names no file is used as it is (".exe" only in lower case is
# dropped), also when its directory does not exist (the create fails and
# later profiles are not tried); a word too long for the name gives the
# too-long message once per profile.  The program name inside the file is
# word 0 without its quotes.
. "$2/tests/script_setup.bash"
fixtures=$source_dir/tests/heap_profile_name

cp "$fixtures/profiled.abc" "$fixtures/profiled.c" .
"$build/abc2exe" profiled.abc profiled.c -o profiled.exe >build.txt 2>&1 || { cat build.txt; exit 1; }
x86_64-w64-mingw32-gcc-posix -O2 -static "$fixtures/launcher.c" -o launcher.exe || exit 1

long=$(printf 'x%.0s' $(seq 240))
# case | word 0 as written on the command line | profile file prefix (empty: none) | error output
while IFS='|' read -r name word prefix errors; do
	[ -n "$name" ] || continue
	mkdir -p "$name" && cd "$name" || exit 1
	cp ../profiled.exe ../launcher.exe .
	LAUNCH_COMMAND_LINE="$word -nt" wine launcher.exe profiled.exe <../profiled.abc >out.txt 2>err.txt
	status=$?
	[ "$status" = 0 ] || fail "$name: exit status $status"
	printf "$errors" | perl -pe 's/\n/\r\n/' >expected.err
	cmp -s err.txt expected.err || fail "$name: error output: $(cat err.txt)"
	files=$(ls | grep -c 'Heap Profile.\.hcl$')
	if [ -n "$prefix" ]; then
		[ "$files" = 10 ] || fail "$name: $files profile files: $(ls)"
		for n in 0 9; do
			[ -e "$prefix Heap Profile$n.hcl" ] || fail "$name: no '$prefix Heap Profile$n.hcl' in: $(ls)"
		done
		# the stored name: a 4-byte length, then word 0 unquoted
		stored=$(perl -e 'local $/; $_ = <STDIN>; my $n = unpack("V", $_); print substr($_, 4, $n)' \
			<"$prefix Heap Profile0.hcl")
		unquoted=${word//\"/}
		[ "$stored" = "$unquoted" ] || fail "$name: stored name '$stored', expected '$unquoted'"
	else
		[ "$files" = 0 ] || fail "$name: profile files written: $(ls)"
	fi
	cd ..
done <<CASES
spelled|"PROFILED.EXE"|profiled|
no_such_file|renamed.exe|renamed|
upper_case_exe|RENAMED.EXE|RENAMED.EXE|
missing_directory|nowhere\\other||Heap file 'nowhere\\\\other Heap Profile0.hcl' could not be created.\\n
too_long|$long||$(for i in $(seq 10); do printf 'Heap file could not be created because the file name is too long.\\n'; done)
CASES
echo "heap profile names: $failures failed"
exit $failures
