# Argument and record routines, called from generated code: a node in rcx
# (del_args: the source in rcx, the node to fill in rdx), counts and
# indices in rax and rbx.  The record routines leave the type string's
# address in rax and the B fields on the B stack below it: the entry moves
# its return address down to make room for them, so rbp and rbx (the only
# registers a call leaves dead besides its results) are not kept there.
# The work is done in record_primitives.cpp.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
# rbx := bytes of the B fields of the record descriptor pointer in \p
.macro basic_field_bytes p
	movzx ebx, word ptr [\p-2]
	movzx ebp, word ptr [\p]
	sub rbx, rbp
	sub rbx, 256
	shl rbx, 3
.endm

# the return address moves down by rbx bytes
.macro make_room
	pop rbp
	sub b_stack_pointer, rbx
	push rbp
.endm

	.globl push_t_r_args
	.p2align 2
push_t_r_args:
	mov rax, [rcx]
	basic_field_bytes rax
	make_room
	primitive_call rt_push_t_r_args
	ret

	.globl push_a_r_args
	.p2align 2
push_a_r_args:
	mov rbp, [rcx+16]
	push rax
	mov rax, rbp
	basic_field_bytes rax
	pop rax
	make_room
	primitive_call rt_push_a_r_args
	ret

	primitive repl_args_b, rt_repl_args_b
	primitive push_arg_b, rt_push_arg_b
	primitive del_args, rt_del_args
