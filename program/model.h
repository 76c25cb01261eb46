// The program as every layer sees it: labels and basic blocks.
//
// The translation makes these records (abc/translation: labels.cpp keeps the
// label table, translation_state.cpp and code_labels.cpp the block list and
// the labels of each block); the linearizers, the optimisers, the object
// writer and the MASM writer read them and add the few labels they need.
// This header sits below all of them, so that none of the later layers
// depends on the translation's own headers.
//
// Labels name every code and data address that generated code names.  Named
// labels are walked in the order of a binary search tree (unsigned byte-wise
// name comparison) into which the names were inserted as they came, never
// rebalanced, as the object writer's symbol order and the listing are
// defined by it.  Numbered labels (made by the code generator) are in a list,
// newest first.  Label and block records come from persistent_pool and live
// for the whole run.  Numbers and indices are 32 bits wide so that long
// inputs cannot overflow them; the object writer checks the limits of the
// file format where a symbol index must fit its fields.  The code of a block
// is encoded after the whole file has been read.
#pragma once

#include <cstdint>

struct node;
struct basic_block;
struct instruction;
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

struct label_list {
	label_list *next;
	label *l;
};

enum : uint8_t {
	BLOCK_DECLARED_ENTRY = 1,      // starts at a label whose layout came from .o
	BLOCK_FALLS_INTO = 2,          // control falls in from the block before
	BLOCK_PROFILE_KIND_SHIFT = 2,  // bits 2..4: profile kind
	BLOCK_PROFILE_KIND_MASK = 7 << 2,
};

constexpr int32_t NO_ENTRY_ARITY = -100;

struct basic_block {
	basic_block *next;
	instruction *first_instruction;
	instruction *last_instruction;
	label_list *labels;            // in definition order
	int32_t heap_words;            // > 0: heap check at block start
	int32_t a_entry_registers;     // 0..3
	int32_t b_entry_registers;     // 0..7
	int32_t entry_arity;           // NO_ENTRY_ARITY when there is no arity word
	int32_t a_growth;              // bytes, for stack checks
	int32_t b_growth;
	uint8_t block_flags;
	label *descriptor_label;       // .n / .nu
	label *node_entry_label;       // .n / .nu / .a
	label *profile_label;
	uint32_t float_entry_mask;     // bit j: j-th float entry word is a double
};

extern basic_block *first_block;   // the block list, in program order
extern basic_block *current_block;

// The label table.
label *enter_label(const char *name, uint32_t flags);
label *new_numbered_label(uint32_t flags);
// Calls visit for every named label, in the listing's walk order (node,
// left subtree, right subtree) of the insertion tree.  Labels entered by
// visit are not visited in this walk.
void walk_label_tree(void (*visit)(label *l, void *context), void *context);
// Appends l to the block's labels.
void add_label_to_block(basic_block *block, label *l);
