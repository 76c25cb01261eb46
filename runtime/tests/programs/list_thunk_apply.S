# A list of 1000 boxed integers is built while garbage is allocated between
# its cells, so it must survive many collections with every cell moved; a
# thunk over the list is evaluated through its node entry and eval_upd_1 and
# left behind as an indirection; ap_2 and ap_3 apply partial applications of
# a 3-ary function (exact, one-by-one and from a static node).
# Result: ([1,..,1000],500500,123,(add3 4 5),789)
	.intel_syntax noprefix
#include "asm_layout.h"
	.set COUNT, 1000
	.set GARBAGE_WORDS, 200

	.data
	.p2align 2
test_module:
	.long 4
	.ascii "test"

# function descriptor of add3, arity 3
	.p2align 3
	.quad add3_descriptor + 2
add3_descriptor:
	.short 0, 24
	.long yet_args_needed_0
	.short 1, 16
	.long yet_args_needed_1
	.short 2, 8
	.long add3_lazy
	.short 3, 0
	.short 0, 3
	.long test_module
	.long 4
	.ascii "add3"

# function descriptor of sum, arity 1
	.p2align 3
	.quad sum_descriptor + 2
sum_descriptor:
	.short 0, 8
	.long sum_entry
	.short 1, 0
	.short 0, 1
	.long test_module
	.long 3
	.ascii "sum"
	.p2align 2

	.text
# all-argument entry: r8 = a, rdx = b, rcx = c (integers) -> 100a + 10b + c
	.p2align 2
add3_all:
	.byte 0xe9
	.long add3_body - . - 4
	.fill 7, 1, 0x90
add3_lazy:
	mov r8, [rdx+8]
	mov rdx, [rdx+16]
	jmp add3_body
add3_body:
	mov rax, [r8+8]
	imul rax, rax, 10
	add rax, [rdx+8]
	imul rax, rax, 10
	add rax, [rcx+8]
	sub free_words, 2
	jns 1f
	call collect_0
1:	lea rbx, [rip+dINT+2]
	mov [heap_pointer], rbx
	mov [heap_pointer+8], rax
	mov rcx, heap_pointer
	add heap_pointer, 16
	ret

# node entry of a sum thunk [sum_entry, list, -]
	.p2align 2
	.byte 0xe9
	.long eval_fill - . - 4
	.fill 7, 1, 0x90
	.long sum_descriptor
	.long 1
sum_entry:
	sub free_words, 3
	jns 1f
	call collect_1
1:	lea rax, [rip+__cycle__in__spine]
	mov [heap_pointer], rax
	mov rdx, rcx
	mov rcx, heap_pointer
	add heap_pointer, 24
	lea rbp, [rip+sum_continue]
	jmp eval_upd_1
sum_continue:
	xor eax, eax
	lea r11, [rip+__Nil+2]
2:	cmp [rdx], r11
	je 3f
	mov r10, [rdx+8]
	add rax, [r10+8]
	mov rdx, [rdx+16]
	jmp 2b
3:	lea r10, [rip+dINT+2]
	mov [rcx], r10
	mov [rcx+8], rax
	ret

.macro garbage
	sub free_words, GARBAGE_WORDS
	jns 9f
	call collect_0
9:	add heap_pointer, 8 * GARBAGE_WORDS
.endm

	.globl _start
_start:
	lea rcx, [rip+__Nil-8]
	mov rbx, COUNT
1:	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	garbage
	sub a_stack_pointer, 8
	mov rcx, [a_stack_pointer]
	sub free_words, 5
	jns 2f
	call collect_1
2:	lea rax, [rip+dINT+2]
	mov [heap_pointer], rax
	mov [heap_pointer+8], rbx
	lea rax, [rip+Cons+18]
	mov [heap_pointer+16], rax
	mov [heap_pointer+24], heap_pointer
	mov [heap_pointer+32], rcx
	lea rcx, [heap_pointer+16]
	add heap_pointer, 40
	dec rbx
	jnz 1b
	# A stack: list
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8

	# the thunk, kept on the A stack, evaluated in place
	sub free_words, 3
	jns 3f
	call collect_1
3:	lea rax, [rip+sum_entry]
	mov [heap_pointer], rax
	mov [heap_pointer+8], rcx
	mov [heap_pointer+16], rcx
	mov rcx, heap_pointer
	add heap_pointer, 24
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	call [rcx]
	# A stack: list, thunk (now an indirection)

	# add3 1 applied to 2 3: exactly the missing arguments
	sub free_words, 2
	jns 4f
	call collect_0
4:	lea rax, [rip+add3_descriptor+10]
	mov [heap_pointer], rax
	lea rax, [rip+small_integers+16*1]
	mov [heap_pointer+8], rax
	mov r8, heap_pointer
	add heap_pointer, 16
	lea rdx, [rip+small_integers+16*2]
	lea rcx, [rip+small_integers+16*3]
	call ap_2
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8

	# the static add3 applied to 4 5: one curry entry at a time
	lea r8, [rip+add3_descriptor-8]
	lea rdx, [rip+small_integers+16*4]
	lea rcx, [rip+small_integers+16*5]
	call ap_2
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8

	# the static add3 applied to 7 8 9, the third from memory
	lea rax, [rip+small_integers+16*9]
	mov [a_stack_pointer], rax
	add a_stack_pointer, 8
	lea r8, [rip+add3_descriptor-8]
	lea rdx, [rip+small_integers+16*7]
	lea rcx, [rip+small_integers+16*8]
	call ap_3
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	# A stack: list, thunk, 123, (add3 4 5), 789

	mov rbx, 100
5:	garbage
	dec rbx
	jnz 5b

	# the 5-tuple
	sub free_words, 7
	jns 6f
	call collect_0
6:	lea rax, [rip+__Tuple+2+40]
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
	mov rcx, heap_pointer
	add heap_pointer, 56
	sub a_stack_pointer, 40
	jmp print__result
