# rt_run_thread_code(thread_block *, code, argument record): Win64-callable.
# Runs code in the generated code's convention on a thread of its own, with
# rcx = the argument record.  The recorded machine stack pointer points at
# the address halt leaves by, which is this epilogue: on this thread halt
# returns to our caller.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
	.globl rt_run_thread_code
	.p2align 4
rt_run_thread_code:
	generated_code_enter
	lea rax, [rip+1f]
	push rax
	mov rax, rdx
	mov rcx, r8
	mov [thread_block+tb_start_stack_pointer], b_stack_pointer
	call rax
	add rsp, 8
1:	generated_code_leave
