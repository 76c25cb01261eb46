#!/bin/bash
# The header lines of the end-to-end programs (program_files.bash): what
# the program tests read from a program's first lines, and the header
# faults that would otherwise leave a program running silently with its
# defaults.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
. "$source_dir/tests/program_files.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
program() { # name text
	printf '%b' "$2" >"$work/$1.abc"
	printf '%s' "$work/$1.abc"
}
code='\t.start start1\nstart1\n\t.d 0 0\n\trtn\n'

# text | what | set | expected
while IFS='|' read -r text what set expected; do
	abc=$(program case "$text$code")
	case $what in
	args) got=$(program_args "$abc" "$set") ;;
	sets) got=$(program_sets "$abc") ;;
	torvel) got=$(program_header "$abc" torvel) ;;
	exit) got=$(program_expected "$abc" "$set" exit 0) ;;
	esac
	[ "$got" = "$expected" ] || fail "$what [$set] of [$text]: [$got], expected [$expected]"
done <<'EOF'
\x7c args: -h 4M -s 1m\n|args|default|-h 4M -s 1m 
\x7c args: -gcm\n|args|smallheap|-gcm -h 64k
\x7c A description first.\n\x7c args: -h 4M\n|args|default| 
\n\x7c args: -h 4M\n|args|default| 
\x7c torvel: -os -stack 262144\n\x7c args: -b\n|torvel||-os -stack 262144
\x7c sets: default basic\n|sets||default basic
\x7c A description.\n|sets||default smallheap basic timing
\x7c exit: 255\n|exit|default|255
\x7c exit: 255\n\x7c exit basic: 3\n|exit|basic|3
\x7c exit basic: 3\n|exit|default|0
\x7c exitcode: 3\n|exit|default|0
EOF

# text | must pass the check
while IFS='|' read -r text fine; do
	abc=$(program case "$text$code")
	if program_check_headers "$abc" >/dev/null; then result=yes; else result=no; fi
	[ "$result" = "$fine" ] || fail "check of [$text]: $result, expected $fine"
done <<'EOF'
\x7c torvel: -os\n\x7c args: -h 4M\n\x7c sets: default\n\x7c exit: 255\n\x7c exit timing: 1\n|yes
\x7c A description: with a colon.\n\x7c arg: the header ended above\n|yes
\x7c arg: -h 4M\n|no
\x7c exit heap: 1\n|no
\x7c args: -h 4M\n\x7c args: -b\n|no
EOF

# A side file of the old form is reported, not silently dropped.
abc=$(program stale "\x7c exit: 255\n$code")
for old in args torvel exit sets basic.exit; do
	echo 1 >"$work/stale.$old"
	program_check_headers "$abc" >/dev/null && fail "side file stale.$old not reported"
	rm "$work/stale.$old"
done
program_check_headers "$abc" >/dev/null || fail "a program without side files reported"

exit $failures
