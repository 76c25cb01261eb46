# Pushes on the A stack with the stack check of generated code until the
# limit is passed: "Stack overflow." and exit code -1.
	.intel_syntax noprefix
#include "asm_layout.h"
	.text
	.globl _start
_start:
	lea rcx, [rip+__Nil-8]
1:	cmp a_stack_pointer, [rip+end_a_stack]
	jae 2f
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	jmp 1b
2:	jmp stack_overflow
