# Constructor currying and the all-argument entry before yet_args_needed_2,
# yet_args_needed_2 with an argument block, eval_upd_4 with arguments in
# memory, and add_empty_node_5 shifting the in-memory A stack.
# Result: ((Triple 1 2 3),(Triple 4 5),(Triple 7 8 9),(1,2,3,4),(10,11,12,13,14,15))
	.intel_syntax noprefix
#include "asm_layout.h"
	.data
	.p2align 2
test_module:
	.long 4
	.ascii "test"
	.p2align 3
	.quad triple_descriptor + 2
triple_descriptor:
	.short 0, 24
	.long yet_args_needed_0
	.short 1, 16
	.long yet_args_needed_1
	.short 2, 8
	.long yet_args_needed_2
	.short 3, 0
	.short 0, 3
	.long test_module
	.long 6
	.ascii "Triple"
	.p2align 3
	.quad quad_descriptor + 2
quad_descriptor:
	.short 0, 32
	.long quad_entry
	.short 4, 0
	.short 0, 4
	.long test_module
	.long 4
	.ascii "quad"
	.p2align 2

	.text
# node entry of a 4-argument thunk whose value is the 4-tuple of its arguments
	.p2align 2
	.byte 0xe9
	.long eval_fill - . - 4
	.fill 7, 1, 0x90
	.long quad_descriptor
	.long 4
quad_entry:
	sub free_words, 3
	jns 1f
	call collect_1
1:	lea rax, [rip+__cycle__in__spine]
	mov [heap_pointer], rax
	mov rdx, rcx
	mov rcx, heap_pointer
	add heap_pointer, 24
	lea rbp, [rip+quad_continue]
	jmp eval_upd_4
quad_continue:
	# r8 = a1, rdx = a2, rcx = a3, [rsi-8] = a4, [rsi-16] = receiving node
	sub free_words, 3
	jns 2f
	call collect_3
2:	mov [heap_pointer], rdx
	mov [heap_pointer+8], rcx
	mov rax, [a_stack_pointer-8]
	mov [heap_pointer+16], rax
	mov rcx, [a_stack_pointer-16]
	sub a_stack_pointer, 16
	lea rax, [rip+__Tuple+2+32]
	mov [rcx], rax
	mov [rcx+8], r8
	mov [rcx+16], heap_pointer
	add heap_pointer, 24
	ret

.macro small register, value
	lea \register, [rip+small_integers+16*\value]
.endm
.macro push_a register
	mov [a_stack_pointer], \register
	add a_stack_pointer, 8
.endm

	.globl _start
_start:
	# (Triple 1 2 3) through ap_3 on the static node: one jump
	small rax, 3
	push_a rax
	lea r8, [rip+triple_descriptor-8]
	small rdx, 1
	small rcx, 2
	call ap_3
	push_a rcx
	# (Triple 4 5) through ap_2: two curry entries
	lea r8, [rip+triple_descriptor-8]
	small rdx, 4
	small rcx, 5
	call ap_2
	push_a rcx
	# (Triple 7 8) applied to 9 by its curry entry, yet_args_needed_2
	sub free_words, 3
	jns 1f
	call collect_0
1:	lea rax, [rip+triple_descriptor+18]
	mov [heap_pointer], rax
	small rax, 7
	mov [heap_pointer+8], rax
	small rax, 8
	mov [heap_pointer+16], rax
	mov rdx, heap_pointer
	add heap_pointer, 24
	small rcx, 9
	mov rax, [rdx]
	mov eax, [rax+2]
	call rax
	push_a rcx
	# the 4-argument thunk, evaluated in place
	sub free_words, 5
	jns 2f
	call collect_0
2:	lea rax, [rip+quad_entry]
	mov [heap_pointer], rax
	mov rcx, heap_pointer
	small rax, 1
	mov [rcx+8], rax
	small rax, 2
	mov [rcx+16], rax
	small rax, 3
	mov [rcx+24], rax
	small rax, 4
	mov [rcx+32], rax
	add heap_pointer, 40
	push_a rcx
	call [rcx]
	# add_empty_node_5: 10 11 in memory, 12 13 14 in rcx rdx r8
	small rax, 10
	push_a rax
	small rax, 11
	push_a rax
	small rcx, 12
	small rdx, 13
	small r8, 14
	call add_empty_node_5
	# fill the reserved node with 15 so that it prints
	mov rax, [a_stack_pointer-24]
	lea rbx, [rip+dINT+2]
	mov [rax], rbx
	mov qword ptr [rax+8], 15
	# build (10,11,12,13,14,15) from memory [rsi-24] node, [rsi-16] 10, [rsi-8] 11
	sub free_words, 8
	jns 3f
	call collect_3
3:	mov rax, [a_stack_pointer-16]
	mov [heap_pointer+8], rax
	mov rax, [a_stack_pointer-8]
	mov [heap_pointer+16], rax
	mov [heap_pointer+24], rcx
	mov [heap_pointer+32], rdx
	mov [heap_pointer+40], r8
	mov rax, [a_stack_pointer-24]
	mov [heap_pointer+48], rax
	lea rax, [rip+__Tuple+2+48]
	mov [heap_pointer], rax
	sub a_stack_pointer, 24
	mov rcx, heap_pointer
	add heap_pointer, 56
	# rearrange into a tuple node with a block: node [T6, e1, block]
	sub free_words, 3
	jns 4f
	call collect_1
4:	mov rax, [rcx]
	mov [heap_pointer], rax
	mov rax, [rcx+8]
	mov [heap_pointer+8], rax
	lea rax, [rcx+16]
	mov [heap_pointer+16], rax
	mov rcx, heap_pointer
	add heap_pointer, 24
	push_a rcx
	# the 5-tuple of results
	sub free_words, 7
	jns 5f
	call collect_0
5:	lea rax, [rip+__Tuple+2+40]
	mov [heap_pointer], rax
	mov rax, [a_stack_pointer-40]
	mov [heap_pointer+8], rax
	lea rax, [heap_pointer+24]
	mov [heap_pointer+16], rax
	mov rax, [a_stack_pointer-32]
	mov [heap_pointer+24], rax
	mov rax, [a_stack_pointer-24]
	mov [heap_pointer+32], rax
	mov rax, [a_stack_pointer-16]
	mov [heap_pointer+40], rax
	mov rax, [a_stack_pointer-8]
	mov [heap_pointer+48], rax
	sub a_stack_pointer, 40
	mov rcx, heap_pointer
	add heap_pointer, 56
	jmp print__result
