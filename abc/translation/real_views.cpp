#include "abc/translation/real_views.h"

#include "graph/node.h"

static node *as_real_node(node *word, bool is_double)
{
	node_kind wrapper = is_double ? fromf_node : fromfs_node;
	switch (word->kind) {
	case load_node:
	case load_id_node:
	case load_x_node:
	case result_node: {
		// to_double_graph builds the real load beside the word (taking its
		// place in the indexed load or multiple load); the word becomes the
		// wrapper around it, so every other user of the word sees the view.
		node *real = is_double ? to_double_graph(word) : to_float32_graph(word);
		word->kind = wrapper;
		word->arity = 0;
		word->slots[0].n = real;
		return real;
	}
	default:
		if (word->kind == wrapper)
			return word->slots[0].n;
		return is_double ? to_double_graph(word) : to_float32_graph(word);
	}
}

node *as_double_node(node *word)
{
	return as_real_node(word, true);
}

node *as_float32_node(node *word)
{
	return as_real_node(word, false);
}
