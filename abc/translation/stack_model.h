// The abstract A and B stacks of the current basic block, and the
// conventions by which stack entries travel in registers between blocks.
//
// Only the entries that the block touches have an element; the others stay
// in memory untouched.  Elements come from block_pool.  Offsets are relative
// to the stack top at block entry: 0 is the entry top, n is n places below
// it, negative offsets are entries pushed by the block.
//
// Memory slot of an entry at offset k (A5, A7 as at block entry):
//   A: A5 - 8 * (k + a_memory_shift) - 8   (the A stack grows upwards)
//   B: A7 + 8 * (k + b_memory_shift)       (the B stack grows downwards)
#pragma once

#include "graph/node.h"

#include <cstdint>

struct basic_block;
struct label;

// element_flags bits, set and read only by the passes over pending blocks
enum : uint16_t {
	ELEMENT_NOT_READ_LATER = 1,   // the following block does not read it from memory
	ELEMENT_NEEDED = 2,           // its value is a root the following blocks need
	ELEMENT_REMOVED = 4,          // its store and the following load were removed
	ELEMENT_KEPT = 8,
};

struct stack_element {
	stack_element *next;      // ascending offset
	int32_t offset;
	uint16_t element_flags;
	node *value;              // null once the value is known to be unused
	node *loaded;             // the node that read the entry at block entry, or null
};

// Float and double masks of B-stack words: one pair per 32 words, word i
// (0 = top) in bit i % 32 of pair i / 32.  A null pointer means all integer.

inline bool b_word_is_float(const uint32_t *masks, int i)
{
	return masks != nullptr && (masks[2 * (i >> 5)] >> (i & 31) & 1) != 0;
}
inline bool b_word_is_double(const uint32_t *masks, int i)
{
	return masks != nullptr && (masks[2 * (i >> 5) + 1] >> (i & 31) & 1) != 0;
}
// A zeroed mask array for n words, in block_pool or persistent_pool.
uint32_t *new_b_types(int32_t n_words, bool persistent);
uint32_t *copy_b_types(const uint32_t *masks, int32_t n_words, bool persistent);
void set_b_type(uint32_t *masks, int i, bool is_float, bool is_double);

// The whole per-block stack state; a pending call block keeps a copy.
struct stack_state {
	stack_element *a_elements;
	stack_element *b_elements;
	int32_t a_top, b_top;
	int32_t a_memory_shift;       // 0 .. -3
	int32_t b_memory_shift;
	int32_t a_entry_count, b_entry_count;
	int32_t a_exit_registers;
	int32_t b_exit_run;
	uint32_t double_entry_registers;  // bit n: FPn holds a double at entry
	graph_block_state graph;      // register node tables, indexed load list
};

extern stack_state stacks;

// Where one B word travels at a block boundary.
enum b_word_place : uint8_t {
	B_MEMORY = 0,          // integer word (or a double with float registers off)
	B_INTEGER_REGISTER = 1,
	B_DOUBLE_REGISTER = 2,
	B_FLOAT32_REGISTER = 3,
	B_DOUBLE_MEMORY = 4,   // double beyond the float budget: fromf(fload)
	B_FLOAT32_MEMORY = 5,  // float32 beyond the float budget: fromfs(floads)
};

constexpr int FLOAT_REGISTER_BUDGET = 8;
// 7 integer registers carry B words, 6 in parallel mode (D6 is reserved).
int integer_register_budget();

// The registers of the top n B words under the entry/exit rules.  Only the
// register words are listed (at most 7 + 8); every other word is in memory.
constexpr int MAX_B_REGISTER_WORDS = 7 + FLOAT_REGISTER_BUDGET;
struct b_register_word {
	int32_t index;            // from the top
	b_word_place place;
	int32_t register_number;  // D or FP number
};
struct b_register_layout {
	int32_t n_words;
	const uint32_t *types;
	b_register_word words[MAX_B_REGISTER_WORDS];
	int32_t n_register_words;
	int32_t integer_registers;
	int32_t float_registers;
	int32_t register_run;     // words from the top before the first memory word
	uint32_t double_mask;     // bit l: the l-th float register word is a double
};
b_register_layout layout_b_registers(int32_t n_words, const uint32_t *types, int integer_budget);
// Place of word i (0 = top) of the layout; register_number set for registers.
b_word_place b_word_place_of(const b_register_layout &layout, int32_t i, int32_t *register_number);

// A new element (block_pool), and its link into list (that of `stacks` or
// of a saved state) in ascending offset order.
stack_element *new_element(int32_t offset, node *value, node *loaded);
void insert_element(stack_element **list, stack_element *e);

// Element access: n counts from the current top (0 = top).
node *get_a_element(int n);
void put_a_element(int n, node *value);
void push_a_value(node *value);
node *pop_a_value();
void drop_a_element();
node *get_b_element(int n);
void put_b_element(int n, node *value);
void push_b_value(node *value);
node *pop_b_value();
void drop_b_element();
void insert_b_below(node *value, int n);
// As insert_b_below; missing words whose types say float are loaded as
// fromf(fload) / fromfs(floads) views (with float registers).
void insert_b_below_typed(node *value, int n, const uint32_t *types);
// A value that changes memory besides being the entry's value: a fill of a
// node, a node copy, an array store, or a value kept with such an effect.
// Dropping it from the stack must not drop the change.
bool has_side_effect(const node *n);
int32_t count_a_entries();
int32_t count_b_entries(uint32_t **types);

node *new_a_load(int32_t offset);
node *new_b_load(int32_t offset);
int32_t a_slot_offset(int32_t element_offset, int32_t memory_shift);
int32_t b_slot_offset(int32_t element_offset, int32_t memory_shift);

// Block entry with n live A entries / B words.
void set_a_entry(int32_t n);
void set_b_entry(int32_t n, const uint32_t *types);

// Empties the stack model (no elements, all counters 0).
void clear_stack_state();
// To be called after `stacks` is replaced by a saved state, whose lists
// may have been relinked meanwhile: drops the search trees over the lists.
void forget_element_indexes();

// Block exit, steps 1 to 7 of the convention: loads of the exit registers,
// stores, roots, linearisation; then the stack pointer adjustment.  The
// integer budget is that of the exit layout (rtn may lower it).
struct exit_layout {
	int32_t a_count;
	int32_t b_count;
	const uint32_t *b_types;
	int integer_budget;
	int a_register_limit;
};
// A-stack growth and B-stack shrink in bytes, as left after linearisation.
struct stack_displacements {
	int32_t a_bytes;
	int32_t b_bytes;
};
void load_exit_entries(const exit_layout &exit);
// Stores, roots and linearisation; extra_root (a condition already counted)
// may be null.  Returns the live-out register masks for the allocator.
struct live_registers {
	uint32_t address_mask;
	uint32_t data_mask;
	uint32_t float_mask;
	uint32_t double_mask;
};
live_registers store_and_linearize_exit(const exit_layout &exit, node *held_value = nullptr);
// held_value non-null: the exit stores of that value are counted with the
// roots but not linearised; linearize_held_exit_stores linearises them
// (after the branch condition that computes the value).
void linearize_held_exit_stores();
stack_displacements exit_displacements();
