// What the linearizer files share: the operand descriptor and the
// conversions that force operands into registers.  Not for use outside
// graph/.
#pragma once

#include "graph/instructions.h"
#include "graph/node.h"

#include <cstdint>

// Operand descriptor modes.  A double (float32) value returned among
// integer-class values carries AD_DOUBLE (AD_FLOAT32) on top of its mode.
enum : int32_t {
	AD_REGISTER = 0,
	AD_LABEL_IMMEDIATE = 2,
	AD_INDIRECT = 3,
	AD_IMMEDIATE = 4,
	AD_FLOAT_CONSTANT = 5,
	AD_FLOAT_REGISTER = 6,
	AD_PENDING_LOAD = 7,
	AD_FLOAT32_CONSTANT = 10,
	AD_DOUBLE = 64,
	AD_FLOAT32 = 128,
};

// Where a value is.  The register (of modes register, indirect and float
// register) stays taken while its use counter is above 0; the counter is
// the reference count of the node whose value lives there, or own_count
// when count is null (a temporary of this descriptor alone).
struct ad {
	int32_t mode;
	int32_t reg;
	int32_t offset;          // indirect, label immediate
	int64_t value;           // immediate
	label *l;                // label immediate
	node *load;              // pending indexed load
	double d;
	float f;
	int32_t *count;
	int32_t own_count;
};

// Pending indexed load, kept in the load node's packed-offset slot while the
// load is pending (flag bit 0) or done (bit 1).
struct pending_load {
	int32_t mode;            // AD_PENDING_LOAD (indexed) or AD_INDIRECT
	int32_t address_register;
	int32_t data_register;
	int32_t offset;          // packed offset and scale, or displacement
	int32_t reg;             // the register that received the value
	int32_t *address_count;
	int32_t *index_count;
	int32_t address_own;
	int32_t index_own;
	int64_t packed;          // the packed slot it replaced
};
enum { LOAD_PENDING = 1, LOAD_DONE = 2 };

inline int32_t &use_count(ad *a) { return a->count != nullptr ? *a->count : a->own_count; }

// Descriptor shapes.
void set_register_ad(ad *a, int32_t r);        // own counter 1
void set_shared_register_ad(ad *a, int32_t r, int32_t *count);
void set_immediate_ad(ad *a, int64_t v);
void set_indirect_ad(ad *a, int32_t offset, int32_t base, int32_t *count, int32_t own);

// Register bookkeeping: fixed-role registers are never freed.
void release_register(int32_t r);
void release_float_register(int32_t r);
// Lowers the use counter of the descriptor's register; frees it at 0.
void consume_ad(ad *a);
bool is_owned_register(ad *a, int mode);
bool fits_32(int64_t v);

void ad_to_parameter(ad *a, parameter *p);
parameter ad_parameter(ad *a);
void in_register(ad *a);
void in_data_register(ad *a);
void in_address_register(ad *a);
void in_alterable_data_register(ad *a);
void in_alterable_address_register(ad *a);
void in_alterable_data_register_preferring(ad *a, int32_t preferred);
void in_result_register(ad *a, const node *n);
void in_alterable_result_register(ad *a, const node *n);
void make_data_source(ad *a);
void keep_in_register(node *n, int32_t r, ad *a);
void move_to_address_register_if_preferred(ad *a, const node *n);

void linearize_graph(node *n, ad *a);
// Linearizes graphs[0..n) (null entries skipped) in the goes_before order;
// fromf/fromfs graphs as their reals, with AD_DOUBLE/AD_FLOAT32 added.
void linearize_graph_list(node **graphs, int n, ad *ads);
// With a register hint 2 * r + 1 (0: none) for the allocations and loads
// that can produce their value straight in r.
void linearize_graph_hinted(node *n, ad *a, int64_t hint);
void linearize_load_graph(node *old_value);
// The condition number whose branch or set opcode tests n.
int linearize_condition(node *n);
int linearize_negated_condition(node *n);

enum condition_number {
#define CONDITION(name, branch_true, branch_false, set) CONDITION_##name,
#include "graph/conditions.h"
#undef CONDITION
	NUMBER_OF_CONDITIONS
};

// Indexed by condition_number.
extern const opcode branch_true_opcodes[];
extern const opcode branch_false_opcodes[];
extern const opcode set_opcodes[];

// ---- linearize_float.cpp ----
void linearize_float_graph(node *n, ad *a);
void linearize_float32_graph(node *n, ad *a);
void in_float_register(ad *a);
void in_float32_register(ad *a);
void in_alterable_float_register(ad *a);
void in_alterable_float32_register(ad *a);
parameter float_ad_parameter(ad *a, bool is_double);
void move_float_ad_id(ad *a, int32_t offset, int32_t base, bool is_double);
int linearize_float_comparison(node *n, bool negated);
void linearize_real_to_integer(node *n, ad *a);
void linearize_fromf(node *n, ad *a);
void linearize_fstore(node *n);
void linearize_fregister_store(node *n);
void linearize_float_effect(node *n);

// ---- linearize_heap.cpp ----
void linearize_create(node *n, ad *a, int64_t hint);
void linearize_create_r(node *n, ad *a, int64_t hint);
void linearize_fill(node *n, ad *a);
void linearize_fill_r(node *n, ad *a);
void linearize_copy_node(node *n, ad *a);
// A stack-slot store of a fresh create or fill, written straight into the
// slot; false when the value has no such shape.
bool linearize_heap_store(node *store);
// Linearizes the word slots first..arity-1 of n in goes_before order.
void linearize_slot_graphs(node *n, int first, ad *ads);
void write_ad_to_memory(ad *a, int32_t offset, int32_t base);

// ---- linearize_indexed.cpp ----
void linearize_indexed_load(node *n, ad *a, int64_t hint);
void linearize_store_x(node *n, ad *a);
void carry_out_pending_load(node *load, bool float_target);
void linearize_result(node *n, ad *a);
// Loads every word of a load_multiple that is still used into registers;
// its result nodes become those registers.
void linearize_load_multiple(node *m);
void linearize_two_results_operator(node *selector, ad *a);
