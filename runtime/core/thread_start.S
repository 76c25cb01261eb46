# rt_run_thread_code(thread_block *, code, argument record): Win64-callable.
# Runs code in the generated code's convention on a thread of its own, with
# rcx = the argument record.  The frame is built exactly as rt_run_program
# builds it, because halt restores rsp from the block and leaves through
# rt_run_program's epilogue: on this thread that returns to our caller.
	.intel_syntax noprefix
#include "asm_layout.h"

	.text
	.globl rt_run_thread_code
	.p2align 4
rt_run_thread_code:
	push rbp
	push rbx
	push rdi
	push rsi
	push r12
	push r13
	push r14
	push r15
	sub rsp, 168
	movdqa [rsp], xmm6
	movdqa [rsp+16], xmm7
	movdqa [rsp+32], xmm8
	movdqa [rsp+48], xmm9
	movdqa [rsp+64], xmm10
	movdqa [rsp+80], xmm11
	movdqa [rsp+96], xmm12
	movdqa [rsp+112], xmm13
	movdqa [rsp+128], xmm14
	movdqa [rsp+144], xmm15
	mov r9, rcx
	mov rax, rdx
	mov rcx, r8
	mov rsi, [r9+tb_saved_a_stack_pointer]
	mov rdi, [r9+tb_saved_heap_pointer]
	mov r15, [r9+tb_saved_free_words]
	mov [r9+tb_start_stack_pointer], rsp
	call rax
	mov [r9+tb_saved_heap_pointer], rdi
	mov [r9+tb_saved_free_words], r15
	mov [r9+tb_saved_a_stack_pointer], rsi
	movdqa xmm6, [rsp]
	movdqa xmm7, [rsp+16]
	movdqa xmm8, [rsp+32]
	movdqa xmm9, [rsp+48]
	movdqa xmm10, [rsp+64]
	movdqa xmm11, [rsp+80]
	movdqa xmm12, [rsp+96]
	movdqa xmm13, [rsp+112]
	movdqa xmm14, [rsp+128]
	movdqa xmm15, [rsp+144]
	add rsp, 168
	pop r15
	pop r14
	pop r13
	pop r12
	pop rsi
	pop rdi
	pop rbx
	pop rbp
	ret
