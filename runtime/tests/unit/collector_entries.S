# Node entries for collector tests: only their prefixes (descriptor and
# arity word, laid out by the PREFIX_ rows of layout.def) matter, the code
# is never run.
	.intel_syntax noprefix
#include "asm_layout.h"
	.text
.macro test_entry name, descriptor, arity
	.globl \name
	.p2align 2
	.byte 0xe9
	.long eval_fill - . - 4
	.fill PREFIX_DESCRIPTOR - PREFIX_FILL - 5, 1, 0x90
	.long \descriptor
	.long \arity
\name:
	ret
.endm
	test_entry thunk0_entry, EMPTY, 0
	test_entry thunk1_entry, EMPTY, 1
	test_entry thunk5_entry, EMPTY, 5
	test_entry thunk_two_pointers_one_basic_entry, EMPTY, 0x103
	test_entry select1_entry, _S.1, -1
	test_entry select2_entry, _S.2, -1
	test_entry select3_entry, _S.3, -1

	.globl _start
_start:
	ret
