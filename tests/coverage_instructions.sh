#!/bin/bash
# Every translated instruction and directive, through torvel to an object
# file that the LLVM tools read and GNU ld links: the ABC files under
# tests/abc/coverage, each translated with every option set below (or the
# sets listed in NAME.sets, one per line), checked by check_object
# (coverage_support.bash).  Also: every name whose translation routine exists
# in abc/reader/instruction_list.h is used by at least one of those files, so
# a newly translated instruction cannot go untested; and -sane and -mc68000
# write the same object file.
build=$1
source_dir=$2
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$source_dir/tests/coverage_support.bash"
failures=0

option_sets=("" "-p" "-sane" "-os" "-ci" "-os -p" "-sse64" "-os -ci -sane")

# One file's option sets; the reasons of its failures on standard output.
check_file() {
	local abc=$1 name
	name=$(basename "$abc" .abc)
	cp "$abc" "$work/$name.abc"
	local sets=("${option_sets[@]}")
	if [ -e "${abc%.abc}.sets" ]; then
		mapfile -t sets <"${abc%.abc}.sets"
	fi
	local index=0 options reason
	for options in "${sets[@]}"; do
		index=$((index + 1))
		# shellcheck disable=SC2086
		if ! reason=$(check_object "$work/$name.abc" "$work/$name.$index.o" $options); then
			echo "FAIL $name [$options]: $reason"
		fi
	done
	if "$torvel" -sane "$work/$name" -o "$work/$name.sane.o" 2>/dev/null &&
		"$torvel" -mc68000 "$work/$name" -o "$work/$name.mc68000.o" 2>/dev/null &&
		! cmp -s "$work/$name.sane.o" "$work/$name.mc68000.o"; then
		echo "FAIL $name: -sane and -mc68000 write different object files"
	fi
}

# The files are independent: they are checked side by side.
for abc in "$source_dir"/tests/abc/coverage/*.abc; do
	check_file "$abc" >"$work/$(basename "$abc" .abc).result" &
done
wait
for result in "$work"/*.result; do
	if [ -s "$result" ]; then
		cat "$result"
		failures=$((failures + 1))
	fi
done

# Names with a translation routine (not 0, and not the three that only
# reject the instruction) must appear as the instruction of some line.
sed -n 's/^\tINSTRUCTION("\([^"]*\)", [a-z_0-9]*, \([a-zA-Z_0-9]*\)).*/\1 \2/p' \
	"$source_dir/abc/reader/instruction_list.h" |
	awk '$2 != "0" && $2 !~ /^reject_/ { print $1 }' | sort -u >"$work/translated"
cat "$source_dir"/tests/abc/coverage/*.abc |
	awk '/^[ \t]/ && $1 !~ /^\|/ { print $1 }' | sort -u >"$work/used"
if [ ! -s "$work/translated" ]; then
	echo "FAIL: no names read from instruction_list.h"; failures=$((failures + 1))
fi
missing=$(comm -23 "$work/translated" "$work/used")
if [ -n "$missing" ]; then
	echo "FAIL: translated but not covered:" $missing
	failures=$((failures + 1))
fi
[ "$failures" = 0 ]
