# rt_run_program(thread_block *): Win64-callable. Calls _start with the
# abstract machine's registers.  The recorded machine stack pointer points
# at the address to continue at, so that halt, which resets the stack to it
# and returns, leaves through this epilogue too.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
	.globl rt_run_program
	.p2align 4
rt_run_program:
	generated_code_enter
	lea rax, [rip+1f]
	push rax
	mov [thread_block+tb_start_stack_pointer], b_stack_pointer
	call _start
	add rsp, 8
1:	generated_code_leave
