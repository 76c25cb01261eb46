# Keeps every cell of an ever-growing list alive: the copying collector
# runs out of room and the program ends with "Heap full." and exit code -1.
	.intel_syntax noprefix
#include "asm_layout.h"
	.text
	.globl _start
_start:
	lea rcx, [rip+__Nil-8]
1:	sub free_words, 3
	jns 2f
	call collect_1
2:	lea rax, [rip+Cons+18]
	mov [heap_pointer], rax
	lea rax, [rip+small_integers]
	mov [heap_pointer+8], rax
	mov [heap_pointer+16], rcx
	mov rcx, heap_pointer
	add heap_pointer, 24
	jmp 1b
