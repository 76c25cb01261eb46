# Entries called from generated code, in its register convention (the
# REGISTER rows of layout.def, named by their roles):
#   a_stack_pointer (rsi, grows up), heap_pointer (rdi), free_words (r15),
#   thread_block (r9), b_stack_pointer (rsp, the B and the C stack); node
#   arguments in rcx, rdx, r8 (one: rcx; two: rdx top, rcx; three or more:
#   r8 top, rdx, rcx, then [a_stack_pointer-8] ...); basic values in rax,
#   rbx, r10..r14; reals in xmm0..
# Entries that call C++ build a register_frame (layout.def) and keep the
# stack and heap pointers and free_words in the thread-local block
# meanwhile, so C++ sees the stacks and may change them.
	.intel_syntax noprefix
#include "asm_layout.h"

	.text

# primitive_call and primitive: the one way into C++, shared with the
# primitives.
#include "primitive_entry.h"

# Nops from here up to \bytes past the label \start: the code since
# \start must fit in that place of a layout that generated code knows.
.macro pad_to start, bytes
.if . - \start > \bytes
	.error "code longer than its place in the layout"
.endif
	.fill \bytes - (. - \start), 1, 0x90
.endm

# Node entry prefix (the PREFIX_ rows of layout.def): the fill entry (jump
# to \fill), the descriptor address and the arity word, which end the
# prefix; the entry itself is 4-aligned.
.if PREFIX_ARITY != -4 || PREFIX_DESCRIPTOR != PREFIX_ARITY - 4
	.error "node_prefix: the descriptor and arity words end the prefix"
.endif
.macro node_prefix fill, descriptor, arity
	.p2align 2
9:	.byte 0xe9
	.long \fill - . - 4
	pad_to 9b, PREFIX_DESCRIPTOR-PREFIX_FILL
	.long \descriptor
	.long \arity
.endm

# halt: callable from generated code and from C++ (thread_block is
# reloaded from the thread-local storage slot, so any caller will do).
# Never returns: the machine stack is reset to the pointer recorded at the
# start, where the starting entry left the address to leave by
# (rt_run_program, rt_run_thread_code).  A shared library has no such
# entry: the process ends.
	.globl halt
	.p2align 2
halt:
	cmp qword ptr [rip+shared_library_flag], 0
	jne 1f
	mov rax, [rip+tlsp_tls_index]
	mov thread_block, gs:[TEB_TLS_SLOTS+rax*8]
	mov b_stack_pointer, [thread_block+tb_start_stack_pointer]
	mov qword ptr [rip+run_failed], 1
	ret
1:	mov qword ptr [rip+run_failed], 1
	and rsp, -16
	sub rsp, 32
	call rt_halt_shared_library

# rt_evaluate_slot(thread_block *, word *slot): Win64-callable. Brings the
# node in an A stack slot to head normal form and stores the result back;
# the slot must lie below the saved A stack pointer so that a collection
# during the evaluation updates it.
	.globl rt_evaluate_slot
	.p2align 4
rt_evaluate_slot:
	generated_code_enter
	mov [rsp+160], rdx
	mov rcx, [rdx]
	mov rax, [rcx]
	test al, 2
	jnz 1f
	call rax
	mov rdx, [rsp+160]
	mov [rdx], rcx
1:
	generated_code_leave

# ---------------------------------------------------------------------------
# Collection: the live node registers become A stack roots.

	.globl collect_0, collect_1, collect_2, collect_3
	.p2align 2
collect_0:
	primitive_call gc_collect
	ret
	.p2align 2
collect_1:
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	call collect_0
	sub a_stack_pointer, 8
	mov rcx, [a_stack_pointer]
	ret
	.p2align 2
collect_2:
	mov [a_stack_pointer], rcx
	mov [a_stack_pointer+8], rdx
	add a_stack_pointer, 16
	call collect_0
	sub a_stack_pointer, 16
	mov rcx, [a_stack_pointer]
	mov rdx, [a_stack_pointer+8]
	ret
	.p2align 2
collect_3:
	mov [a_stack_pointer], rcx
	mov [a_stack_pointer+8], rdx
	mov [a_stack_pointer+16], r8
	add a_stack_pointer, 24
	call collect_0
	sub a_stack_pointer, 24
	mov rcx, [a_stack_pointer]
	mov rdx, [a_stack_pointer+8]
	mov r8, [a_stack_pointer+16]
	ret

# ---------------------------------------------------------------------------
# Errors.

	primitive stack_overflow, rt_stack_overflow
	primitive index__error, rt_index_error
	primitive match_error, rt_match_error

	.globl __cycle__in__spine
	node_prefix __cycle__in__spine, EMPTY, 0
__cycle__in__spine:
	primitive_call rt_cycle_in_spine
	ret
# Reserved nodes of parallel code carry __reserve; torvel names it in every
# object that reserves a node, and outside parallel mode a reserved node
# entered is a cycle like any other.
	.globl __reserve
	.set __reserve, __cycle__in__spine

# Reserved nodes of 3..32 argument words: entering one is a cycle.
.macro reserved_entries from, to
	.globl _c\from
	node_prefix __cycle__in__spine, EMPTY, \from
_c\from:
	jmp __cycle__in__spine
.if \to - \from
	reserved_entries %(\from + 1), \to
.endif
.endm
	.altmacro
	reserved_entries 3, 32
	.noaltmacro

# ---------------------------------------------------------------------------
# Evaluation with update.

# eval_fill: rdx = node to evaluate, rcx = node to overwrite with its value.
	.globl eval_fill
	.p2align 2
eval_fill:
	mov rax, [rdx]
	test al, 2
	jnz 1f
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	mov rcx, rdx
	call rax
	mov rdx, rcx
	sub a_stack_pointer, 8
	mov rcx, [a_stack_pointer]
	mov rax, [rdx]
1:	mov [rcx], rax
	mov rax, [rdx+8]
	mov [rcx+8], rax
	mov rax, [rdx+16]
	mov [rcx+16], rax
	ret

# The indirection: word 1 is the node that replaces this one.
	.globl __indirection
	node_prefix eval_fill, __ind, ARITY_INDIRECTION
__indirection:
	mov rdx, [rcx+8]
	mov rax, [rdx]
	test al, 2
	jz 2f
1:	mov [rcx], rax
	mov rax, [rdx+8]
	mov [rcx+8], rax
	mov rax, [rdx+16]
	mov [rcx+16], rax
	ret
2:	lea rax, [rip+__cycle__in__spine]
	mov [rcx], rax
	test qword ptr [rip+runtime_flags], FLAG_MARKING
	jz __cycle__in__spine
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	mov rcx, rdx
	call [rcx]
	mov rdx, rcx
	sub a_stack_pointer, 8
	mov rcx, [a_stack_pointer]
	mov rax, [rdx]
	jmp 1b

# eval_upd_N: rdx = thunk with N arguments, rcx = receiving node, rbp = code
# to continue at with the arguments (first on top) above the receiving node.
	.p2align 2
eval_upd_common:
	lea r11, [rip+__indirection]
	cmp eax, 2
	ja 3f
	je 2f
	test eax, eax
	jz 0f
	mov r10, [rdx+8]
	mov [rdx], r11
	mov [rdx+8], rcx
	mov rdx, r10
	jmp rbp
0:	mov [rdx], r11
	mov [rdx+8], rcx
	jmp rbp
2:	mov r8, [rdx+8]
	mov r10, [rdx+16]
	mov [rdx], r11
	mov [rdx+8], rcx
	mov rdx, r10
	jmp rbp
3:	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	# arguments N .. 4 go to the in-memory stack, N deepest
	mov r10d, eax
4:	cmp r10d, 3
	jbe 5f
	mov r12, [rdx+r10*8]
	mov [a_stack_pointer], r12
	add a_stack_pointer, 8
	dec r10d
	jmp 4b
5:	mov r12, rcx
	mov r8, [rdx+8]
	mov r10, [rdx+16]
	mov rcx, [rdx+24]
	mov [rdx], r11
	mov [rdx+8], r12
	mov rdx, r10
	jmp rbp

# eval_upd_N and ap_N: eax = N, then the code common to the family.
.macro counted_entries prefix, common, from, to
	.globl \prefix\from
	.p2align 2
\prefix\from:
	mov eax, \from
	jmp \common
.if \to - \from
	counted_entries \prefix, \common, %(\from + 1), \to
.endif
.endm
	.altmacro
	counted_entries eval_upd_, eval_upd_common, 0, 32
	.noaltmacro

# eval_upd_N for N = a + 257 b (a pointer and b basic arguments, b >= 1):
# the fill entry of such a node always continues at eval_fill, which
# evaluates the thunk in rdx and copies its value into rcx, so the thunk
# is left as it is and eval_fill is entered with rdx and rcx unchanged.
	.p2align 2
eval_upd_unboxed:
	jmp rbp

.macro eval_upd_unboxed_alias n
	.globl eval_upd_\n
	.set eval_upd_\n, eval_upd_unboxed
.endm
.macro eval_upd_unboxed_aliases words, basic
	eval_upd_unboxed_alias %(\words - \basic + 257 * \basic)
.if \basic - 1
	eval_upd_unboxed_aliases \words, %(\basic - 1)
.endif
.endm
.macro eval_upd_unboxed_words from, to
	eval_upd_unboxed_aliases \from, \from
.if \to - \from
	eval_upd_unboxed_words %(\from + 1), \to
.endif
.endm
	.altmacro
	eval_upd_unboxed_words 1, 32
	.noaltmacro

# ---------------------------------------------------------------------------
# Partial application.

# yet_args_needed_k: rdx = node with k arguments, rcx = new argument (eax = k).
	.p2align 2
yet_args_needed_common:
	cmp eax, 1
	jb 0f
	je 1f
	lea rbx, [rax+3]
	sub free_words, rbx
	jns 2f
	call collect_2
2:	# arguments 2..k: inline in a node of two, else in its block
	lea r10d, [rax-1]
	mov r8, [rdx+16]
	cmp eax, 2
	jne 6f
	mov [heap_pointer], r8
	jmp 7f
6:	xor r11d, r11d
3:	mov r12, [r8+r11*8]
	mov [heap_pointer+r11*8], r12
	inc r11d
	cmp r11d, r10d
	jb 3b
7:	mov [heap_pointer+r10*8], rcx
	lea r12, [heap_pointer+rax*8]
	mov rbx, [rdx]
	add rbx, 8
	mov [r12], rbx
	mov rbx, [rdx+8]
	mov [r12+8], rbx
	mov [r12+16], heap_pointer
	mov rcx, r12
	lea heap_pointer, [r12+24]
	ret
0:	sub free_words, 2
	jns 4f
	call collect_2
4:	mov rbx, [rdx]
	add rbx, 8
	mov [heap_pointer], rbx
	mov [heap_pointer+8], rcx
	mov rcx, heap_pointer
	add heap_pointer, 16
	ret
1:	sub free_words, 3
	jns 5f
	call collect_2
5:	mov rbx, [rdx]
	add rbx, 8
	mov [heap_pointer], rbx
	mov rbx, [rdx+8]
	mov [heap_pointer+8], rbx
	mov [heap_pointer+16], rcx
	mov rcx, heap_pointer
	add heap_pointer, 24
	ret

# All-argument entry of a constructor with eax = n >= 2 arguments, rbx = its
# descriptor pointer; arguments by the register rule, the first on top.
	.p2align 2
build_constructor_node:
	cmp eax, 2
	jne 1f
	sub free_words, 3
	jns 0f
	call collect_2
0:	mov [heap_pointer], rbx
	mov [heap_pointer+8], rdx
	mov [heap_pointer+16], rcx
	mov rcx, heap_pointer
	add heap_pointer, 24
	ret
1:	lea r10, [rax+2]
	sub free_words, r10
	jns 2f
	call collect_3
2:	# block: arguments 2..n = rdx, rcx, [a_stack_pointer-8], [a_stack_pointer-16], ...
	mov [heap_pointer], rdx
	mov [heap_pointer+8], rcx
	lea r10d, [rax-3]
	xor r11d, r11d
3:	cmp r11d, r10d
	jae 4f
	neg r11
	mov r12, [a_stack_pointer-8+r11*8]
	neg r11
	mov [heap_pointer+16+r11*8], r12
	inc r11d
	jmp 3b
4:	shl r10, 3
	sub a_stack_pointer, r10
	lea r12, [heap_pointer+rax*8-8]
	mov [r12], rbx
	mov [r12+8], r8
	mov [r12+16], heap_pointer
	mov rcx, r12
	lea heap_pointer, [r12+24]
	ret

.macro yet_args_entries from, to
	.p2align 2
.if \from
9:	mov eax, \from + 1
	.byte 0xe9
	.long build_constructor_node - . - 4
	pad_to 9b, ALL_ARGUMENTS_ENTRY_DISTANCE
.else
	.fill ALL_ARGUMENTS_ENTRY_DISTANCE, 1, 0x90
.endif
	.globl yet_args_needed_\from
yet_args_needed_\from:
	mov eax, \from
	jmp yet_args_needed_common
.if \to - \from
	yet_args_entries %(\from + 1), \to
.endif
.endm
	.altmacro
	yet_args_entries 0, 31
	.noaltmacro

	.globl yet_args_needed
	.p2align 2
9:	movzx eax, word ptr [rbx-2]
	.byte 0xe9
	.long build_constructor_node - . - 4
	pad_to 9b, ALL_ARGUMENTS_ENTRY_DISTANCE
yet_args_needed:
	mov rax, [rdx]
	movzx eax, word ptr [rax-2]
	jmp yet_args_needed_common

# ap_N: r8 = function node, rdx = first argument, rcx = second, further
# ones at [a_stack_pointer-8] ... (eax = N). All arguments first go to the
# in-memory stack, the first on top; then either one jump to the
# all-argument entry or one curry call per argument.
	.p2align 2
ap_common:
	mov [a_stack_pointer], rcx
	mov [a_stack_pointer+8], rdx
	add a_stack_pointer, 16
	mov rcx, r8
ap_loop:
	mov rbx, [rcx]
	test bl, 2
	jnz 1f
	push rax
	call rbx
	pop rax
	mov rbx, [rcx]
1:	movzx r10d, word ptr [rbx]
	lea r11, [rax*8]
	cmp r10, r11
	je ap_all_arguments
	push rax
	mov rdx, rcx
	sub a_stack_pointer, 8
	mov rcx, [a_stack_pointer]
	mov r10d, dword ptr [rbx+2]
	call r10
	pop rax
	dec eax
	jnz ap_loop
	ret
ap_all_arguments:
	# the node's own arguments go above the new ones, its first on top
	movzx r11d, word ptr [rbx-2]
	cmp r11d, 2
	ja 3f
	jb 2f
	mov r12, [rcx+16]
	mov [a_stack_pointer], r12
	add a_stack_pointer, 8
2:	test r11d, r11d
	jz 4f
	mov r12, [rcx+8]
	mov [a_stack_pointer], r12
	add a_stack_pointer, 8
	jmp 4f
3:	mov r13, [rcx+16]
	lea r12d, [r11-2]
5:	mov r14, [r13+r12*8]
	mov [a_stack_pointer], r14
	add a_stack_pointer, 8
	dec r12d
	jns 5b
	mov r12, [rcx+8]
	mov [a_stack_pointer], r12
	add a_stack_pointer, 8
4:	mov r10d, dword ptr [rbx+rax*8-6]
	sub r10, ALL_ARGUMENTS_ENTRY_DISTANCE
	lea rbx, [rbx+rax*8]
	add r11d, eax
	cmp r11d, 2
	je 6f
	mov r8, [a_stack_pointer-8]
	mov rdx, [a_stack_pointer-16]
	mov rcx, [a_stack_pointer-24]
	sub a_stack_pointer, 24
	jmp r10
6:	mov rdx, [a_stack_pointer-8]
	mov rcx, [a_stack_pointer-16]
	sub a_stack_pointer, 16
	jmp r10

	.altmacro
	counted_entries ap_, ap_common, 2, 32
	.noaltmacro

# ---------------------------------------------------------------------------
# add_empty_node_N: insert a reserved 3-word node below the top N elements.
# Basic registers may hold the caller's B arguments, so only rbp is used.
.macro add_empty_node n
	.globl add_empty_node_\n
	.p2align 2
add_empty_node_\n:
	sub free_words, 3
	jns 1f
.if \n <= 2
	call collect_2
.else
	call collect_3
.endif
1:	lea rbp, [rip+__cycle__in__spine]
	mov [heap_pointer], rbp
.if \n == 1
	mov rdx, rcx
	mov rcx, heap_pointer
.elseif \n == 2
	mov r8, rdx
	mov rdx, rcx
	mov rcx, heap_pointer
.elseif \n == 3
	mov [a_stack_pointer], heap_pointer
	add a_stack_pointer, 8
.else
	.set i, 1
	.rept \n - 3
	mov rbp, [a_stack_pointer-8*i]
	mov [a_stack_pointer-8*i+8], rbp
	.set i, i + 1
	.endr
	mov [a_stack_pointer-8*(\n-3)], heap_pointer
	add a_stack_pointer, 8
.endif
	add heap_pointer, 24
	ret
.endm
.macro add_empty_nodes from, to
	add_empty_node \from
.if \to - \from
	add_empty_nodes %(\from + 1), \to
.endif
.endm
	.altmacro
	add_empty_nodes 1, 31
	.noaltmacro

# ---------------------------------------------------------------------------
# Printing and the result driver.

	primitive print, rt_print
	primitive print_sc, rt_print_sc
	primitive print_char, rt_print_char
	primitive print_int, rt_print_int
	primitive print_real, rt_print_real
	primitive print_symbol, rt_print_symbol
	primitive print_symbol_sc, rt_print_symbol_sc
	primitive printD, rt_printD
# The reader of ABC text doubles every '_' of a label, so these names are
# spelled print_string, print_string_sc and print_result in an ABC file.
	primitive print__string, rt_print_string
	primitive print__string__sc, rt_print_string_sc

# Jumped to by generated code with the start expression's node in rcx.
	.globl print__result
	.p2align 2
print__result:
	mov [a_stack_pointer], rcx
	add a_stack_pointer, 8
	primitive_call rt_print_result
	sub a_stack_pointer, 8
	ret

# ---------------------------------------------------------------------------
# Real functions: argument and result in xmm0 (pow_real: xmm0, xmm1), the
# integer conversions return rax.

	primitive acos_real, rt_acos_real
	primitive asin_real, rt_asin_real
	primitive atan_real, rt_atan_real
	primitive cos_real, rt_cos_real
	primitive sin_real, rt_sin_real
	primitive tan_real, rt_tan_real
	primitive exp_real, rt_exp_real
	primitive ln_real, rt_ln_real
	primitive log10_real, rt_log10_real
	primitive pow_real, rt_pow_real
	primitive entier_real, rt_entier_real
	primitive ceiling_real, rt_ceiling_real
	primitive truncate_real, rt_truncate_real

	.globl ItoP
	.p2align 2
ItoP:
	ret
