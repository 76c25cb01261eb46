// The label table of the translation (the records are in program/model.h).
//
// Named labels are found through a hash table and walked in the order of
// their insertion tree (see program/model.h).
#pragma once

#include "program/model.h"

#include <cstdint>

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
// The run-time labels of abi/layout.def, RL_ + the id.
enum runtime_label_id : int {
#define RUNTIME_LABEL(id, name, kind) RL_##id,
#include "abi/layout.def"
	NUMBER_OF_RUNTIME_LABELS
};
// Entered on first use after init_labels, which forgets them with the table.
label *runtime_label(runtime_label_id id);
label *replace_label(const char *name);
// As define_data_label, but the label is placed later by the caller, in the
// data section the caller has started, after the words that precede it.
label *reserve_data_label(const char *name, uint32_t flags);
label *define_data_label(const char *name, uint32_t flags);
// "e_%d" with the next local name number.
label *new_local_label(uint32_t flags);
void print_imports_and_exports();
