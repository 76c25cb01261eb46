#!/usr/bin/env python3
"""Writes deep_nesting.abc and its expected output: DEPTH constructors S
around a Z, printed by the result driver.

Run by generate.sh in the directory the files go to (the tests put them in
the build directory, tests/programs).
"""

DEPTH = 100000

ABC = '''| torvel: -stack 262144
| args: -h 4M
| sets: default basic timing
| A right-nested structure of %(depth)d constructors, S (S (... Z)), printed
| by the result driver on a machine stack of 256 KiB (-stack 262144):
| the printer owes the closing parentheses of last arguments instead of
| recursing, so its depth does not grow with the nesting.  The heap is
| large enough for the %(depth)d two-word nodes without a collection and
| small enough that one collection happens while they are built.
	.desc dZ eZ _ 0 0 "Z"
	.desc dS eS _add_arg 1 0 "S"
	.start start1
start1
	buildh dZ 0
	pushI %(depth)d
	.d 1 1 i
	jmp build
	.o 1 1 i
build
	eqI_b 0 0
	jmp_true built
	buildh dS 1
	decI
	.d 1 1 i
	jmp build
	.o 1 1 i
built
	pop_b 1
	.d 1 0
	jmp print_result
'''

with open('deep_nesting.abc', 'w') as f:
    f.write(ABC % {'depth': DEPTH})
with open('deep_nesting.out', 'w') as f:
    f.write('(S ' * DEPTH + 'Z' + ')' * DEPTH + '\n')
