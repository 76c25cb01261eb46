// Set-up of the translation: the label table, the first block record, the
// run-time labels every program uses, and the state kept between lines.

#include "abc/translation/block_ends.h"
#include "abc/translation/blocks.h"
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "driver/flags.h"
#include "driver/phases.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/linearize.h"

#include <cstdio>
#include <cstring>

basic_block *first_block;
basic_block *current_block;

basic_block *new_basic_block()
{
	basic_block *b = persistent_new<basic_block>();
	std::memset(b, 0, sizeof *b);
	b->entry_arity = NO_ENTRY_ARITY;
	return b;
}

static void enter_numbered_names(const char *format, int count)
{
	char name[32];
	for (int i = 0; i < count; i++) {
		std::snprintf(name, sizeof name, format, i);
		enter_label(name, LABEL_IMPORTED);
	}
}

static void reserve_runtime_label(const char *name)
{
	label *l = enter_label(name, LABEL_IMPORTED);
	l->label_index = next_provisional_index++;
}

// The labels that the writers' heap and stack checks call; as undefined
// labels they become external symbols of the object file.
static void enter_start_up_labels()
{
	enter_numbered_names("collect_%d", 4);
	if (stack_check_flag) {
		if (parallel_flag)
			enter_numbered_names("realloc_%d", 4);
		else
			reserve_runtime_label("stack_overflow");
		reserve_runtime_label("end_a_stack");
		reserve_runtime_label("end_b_stack");
	}
	if (parallel_flag) {
		enter_numbered_names("schedule_%d", 4);
		runtime_label(RL_schedule_eval);
	}
}

void init_translation()
{
	init_labels();
	clear_pending_blocks();
	heap_offset = 0;
	free_spill_offset = 0;
	first_block = current_block = new_basic_block();
	first_instruction = last_instruction = nullptr;
	pending_d = pending_layout{};
	pending_o = pending_layout{};
	call_just_ended = false;
	// Nothing falls into the first label of the file.
	falls_through = false;
	init_directives();
	enter_start_up_labels();
}

void reset_stack_model()
{
	clear_stack_state();
}
