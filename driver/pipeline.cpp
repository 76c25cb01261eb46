// The run of torvel, in order.  The passes live with their layers; this file
// only sequences them, so that the whole run reads from top to bottom here.
#include "driver/pipeline.h"

#include "abc/reader/instruction_table.h"
#include "abc/reader/reader.h"
#include "abc/translation/block_ends.h"
#include "abc/translation/continuation_entries.h"
#include "abc/translation/pending_liveness.h"
#include "abc/translation/stack_model.h"
#include "driver/flags.h"
#include "driver/phases.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/register_sets.h"
#include "object/image_state.h"
#include "object/images.h"
#include "optimise/register_allocation.h"
#include "optimise/stack_access.h"
#include "program/model.h"

// ---- a run ----
//
// main: the options, the files, then reset_run, translate_file and
// write_outputs.  The translation generates each block's code when the
// block ends (below), so after translate_file every block holds its final
// instructions and only the whole-file passes remain.

void reset_run(std::FILE *object_file, std::FILE *assembly_file)
{
	init_pools();
	build_instruction_table();
	init_translation();
	reset_stack_model();
	init_register_sets();
	init_object_writer(object_file);
	if (assembly_flag)
		init_assembly_writer(assembly_file);
}

bool translate_file(std::FILE *abc_file)
{
	if (!read_abc_file(abc_file))
		return false;
	optimise_branches();
	if (listing_flag)
		print_listing();
	return true;
}

void write_outputs()
{
	write_object_file();
	if (assembly_flag)
		write_assembly_file();
}

// ---- one block ----
//
// The translation builds a block's graph line by line.  Its end (a jump,
// return, fall-through or branch; abc/translation/block_ends.cpp) runs:
//   1. load_exit_entries: loads of the entries that leave in registers;
//   2. generate_code_for_previous_blocks (below): the blocks that ended in
//      a call since the last such end, now that the blocks after them are
//      known (which entries they read decides the stores before each
//      call); each goes through steps 3 and 4 and then its call;
//   3. store_and_linearize_exit: the exit's stores, then the block's graph
//      into instructions on virtual registers;
//   4. allocate_and_adjust (below); a conditional end sets the comparison
//      and branch aside meanwhile, as the allocator must not see them;
//   5. the control transfer, and close_block.

// The passes over the pending blocks, each over all of them, oldest first
// (the entries of a block after a call depend on the blocks after it):
//   a. an evaluation loads the B words its continuation reads just below
//      the run it holds (continuation_entries.cpp);
//   b. the entries no later block reads lose their stores, and those a
//      block pushed itself their slots and loads (pending_liveness.cpp);
//   c. the continuations of evaluations get their entry registers
//      (continuation_entries.cpp);
//   d. the loads of every following state get their slot offsets, now that
//      the memory shifts are final (continuation_entries.cpp);
//   e. each pending block's code: steps 3 and 4, then its call
//      (generate_code_for_basic_block, block_ends.cpp).
void generate_code_for_previous_blocks()
{
	pending_run run;
	if (!begin_pending_run(&run))
		return;
	stack_state *final_state = &run.final_state;
	for (pending_block *p = run.first; p != nullptr; p = p->next)
		if (p->kind == CALL_EVALUATE)
			load_b_words_read_after_evaluation(p, following_state(p, final_state));
	remove_unused_entries_across_calls(run.first, final_state);
	for (pending_block *p = run.first; p != nullptr; p = p->next)
		if (p->kind == CALL_EVALUATE)
			set_evaluation_continuation_entry(p, following_state(p, final_state));
	for (pending_block *p = run.first; p != nullptr; p = p->next) {
		stack_state *next = following_state(p, final_state);
		compute_a_load_offsets(next);
		compute_b_load_offsets(next);
	}
	for (pending_block *p = run.first; p != nullptr; p = p->next)
		generate_code_for_basic_block(p, following_state(p, final_state));
	end_pending_run(&run);
}

void finish_block_exit(const exit_layout &exit, bool use_lea)
{
	live_registers live = store_and_linearize_exit(exit);
	allocate_and_adjust(live, use_lea, 0);
}

void allocate_and_adjust(const live_registers &live, bool use_lea, int32_t extra_b_bytes,
                         bool pushes_return_address)
{
	// Registers: virtual registers onto machine registers, spills below A7.
	allocate_block_registers(address_register_set.count, data_register_set.count, float_register_set.count,
	                         live.address_mask, live.data_mask, live.float_mask, stacks.double_entry_registers);
	// Stack growth, for the stack checks at block entries (-os).
	stack_displacements d = exit_displacements();
	record_stack_growth(current_block, d.a_bytes, -(d.b_bytes + extra_b_bytes));
	if (pushes_return_address)
		record_return_address(current_block, -(d.b_bytes + extra_b_bytes));
	// Stack access: A7 moves within the block (pushes and pops).
	int32_t b_bytes = d.b_bytes + extra_b_bytes;
	optimize_stack_access(d.a_bytes, &b_bytes);
	// Stack adjustment: the A and B stack pointers to the exit's tops.
	emit_stack_adjustment(d.a_bytes, REGISTER_A5, use_lea);
	emit_stack_adjustment(b_bytes, REGISTER_A7, use_lea);
}

// ---- writing the object ----

constexpr int MAX_SHORTENING_ROUNDS = 3;

void write_object_file()
{
	// Symbols of the labels this file only refers to, then every block
	// encoded (with long branches) into the code image.
	add_external_label_symbols();
	assemble_code();
	if (code_offset() & 1)
		emit_code_byte(0x90);
	close_images();
	// Branch shortening: each round may bring more branches within reach.
	for (int rounds = 0; rounds < MAX_SHORTENING_ROUNDS && search_short_branches(); ++rounds)
		adjust_label_offsets();
	relocate_short_branches_and_move_code();
	// References resolved here or left to the linker as relocations, then
	// the file.
	relocate_code();
	relocate_data();
	write_coff_file();
}
