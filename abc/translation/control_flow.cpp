// Jumps, calls, returns, evaluations and applications, and the layout
// directives .d and .o.  These fix the calling convention of generated
// code: the top A entries (at most 3) travel in A registers, the top B words
// in D and FP registers as long as the budgets last, and a call's return
// address lies in the B word just below its B parameters.
#include "abi/contract.h"
#include "abc/translation/block_ends.h"
#include "abc/translation/blocks.h"
#include "abc/translation/code_labels.h"
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "abc/translation/runtime_families.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/linearize.h"

#include <cstdio>
#include <cstring>

static bool is_apply_label(const char *name)
{
	return std::strcmp(name, "e__system__sAP") == 0;
}

static void set_pending_layout(pending_layout *p, uint32_t a_count, uint32_t b_count, const uint32_t *types)
{
	p->present = true;
	p->a_count = int32_t(a_count);
	p->b_count = int32_t(b_count);
	p->b_types = copy_b_types(types, int32_t(b_count), true);
}

static label *numbered_runtime_label(const char *format, uint32_t n)
{
	char name[40];
	std::snprintf(name, sizeof name, format, n);
	return enter_label(name, LABEL_IMPORTED);
}

// While a profile record is current, returns go through the profiler and
// jumps that leave the function are counted as tail calls.
static bool profiling()
{
	return current_profile_label != nullptr;
}

// Bytes of the profiling call at the start of a profiled block (lea rbp or
// mov rbp, 7 bytes; call, 5 bytes): a jump back into the function's own
// profiled block lands after it, so the profiler does not count a new call.
constexpr int32_t PROFILING_CALL_BYTES = 12;

static bool label_in_block(const basic_block *b, const label *l)
{
	if (b == nullptr)
		return false;
	for (const label_list *cell = b->labels; cell != nullptr; cell = cell->next)
		if (cell->l == l)
			return true;
	return false;
}

static void append_return()
{
	if (profiling())
		i_op0(RTSP);
	else
		i_rts();
}

// The jump of a jmp: a profiled jump when .pt asked for one, or when a
// jump with .d (a tail call) goes to a label; into the function's own
// profiled block it skips the profiling call.
static void append_jump(label *l, int32_t use_word, bool used_d)
{
	if (profiling() && (profile_kind == 3 || (used_d && label_in_block(profile_block, l)))) {
		append_transfer(JMPP, l, label_in_block(profile_block, l) ? PROFILING_CALL_BYTES : 0);
		return;
	}
	append_transfer(JMP, l, use_word);
}

// After a jump or return: control does not fall through, and the block is
// done.
static void end_without_fall_through()
{
	profile_kind = DEFAULT_PROFILE_KIND;
	pending_d.present = false;
	falls_through = false;
	close_block();
}

void directive_d(uint32_t a_count, uint32_t b_count, const uint32_t *b_types)
{
	set_pending_layout(&pending_d, a_count, b_count, b_types);
}

static void apply_o(uint32_t a_count, uint32_t b_count, const uint32_t *b_types)
{
	if (call_just_ended) {
		clear_stack_state();
		enter_block_with_layout(int32_t(a_count), int32_t(b_count), b_types);
		call_just_ended = false;
	} else
		set_pending_layout(&pending_o, a_count, b_count, b_types);
}

void directive_o(uint32_t a_count, uint32_t b_count, const uint32_t *b_types)
{
	apply_o(a_count, b_count, b_types);
}

// jmp to a label whose layout is the label's own, or the jumping block's
// stacks when the label has none yet.
static void jump_to_label_layout(label *l)
{
	generate_code_for_previous_blocks();
	if (!(l->flags & LABEL_HAS_ENTRY_LAYOUT))
		set_layout_from_stacks(l);
	exit_layout exit = make_exit_layout(l->entry_a_size, l->entry_b_size, l->entry_b_types,
	                                    integer_register_budget(), 3);
	load_exit_entries(exit);
	finish_block_exit(exit, false);
}

void translate_jmp(const char *name)
{
	if (is_apply_label(name)) {
		translate_jmp_ap(1);
		return;
	}
	label *l = enter_label(name, 0);
	int32_t use_word;
	bool used_d = pending_d.present;
	if (used_d) {
		end_block_jump(pending_d.a_count, pending_d.b_count, pending_d.b_types);
		use_word = register_use_word(pending_d.a_count, pending_d.b_count, pending_d.b_types);
	} else {
		jump_to_label_layout(l);
		use_word = register_use_word(l->entry_a_size, l->entry_b_size, l->entry_b_types);
	}
	append_jump(l, use_word, used_d);
	end_without_fall_through();
}

static void conditional_jump(const char *name, bool if_true)
{
	node *condition = pop_b_value();
	count_graph(condition);
	generate_code_for_previous_blocks();
	label *l = enter_label(name, 0);
	if (!(l->flags & LABEL_HAS_ENTRY_LAYOUT))
		set_layout_from_stacks(l);
	exit_layout exit = make_exit_layout(l->entry_a_size, l->entry_b_size, l->entry_b_types,
	                                    integer_register_budget(), 3);
	load_exit_entries(exit);
	end_block_conditional(exit, condition, l, if_true);
	profile_kind = DEFAULT_PROFILE_KIND;
	close_block();
	enter_block_with_layout(l->entry_a_size, l->entry_b_size, l->entry_b_types);
}

void translate_jmp_false(const char *name)
{
	conditional_jump(name, false);
}

void translate_jmp_true(const char *name)
{
	conditional_jump(name, true);
}

void translate_jmp_upd(const char *name)
{
	if (!pending_d.present)
		fatal_error("Directive .d missing before jmp_upd instruction");
	label *l = enter_label(name, 0);
	end_block_jump(pending_d.a_count, pending_d.b_count, pending_d.b_types);
	i_lea_l_r(l, REGISTER_A2);
	append_transfer(JMP, numbered_runtime_label("jmpupd_%u", uint32_t(pending_d.a_count)),
	                register_use_word(pending_d.a_count, pending_d.b_count, pending_d.b_types));
	end_without_fall_through();
}

// Whether every B parameter word of a call travels in a register, so that
// the call's own push can fill the return address slot.
static bool parameters_fit_registers(int32_t b_count, const uint32_t *types)
{
	int32_t integers = 0, floats = 0;
	for (int32_t i = 0; i < b_count; i++)
		if (b_word_is_float(types, i))
			floats++;
		else
			integers++;
	return integers <= integer_register_budget() && floats <= (float_registers_flag ? FLOAT_REGISTER_BUDGET : 0);
}

pending_block *end_block_with_call(label *target, int32_t a_count, int32_t n, const uint32_t *types)
{
	label *return_label = nullptr;
	node *return_address = nullptr;
	if (!parameters_fit_registers(n, types)) {
		return_label = new_local_label(LABEL_DEFINED);
		return_address = new_label_address(return_label);
	}
	insert_b_below_typed(return_address, n, types);
	uint32_t *exit_types = copy_b_types(types, n + 1, n + 1 > 32);
	set_b_type(exit_types, n, false, false);
	pending_block *p = end_block_call(CALL_LABEL, a_count, n + 1, exit_types, target);
	p->explicit_return = return_label != nullptr;
	if (return_label != nullptr)
		add_label_to_block(current_block, return_label);
	return p;
}

pending_block *end_block_with_runtime_call(label *target, int32_t a_count, int32_t n, const uint32_t *types)
{
	pending_block *p = end_block_with_call(target, a_count, n, types);
	if (!float_registers_flag)
		for (int32_t i = 0; i < n; i++)
			if (b_word_is_float(types, i))
				p->runtime_doubles = true;
	return p;
}

void enter_block_with_runtime_double_result()
{
	if (float_registers_flag) {
		uint32_t types[2] = {1, 1};
		enter_block_with_layout(0, 1, types);
		return;
	}
	// The routine's return pops the call's whole exit: the result is a new
	// word, above the entry top.
	enter_block_with_layout(0, 0, nullptr);
	stacks.double_entry_registers |= 1;
	push_b_value(new_unary(fromf_node, new_fregister(0)));
}

static void call_label(label *target)
{
	call_just_ended = true;
	pending_d.present = false;
	end_block_with_call(target, pending_d.a_count, pending_d.b_count, pending_d.b_types);
}

void translate_jsr(const char *name)
{
	if (!pending_d.present)
		fatal_error("Directive .d missing before jsr instruction");
	if (is_apply_label(name)) {
		pending_d.present = false;
		translate_jsr_ap(1);
		return;
	}
	call_label(enter_label(name, 0));
}

void translate_jsr_eval(uint32_t n)
{
	if (n > 0)
		push_a_value(get_a_element(int(n)));
	else
		get_a_element(0);
	label *return_label = new_local_label(LABEL_DEFINED);
	end_block_call(CALL_EVALUATE, 0, 0, nullptr, return_label);
	add_label_to_block(current_block, return_label);
	if (n > 0)
		drop_a_element();
}

void translate_jmp_eval()
{
	end_block_jump(1, 0, nullptr);
	label *return_label = new_local_label(LABEL_DEFINED);
	i_move_id_r(0, REGISTER_A0, REGISTER_D0);
	i_op2(BTST, p_immediate(2), p_register(REGISTER_D0));
	i_op1(BNE, p_label(return_label));
	i_op1(profiling() ? JMPP : JMP, p_register(REGISTER_D0));
	close_block();
	add_label_to_block(current_block, return_label);
	append_return();
	end_without_fall_through();
}

void translate_jmp_eval_upd()
{
	end_block_jump(2, 0, nullptr);
	label *return_label = new_local_label(LABEL_DEFINED);
	i_move_id_r(0, REGISTER_A1, REGISTER_D0);
	i_op2(BTST, p_immediate(2), p_register(REGISTER_D0));
	i_op1(BNE, p_label(return_label));
	// The node's code is entered at its update entry, 20 bytes before it.
	i_sub_i_r(-PREFIX_FILL, REGISTER_D0);
	i_op1(profiling() ? JMPP : JMP, p_register(REGISTER_D0));
	close_block();
	add_label_to_block(current_block, return_label);
	i_move_r_id(REGISTER_D0, 0, REGISTER_A0);
	i_op2(MOVE, p_indirect(8, REGISTER_A1), p_indirect(8, REGISTER_A0));
	i_op2(MOVE, p_indirect(16, REGISTER_A1), p_indirect(16, REGISTER_A0));
	append_return();
	end_without_fall_through();
}

void translate_jsr_ap(uint32_t n)
{
	if (n == 1) {
		call_just_ended = true;
		end_block_call(CALL_APPLY, 2, 0, nullptr, nullptr);
	} else {
		check_runtime_family(ap_family, n);
		set_pending_layout(&pending_d, n + 1, 0, nullptr);
		call_label(numbered_runtime_label("ap_%u", n));
	}
	apply_o(1, 0, nullptr);
}

void translate_jmp_ap(uint32_t n)
{
	if (n == 1) {
		end_block_jump(2, 0, nullptr);
		i_move_id_r(0, REGISTER_A1, REGISTER_A2);
		i_op1(profiling() ? JMPP : JMP, p_indirect(2, REGISTER_A2));
		end_without_fall_through();
		return;
	}
	check_runtime_family(ap_family, n);
	set_pending_layout(&pending_d, n + 1, 0, nullptr);
	label *l = numbered_runtime_label("ap_%u", n);
	end_block_jump(int32_t(n + 1), 0, nullptr);
	append_jump(l, register_use_word(int32_t(n + 1), 0, nullptr), true);
	end_without_fall_through();
}

void translate_jmp_ap_upd(uint32_t n)
{
	translate_jsr_ap(n);
	put_a_element(1, new_copy_node(get_a_element(0), get_a_element(1)));
	drop_a_element();
	set_pending_layout(&pending_d, 1, 0, nullptr);
	translate_rtn();
}

// Moves the return address of a return, when results stay in memory, so
// that it becomes the first B word in memory after the register words.
void translate_rtn()
{
	if (!pending_d.present)
		fatal_error("Directive .d missing before rtn instruction");
	int32_t a = pending_d.a_count;
	int32_t b = pending_d.b_count;
	uint32_t *types = pending_d.b_types;
	int budget = integer_register_budget();
	int float_budget = float_registers_flag ? FLOAT_REGISTER_BUDGET : 0;

	bool all_in_registers = false;
	if (budget >= b && float_registers_flag) {
		b_register_layout layout = layout_b_registers(b, types, budget);
		all_in_registers = layout.register_run >= b;
	}
	if (!all_in_registers) {
		int integers = 0, floats = 0;
		int32_t p = 0;
		for (; p < b; p++) {
			if (b_word_is_float(types, p)) {
				if (floats >= float_budget)
					break;
				floats++;
			} else {
				if (integers >= budget)
					break;
				integers++;
			}
		}
		budget = integers;
		node *return_address = get_b_element(b);
		for (int32_t i = b - 1; i >= p; i--)
			put_b_element(i + 1, get_b_element(i));
		put_b_element(p, return_address);
		uint32_t *moved = new_b_types(b + 1, true);
		for (int32_t i = 0; i < b + 1; i++) {
			int32_t from = i < p ? i : i - 1;
			if (i != p)
				set_b_type(moved, i, b_word_is_float(types, from), b_word_is_double(types, from));
		}
		types = moved;
		b++;
	}
	end_block_jump(a, b, types, budget, 3);
	append_return();
	end_without_fall_through();
}

void translate_halt()
{
	end_block_jump(0, 0, nullptr);
	append_transfer(JMP, runtime_label(RL_halt), 0);
	end_without_fall_through();
}

void translate_exit_false(const char *name)
{
	label *l = enter_label(name, 0);
	node *condition = pop_b_value();
	put_a_element(0, new_exit_false(l, condition, get_a_element(0)));
}

void directive_start(const char *name)
{
	if (std::strcmp(name, "__nostart__") == 0)
		return;
	apply_o(0, 0, nullptr);
	define_code_label("_start");
	enter_label("_start", LABEL_EXPORTED);
	translate_jmp(name);
}
