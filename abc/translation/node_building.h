// Helpers shared by the translations of the heap-node instructions
// (node_building.cpp, node_filling.cpp, argument_access.cpp, caf.cpp).
#pragma once

#include <cstdint>

struct label;
struct node;

// Descriptors of boxed basic values, defined by the run-time.
enum basic_descriptor : int {
	BOOL_DESCRIPTOR,
	CHAR_DESCRIPTOR,
	INT_DESCRIPTOR,     // "dINT"
	REAL_DESCRIPTOR,
	FLOAT_DESCRIPTOR,   // boxed float32
	FILE_DESCRIPTOR,
	STRING_DESCRIPTOR,  // "__STRING__"
	NUMBER_OF_BASIC_DESCRIPTORS
};

bool is_label_name(const char *name, const char *expected);

// The descriptor label D (entered as data); "INT" stands for "dINT".
label *descriptor_label(const char *name);
// The descriptor_address node of D for arity n: cached in the label for the
// current block and arity outside parallel mode.
node *descriptor_node(label *descriptor, int32_t arity);
node *basic_descriptor_node(basic_descriptor d);
label *basic_descriptor_label(basic_descriptor d);
// A node-entry label named by build, fill and the like, with its arity and
// descriptor ("__": none).
label *node_entry_label(const char *name, int32_t arity, const char *descriptor);
// The same for push_node, set_entry and create: arity 0, descriptor "EMPTY".
label *empty_node_entry_label(const char *name);
// "__cycle__in__spine" (parallel mode: "__reserve") as word 0 of a node
// that is being filled.
node *cycle_node();
// Enters "eval_upd_%d" for a build or fill of a node-entry label that
// .implab gave another node entry than eval_fill.
void enter_update_label_for(label *entry, int32_t arity);
label *static_node_table(const char *name);

// The evaluated-node layout of arguments: up to 2 in place, otherwise the
// first in place and the others in an argument block.  words[0] is the
// descriptor; the result has 1 + min(n, 2) words (written to words).
int arguments_in_node_layout(node *descriptor, node *const *arguments, int32_t n, node **words);
// A create of count words (null: left unwritten).
node *create_of_words(node *const *words, int count);
// A fill of target with count words (null: left as it is).
node *fill_of_words(node *target, node *const *words, int count);
// Load of argument i (from 1) of a node of arity n (block: its argument
// block, loaded once by the caller or null).
node *load_argument(node *n, int32_t arity, int32_t i, node **block);

// Limit on the words of one node that an instruction may name; larger
// operands are a reader error.
constexpr int64_t MAX_NODE_WORDS = 4096;
void check_node_size(int64_t words);
