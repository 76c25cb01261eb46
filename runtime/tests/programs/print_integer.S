# The smallest program: its result is the shared node of a small integer.
	.intel_syntax noprefix
	.text
	.globl _start
_start:
	lea rcx, [rip+small_integers+16*7]
	jmp print__result
