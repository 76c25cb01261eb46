# Evaluates a node that is under evaluation: the cycle is reported on
# standard output and the program ends with exit code -1.
	.intel_syntax noprefix
#include "asm_layout.h"
	.text
	.globl _start
_start:
	sub free_words, 3
	jns 1f
	call collect_0
1:	lea rax, [rip+__cycle__in__spine]
	mov [heap_pointer], rax
	mov rcx, heap_pointer
	add heap_pointer, 24
	call [rcx]
	jmp print__result
