#!/bin/bash
# Heap-node instructions in the listing (torvel -l): the block header
# "heap words, A entry registers, B entry registers", the label and the
# intermediate instructions of one block per case.
build=$1
torvel=$(cd "$build" && pwd)/torvel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME OPTIONS: the ABC text on standard input is translated with the
# options; the listing of the block labelled NAME must be the text in
# $work/expected.
check() {
	local name=$1 options=$2
	cat >"$work/$name.abc"
	if ! (cd "$work" && "$torvel" -l $options "$name" >"$work/$name.listing" 2>"$work/$name.err"); then
		echo "FAIL $name: torvel failed"; cat "$work/$name.err"; failures=$((failures + 1)); return
	fi
	# The block header precedes the label line; the block ends at its empty line.
	awk -v label="$name:" '
		$0 == label { print previous; printing = 1 }
		printing && $0 == "" { exit }
		printing { print }
		{ previous = $0 }' "$work/$name.listing" >"$work/$name.block"
	if ! diff -u "$work/expected" "$work/$name.block"; then
		echo "FAIL $name [$options]"; failures=$((failures + 1))
	fi
}

# A thunk of one argument takes three words; the third is left unwritten.
cat >"$work/expected" <<'LISTING'
3 1 0
buildOne:
MOVE #!nT+0,(A6)
MOVE A0,8(A6)
MOVE A6,A0
ADD #24,A6
RTS 
LISTING
check buildOne "" <<'ABC'
	.o 1 0
buildOne
	build _ 1 nT
	.d 1 0
	rtn
ABC

# Small integers are shared static nodes: buildI 5 and fillI 5 of a fresh
# create both refer to small_integers + 80 and allocate nothing.
cat >"$work/expected" <<'LISTING'
0 0 0
smallInts:
MOVE #!small_integers+80,A0
MOVE #!small_integers+80,A1
RTS 
LISTING
check smallInts "" <<'ABC'
	.o 0 0
smallInts
	buildI 5
	create
	fillI 5 0
	.d 2 0
	rtn
ABC

# A constructor without arguments is its static node 8 bytes before the
# descriptor; parallel code allocates a one-word node instead.
cat >"$work/expected" <<'LISTING'
0 0 0
nullary:
MOVE #!dNil+-8,A0
RTS 
LISTING
check nullary "" <<'ABC'
	.o 0 0
nullary
	buildh dNil 0
	.d 1 0
	rtn
ABC
cat >"$work/expected" <<'LISTING'
1 0 0
nullary:
MOVE #!dNil+2,(A6)
MOVE A6,A0
ADD #8,A6
RTS 
LISTING
check nullary "-p" <<'ABC'
	.o 0 0
nullary
	buildh dNil 0
	.d 1 0
	rtn
ABC

# Arity 3: argument 1 from word 1 (to A2, the top), arguments 2 and 3 from
# words 0 and 1 of the argument block that word 2 points to; the node
# itself goes to the A stack in memory.
cat >"$work/expected" <<'LISTING'
0 1 0
threeArgs:
MOVE A0,(A5)
MOVE 16(A0),A1
MOVE A1,D0
MOVE (A1),A1
MOVE 8(A0),A2
MOVE 8(D0),A0
ADD #8,A5
RTS 
LISTING
check threeArgs "" <<'ABC'
	.o 1 0
threeArgs
	push_args 0 3 3
	.d 4 0
	rtn
ABC

# fill1 with bits 1001 on arity 3 (target A0, argument 3 popped from A1):
# a new two-word argument block holding argument 3 in its word 1, then the
# descriptor dC + 8 x 3 + 2 and the block pointer; word 1 stays.
cat >"$work/expected" <<'LISTING'
2 2 0
fillSome:
MOVE A1,8(A6)
MOVE A6,D0
MOVE #!dC+26,(A0)
MOVE D0,16(A0)
ADD #16,A6
RTS 
LISTING
check fillSome "" <<'ABC'
	.o 2 0
fillSome
	fill1 dC 3 1 1001
	.d 1 0
	rtn
ABC

[ "$failures" = 0 ]
