// Constant applicative forms: pushcaf, testcaf and fillcaf on the record
// that .caf K a b places in the data.
//
// K holds a count word and then a node values and b basic values.  Until the
// CAF has been evaluated the count word is 0 (testcaf), afterwards the number
// of node words the collectors must treat as roots (at least 1).  A CAF with
// node values is linked into the run-time's list through the word at K - 8.
#include "abc/translation/node_building.h"

#include "abc/translation/labels.h"
#include "abc/translation/stack_model.h"
#include "abc/translation/translate.h"
#include "graph/node.h"

static label *caf_label(const char *name)
{
	return enter_label(name, 0);
}

void push_caf(const char *caf, uint32_t a_size, uint32_t b_size)
{
	check_node_size(int64_t(a_size) + b_size);
	node *k = new_label_address(caf_label(caf));
	for (uint32_t j = b_size; j >= 1; --j)
		push_b_value(new_load_id(int32_t(8 * (a_size + j)), k));
	for (uint32_t j = a_size; j >= 1; --j)
		push_a_value(new_load_id(int32_t(8 * j), k));
}

void test_caf(const char *caf)
{
	push_b_value(new_load_id(0, new_label_address(caf_label(caf))));
}

// fillcaf K a b: the values stay on the stacks.  The fill is made a part of
// a value that the block keeps (the B top, or the CAF list stores that
// A entry 0 keeps), so that it is carried out.
void fill_caf(const char *caf, uint32_t a_size, uint32_t b_size)
{
	int64_t size = int64_t(a_size) + b_size;
	check_node_size(size);
	label *k = caf_label(caf);
	node *words[MAX_NODE_WORDS + 1];
	words[0] = new_load_i(a_size > 0 ? a_size : 1);
	for (uint32_t i = 0; i < a_size; ++i)
		words[1 + i] = get_a_element(int(i));
	for (uint32_t i = 0; i < b_size; ++i)
		words[1 + a_size + i] = get_b_element(int(i));
	node *fill = fill_of_words(new_label_address(k), words, int(size) + 1);
	if (a_size == 0) {
		node *top = get_b_element(0);
		if (top->kind == fromf_node)
			put_b_element(0, new_unary(fromf_node, new_fkeep(fill, top->slots[0].n)));
		else
			put_b_element(0, new_keep(fill, top));
		return;
	}
	// Append K: the link word of the last record (at Q - 8, Q the list
	// pointer's value) and the list pointer both get K's address.
	label *list_pointer = runtime_label(RL_caf_listp);
	node *q = new_load_id(0, new_label_address(list_pointer));
	node *link = new_dyadic(add_node, new_load_i(-8), q);
	node *linked = new_fill(link, fill);
	node *appended = new_fill(new_keep(linked, new_label_address(list_pointer)), new_label_address(k));
	put_a_element(0, new_keep(appended, get_a_element(0)));
}
