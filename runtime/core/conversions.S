# Conversions of basic values into string nodes (conversions.cpp).  The
# reader of ABC text doubles every '_' of a label, so an ABC file calls
# these as int_to_string, real_to_string, bool_to_string,
# descriptor_name_to_string and characters_to_string.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
	primitive int__to__string, rt_int_to_string
	primitive real__to__string, rt_real_to_string
	primitive bool__to__string, rt_bool_to_string
	primitive descriptor__name__to__string, rt_descriptor_name_to_string
	primitive characters__to__string, rt_characters_to_string
