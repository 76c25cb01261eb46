# Evaluates a node that is under evaluation: the cycle is reported on
# standard output and the program ends with exit code -1.
	.intel_syntax noprefix
	.text
	.globl _start
_start:
	sub r15, 3
	jns 1f
	call collect_0
1:	lea rax, [rip+__cycle__in__spine]
	mov [rdi], rax
	mov rcx, rdi
	add rdi, 24
	call [rcx]
	jmp print__result
