// Copying a graph into a string node: the flat form of node_shapes.h in
// preorder, each word one of
//     header          descriptor pointer (bits 10) or thunk entry (bits 00)
//     back-reference  (header address + 1) - (address of this word): bits 01
//     external        address of a node outside the heap + 3: bits 11
//
// The free area is the working space:
//     [string header | flat words ->    |  <- pending field addresses]
//     rdi                              low                rdi + 8 * r15
// While a graph is being encoded, word 0 of every encoded node holds the
// address of its header copy + 1 (odd, so a second visit sees it); a second
// walk in the same order, led by the flat words, puts the headers back, also
// when the free area ran out half way.  That walk rebuilds the pending stack
// as it was at each point of the encoding, so the flat words never enter
// the deepest part the stack ever reached (below `low`): flat words written
// after the stack shrank would otherwise lie where the walk pushes again.
#include "node_shapes.h"

namespace {

struct flattener {
	word *out;            // next flat word
	word *pending;        // lowest pending field address (grows down)
	word *low;            // the lowest that pending has been
	word *flat_start;
	word heap_start, heap_bytes;
};

bool outside_heap(const flattener &fl, word p) { return p - fl.heap_start >= fl.heap_bytes; }

// Pushes the pointer fields of node p so that the first is taken first
// (the room was checked by encode).
void push_fields(flattener &fl, word *p, const node_shape &s)
{
	for (word i = s.pointers; i-- > 0;)
		*--fl.pending = as_word(pointer_field_address(p, s, i));
	if (fl.pending < fl.low)
		fl.low = fl.pending;
}

// Encodes the node p; false when the free area is used up (p is then left
// as it was).
bool encode(flattener &fl, word p)
{
	if (fl.out == fl.low)
		return false;
	if (outside_heap(fl, p)) {
		*fl.out++ = p + 3;
		return true;
	}
	word *n = as_node(p);
	if (n[0] & 1) {
		*fl.out = n[0] - as_word(fl.out);
		++fl.out;
		return true;
	}
	node_shape s = describe_words(n);
	// The flat words must stay below the stack's deepest point, the new one
	// included.
	word room = word(fl.low - fl.out);
	word below_pending = word(fl.pending - fl.out);
	if (1 + s.inline_words > room || 1 + s.inline_words + s.pointers > below_pending)
		return false;
	word *header = fl.out;
	*fl.out++ = n[0];
	for (word j = 0; j < s.inline_words; ++j)
		*fl.out++ = *inline_word_address(n, s, j);
	n[0] = as_word(header) + 1;
	push_fields(fl, n, s);
	return true;
}

} // namespace

// Walks the graph again, reading the flat words up to `end`, and puts every
// replaced word 0 back.  The walk meets the nodes in the order of the
// encoding, so its pending stack, from stack_top down, is the encoding's at
// each point and never reaches the flat words.
static void restore_graph(word *flat, word *end, word root, word *stack_top)
{
	word *pending = stack_top;
	word *cursor = flat;
	word p = root;
	for (;;) {
		if (cursor == end)
			return;
		word w = *cursor;
		if ((w & 3) == 1 || (w & 3) == 3) {
			++cursor;
		} else {
			word *n = as_node(p);
			n[0] = w;
			node_shape s = describe_words(cursor);
			cursor += 1 + s.inline_words;
			for (word i = s.pointers; i-- > 0;)
				*--pending = as_word(pointer_field_address(n, s, i));
		}
		if (pending == stack_top)
			return;
		p = *as_node(*pending++);
	}
}

extern "C" void rt_copy_graph_to_string(thread_block *b, register_frame *f)
{
	word request = 0;
	for (;;) {
		word root = f->rcx;
		word *string = as_node(b->saved_heap_pointer);
		word *area_end = string + b->saved_free_words;
		flattener fl{string + 2, area_end, area_end, string + 2, b->heap_start, b->heap_bytes};
		bool complete = b->saved_free_words > 2 && encode(fl, root);
		while (complete && fl.pending != area_end) {
			word field = *as_node(*fl.pending);
			++fl.pending;
			complete = encode(fl, field);
		}
		word *end = fl.out;
		restore_graph(string + 2, end, root, area_end);
		if (complete) {
			word bytes = 8 * word(end - (string + 2));
			string[0] = descriptor_pointer(string_descriptor);
			string[1] = bytes;
			word words = 2 + bytes / 8;
			b->saved_heap_pointer += 8 * words;
			b->saved_free_words -= words;
			f->rcx = as_word(string);
			return;
		}
		// Each failure asks for twice the room of the attempt, so a graph
		// that fits in no heap ends with "Heap full.".
		request = 2 * (b->saved_free_words > request ? b->saved_free_words : request) + 16;
		collect_keeping_rcx(b, f, request);
	}
}
