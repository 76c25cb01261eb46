// Labels: every code and data address that generated code names.
//
// Named labels are found through a hash table; they are walked in the order
// of a binary search tree (unsigned byte-wise name comparison) into which
// the names were inserted as they came, never rebalanced, as the object
// writer's symbol order and the listing are defined by it.  Numbered labels
// (made by the code generator) are in a list, newest first.  Records come from persistent_pool and
// live for the whole run.  Numbers and indices are 32 bits wide so that long
// inputs cannot overflow them; the object writer checks the limits of the
// file format where a symbol index must fit its fields.
#pragma once

#include <cstdint>

struct node;
struct basic_block;
struct object_symbol;
using object_section = object_symbol;  // as in object/images.h

enum : uint32_t {
	LABEL_IMPORTED = 1,
	LABEL_EXPORTED = 2,
	LABEL_DEFINED = 4,
	LABEL_HAS_ENTRY_LAYOUT = 8,
	LABEL_DATA = 16,
	LABEL_DESCRIPTOR_ARITY = 32,
	LABEL_DEFERRED_COPY = 64,     // with 32, on the numbered copy made by set_defer
	LABEL_NODE_ENTRY = 128,
	LABEL_COMPARE_BLOCK = 8192,
};

// label_index values below 0
enum : int32_t {
	LABEL_NOT_PLACED = -1,
	LABEL_IN_CODE = -2,
	LABEL_IN_DATA = -3,
};

struct label {
	const char *name;          // null for numbered labels
	int32_t label_number;      // nonzero for numbered labels ("L%d", "l_%d")
	uint32_t flags;
	int32_t entry_a_size;      // with LABEL_HAS_ENTRY_LAYOUT
	int32_t entry_b_size;
	// During translation: float/double mask pairs of the entry's B words
	// (one pair per 32 words); after placement: the section.
	union {
		uint32_t *entry_b_types;
		object_section *section;
	};
	// During translation: storage for one mask pair; after placement: the
	// byte offset in the section.
	union {
		uint32_t inline_b_types[2];
		int64_t offset;
	};
	// LABEL_NOT_PLACED, LABEL_IN_CODE, LABEL_IN_DATA, or 0 and up: a
	// provisional number, or the external symbol index of an undefined label.
	int32_t label_index;
	int32_t descriptor_arity;
	label *descriptor_link;
	// The node yielding this label's address plus an offset in the current
	// block (for .implab labels: the node entry label instead).
	union {
		node *cached_address_node;
		label *node_entry_label;
	};
	basic_block *cache_block;
	int32_t cache_offset;
	// block_pool_generation when the node was cached: a label that starts
	// an empty block reuses its record but not the pool.
	unsigned cache_generation;
	label *next_numbered;      // list of numbered labels
};

// One named label of the table.  order is the entry's number in the order
// of insertion; left and right link the walk's tree (see walk_label_tree).
struct label_tree_node {
	label_tree_node *left;
	label_tree_node *right;
	label *record;
	uint32_t order;
};

extern label *numbered_labels;     // newest first, linked through next_numbered
extern int32_t next_label_number;
extern int32_t next_provisional_index;
extern int32_t local_name_counter;

void init_labels();
label *enter_label(const char *name, uint32_t flags);
// The run-time labels of abi/layout.def, RL_ + the id.
enum runtime_label_id : int {
#define RUNTIME_LABEL(id, name, kind) RL_##id,
#include "abi/layout.def"
	NUMBER_OF_RUNTIME_LABELS
};
// Entered on first use after init_labels, which forgets them with the table.
label *runtime_label(runtime_label_id id);
label *new_numbered_label(uint32_t flags);
label *replace_label(const char *name);
// As define_data_label, but the label is placed later by the caller, in the
// data section the caller has started, after the words that precede it.
label *reserve_data_label(const char *name, uint32_t flags);
label *define_data_label(const char *name, uint32_t flags);
// "e_%d" with the next local name number.
label *new_local_label(uint32_t flags);
void print_imports_and_exports();
// Calls visit for every named label, in the listing's walk order (node,
// left subtree, right subtree) of the insertion tree.  Labels entered by
// visit are not visited in this walk.
void walk_label_tree(void (*visit)(label *l, void *context), void *context);
