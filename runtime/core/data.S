# The run-time's data that generated code names: settings, descriptors,
# static nodes and the process-wide words. This object must come first on
# the link line: the collectors classify argument-free nodes by comparing
# descriptor addresses with __ARRAY__ .. CHAR, so every descriptor of the
# program has to lie above CHAR. The other descriptors of the run-time's own
# module, and its module record m__system, are written in ABC (system.abc);
# its object follows this one on the link line.
	.intel_syntax noprefix
#include "asm_layout.h"

# The start of the program's code: input code sections are laid out in
# link-line order, so everything between this object and ostrel_last.o
# (code_end.S) is the generated code of the run-time's own module and of
# the program, which one unwind entry covers.
	.text
	.globl program_code_start
program_code_start:

	.data
	.p2align 3
# Run-time settings, changed by the command-line options before start-up.
	.globl heap_size_setting, stack_size_setting, runtime_flags
	.globl initial_heap_setting, heap_factor_setting, profile_threshold_setting
heap_size_setting:	.quad 2097152
stack_size_setting:	.quad 512000
runtime_flags:		.quad FLAG_SHOW_TIME
initial_heap_setting:	.quad 204800
heap_factor_setting:	.quad 4096
profile_threshold_setting: .quad 0
# Each setting lies at its offset of layout.def.
#define SETTING(name, offset) \
	.if name - heap_size_setting - (offset); .error "a setting is off its offset in layout.def"; .endif
#include "abi/layout.def"
.if . - heap_size_setting - SETTINGS_BYTES
	.error "the settings are not SETTINGS_BYTES long"
.endif

# Descriptor of arity 0 (no curry entries), laid out as .desc emits it.
.macro descriptor label, name
	.p2align 3
	.quad \label + 2
	.globl \label
\label:
	.short 0, 0
	.short 0, 0
	.long m__system
	.long 2f - 1f
1:	.ascii "\name"
2:	.p2align 2
.endm

# Selector descriptor: field offsets at +4 and +6.
.macro selector_descriptor label, offset, name
	.p2align 3
	.globl \label
\label:
	.short 1, 0
	.short \offset, 0
	.long m__system
	.long 2f - 1f
1:	.ascii "\name"
2:	.p2align 2
.endm

# ORDER BASIC DESCRIPTORS: the collectors and the printer depend on this order.
	descriptor __ARRAY__, "__ARRAY__"
	descriptor __STRING__, "__STRING__"
	descriptor REAL, "REAL"
	descriptor dINT, "INT"
	descriptor REAL32, "REAL32"
	descriptor INT32, "INT32"
	descriptor BOOL, "BOOL"
	descriptor CHAR, "CHAR"

# A boxed single-precision real is a 32-bit real node: the collectors, the
# graph copier and the printer know it by REAL32's address, so FLOAT is that
# descriptor under the name generated code uses.
	.globl FLOAT
	.set FLOAT, REAL32

# A file node holds the two basic words of a file value (no heap pointers):
# as a record of two basic fields the collectors copy all three words and
# scan none.
	.p2align 3
	.long m__system
	.long file_name_record
	.globl FILE
FILE:
	.short 256 + 2, 0
	.asciz "dii"
	.p2align 2
file_name_record:
	.long 4
	.ascii "FILE"

# The tuple selectors stay here: ABC would spell their labels __S.1 .. __S.3,
# and .descs lays a record selector out with more words than these need.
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
	.globl tlsp_tls_index, caf_list_link, caf_list, caf_listp, finalizer_list, pending_finalizer_list
	.globl end_a_stack, end_b_stack
tlsp_tls_index:	.quad 0
# fillcaf links a new record through the word before the last one, so the
# list starts at a record of no words and caf_listp names the last record;
# the collectors walk it from caf_list.
caf_list_link:	.quad 0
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
