#!/bin/bash
# Jumps, calls and returns that need a .d directive end the run with the
# system's message and exit status -1 when it is missing.
build_dir=$(cd "$1" && pwd)
torvel=$build_dir/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {
	local instruction=$1 message=$2
	printf '.o 0 0\nf\n\t%s\n' "$instruction" >"$work/e.abc"
	(cd "$work" && "$torvel" e >/dev/null 2>err)
	local code=$?
	if [ $code -ne 255 ] || [ "$(cat "$work/err")" != "$message" ]; then
		echo "$instruction: exit $code, message '$(cat "$work/err")', expected '$message'"
		status=1
	fi
}
check "jsr g" "Directive .d missing before jsr instruction"
check "jmp_upd g" "Directive .d missing before jmp_upd instruction"
check "rtn" "Directive .d missing before rtn instruction"

# A name used, then given a fresh record by .newlocallabel before it was
# ever defined: the first use has nowhere to go.
printf '.o 0 0\nf\n\tjmp x\n\t.newlocallabel x\nx\n\t.d 0 0\n\trtn\n' >"$work/n.abc"
(cd "$work" && "$torvel" n >/dev/null 2>err)
code=$?
if [ $code -ne 255 ] || [ "$(cat "$work/err")" != "Label x used but not defined before .newlocallabel" ]; then
	echo ".newlocallabel: exit $code, message '$(cat "$work/err")'"
	status=1
fi
exit $status
