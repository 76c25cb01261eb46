# rt_run_thread_code(thread_block *, code, argument record): Win64-callable.
# Runs code in the generated code's convention on a thread of its own, with
# rcx = the argument record.  The frame is rt_run_program's, because halt
# restores rsp from the block and leaves through rt_run_program's epilogue:
# on this thread that returns to our caller.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
	.globl rt_run_thread_code
	.p2align 4
rt_run_thread_code:
	generated_code_enter
	mov rax, rdx
	mov rcx, r8
	mov [r9+tb_start_stack_pointer], rsp
	call rax
	generated_code_leave
