# _start of graph_decode_program: hands the thread-local block (r9) to the
# C++ scenario by the Windows x64 convention and keeps r9 across it.
	.intel_syntax noprefix
	.text
	.globl _start
_start:
	push r9
	sub rsp, 32
	mov rcx, r9
	call run_decode_scenario
	add rsp, 32
	pop r9
	ret
