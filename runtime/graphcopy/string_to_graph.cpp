// Rebuilding a graph from its flat form (graph_to_string.cpp).
//
// The flat items are decoded in order; a stack of slots (where the next
// decoded node pointer goes) grows down from the end of the free area while
// the nodes are built upwards from the heap pointer.  The header word of
// every item decoded is replaced by the address of its new node (or of the
// static node that stands for it), which a back-reference then reads.  When
// the free area runs out, the headers are put back from word 0 of those
// nodes (a static node's word 0 equals the header it replaced), the heap is
// collected and the decoding starts again.
#include "node_shapes.h"

namespace {

struct builder {
	word *heap;           // next free heap word
	word *slots;          // lowest pending slot (grows down)
};

// Builds the node of the item at `item` and stores it in *slot; returns the
// item's end, or 0 when the free area is used up.
word *build(builder &bd, word *item, word *slot)
{
	word w = *item;
	if ((w & 3) == 1) {
		*slot = *(item + (static_cast<long long>(w) - 1) / 8);
		return item + 1;
	}
	if ((w & 3) == 3) {
		*slot = w - 3;
		return item + 1;
	}
	node_shape s = describe_words(item);
	word *end = item + 1 + s.inline_words;
	word shared = s.kind == shape_basic                                 ? static_node_for(w, item[1])
	              : s.kind == shape_constructor && s.node_words == 0 ? static_node_for(w, 0)
	                                                                 : 0;
	if (shared) {
		*slot = shared;
		*item = shared;
		return end;
	}
	if (s.node_words + s.block_words + s.pointers > word(bd.slots - bd.heap))
		return nullptr;
	word *n = bd.heap;
	bd.heap += s.node_words + s.block_words;
	n[0] = w;
	if (s.block_words)
		n[2] = as_word(n + s.node_words);
	for (word j = 0; j < s.inline_words; ++j)
		*inline_word_address(n, s, j) = item[1 + j];
	if (s.kind == shape_thunk)
		for (word j = 1 + s.pointers + s.b_arguments; j < s.node_words; ++j)
			n[j] = 0;   // the words a short thunk keeps for its result
	for (word i = s.pointers; i-- > 0;)
		*--bd.slots = as_word(pointer_field_address(n, s, i));
	*slot = as_word(n);
	*item = as_word(n);
	return end;
}

// Puts back the headers of the items before `reached`.
void undo_headers(word *item, word *reached)
{
	while (item < reached) {
		word w = *item;
		if ((w & 3) == 1 || (w & 3) == 3) {
			++item;
			continue;
		}
		*item = as_node(w)[0];
		item += 1 + describe_words(item).inline_words;
	}
}

// Heap words that decoding the flat words takes: the nodes (static ones
// take none) and the deepest stack of pending slots.
word words_to_build(const word *item, const word *end)
{
	word nodes = 0, pending = 1, deepest = 1;
	while (item < end && pending > 0) {
		--pending;
		word w = *item;
		if ((w & 3) == 1 || (w & 3) == 3) {
			++item;
			continue;
		}
		node_shape s = describe_words(item);
		bool shared = s.kind == shape_basic ? static_node_for(w, item[1]) != 0
		                                    : s.kind == shape_constructor && s.node_words == 0;
		if (!shared)
			nodes += s.node_words + s.block_words;
		pending += s.pointers;
		if (pending > deepest)
			deepest = pending;
		item += 1 + s.inline_words;
	}
	return nodes + deepest;
}

} // namespace

extern "C" void rt_copy_string_to_graph(thread_block *b, register_frame *f)
{
	for (bool collected = false;; collected = true) {
		word *string = as_node(f->rcx);
		word *flat = string + 2, *flat_end = flat + string[1] / 8;
		word *start = as_node(b->saved_heap_pointer);
		builder bd{start, start + b->saved_free_words};
		word *slot_top = bd.slots;
		word result = 0;
		word *item = flat;
		word *slot = &result;
		while (item && item < flat_end) {
			word *reached = item;
			item = build(bd, item, slot);
			if (!item) {
				undo_headers(flat, reached);
				break;
			}
			if (bd.slots == slot_top)
				break;
			slot = as_node(*bd.slots++);
		}
		if (item) {
			// The string is left as it came, so that it can be copied again.
			undo_headers(flat, item);
			b->saved_free_words -= word(bd.heap - start);
			b->saved_heap_pointer = as_word(bd.heap);
			f->rcx = result;
			return;
		}
		// The collection leaves exactly the room that the decoding takes, so
		// the second attempt cannot fail.
		if (collected)
			runtime_error("Heap full.\n", true);
		collect_keeping_rcx(b, f, words_to_build(flat, flat_end));
	}
}

// A collection from C++ with the node in rcx as a root: it goes on the A
// stack for the collector and comes back with its new address.
void collect_keeping_rcx(thread_block *b, register_frame *f, word words)
{
	if (words > b->heap_bytes / 8)
		runtime_error("Heap full.\n", true);
	word *sp = as_node(b->saved_a_stack_pointer);
	sp[0] = f->rcx;
	b->saved_a_stack_pointer += 8;
	word free_words = b->saved_free_words;
	b->saved_free_words = free_words - words;   // below zero: the request of the collector
	gc_collect(b, f);
	b->saved_free_words += words;
	b->saved_a_stack_pointer -= 8;
	f->rcx = sp[0];
}
