# _start of graph_decode_program: hands the thread-local block (r9) to the
# C++ scenario by the Windows x64 convention and keeps it across it.
	.intel_syntax noprefix
#include "asm_layout.h"
	.text
	.globl _start
_start:
	push thread_block
	sub rsp, 32
	mov rcx, thread_block
	call run_decode_scenario
	add rsp, 32
	pop thread_block
	ret
