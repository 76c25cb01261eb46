# String primitives and eqD, called from generated code: strings in rdx and
# rcx (the register rule of two nodes), indices in rbx and rax, a character
# in al; a new string comes back in rcx, a comparison in rax.  The work is
# done in string_primitives.cpp.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
	primitive cat_string, rt_cat_string
	primitive cmp_string, rt_cmp_string
	primitive eqAC, rt_eqAC
	primitive slice_string, rt_slice_string
	primitive update_string, rt_update_string
	primitive string_to_string_node, rt_string_to_string_node
	primitive eqD, rt_eqD
