// String instructions: the comparisons, concatenation, slicing and update
// are calls of run-time routines (kind 0, ending the block); CtoAC builds a
// one-character string inline; pushzs and eqAC_a place their string
// constants in the data section under numbered labels.
//
// The routines take node arguments by the register rule (two: rdx, rcx;
// three: r8, rdx, rcx) and B arguments in D registers (the B top in the
// higher one).  The A entries named by the operands stay where they are;
// copies of them are the parameters.
#include "abc/translation/block_ends.h"
#include "abc/translation/labels.h"
#include "abc/translation/node_building.h"
#include "abc/translation/stack_model.h"
#include "abc/translation/translate.h"
#include "graph/node.h"
#include "object/images.h"

#include <initializer_list>

namespace {

void call_string_routine(const char *name, int32_t a_count, int32_t b_count, int32_t a_result,
                         int32_t b_result)
{
	end_block_with_call(enter_label(name, LABEL_IMPORTED), a_count, b_count, nullptr);
	enter_block_with_layout(a_result, b_result, nullptr);
}

// Calls the routine with copies of A entries as its node parameters, the
// first named ending on top.
void call_string_routine_on(const char *name, std::initializer_list<uint32_t> entries,
                            int32_t b_count, int32_t a_result, int32_t b_result)
{
	int n = int(entries.size());
	for (int i = n; i-- > 0;)
		push_a_value(get_a_element(int(entries.begin()[i]) + (n - 1 - i)));
	call_string_routine(name, n, b_count, a_result, b_result);
}

label *new_string_data_label()
{
	start_data_section();
	label *l = new_numbered_label(LABEL_DEFINED | LABEL_DATA);
	place_data_label(l);
	return l;
}

} // namespace

// catS a b c: the concatenation of the strings of entries b and c is pushed
// on the A stack (entry a is passed as the third node; the routine does not
// read it).
void translate_catS(uint32_t a, uint32_t b, uint32_t c)
{
	call_string_routine_on("cat_string", {a, b, c}, 0, 1, 0);
}

// cmpS a b: -1, 0 or 1 on the B stack as string a orders before, equal to
// or after string b.
void translate_cmpS(uint32_t a, uint32_t b)
{
	call_string_routine_on("cmp_string", {a, b}, 0, 0, 1);
}

// eq_symbol a b: 1 on the B stack when both nodes carry the same symbol and
// basic value, else 0.
void translate_eq_symbol(uint32_t a, uint32_t b)
{
	call_string_routine_on("eqD", {a, b}, 0, 0, 1);
}

// sliceS a b: the characters of string b from the B top to the second B word
// (inclusive) as a new string on the A stack; both indices are popped.
void translate_sliceS(uint32_t a, uint32_t b)
{
	call_string_routine_on("slice_string", {a, b}, 2, 1, 0);
}

// updateS a b: a copy of string b with the character at the B top index
// replaced by the second B word, on the A stack; both words are popped.
void translate_updateS(uint32_t a, uint32_t b)
{
	call_string_routine_on("update_string", {a, b}, 2, 1, 0);
}

// eqAC_a "s": pops the A top and pushes 1 when its string equals s, else 0.
// The constant is a length and padded bytes; its address minus 8 reads like
// a string node.
void translate_eqAC_a(const char *string, int length)
{
	label *l = new_string_data_label();
	emit_data_quad_counted_string(string, length);
	node *s = pop_a_value();
	push_a_value(new_label_address(l, -8));
	push_a_value(s);
	call_string_routine("eqAC", 2, 0, 0, 1);
}

// pushzs "s": the address of a zero-terminated copy of s on the B stack.
void translate_pushzs(const char *string, int length)
{
	label *l = new_string_data_label();
	emit_data_string(string, length);
	node *address = new_label_address(l);
	address->address_preference--;
	push_b_value(address);
}

// CtoAC: the character on the B top becomes a string node of length 1.
void translate_CtoAC()
{
	node *c = pop_b_value();
	push_a_value(new_create(basic_descriptor_node(STRING_DESCRIPTOR), new_load_i(1), c));
}
