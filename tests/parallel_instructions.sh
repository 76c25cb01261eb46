#!/bin/bash
# Finalizer and parallel-evaluation instructions in the object file and
# their failures: the routines they call are imported symbols with
# relocations (a run-time for parallel evaluation defines them), the
# finalizer list is read and written through "finalizer_list", and an
# operand that is no closure of the block ends the run with its message.
build=$1
source_dir=$2
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name | listing file | symbols that must be relocation targets
while IFS='|' read -r name file symbols; do
	cp "$source_dir/tests/abc/listing/$file.abc" "$work/$name.abc"
	if ! (cd "$work" && "$torvel" "$name" 2>"$name.err"); then
		echo "FAIL $name: torvel failed: $(cat "$work/$name.err")"; failures=$((failures + 1)); continue
	fi
	relocations=$(llvm-readobj-14 --relocations "$work/$name.o")
	for symbol in $symbols; do
		if ! grep -q " $symbol (" <<<"$relocations"; then
			echo "FAIL $name: no relocation to $symbol"; failures=$((failures + 1))
		fi
	done
	undefined=$(llvm-nm-14 -u "$work/$name.o")
	for symbol in $symbols; do
		if ! grep -qx " *U $symbol" <<<"$undefined"; then
			echo "FAIL $name: $symbol is not imported"; failures=$((failures + 1))
		fi
	done
done <<'CASES'
finalizers|parallel_finalizers|finalizer_list
processes|parallel_process_calls|newP currentP randomP suspend
channels|parallel_channel_calls|send_graph send_request new_int_reducer __nf__reducer copy_graph create_channel channelP graph__code chan__code
reducers|parallel_reducers|new_int_reducer _c2 reducer__code f__code stop_reducer
CASES

# name | ABC lines after "start1" | message on standard error
while IFS='|' read -r name body message; do
	printf '\t.start start1\nstart1\n%b' "$body" >"$work/$name.abc"
	(cd "$work" && "$torvel" "$name" 2>"$name.err")
	status=$?
	if [ "$status" != 255 ] || [ "$(cat "$work/$name.err")" != "$message" ]; then
		echo "FAIL $name: status $status, $(cat "$work/$name.err")"; failures=$((failures + 1))
	fi
done <<'CASES'
reducer_loaded|\t.o 1 0\n\tnew_int_reducer r 0\n\t.d 1 0\n\trtn\n|error: argument of new_int_reducer is not a closure
reducer_basic_node|\tbuildI 5\n\tnew_int_reducer r 0\n\t.d 1 0\n\trtn\n|error: argument of new_int_reducer is not a closure
reducer_after_call|\t.o 2 0\n\tbuild _ 2 f\n\tsuspend\n\tnew_int_reducer r 0\n\t.d 1 0\n\trtn\n|error: argument of new_int_reducer is not a closure
defer_loaded|\t.o 1 0\n\tset_defer 0\n\t.d 1 0\n\trtn\n|error: argument of set_defer is not a closure
defer_deeper_entry|\t.o 2 0\n\tset_defer 1\n\t.d 2 0\n\trtn\n|error: argument of set_defer is not a closure
CASES
[ "$failures" = 0 ]
