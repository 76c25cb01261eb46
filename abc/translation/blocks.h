// Basic block records, in program order in the block list.  Records come
// from persistent_pool; the code of a block is encoded after the whole file
// has been read.
#pragma once

#include <cstdint>

struct instruction;
struct label;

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

extern basic_block *first_block;
extern basic_block *current_block;

basic_block *new_basic_block();
