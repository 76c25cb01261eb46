# Keeps every cell of an ever-growing list alive: the copying collector
# runs out of room and the program ends with "Heap full." and exit code -1.
	.intel_syntax noprefix
	.text
	.globl _start
_start:
	lea rcx, [rip+__Nil-8]
1:	sub r15, 3
	jns 2f
	call collect_1
2:	lea rax, [rip+Cons+18]
	mov [rdi], rax
	lea rax, [rip+small_integers]
	mov [rdi+8], rax
	mov [rdi+16], rcx
	mov rcx, rdi
	add rdi, 24
	jmp 1b
