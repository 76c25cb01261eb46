# The end of the program's code and the one unwind entry that covers it.
# This object follows the program's objects on the link line, before any
# compiled C or C++ (whose functions carry unwind entries of their own:
# entries must not overlap).  The entry has no unwind codes, because
# generated code keeps no frames the platform could walk; its handler
# hands a processor exception in generated code to the unhandled-exception
# filter (code_exception_handler.cpp).
	.text
	.globl program_code_end
program_code_end:

	.section .pdata,"dr"
	.p2align 2
	.rva program_code_start, program_code_end, program_code_unwind

	.section .xdata,"dr"
	.p2align 2
program_code_unwind:
	# version 1, UNW_FLAG_EHANDLER; no prologue, no unwind codes
	.byte 0x09, 0, 0, 0
	.rva program_code_exception_handler
	.long 0
