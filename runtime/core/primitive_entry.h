// Assembler macros of the entries and primitives that call C++, and of the
// C++-callable entries into generated code (included by their .S files
// after asm_layout.h).  A primitive hands every register to a C++
// function(thread_block *, register_frame *) through the frame, with
// a_stack_pointer, heap_pointer and free_words kept in the thread-local
// block meanwhile; the function writes its results into the frame and may
// move the heap and A stack pointers in the block.  The machine stack may
// be at 8 mod 16 on entry.

.macro save_machine_state
	mov [thread_block+tb_saved_heap_pointer], heap_pointer
	mov [thread_block+tb_saved_free_words], free_words
	mov [thread_block+tb_saved_a_stack_pointer], a_stack_pointer
.endm

.macro load_machine_state
	mov heap_pointer, [thread_block+tb_saved_heap_pointer]
	mov free_words, [thread_block+tb_saved_free_words]
	mov a_stack_pointer, [thread_block+tb_saved_a_stack_pointer]
.endm

.macro primitive_call function
	save_machine_state
	push rbp
	mov rbp, rsp
	and rsp, -16
	sub rsp, FRAME_SHADOW_BYTES + FRAME_BYTES
	mov [rsp+32+frame_rax], rax
	mov [rsp+32+frame_rbx], rbx
	mov [rsp+32+frame_rcx], rcx
	mov [rsp+32+frame_rdx], rdx
	mov [rsp+32+frame_r8], r8
	mov [rsp+32+frame_r9], r9
	mov [rsp+32+frame_r10], r10
	mov [rsp+32+frame_r11], r11
	mov [rsp+32+frame_r12], r12
	mov [rsp+32+frame_r13], r13
	mov [rsp+32+frame_r14], r14
	lea rax, [rbp+16]
	mov [rsp+32+frame_machine_sp], rax
	movdqa [rsp+32+frame_xmm0], xmm0
	movdqa [rsp+32+frame_xmm0+16], xmm1
	movdqa [rsp+32+frame_xmm0+32], xmm2
	movdqa [rsp+32+frame_xmm0+48], xmm3
	movdqa [rsp+32+frame_xmm0+64], xmm4
	movdqa [rsp+32+frame_xmm0+80], xmm5
	mov rcx, thread_block
	lea rdx, [rsp+32]
	call \function
	mov rax, [rsp+32+frame_rax]
	mov rbx, [rsp+32+frame_rbx]
	mov rcx, [rsp+32+frame_rcx]
	mov rdx, [rsp+32+frame_rdx]
	mov r8, [rsp+32+frame_r8]
	mov r9, [rsp+32+frame_r9]
	mov r10, [rsp+32+frame_r10]
	mov r11, [rsp+32+frame_r11]
	mov r12, [rsp+32+frame_r12]
	mov r13, [rsp+32+frame_r13]
	mov r14, [rsp+32+frame_r14]
	movdqa xmm0, [rsp+32+frame_xmm0]
	movdqa xmm1, [rsp+32+frame_xmm0+16]
	movdqa xmm2, [rsp+32+frame_xmm0+32]
	movdqa xmm3, [rsp+32+frame_xmm0+48]
	movdqa xmm4, [rsp+32+frame_xmm0+64]
	movdqa xmm5, [rsp+32+frame_xmm0+80]
	mov rsp, rbp
	pop rbp
	load_machine_state
.endm

# A primitive named \name that returns to its caller.
.macro primitive name, function
	.globl \name
	.p2align 2
\name:
	primitive_call \function
	ret
.endm

# The Win64 side of a C++-callable entry into generated code: keeps the
# registers Win64 calls callee-saved (leaving 8 bytes at [rsp+160] free for
# the entry), takes the thread-local block from rcx into r9 and the
# machine state from the block.
.macro generated_code_enter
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
	mov thread_block, rcx
	load_machine_state
.endm

# Its way back: the machine state into the block, the Win64 registers
# restored, and the return.
.macro generated_code_leave
	save_machine_state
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
.endm
