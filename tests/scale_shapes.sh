#!/bin/bash
# Deep graphs translate on a machine stack of ordinary size, link with the
# run-time and run: a chain of a million additions of one B word on 8 MiB,
# and a list of 30000 constructors built in one block on 1 MiB (each
# constructor takes two relocations of the code section, whose count is
# bounded by the object format).  A call with 50000 B words, reals among
# them, below which the continuation pops most words unread, gives the
# right sums.  They are
# generated here; their small versions seed the pipeline fuzzer.
. "$2/tests/script_setup.bash"
levels=1000000
cons_levels=30000

# start: f 3, printed; f x = x + x + ... + x (levels times), one expression
{
	printf '\t.start start1\nstart1\n\tpushI 3\n.d 0 1 i\n\tjsr f\n.o 0 1 i\n\tprint_int\n\tprint "\\n"\n.d 0 0\n\trtn\n'
	printf '.o 0 1 i\nf\n\tpushI 0\n'
	awk -v n=$levels 'BEGIN { for (i = 0; i < n; i++) print "\tpush_b 1\n\taddI" }'
	printf '\tupdate_b 0 1\n\tpop_b 1\n.d 0 1 i\n\trtn\n'
} > deep_add.abc
echo $((3 * levels)) > deep_add.expected

# start: the list of levels Conses, each of an integer and the list before,
# dropped; then a line of text
{
	printf '\t.start start1\nstart1\n.d 0 0\n\tjsr f\n.o 1 0\n\tpop_a 1\n\tprint "built\\n"\n.d 0 0\n\trtn\n'
	printf '.o 0 0\nf\n\tbuildh _Nil 0\n'
	awk -v n=$cons_levels 'BEGIN { for (i = 0; i < n; i++) print "\tbuildI " i % 100 "\n\tbuildh Cons 2" }'
	printf '.d 1 0\n\trtn\n'
} > deep_cons.abc
echo built > deep_cons.expected

# start: 100000 words, a third of them reals, word j of value j from the
# bottom; the top 50000 go to g, whose entry and return keep them in place
# (the return moves its return address below them all).  The continuation
# sums the ints and the reals among them and among some of the words below,
# leaves the two sums in the two deepest words and pops the rest unread:
# their stores before the call are dropped, and the words read keep their
# slots.
awk -v n=100000 -v k=50000 'BEGIN {
	print "\t.start start1\nstart1"
	for (j = 0; j < n; j++) print (j % 3 == 1 ? "\tpushR " j ".0" : "\tpushI " j)
	t = ""; for (i = 0; i < k; i++) t = t ((n - 1 - i) % 3 == 1 ? "r" : "i")
	print ".d 0 " k " " t "\n\tjsr g\n.o 0 " k " " t "\n\tpushI 0"
	for (i = 0; i < n; i++) { j = n - 1 - i; if (j % 3 != 1 && (i < k || i % 7 == 3)) { print "\tpush_b " i + 1 "\n\taddI"; is += j } }
	print "\tpushR 0.0"
	for (i = 0; i < n; i++) { j = n - 1 - i; if (j % 3 == 1 && (i < k || i % 5 == 2)) { print "\tpush_b " i + 2 "\n\taddR"; rs += j } }
	print "\tupdate_b 0 " n + 1 "\n\tupdate_b 1 " n "\n\tpop_b " n
	print "\tprint_int\n\tprint \"\\n\"\n\tRtoI\n\tprint_int\n\tprint \"\\n\"\n.d 0 0\n\trtn"
	print ".o 0 " k " " t "\ng\n.d 0 " k " " t "\n\trtn"
	printf "%.0f\n%.0f\n", is, rs > "wide_call.expected"
}' > wide_call.abc

for case in deep_add:8192 deep_cons:1024 wide_call:8192; do
	name=${case%:*}
	(ulimit -s "${case#*:}"; "$build/torvel" "$name") > out.txt 2>&1; status=$?
	[ "$status" = 0 ] || { fail "$name: torvel exit status $status: $(head -c 300 out.txt)"; continue; }
	[ -s "$name.o" ] || { fail "$name: empty object"; continue; }
	"$build/abc2exe" "$name.abc" -o "$name.exe" > out.txt 2>&1 || { fail "$name: link: $(head -c 300 out.txt)"; continue; }
	wine "$name.exe" -h 256M > "$name.out" 2> err.txt || fail "$name: run: exit status $?: $(head -c 300 err.txt)"
	tr -d '\r' < "$name.out" | cmp -s - "$name.expected" || fail "$name: output $(head -c 100 "$name.out")"
done

[ "$failures" = 0 ] && echo "scale_shapes: all cases passed"
[ "$failures" = 0 ]
