#!/bin/bash
# Golden listings: torvel -l on each tests/abc/listing/NAME.abc (options from
# a "| flags:" line) must print NAME.expected on standard output.  The
# listing comes before the object file is written, so only standard output
# is compared.
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
torvel=$build_dir/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for abc in "$source_dir"/tests/abc/listing/*.abc; do
	name=$(basename "$abc" .abc)
	flags=$(sed -n 's/^| flags: //p' "$abc")
	cp "$abc" "$work/$name.abc"
	(cd "$work" && "$torvel" $flags -l "$name" >"$name.out" 2>"$name.err")
	if ! diff -u "$source_dir/tests/abc/listing/$name.expected" "$work/$name.out"; then
		echo "listing of $name differs"
		status=1
	fi
done
exit $status
