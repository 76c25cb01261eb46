// State that the data directives and the block annotations keep between
// lines, and that the rest of the translation and the writers read.
//
// Set up by init_directives (called by the translation set-up) and changed
// only by the directives of directives.cpp and block_annotations.cpp.
#pragma once

#include <cstdint>

struct label;
struct basic_block;

// The label of the last .module; descriptors, records and profile records
// refer to it.  None before the first .module: their module word is then 0,
// so that the run-time's fixed offsets to the name still hold.
extern label *current_module_label;

// Profiling.  profiling_switched_off is set by a .comp string that turns it
// off; .pb then makes no profile record.  current_profile_label is the
// record that blocks defined from now on are charged to (none after .pe),
// profile_kind the kind they get (.pd .pl .pld .pn .pt; the translation
// restores DEFAULT_PROFILE_KIND after every jump and label).  profile_block
// is the block that profiled jumps refer to: the last block charged to the
// record that got a profiling call; .pb forgets it.
constexpr int DEFAULT_PROFILE_KIND = 1;
extern bool profiling_switched_off;
extern label *current_profile_label;
extern int profile_kind;
extern basic_block *profile_block;

// The node-entry annotation (.n, .nu, .a) for the block of the next label.
struct block_annotation {
	bool present;
	int32_t entry_arity;
	label *descriptor_label;
	label *node_entry_label;
};
extern block_annotation pending_annotation;
// Gives the pending annotation, if any, to the block of a label.
void apply_pending_annotation(basic_block *block);

// Also resets the run-time labels that the heap-node instructions keep.
void init_directives();

// The run-time label "yet_args_needed_%d" for i (i >= 32: "yet_args_needed"),
// entered as imported the first time it is asked for.
label *yet_args_needed_label(uint32_t i);
// The run-time label that the apply entry of a block with entry arity
// value k (k = n - 200 of .a n L, k <= -101) calls: "add_empty_node_%d" for
// n; none for n <= 0 (the entry then only jumps).
label *apply_entry_label(int32_t k);
// The run-time label "eval_fill", entered as imported once.
label *eval_fill_label();
// The run-time label "eval_upd_%d" for n, entered as imported.
label *eval_upd_label(int32_t n);
