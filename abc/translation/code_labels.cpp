// Code labels: a label at the start of an ABC line ends the block before it
// and starts a new one whose entry layout is the label's.
#include "abc/translation/code_labels.h"

#include "abc/reader/reader.h"
#include "abc/translation/block_ends.h"
#include "abc/translation/blocks.h"
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "abc/translation/translate.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "graph/instructions.h"

#include <cstring>

void set_label_layout(label *l, int32_t a_count, int32_t b_count, const uint32_t *b_types)
{
	l->entry_a_size = a_count;
	l->entry_b_size = b_count;
	if (b_count <= 32) {
		l->inline_b_types[0] = b_types != nullptr ? b_types[0] : 0;
		l->inline_b_types[1] = b_types != nullptr ? b_types[1] : 0;
		l->entry_b_types = l->inline_b_types;
	} else
		l->entry_b_types = copy_b_types(b_types, b_count, true);
	l->flags |= LABEL_HAS_ENTRY_LAYOUT;
}

void set_layout_from_stacks(label *l)
{
	uint32_t *types;
	int32_t a_count = count_a_entries();
	int32_t b_count = count_b_entries(&types);
	set_label_layout(l, a_count, b_count, types);
}

void add_label_to_block(basic_block *block, label *l)
{
	label_list *cell = persistent_new<label_list>();
	cell->next = nullptr;
	cell->l = l;
	label_list **link = &block->labels;
	while (*link != nullptr)
		link = &(*link)->next;
	*link = cell;
}

// Starts a new block record unless the current one is still empty, in which
// case consecutive labels share it.
static void start_block_for_label()
{
	if (first_instruction != nullptr || current_block->first_instruction != nullptr)
		close_block();
	else {
		clear_stack_state();
		release_block_pool();
	}
}

static bool same_layout(const label *l, const pending_layout &o)
{
	if (l->entry_a_size != o.a_count || l->entry_b_size != o.b_count)
		return false;
	// a float and a double mask for every 32 words
	for (int32_t i = 0; i < o.b_count; ++i) {
		uint32_t bit = uint32_t(1) << (i & 31);
		int32_t pair = 2 * (i >> 5);
		for (int32_t k = 0; k < 2; ++k) {
			uint32_t label_bit = l->entry_b_types[pair + k] & bit;
			uint32_t o_bit = o.b_types != nullptr ? o.b_types[pair + k] & bit : 0;
			if (label_bit != o_bit)
				return false;
		}
	}
	return true;
}

void define_code_label(const char *name)
{
	// A second definition would leave every earlier jump to the first and
	// every later one to the second, and the MASM text would not assemble.
	label *l = enter_label(name, 0);
	if (l->flags & LABEL_DEFINED)
		reader_error_with_name("label %s defined twice at line %d\n", name);
	l->flags |= LABEL_DEFINED;
	bool declared = false;
	if (pending_o.present) {
		// An earlier jump without .d already left its values where the
		// label's first layout put them; a different .o now would make the
		// block read them from other registers or slots.
		if ((l->flags & LABEL_HAS_ENTRY_LAYOUT) && !same_layout(l, pending_o))
			reader_error_with_name("layout of label %s differs from the layout of an earlier jump to it at line %d\n",
			                       name);
		set_label_layout(l, pending_o.a_count, pending_o.b_count, pending_o.b_types);
		pending_o.present = false;
		declared = true;
	} else if (!(l->flags & LABEL_HAS_ENTRY_LAYOUT)) {
		if (falls_through)
			set_layout_from_stacks(l);
		else
			set_label_layout(l, 0, 0, nullptr);
	}
	bool fallen_into = falls_through;
	if (fallen_into) {
		end_block_jump(l->entry_a_size, l->entry_b_size, l->entry_b_types);
	} else
		generate_code_for_previous_blocks();
	start_block_for_label();
	apply_pending_annotation(current_block);

	if (declared)
		current_block->block_flags |= BLOCK_DECLARED_ENTRY | (fallen_into ? BLOCK_FALLS_INTO : 0);
	if (current_profile_label != nullptr) {
		current_block->block_flags = uint8_t((current_block->block_flags & ~BLOCK_PROFILE_KIND_MASK) |
		                                     (profile_kind << BLOCK_PROFILE_KIND_SHIFT));
		current_block->profile_label = current_profile_label;
		// Jumps with .d back into this block skip its profiling call.
		if (profile_kind != 0)
			profile_block = current_block;
	}
	profile_kind = DEFAULT_PROFILE_KIND;
	falls_through = true;
	call_just_ended = false;
	enter_block_with_layout(l->entry_a_size, l->entry_b_size, l->entry_b_types);
	add_label_to_block(current_block, l);
}
