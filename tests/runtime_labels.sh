#!/bin/bash
# Every run-time label of abi/layout.def (RUNTIME_LABEL rows) is imported
# by programs/runtime_labels.abc, whose run (tests/programs.sh) proves that
# the run-time defines them all: a program naming any of them links.  The
# exceptions are the labels torvel names only in parallel mode (-p), whose
# other routines only a parallel run-time has.
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
parallel_only="schedule_eval stop_reducer"
cp "$source_dir/tests/programs/runtime_labels.abc" "$work/" || exit 1
"$build/torvel" "$work/runtime_labels" || { echo "FAIL: torvel"; exit 1; }
llvm-nm-14 -u "$work/runtime_labels.o" | awk '{print $2}' | sort >"$work/imports"
failures=0
checked=0
for name in $(sed -n 's/^RUNTIME_LABEL([a-z_0-9]*, "\([^"]*\)".*/\1/p' "$source_dir/abi/layout.def"); do
	checked=$((checked + 1))
	case " $parallel_only " in *" $name "*) continue ;; esac
	grep -qxF "$name" "$work/imports" || { echo "FAIL: runtime_labels.abc does not name $name"; failures=$((failures + 1)); }
done
[ "$checked" -ge 40 ] || { echo "FAIL: only $checked RUNTIME_LABEL rows read"; failures=$((failures + 1)); }
echo "$checked rows, $failures failures"
[ "$failures" = 0 ]
