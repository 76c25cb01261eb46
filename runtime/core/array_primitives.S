# Array primitives, called from generated code (register rule of the
# generated code: a_stack_pointer, heap_pointer, free_words, thread_block
# as layout.def gives them; counts in rax or rbx, values in rax or xmm0,
# nodes in rcx; the new array comes back in rcx).  The work is done in array_primitives.cpp.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
	primitive create_array, rt_create_array
	primitive create_arrayI, rt_create_arrayI
	primitive create_arrayI32, rt_create_arrayI32
	primitive create_arrayR, rt_create_arrayR
	primitive create_arrayR32, rt_create_arrayR32
	primitive create_arrayRs, rt_create_arrayRs
	primitive create_arrayB, rt_create_arrayB
	primitive create_arrayC, rt_create_arrayC
	primitive _create_arrayI, rt__create_arrayI
	primitive _create_arrayR, rt__create_arrayR
	primitive _create_arrayB, rt__create_arrayB
	primitive _create_arrayRs, rt__create_arrayRs
	primitive _create_arrayC, rt__create_arrayC
	primitive _create_r_array, rt__create_r_array
	primitive int_array_to_node, rt_int_array_to_node
	primitive real_array_to_node, rt_real_array_to_node

# The initial record's B fields lie above the return address; they are
# dropped on the way back (r10 - r11 of them: r10 and r11 come back as they
# were given).
	.globl create_R_array
	.p2align 2
create_R_array:
	primitive_call rt_create_R_array
	sub r10, r11
	pop rbp
	lea b_stack_pointer, [b_stack_pointer+r10*8]
	jmp rbp
