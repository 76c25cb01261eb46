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
#include <windows.h>

// the linker's symbol for the start of the image (its DOS header)
extern "C" const char __ImageBase[];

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

[[noreturn]] void malformed()
{
	runtime_error("Run Time Error: string is not a copied graph\n", false);
}

// The program image, where every descriptor, node entry and static node of
// a flat form lies (the form is meaningful only inside the image that made
// it).
struct image_bounds {
	word start, bytes;
};

image_bounds program_image()
{
	const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(__ImageBase);
	const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(__ImageBase + dos->e_lfanew);
	return {as_word(__ImageBase), nt->OptionalHeader.SizeOfImage};
}

// Whether the bytes [p - before, p + after) lie in the image.
bool in_image(const image_bounds &im, word p, word before, word after)
{
	return p >= before && p - before - im.start < im.bytes && im.bytes - (p - before - im.start) >= before + after;
}

bool is_array_element_descriptor(const image_bounds &im, word e)
{
	if (e == 0)
		return true;
	if (!in_image(im, e, 2, 2))
		return false;
	if (descriptor_arity(e) >= 256)
		return descriptor_missing_bytes(e) <= descriptor_arity(e) - 256;
	return e == descriptor_pointer(int_descriptor) || e == descriptor_pointer(real_descriptor) ||
	       e == descriptor_pointer(bool_descriptor) || e == descriptor_pointer(int32_descriptor) ||
	       e == descriptor_pointer(real32_descriptor);
}

// Checks a header item at `item` with `rest` words after the header before
// anything reads its descriptor or sizes: the header points into the image,
// the sizes are what the words that remain can hold, and the pointer fields
// each have a word to come.  The shape, or ends the program.
node_shape checked_shape(const image_bounds &im, const word *item, word rest)
{
	word w = item[0];
	if (w & 2) {
		if (!in_image(im, w, 2, 2))
			malformed();
		if (descriptor_arity(w) >= 256 && descriptor_missing_bytes(w) > descriptor_arity(w) - 256)
			malformed();
		if (w == descriptor_pointer(string_descriptor)) {
			if (rest < 1 || item[1] > 8 * (rest - 1))
				malformed();
		} else if (w == descriptor_pointer(array_descriptor)) {
			if (rest < 2 || !is_array_element_descriptor(im, item[2]) || item[1] > 8 * rest)
				malformed();
		}
	} else if (w == 0 || !in_image(im, w, 8, 0))
		malformed();
	node_shape s = describe_words(item);
	if (s.inline_words > rest || s.pointers > rest - s.inline_words)
		malformed();
	return s;
}

// Checks the flat words [flat, end) as a whole (one graph in preorder, no
// word to spare, every back-reference to an earlier header, every external
// reference to a static node of the image) and marks the header items in
// `headers` (one bit a word, cleared by the caller).  Answers the heap
// words that decoding takes: the nodes (static ones take none) and the
// deepest stack of pending slots.
word check_flat_form(const word *flat, const word *end, word *headers, word heap_start, word heap_bytes)
{
	image_bounds im = program_image();
	word nodes = 0, pending = 1, deepest = 1;
	const word *item = flat;
	while (pending > 0) {
		if (item == end)
			malformed();
		--pending;
		word w = *item, index = word(item - flat);
		if ((w & 7) == 1) {
			word back = (0 - (w - 1)) / 8;   // words back to the header
			if ((w - 1) >> 63 == 0 || back > index || !(headers[(index - back) / 64] >> ((index - back) % 64) & 1))
				malformed();
			++item;
			continue;
		}
		if ((w & 3) == 1)
			malformed();
		if ((w & 3) == 3) {
			word p = w - 3;
			if (p - heap_start < heap_bytes || !in_image(im, p, 0, 8))
				malformed();
			++item;
			continue;
		}
		node_shape s = checked_shape(im, item, word(end - item) - 1);
		headers[index / 64] |= word(1) << (index % 64);
		bool shared = s.kind == shape_basic ? static_node_for(w, item[1]) != 0
		                                    : s.kind == shape_constructor && s.node_words == 0;
		if (!shared)
			nodes += s.node_words + s.block_words;
		pending += s.pointers;
		if (pending > deepest)
			deepest = pending;
		item += 1 + s.inline_words;
	}
	if (item != end)
		malformed();
	return nodes + deepest;
}

} // namespace

extern "C" void rt_copy_string_to_graph(thread_block *b, register_frame *f)
{
	for (bool collected = false;;) {
		word *string = as_node(f->rcx);
		word length = string[1];
		// The length word is the string node's own: inside the heap it cannot
		// reach past the heap's end.
		word heap_end = b->heap_start + b->heap_bytes;
		if (length % 8 != 0 ||
		    (as_word(string) - b->heap_start < b->heap_bytes && length / 8 > (heap_end - as_word(string + 2)) / 8))
			malformed();
		word *flat = string + 2, *flat_end = flat + length / 8;
		// The checking marks the header items in a bitmap at the end of the
		// free area; the decoding's slots grow down from below it.
		word map_words = (word(flat_end - flat) + 63) / 64;
		word free_words = b->saved_free_words;
		word *start = as_node(b->saved_heap_pointer);
		if (map_words > free_words) {
			// Room for the bitmap first; the decoding's own need is known
			// only after the checking.
			collect_keeping_rcx(b, f, map_words);
			continue;
		}
		word *headers = start + free_words - map_words;
		for (word k = 0; k < map_words; ++k)
			headers[k] = 0;
		word needed = check_flat_form(flat, flat_end, headers, b->heap_start, b->heap_bytes) + map_words;
		builder bd{start, headers};
		word *slot_top = bd.slots;
		word result = 0;
		word *item = flat;
		word *slot = &result;
		while (needed <= free_words) {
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
		if (needed <= free_words && item) {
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
		collect_keeping_rcx(b, f, needed);
		collected = true;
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
