# The run-time's data that generated code names: settings, descriptors,
# static nodes and the process-wide words. This object must come first on
# the link line: the collectors classify argument-free nodes by comparing
# descriptor addresses with __ARRAY__ .. CHAR, so every descriptor of the
# program has to lie above CHAR.
	.intel_syntax noprefix
#include "asm_layout.h"

	.data
	.p2align 3
# Run-time settings, changed by the command-line options before start-up.
	.globl heap_size_setting, stack_size_setting, runtime_flags
	.globl initial_heap_setting, heap_factor_setting, profile_threshold_setting
heap_size_setting:	.quad 2097152
stack_size_setting:	.quad 512000
runtime_flags:		.quad 8
initial_heap_setting:	.quad 204800
heap_factor_setting:	.quad 4096
profile_threshold_setting: .quad 0

module_system:
	.long 7
	.ascii "_system"
	.p2align 2

# curry entry table of a descriptor: one 8-byte row per number of arguments
# present, k = 0 .. n-1 (k, bytes to the complete node, curry entry)
.macro curry_rows k, n
.if \k < \n
	.short \k, (\n - \k) * 8
.if \k < 32
	.long yet_args_needed_\k
.else
	.long yet_args_needed
.endif
	curry_rows %(\k + 1), \n
.endif
.endm

# Constructor or function descriptor of arity n whose curry entries are all
# the run-time's (that is, a constructor: its lazy entry is yet_args_needed_n-1).
.macro descriptor label, n, name
	.p2align 3
	.quad \label + 2
	.globl \label
\label:
	.altmacro
	curry_rows 0, \n
	.noaltmacro
	.short \n, 0
	.short 0, \n
	.long module_system
	.long 2f - 1f
1:	.ascii "\name"
2:	.p2align 2
.endm

# Record descriptor: module and name before it, arity word, A count, types.
.macro record_descriptor label, fields, a_fields, types, name
	.p2align 3
	.long module_system
	.long 1f
	.globl \label
\label:
	.short 256 + \fields, \a_fields
	.asciz "\types"
	.p2align 2
1:	.long 3f - 2f
2:	.ascii "\name"
3:	.p2align 2
.endm

# Selector descriptor: field offsets at +4 and +6.
.macro selector_descriptor label, offset, name
	.p2align 3
	.globl \label
\label:
	.short 1, 0
	.short \offset, 0
	.long module_system
	.long 2f - 1f
1:	.ascii "\name"
2:	.p2align 2
.endm

# ORDER BASIC DESCRIPTORS: the collectors and the printer depend on this order.
	descriptor __ARRAY__, 0, "__ARRAY__"
	descriptor __STRING__, 0, "__STRING__"
	descriptor REAL, 0, "REAL"
	descriptor dINT, 0, "INT"
	descriptor REAL32, 0, "REAL32"
	descriptor INT32, 0, "INT32"
	descriptor BOOL, 0, "BOOL"
	descriptor CHAR, 0, "CHAR"

	descriptor EMPTY, 0, "EMPTY"
	descriptor __Nil, 0, "Nil"
	descriptor Cons, 2, "Cons"
	descriptor _Tuple, 32, "_Tuple"
# the label an ABC file names as _Tuple (the reader doubles the '_')
	.globl __Tuple
	.set __Tuple, _Tuple
	descriptor _ind, 0, "_ind"
	descriptor ARRAY, 1, "ARRAY"
	record_descriptor Finalizer, 3, 0, "diii", "Finalizer"
	record_descriptor FinalizerGCTemp, 3, 1, "daii", "FinalizerGCTemp"
	selector_descriptor _S.1, 8, "_S.1"
	selector_descriptor _S.2, 16, "_S.2"
	selector_descriptor _S.3, 32, "_S.3"

.macro static_string label, text, length
	.p2align 3
	.globl \label
\label:
	.quad __STRING__ + 2, \length
	.ascii "\text"
	.p2align 3
.endm
	static_string static_true_string, "True", 4
	static_string static_false_string, "False", 5
	static_string static_empty_string, "", 0

	.p2align 4
	.globl sign_real_mask, abs_real_mask, sign_float_mask, abs_float_mask
sign_real_mask:	.quad 0x8000000000000000, 0x8000000000000000
abs_real_mask:	.quad 0x7fffffffffffffff, 0x7fffffffffffffff
sign_float_mask: .long 0x80000000, 0x80000000, 0x80000000, 0x80000000
abs_float_mask:	.long 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff

	.p2align 3
	.globl tlsp_tls_index, caf_list, caf_listp, finalizer_list, pending_finalizer_list
	.globl end_a_stack, end_b_stack
tlsp_tls_index:	.quad 0
# fillcaf links a new record through the word before the last one, so the
# list starts at a record of no words and caf_listp names the last record;
# the collectors walk it from caf_list.
	.quad 0
caf_list:	.quad 0
caf_listp:	.quad caf_list
finalizer_list:	.quad __Nil - 8
pending_finalizer_list: .quad __Nil - 8
end_a_stack:	.quad 0
end_b_stack:	.quad 0

	.bss
	.p2align 4
	.globl small_integers, static_characters, main_thread_block
small_integers:	.space 33 * 16
static_characters: .space 256 * 16
main_thread_block: .space THREAD_BLOCK_BYTES
