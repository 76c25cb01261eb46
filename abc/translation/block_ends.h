// Block ends: jumps, returns, fall-through and calls, and the pending call
// blocks that are generated together at the next jump-like end or label.
#pragma once

#include "abc/translation/stack_model.h"

#include <cstdint>

struct basic_block;
struct label;
struct instruction;

enum call_kind : int {
	CALL_LABEL = 0,       // jsr and run-time routines that return
	CALL_EVALUATE = 1,    // jsr_eval: evaluate the node on top of the A stack
	CALL_APPLY = 2,       // jsr_ap 1: apply the function node to one argument
};

struct pending_block {
	stack_state snapshot;
	pending_block *previous;
	pending_block *next;
	basic_block *block;
	call_kind kind;
	int32_t a_exit_count;
	int32_t b_exit_count;
	uint32_t *b_exit_types;
	int32_t a_consumed;
	int32_t b_consumed;
	label *target;
	int32_t duplicate_position;
	bool explicit_return;     // kind 0: the slot holds a return label's address (JMP, not JSR)
	// Kind 0 call of a run-time routine, which takes its doubles in float
	// registers whatever float_registers_flag says: without float registers
	// they are moved from their B-stack slots just before the jump.
	bool runtime_doubles;
	int32_t a_growth;
	int32_t b_growth;
};

// Ends the block with a call: keeps its stack state as a pending block and
// starts the continuation block with empty stacks.
pending_block *end_block_call(call_kind kind, int32_t a_count, int32_t b_count, const uint32_t *b_types,
                              label *target);
// A call of kind 0 of target with n B parameter words on top of the B
// stack and a_count A parameters: opens the return address slot below the
// parameters (holding the address of a new return label when not every
// parameter travels in a register) and ends the block.
pending_block *end_block_with_call(label *target, int32_t a_count, int32_t n, const uint32_t *types);
// The same for a routine of the run-time, whose double parameters and
// double result travel in float registers (the top double in the highest
// one) even without float registers between blocks.
pending_block *end_block_with_runtime_call(label *target, int32_t a_count, int32_t n, const uint32_t *types);
// Starts the continuation of a run-time call that returns a double in FP0:
// without float registers between blocks the value becomes a B word of the
// continuation, stored in its slot when the block ends.
void enter_block_with_runtime_double_result();
// One generation of the pending blocks, oldest first
// (generate_code_for_previous_blocks in driver/pipeline.cpp runs the passes
// over them in order): the state of the block being ended waits in
// final_state while the pending blocks' states take turns in the stack
// model.
struct pending_run {
	pending_block *first;
	stack_state final_state;
	instruction *final_first, *final_last;
};
// Opens the stack-check group of the run and sets the ending block's state
// aside; false, with nothing to generate, when no block is pending.
bool begin_pending_run(pending_run *run);
// Forgets the pending blocks and puts the ending block's state back.
void end_pending_run(pending_run *run);
// The stack state that follows pending block p: the next one's snapshot,
// or final_state after the last.
stack_state *following_state(pending_block *p, stack_state *final_state);
// The code of pending block p: its exit's loads, stores and linearization,
// allocate_and_adjust and the call (or the evaluation and its wrapper).
// next is the state after it, whose entry the call leaves.
void generate_code_for_basic_block(pending_block *p, stack_state *next);
// The stack state of the current block, kept in s and put back.
void save_stack_state(stack_state *s);
void restore_stack_state(const stack_state *s);
// Forgets the pending blocks of an earlier run, which ended before its
// blocks were generated.
void clear_pending_blocks();
// Jump, return or fall-through: loads and stores the exit, generates the
// pending blocks, linearises, allocates registers and moves the stack
// pointers.  The caller appends the control transfer and closes the block.
void end_block_jump(int32_t a_count, int32_t b_count, const uint32_t *b_types, int integer_budget,
                    int a_register_limit);
inline void end_block_jump(int32_t a_count, int32_t b_count, const uint32_t *b_types)
{
	end_block_jump(a_count, b_count, b_types, integer_register_budget(), 3);
}
// Stores and linearises the exit, then the comparison of the condition
// (counted by the caller) and the branch to target, with the stack pointer
// moves between them.
void end_block_conditional(const exit_layout &exit, node *condition, label *target, bool branch_if_true);
// The exit layout of an end_block_jump.
exit_layout make_exit_layout(int32_t a_count, int32_t b_count, const uint32_t *b_types, int integer_budget,
                             int a_register_limit);

// Records the stack growth of a block for the stack checks.
void record_stack_growth(basic_block *block, int32_t a_bytes, int32_t b_bytes);
// The return address that a block ending in a JSR pushes below b_bytes.
void record_return_address(basic_block *block, int32_t b_bytes);
// Moves the stack pointer stack_register by bytes (LEA with use_lea, which
// keeps the condition flags).
void emit_stack_adjustment(int32_t bytes, int32_t stack_register, bool use_lea);

// 16 * min(A count, 3) + the B words that travel in float registers.
int32_t register_use_word(int32_t a_count, int32_t b_count, const uint32_t *b_types);
// A jump or call to a label carrying its register-use word (kept in the
// label parameter's offset field, which labels do not otherwise use).
instruction *append_transfer(int opcode, label *target, int32_t use_word);

// Ends the current block record and starts a fresh one (stack model reset,
// block pool released).
void close_block();

// Layouts given by .d and .o, each with a flag that it has not been used.
struct pending_layout {
	bool present;
	int32_t a_count;
	int32_t b_count;
	uint32_t *b_types;        // own copy
};
extern pending_layout pending_d;
extern pending_layout pending_o;
// Set by jsr and jsr_ap, cleared by .o and by the next label: a .o then
// describes the continuation of the call at once.
extern bool call_just_ended;
// Whether control falls from the current block into the next line's label.
extern bool falls_through;

// At the end of the input: whether the code read so far is finished, with
// no call waiting for its continuation and no block that control would
// run on from past the last line.
bool code_is_finished();

// Sets up the current (empty) block's entry with a layout.
void enter_block_with_layout(int32_t a_count, int32_t b_count, const uint32_t *b_types);
