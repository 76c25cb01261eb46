# _start of files_program: keeps thread_block (r9), which the C++ scenario does not
# preserve, and calls it by the Windows x64 convention (the machine stack
# is at 8 mod 16 here, as at the entry of any C function).
	.intel_syntax noprefix
#include "asm_layout.h"
	.text
	.globl _start
_start:
	push thread_block
	sub rsp, 32
	call run_file_scenario
	add rsp, 32
	pop thread_block
	ret
