# The printer's forms: a one-argument constructor over a list, a string, a
# character, booleans, reals, a record, an array, an empty list and tuple.
	.intel_syntax noprefix
#include "asm_layout.h"
	.data
	.p2align 2
test_module:
	.long 4
	.ascii "test"
	.p2align 3
	.quad just_descriptor + 2
just_descriptor:
	.short 0, 8
	.long yet_args_needed_0
	.short 1, 0
	.short 0, 1
	.long test_module
	.long 4
	.ascii "Just"
	.p2align 3
	.long test_module
	.long point_name
point_descriptor:
	.short 256 + 3, 1
	.asciz "dair"
	.p2align 2
point_name:
	.long 5
	.ascii "Point"
	.p2align 3
# the static nodes of the result (none in the heap: nothing to collect)
list2:	.quad Cons + 18, small_integers + 32, __Nil - 8
list1:	.quad Cons + 18, small_integers + 16, list2
just:	.quad just_descriptor + 10, list1
string:	.quad __STRING__ + 2, 5
	.ascii "a\"b c"
	.p2align 3
char_x:	.quad CHAR + 2, 'x'
true_node: .quad BOOL + 2, 1
real1:	.quad REAL + 2
	.double 1.5
real2:	.quad REAL + 2
	.double 0.00001
real3:	.quad REAL + 2
	.double 1152921504606846976.0
point:	.quad point_descriptor + 2, just, point_block
point_block: .quad 42
	.double -2.5
array:	.quad __ARRAY__ + 2, 3, dINT + 2, 7, -8, 9
tuple_block: .quad char_x, true_node, real1, real2, real3, point, array, __Nil - 8
tuple:	.quad __Tuple + 2 + 72, string, tuple_block

	.text
	.globl _start
_start:
	lea rcx, [rip+tuple]
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	lea rcx, [rip+just]
	# the -b check prints only the basic values of (Just [1,2])
	test qword ptr [rip+runtime_flags], 1
	jnz 1f
	mov rcx, [a_stack_pointer-8]
1:	sub a_stack_pointer, 8
	jmp print__result
