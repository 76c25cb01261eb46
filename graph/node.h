// The instruction graph of one basic block.
//
// Nodes come from block_pool and die when the block has been generated;
// nothing outside the block may keep a pointer to one.  Nodes are shared
// freely (operand of several nodes, value of several stack slots).
//
// Two-operand kinds: slot 0 is the right operand, slot 1 the left one, and
// the value is left OP right (sub: slot 1 - slot 0; shifts: slot 1 shifted
// by slot 0; comparisons: slot 1 compared with slot 0).  The translation puts
// the operand that was on top of the B stack in slot 1.
//
// Field widths are ours: counts and arities are 32 bits wide so that no valid
// input can overflow them.
#pragma once

#include <cstdint>

struct label;

enum node_kind : int16_t {
#define NODE_KIND(name, value_class, family) name##_node,
#include "graph/node_kinds.h"
#undef NODE_KIND
	number_of_node_kinds
};

extern const char *const node_kind_names[];
// 'I' integer-class word, 'D' double, 'S' float32, 'E' effect.
extern const char node_value_classes[];

// The families of graph/node_kinds.h.
enum node_family : uint8_t {
	integer_operation_family,
	comparison_family,
	float_operation_family,
	float_unary_family,
	float_field_load_family,
	unary_family,
	leaf_family,
	real_conversion_family,
	sequence_family,
	selection_family,
	field_load_family,
	indexed_load_family,
	construction_family,
	store_family,
	indexed_store_family,
	other_family,
};
extern const node_family node_families[];
// The family of kind; other_family for a code outside the list.
inline node_family node_family_of(node_kind kind)
{
	return kind >= 0 && kind < number_of_node_kinds ? node_families[kind] : other_family;
}

struct node;

union node_slot {
	node *n;
	int64_t i;     // 32-bit offsets and register numbers in the low half
	double d;
	float f;
	label *l;
	void *p;
};

// location values, set by the register-use calculation
enum : uint8_t {
	LOCATION_NOT_CALCULATED = 0,
	LOCATION_ADDRESS_REGISTER = 1,
	LOCATION_DATA_REGISTER = 2,
	LOCATION_MEMORY = 3,     // memory operand addressed through an address register
	LOCATION_IMMEDIATE = 4,
};

struct node {
	node_kind kind;
	// Slot count of variable kinds (create, fill, node_args, load_multiple,
	// the two-results kinds); the selected word for result and fresult; the
	// flag word of the indexed loads (bit 0 pending memory operand, bit 1
	// loaded into a register); 0 otherwise.
	int32_t arity;
	int32_t reference_count;
	// > 0: wanted in an address register; < 0: in a data register;
	// 0: the kind's default.
	int32_t address_preference;
	int32_t a_regs_used;
	int32_t d_regs_used;
	int32_t a_regs_held;
	int32_t d_regs_held;
	uint8_t mark;        // 1 root (mark_graph_1), 2 reached (mark_graph_2)
	uint8_t location;    // LOCATION_*
	uint8_t owns_result;
	// Evaluation order of two- and three-operand kinds (nonzero: slot 0
	// first); for fregister: 2 double, 1 float32.
	uint8_t order;
	int32_t slot_count;  // slots allocated behind the header
	node_slot slots[1];  // really slot_count entries
};

// Indexed loads: slots are array, packed offset and scale, index (or null),
// link to the next node of the block's indexed load list.
// Indexed stores: value, array, packed offset and scale, index (or null),
// the indexed load list head when the store was made.
enum { X_ARRAY = 0, X_PACKED = 1, X_INDEX = 2, X_LOAD_LINK = 3 };
enum { XS_VALUE = 0, XS_ARRAY = 1, XS_PACKED = 2, XS_INDEX = 3, XS_LOAD_LIST = 4 };

// Per-block state beside the graphs, reset at every block start.
// A node whose side effect must happen even when no stack slot keeps it:
// a fill of a node that is then popped still updates that node.
struct effect_cell {
	effect_cell *next;
	node *effect;
};

// A read of a node's words (load_id and its relatives, load_multiple, the
// source of a node copy) made in this block.  A fill, or a node copy, takes the reads of its
// target made before it: the linearizer carries out those still pending
// before the words are written, so that they see the old words.
struct read_cell {
	read_cell *next;
	node *read;
};

struct graph_block_state {
	node *indexed_load_list;
	read_cell *node_reads;       // reads of node words; newest first
	read_cell *node_writes;      // fills and node copies; newest first
	effect_cell *effects;        // effects dropped from the stacks; newest first
	node *a_register_nodes[3];   // gregister nodes of A0..A2
	node *d_register_nodes[7];   // gregister nodes of D0..D6
	node *f_register_nodes[8];   // fregister nodes of FP0..FP7
};
extern graph_block_state graph_state;

void reset_graph_state();
void record_effect(node *effect);
// The reads of its target that a fill, fill_r, fill_rs or copy_node took
// when it was made (kept in its last slot).
read_cell *reads_before_write(const node *writer);
// Whether reads of n's words were made in this block.
bool has_node_reads(const node *n);
// The node as the block last wrote it: the newest fill or node copy of n
// (of that one, and so on), or n itself.  An entry that still holds a node
// written through another entry reads and writes it through that write.
node *latest_version(node *n);
// Whether a read of a node (load_id and its relatives, load_multiple, a
// node copy) covers bytes of the node's word number word.
bool read_overlaps_word(const node *read, int32_t word);

// Constructors: each node is fresh from block_pool with reference_count,
// address_preference, mark and location 0.
node *new_node(node_kind kind, int arity, int slot_count);
node *new_unary(node_kind kind, node *operand);
node *new_dyadic(node_kind kind, node *slot0, node *slot1);
node *new_overflow_op(node_kind kind, node *right, node *left);
node *new_test_o(node *operation);
node *new_node_args(node *n, int number_of_arguments);
node *new_copy_node(node *source, node *destination);
node *new_create(node *word0);
node *new_create(node *word0, node *word1);
node *new_create(node *word0, node *word1, node *word2);
node *new_create_n(int number_of_words);
node *new_create_r(node *descriptor, node *value);
node *new_create_rs(node *descriptor, node *value);
node *new_exit_false(label *target, node *condition, node *value);
node *new_fill(node *target, node *source);
node *new_fill(node *target, node *descriptor, node *word1);
node *new_fill(node *target, node *descriptor, node *word1, node *word2);
node *new_fill_n(node *target, int number_of_words);
node *new_fill_r(node *target, node *descriptor, node *value);
node *new_fill_rs(node *target, node *descriptor, node *value);
node *new_load(int32_t offset, int32_t register_number);
node *new_fload(int32_t offset, int32_t register_number);
node *new_floads(int32_t offset, int32_t register_number);
node *new_load_i(int64_t value);
node *new_fconst(double value);
node *new_fconsts(float value);
node *new_load_id(int32_t offset, node *address);
node *new_load_b_id(int32_t offset, node *address);
node *new_load_des_id(int32_t offset, node *address);
node *new_fload_id(int32_t offset, node *address);
node *new_floads_id(int32_t offset, node *address);
node *new_load_x(node_kind kind, node *array, int32_t offset, int scale_shift, node *index);
node *new_store(int32_t offset, int32_t register_number, node *value, node *old_value);
node *new_fstore(int32_t offset, int32_t register_number, node *value, node *old_value);
node *new_fstores(int32_t offset, int32_t register_number, node *value, node *old_value);
node *new_register_store(int32_t register_number, node *value);
node *new_fregister_store(int32_t register_number, node *value);
node *new_fregister_stores(int32_t register_number, node *value);
node *new_store_x(node_kind kind, node *value, node *array, int32_t offset, int scale_shift, node *index);
node *new_label_address(label *l);
node *new_label_address(label *l, int32_t offset);
node *new_descriptor_address(label *l, int arity);
node *new_load_multiple(int32_t offset, node *address, int number_of_words);
node *new_result(int word_number, node *multiple);
node *new_gregister(int32_t register_number);
node *new_fregister(int32_t register_number);
node *new_fregisters(int32_t register_number);
node *new_keep(node *effect, node *value);
node *new_fkeep(node *effect, node *value);

node *to_double_graph(node *n);
node *to_float32_graph(node *n);
