// Block ends and pending call blocks.
//
// A block that ends in a call is kept as a pending block (its stack state
// copied, its block pool kept alive) and the continuation becomes a new
// block.  At the next jump-like end or label all pending blocks are
// generated together, oldest first; seeing the blocks after a call first
// lets a store before it be dropped when no later block reads the entry
// (pending_liveness.cpp).  generate_code_for_previous_blocks in
// driver/pipeline.cpp runs the passes over them; the code of each is made
// here.
#include "abc/translation/block_ends.h"

#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/linearize.h"
#include "graph/register_sets.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

pending_layout pending_d;
pending_layout pending_o;
bool call_just_ended;
bool falls_through;

static pending_block *first_pending;
static pending_block *last_pending;

// Stack-check group of one run of generate_code_for_previous_blocks.
static bool group_active;
static basic_block *group_first;
static int32_t group_a_total, group_b_total;

void record_stack_growth(basic_block *block, int32_t a_bytes, int32_t b_bytes)
{
	block->a_growth = a_bytes >= 8 ? a_bytes : 0;
	block->b_growth = b_bytes > 0 ? b_bytes : 0;
	if (!stack_check_flag || !group_active)
		return;
	if (group_first == nullptr) {
		group_first = block;
		group_a_total = a_bytes;
		group_b_total = b_bytes;
		return;
	}
	group_a_total = int32_t(uint32_t(group_a_total) + uint32_t(a_bytes));
	group_b_total = int32_t(uint32_t(group_b_total) + uint32_t(b_bytes));
	if (group_a_total > group_first->a_growth)
		group_first->a_growth = group_a_total;
	if (group_b_total > group_first->b_growth)
		group_first->b_growth = group_b_total;
}

// A call pushes its return address beyond the stack adjustment that
// record_stack_growth saw (b_bytes); until the callee returns that word
// is part of the block's B growth.  The running total is not advanced: the
// return pops it again.
void record_return_address(basic_block *block, int32_t b_bytes)
{
	int32_t at_call = int32_t(uint32_t(b_bytes) + 8u);
	if (at_call > block->b_growth)
		block->b_growth = at_call;
	if (!stack_check_flag || !group_active || group_first == nullptr || group_first == block)
		return;
	int32_t total = int32_t(uint32_t(group_b_total) + 8u);
	if (total > group_first->b_growth)
		group_first->b_growth = total;
}

int32_t register_use_word(int32_t a_count, int32_t b_count, const uint32_t *b_types)
{
	// A count read modulo 2^32 may be negative; the word wraps with it.
	int32_t word = int32_t(16u * uint32_t(a_count < 3 ? a_count : 3));
	if (float_registers_flag) {
		b_register_layout layout = layout_b_registers(b_count, b_types, integer_register_budget());
		word += layout.float_registers;
	}
	return word;
}

instruction *append_transfer(int op, label *target, int32_t use_word)
{
	parameter p = p_label(target);
	p.offset = use_word;
	return i_op1(opcode(op), p);
}

// ---- blocks ----

static void append_block_record()
{
	basic_block *b = new_basic_block();
	current_block->next = b;
	current_block = b;
}

static void save_instructions_in_block()
{
	current_block->first_instruction = first_instruction;
	current_block->last_instruction = last_instruction;
	first_instruction = nullptr;
	last_instruction = nullptr;
}

void close_block()
{
	save_instructions_in_block();
	append_block_record();
	clear_stack_state();
	release_block_pool();
}

void enter_block_with_layout(int32_t a_count, int32_t b_count, const uint32_t *b_types)
{
	set_a_entry(a_count);
	set_b_entry(b_count, b_types);
}

// ---- exits ----

exit_layout make_exit_layout(int32_t a_count, int32_t b_count, const uint32_t *b_types, int integer_budget,
                             int a_register_limit)
{
	exit_layout exit;
	exit.a_count = a_count;
	exit.b_count = b_count;
	exit.b_types = b_types;
	exit.integer_budget = integer_budget;
	exit.a_register_limit = a_register_limit;
	return exit;
}

void emit_stack_adjustment(int32_t bytes, int32_t stack_register, bool use_lea)
{
	if (bytes == 0)
		return;
	if (use_lea)
		i_lea_id_r(bytes, stack_register, stack_register);
	else if (bytes > 0)
		i_add_i_r(bytes, stack_register);
	else
		i_sub_i_r(-bytes, stack_register);
}

static bool is_branch(opcode op)
{
	return is_conditional_branch_opcode(op);
}

// The overflow operation whose flag the condition tests directly (through
// negations used once), or null.
static node *fused_overflow_operation(node *condition)
{
	node *n = condition;
	while ((n->kind == not_cond_node || n->kind == indirection_node) && n->reference_count < 2)
		n = n->slots[0].n;
	if (n->kind != test_o_node || n->reference_count >= 2)
		return nullptr;
	node *operation = n->slots[0].n;
	switch (operation->kind) {
	case add_o_node: case sub_o_node: case mul_o_node:
		return operation;
	default:
		return nullptr;
	}
}

// An overflow operation still on the B stack is computed with its test:
// its exit stores wait until the operation has set the flags the branch
// tests (the stores, the allocator's moves and LEA leave them).
void end_block_conditional(const exit_layout &exit, node *condition, label *target, bool branch_if_true)
{
	live_registers live = store_and_linearize_exit(exit, fused_overflow_operation(condition));
	if (branch_if_true)
		linearize_branch_true(target, condition);
	else
		linearize_branch_false(target, condition);
	// The allocator and the stack adjustment work before the branch, which
	// they must not see; LEA leaves the flags of the comparison intact.
	instruction *branch = last_instruction;
	while (branch->previous != nullptr && is_branch(branch->previous->op))
		branch = branch->previous;
	instruction *branch_last = last_instruction;
	last_instruction = branch->previous;
	if (last_instruction != nullptr)
		last_instruction->next = nullptr;
	else
		first_instruction = nullptr;
	branch->previous = nullptr;
	linearize_held_exit_stores();
	allocate_and_adjust(live, true, 0);
	branch->previous = last_instruction;
	if (last_instruction != nullptr)
		last_instruction->next = branch;
	else
		first_instruction = branch;
	last_instruction = branch_last;
}

void end_block_jump(int32_t a_count, int32_t b_count, const uint32_t *b_types, int integer_budget,
                    int a_register_limit)
{
	exit_layout exit = make_exit_layout(a_count, b_count, b_types, integer_budget, a_register_limit);
	load_exit_entries(exit);
	generate_code_for_previous_blocks();
	finish_block_exit(exit, false);
}

// ---- pending blocks ----

void save_stack_state(stack_state *s)
{
	*s = stacks;
	s->graph = graph_state;
}

void restore_stack_state(const stack_state *s)
{
	stacks = *s;
	graph_state = s->graph;
	forget_element_indexes();
}

pending_block *end_block_call(call_kind kind, int32_t a_count, int32_t b_count, const uint32_t *b_types,
                              label *target)
{
	pending_block *p = block_new<pending_block>();
	std::memset(p, 0, sizeof *p);
	save_stack_state(&p->snapshot);
	p->block = current_block;
	p->kind = kind;
	p->a_exit_count = a_count;
	p->b_exit_count = b_count;
	p->b_exit_types = copy_b_types(b_types, b_count, b_count > 32);
	p->a_consumed = kind == CALL_EVALUATE ? 1 : a_count;
	p->b_consumed = b_count;
	p->target = target;
	p->previous = last_pending;
	if (last_pending != nullptr)
		last_pending->next = p;
	else
		first_pending = p;
	last_pending = p;

	save_instructions_in_block();
	append_block_record();
	clear_stack_state();
	falls_through = true;
	return p;
}

bool code_is_finished()
{
	return first_pending == nullptr && !falls_through;
}

// The stack state that follows pending block p.
stack_state *following_state(pending_block *p, stack_state *final_state)
{
	return p->next != nullptr ? &p->next->snapshot : final_state;
}

// The evaluation wrapper: saves the live registers, calls the node's code
// and restores them; the continuation follows it.  double_mask has a bit
// per float word from the top (layout_b_registers), and the word nearest
// the top is in the highest float register.
static void make_evaluation_wrapper(pending_block *p, int32_t node_register, int32_t integer_registers,
                                    int32_t float_registers, uint32_t double_mask)
{
	basic_block *caller = p->block;
	basic_block *wrapper = new_basic_block();
	wrapper->next = caller->next;
	caller->next = wrapper;
	int32_t a = p->a_exit_count;
	int32_t n = integer_registers, f = float_registers;
	wrapper->a_entry_registers = a;
	wrapper->b_entry_registers = n + 1;
	wrapper->block_flags = BLOCK_FALLS_INTO;

	instruction *saved_first = first_instruction, *saved_last = last_instruction;
	first_instruction = last_instruction = nullptr;
	int32_t saved_registers[3];
	int32_t saved = 0;
	for (int32_t k = a - 1; k >= 0; k--) {
		int32_t reg = address_register(k);
		if (reg == node_register)
			continue;
		i_move_r_id(reg, 8 * saved, REGISTER_A5);
		saved_registers[saved++] = reg;
	}
	if (saved > 0)
		i_add_i_r(8 * saved, REGISTER_A5);
	if (node_register != REGISTER_A0)
		i_move_r_r(node_register, REGISTER_A0);
	for (int32_t k = 0; k < n; k++)
		i_move_r_pd(data_register(k));
	for (int32_t k = 0; k < f; k++)
		i_op2(double_mask >> (f - 1 - k) & 1 ? FMOVE : FMOVES, p_float_register(k),
		      p_indirect(-8 * (k + 1), REGISTER_A7));
	if (f > 0)
		i_sub_i_r(8 * f, REGISTER_A7);
	i_jsr_id(0, REGISTER_A0);
	for (int32_t k = f - 1; k >= 0; k--)
		i_op2(double_mask >> (f - 1 - k) & 1 ? FMOVE : FMOVES, p_indirect(8 * (f - 1 - k), REGISTER_A7),
		      p_float_register(k));
	if (f > 0)
		i_add_i_r(8 * f, REGISTER_A7);
	for (int32_t k = n - 1; k >= 0; k--)
		i_move_pi_r(data_register(k));
	if (node_register != REGISTER_A0)
		i_move_r_r(REGISTER_A0, node_register);
	for (int32_t k = 0; k < saved; k++)
		i_move_id_r(-8 * (k + 1), REGISTER_A5, saved_registers[saved - 1 - k]);
	if (saved > 0)
		i_sub_i_r(8 * saved, REGISTER_A5);
	wrapper->first_instruction = first_instruction;
	wrapper->last_instruction = last_instruction;
	first_instruction = saved_first;
	last_instruction = saved_last;

	// the saved registers and the return address of the node's code
	int32_t a_growth = 8 * a, b_growth = 8 * (n + f) + 8;
	wrapper->a_growth = a_growth;
	wrapper->b_growth = b_growth;
	if (stack_check_flag && group_active && group_first != nullptr) {
		if (group_first->a_growth >= group_a_total + a_growth)
			wrapper->a_growth = 0;
		if (group_first->b_growth >= group_b_total + b_growth)
			wrapper->b_growth = 0;
	}
}

// The reals (doubles and 32-bit reals) among the n parameter words of a
// run-time call, from their B-stack slots into float registers as the
// run-time takes them (the top one in the highest register); A7 then
// points at the return address slot, so that the jump is a call.
static void move_runtime_doubles(int32_t n, const uint32_t *types)
{
	int32_t run = stacks.b_exit_run;
	int32_t reals = 0;
	for (int32_t i = 0; i < n; i++)
		if (b_word_is_float(types, i))
			reals++;
	for (int32_t i = 0, k = 0; i < n; i++)
		if (b_word_is_float(types, i))
			i_op2(b_word_is_double(types, i) ? FMOVE : FMOVES, p_indirect(8 * (i - run), REGISTER_A7),
			      p_float_register(reals - 1 - k++));
	i_add_i_r(8 * (n - run), REGISTER_A7);
}

void generate_code_for_basic_block(pending_block *p, stack_state *next)
{
	basic_block *saved_block = current_block;
	current_block = p->block;
	instruction *set_aside_first = p->block->first_instruction;
	instruction *set_aside_last = p->block->last_instruction;
	first_instruction = last_instruction = nullptr;
	restore_stack_state(&p->snapshot);

	int32_t b_count = p->kind == CALL_LABEL ? p->b_exit_count - 1 : p->b_exit_count;
	if (b_count < 0)
		b_count = 0;
	exit_layout exit = make_exit_layout(p->a_exit_count, b_count, p->b_exit_types, integer_register_budget(), 3);
	load_exit_entries(exit);
	live_registers live = store_and_linearize_exit(exit);

	switch (p->kind) {
	case CALL_LABEL: {
		bool all_in_registers = !p->explicit_return;
		allocate_and_adjust(live, false, all_in_registers ? 8 : 0, all_in_registers);
		if (p->runtime_doubles)
			move_runtime_doubles(b_count, p->b_exit_types);
		append_transfer(all_in_registers ? JSR : JMP, p->target,
		                register_use_word(p->a_exit_count, b_count, p->b_exit_types));
		break;
	}
	case CALL_EVALUATE: {
		allocate_and_adjust(live, false, 0);
		int32_t node_register = p->duplicate_position - p->a_exit_count;
		i_op2(BTST, p_immediate(2), p_indirect(0, node_register));
		i_op1(BNE, p_label(p->target));
		b_register_layout layout = layout_b_registers(b_count, p->b_exit_types, integer_register_budget());
		make_evaluation_wrapper(p, node_register, layout.integer_registers, layout.float_registers,
		                        layout.double_mask);
		break;
	}
	case CALL_APPLY:
		allocate_and_adjust(live, false, 0, true);
		i_move_id_r(0, REGISTER_A1, REGISTER_A2);
		i_jsr_id(2, REGISTER_A2);
		break;
	default:
		internal_error("generate_code_for_basic_block");
	}

	if (set_aside_first != nullptr) {
		if (last_instruction != nullptr) {
			last_instruction->next = set_aside_first;
			set_aside_first->previous = last_instruction;
		} else
			first_instruction = set_aside_first;
		last_instruction = set_aside_last;
	}
	p->block->first_instruction = first_instruction;
	p->block->last_instruction = last_instruction;
	first_instruction = last_instruction = nullptr;

	if (stack_check_flag && group_active) {
		// The callee leaves the continuation's entry layout in place of the
		// call's exit layout.
		int32_t a_use = int32_t(8u * (uint32_t(next->a_entry_count) - uint32_t(p->a_consumed)));
		int32_t b_use = int32_t(8u * (uint32_t(next->b_entry_count) - uint32_t(p->b_consumed)));
		group_a_total = int32_t(uint32_t(group_a_total) + uint32_t(a_use));
		group_b_total = int32_t(uint32_t(group_b_total) + uint32_t(b_use));
		if (group_first != nullptr) {
			if (group_a_total > group_first->a_growth)
				group_first->a_growth = group_a_total;
			if (group_b_total > group_first->b_growth)
				group_first->b_growth = group_b_total;
		}
	}
	current_block = saved_block;
}

void clear_pending_blocks()
{
	first_pending = last_pending = nullptr;
	group_active = false;
	group_first = nullptr;
	group_a_total = group_b_total = 0;
}

bool begin_pending_run(pending_run *run)
{
	if (stack_check_flag) {
		group_active = true;
		group_first = nullptr;
		group_a_total = group_b_total = 0;
	}
	if (first_pending == nullptr) {
		group_active = false;
		return false;
	}
	run->first = first_pending;
	save_stack_state(&run->final_state);
	run->final_first = first_instruction;
	run->final_last = last_instruction;
	return true;
}

void end_pending_run(pending_run *run)
{
	group_active = false;
	first_pending = last_pending = nullptr;
	restore_stack_state(&run->final_state);
	first_instruction = run->final_first;
	last_instruction = run->final_last;
}
