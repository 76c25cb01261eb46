// Printing instructions: calls of the run-time's printing routines (kind 0
// calls whose continuations start with empty stacks or as listed).
#include "abc/translation/block_ends.h"
#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "abc/translation/real_views.h"
#include "abc/translation/translate.h"
#include "object/images.h"

// The bytes of s and 1 to 4 zero bytes under a new numbered data label.
static label *new_string_constant(const char *string, int length)
{
	start_data_section();
	label *l = new_numbered_label(LABEL_DEFINED | LABEL_DATA);
	place_data_label(l);
	emit_data_string(string, length);
	return l;
}

static void call_print_routine(runtime_label_id routine, int32_t a_count, int32_t b_count,
                               const uint32_t *types)
{
	end_block_with_runtime_call(runtime_label(routine), a_count, b_count, types);
	enter_block_with_layout(0, 0, nullptr);
}

static void print_string(runtime_label_id routine, const char *string, int length)
{
	node *address = new_label_address(new_string_constant(string, length));
	address->address_preference--;
	push_b_value(address);
	call_print_routine(routine, 0, 1, nullptr);
}

void translate_print(const char *string, int length)
{
	print_string(RL_print, string, length);
}

void translate_print_sc(const char *string, int length)
{
	print_string(RL_print_sc, string, length);
}

void translate_print_char()
{
	call_print_routine(RL_print_char, 0, 1, nullptr);
}

void translate_print_int()
{
	call_print_routine(RL_print_int, 0, 1, nullptr);
}

void translate_print_real()
{
	uint32_t types[2] = {1, 1};
	node *word = get_b_element(0);
	put_b_element(0, new_unary(fromf_node, as_double_node(word)));
	call_print_routine(RL_print_real, 0, 1, types);
}

// The printed node is a copy of A entry a; the entry itself stays.
static void print_node(runtime_label_id routine, uint32_t a)
{
	push_a_value(get_a_element(int(a)));
	call_print_routine(routine, 1, 0, nullptr);
}

void translate_print_symbol(uint32_t a)
{
	print_node(RL_print_symbol, a);
}

void translate_print_symbol_sc(uint32_t a)
{
	print_node(RL_print_symbol_sc, a);
}

// The printed word stays on the B stack, under the call's slot.
void translate_printD()
{
	push_b_value(get_b_element(0));
	call_print_routine(RL_printD, 0, 1, nullptr);
}
