// Linearizer: heap nodes.  Allocations bump A6; the bytes allocated by a
// group of roots are added to A6 once at the end of the group (heap_offset),
// and the block's heap check covers the words counted in heap_words.  The
// offset is kept within 126 bytes so that node addresses stay short
// displacements from A6.
#include "driver/errors.h"
#include "graph/linearize.h"
#include "graph/linearize_internal.h"
#include "graph/register_sets.h"
#include "program/model.h"

#include <cstring>

static const int32_t HEAP_OFFSET_LIMIT = 126;

static void add_heap_words(int32_t words)
{
	if (current_block != nullptr)
		current_block->heap_words += words;
}

static void make_room(int32_t estimate)
{
	if (heap_offset + estimate > HEAP_OFFSET_LIMIT)
		flush_heap_offset();
}

// The register that receives the address of a node allocated at
// heap_offset(A6): the hinted one when it is free.
static int32_t load_node_address(const node *n, int64_t hint)
{
	int32_t r;
	int32_t hinted = int32_t((hint - 1) / 2);
	if (hint != 0 && take_if_free(register_set_of(hinted), hinted))
		r = hinted;
	else
		r = n->address_preference > 0 ? new_address_register() : new_data_register();
	if (heap_offset != 0)
		i_op2(LEA, p_indirect(heap_offset, REGISTER_A6), p_register(r));
	else
		i_op2(MOVE, p_register(REGISTER_A6), p_register(r));
	return r;
}

void write_ad_to_memory(ad *a, int32_t offset, int32_t base)
{
	if (a->mode >= AD_FLOAT32) {
		a->mode -= AD_FLOAT32;
		move_float_ad_id(a, offset, base, false);
	} else if (a->mode >= AD_DOUBLE) {
		a->mode -= AD_DOUBLE;
		move_float_ad_id(a, offset, base, true);
	} else {
		parameter s = ad_parameter(a);
		i_op2(MOVE, s, p_indirect(offset, base));
	}
}

void linearize_slot_graphs(node *n, int first, ad *ads)
{
	int count = n->arity - first;
	for (int i = 0; i < count; i++) {
		std::memset(&ads[i], 0, sizeof ads[i]);
		ads[i].mode = -1;
	}
	linearize_graph_list(&n->slots[first].n, count, ads);
}

// Scratch arrays of descriptors for the slots of one node.
struct ad_buffer {
	ad small[8];
	ad *ads;
	explicit ad_buffer(int n) : ads(n <= 8 ? small : new ad[n]) {}
	~ad_buffer()
	{
		if (ads != small)
			delete[] ads;
	}
};

void linearize_create(node *n, ad *a, int64_t hint)
{
	int words = n->arity;
	add_heap_words(words);
	ad_buffer buffer(words);
	linearize_slot_graphs(n, 0, buffer.ads);
	make_room(4 * words);
	int32_t r = 0;
	bool loaded = false;
	for (int i = 0; i < words; i++) {
		int32_t offset = heap_offset + 8 * i;
		if (n->slots[i].n != nullptr)
			write_ad_to_memory(&buffer.ads[i], offset, REGISTER_A6);
		else if (words > 3 && n->slots[0].n != nullptr) {
			if (!loaded) {
				r = load_node_address(n, hint);
				loaded = true;
			}
			i_op2(MOVE, p_register(r), p_indirect(offset, REGISTER_A6));
		}
	}
	if (!loaded)
		r = load_node_address(n, hint);
	heap_offset += 8 * words;
	set_register_ad(a, r);
	if (n->reference_count >= 2)
		keep_in_register(n, r, a);
	else
		n->reference_count = 0;
}

void linearize_create_r(node *n, ad *a, int64_t hint)
{
	bool is_double = n->kind == create_r_node;
	add_heap_words(2);
	make_room(16);
	ad value, descriptor;
	(is_double ? linearize_float_graph : linearize_float32_graph)(n->slots[1].n, &value);
	linearize_graph(n->slots[0].n, &descriptor);
	int32_t r = load_node_address(n, hint);
	write_ad_to_memory(&descriptor, heap_offset, REGISTER_A6);
	move_float_ad_id(&value, heap_offset + 8, REGISTER_A6, is_double);
	heap_offset += 16;
	set_register_ad(a, r);
	if (n->reference_count >= 2)
		keep_in_register(n, r, a);
	else
		n->reference_count = 0;
}

// The node words a fill, fill_r, fill_rs or copy_node writes.
static bool writes_word(const node *writer, int32_t word)
{
	switch (writer->kind) {
	case fill_node:
		return word + 1 < writer->arity && writer->slots[word + 1].n != nullptr;
	case fill_r_node: case fill_rs_node:
		return word < 2;
	default:
		return word < 3;
	}
}

static bool read_meets_write(const node *read, const node *writer)
{
	for (int32_t word = 0; word < 3 || (writer->kind == fill_node && word + 1 < writer->arity); word++)
		if (writes_word(writer, word) && read_overlaps_word(read, word))
			return true;
	return false;
}

// Reads of the written words made before the write and still pending are
// carried out now, into registers where their other uses find them.
static void carry_out_reads_before_write(node *writer)
{
	for (read_cell *cell = reads_before_write(writer); cell != nullptr; cell = cell->next) {
		node *r = cell->read;
		node_kind kind = r->kind;
		if (kind != load_id_node && kind != load_b_id_node && kind != load_des_id_node &&
		    kind != fload_id_node && kind != floads_id_node && kind != load_multiple_node &&
		    kind != copy_node_node)
			continue;   // carried out already: a register or an indirection now
		if (r->reference_count <= 0 || !read_meets_write(r, writer))
			continue;
		if (kind == load_multiple_node) {
			calculate_graph_register_uses(r->slots[1].n);
			linearize_load_multiple(r);
			continue;
		}
		calculate_graph_register_uses(r);
		int32_t uses = r->reference_count;
		r->reference_count = uses + 1;
		ad value;
		if (kind == fload_id_node)
			linearize_float_graph(r, &value);
		else if (kind == floads_id_node)
			linearize_float32_graph(r, &value);
		else
			linearize_graph(r, &value);
		consume_ad(&value);
	}
}

// A word of a fill into a register of its own kind; the float marks of
// its mode stay, so that the write to memory still knows the word's size.
static void word_in_register(ad *w)
{
	if (w->mode & AD_FLOAT32) {
		w->mode -= AD_FLOAT32;
		in_float32_register(w);
		w->mode += AD_FLOAT32;
	} else if (w->mode & AD_DOUBLE) {
		w->mode -= AD_DOUBLE;
		in_float_register(w);
		w->mode += AD_DOUBLE;
	} else
		in_register(w);
}

// A word of the fill read from the target's own memory through base, at a
// word that the fill writes before it, is loaded into a register first.
static void load_words_written_before(node *n, int first, ad *words, int32_t base)
{
	for (int i = first; i < n->arity; i++) {
		ad *w = &words[i - first];
		int mode = w->mode & ~(AD_DOUBLE | AD_FLOAT32);
		if (n->slots[i].n == nullptr || mode != AD_INDIRECT || w->reg != base)
			continue;
		bool overwritten = false;
		for (int j = first; j < i; j++)
			if (n->slots[j].n != nullptr && (8 * (j - first) == w->offset ||
			                                  ((w->mode & AD_DOUBLE) && 8 * (j - first) == w->offset + 4)))
				overwritten = true;
		if (!overwritten)
			continue;
		word_in_register(w);
	}
}

static void drop_trailing_empty_slots(node *n)
{
	while (n->arity > 1 && n->slots[n->arity - 1].n == nullptr)
		n->arity--;
}

// The fill's result: the target's register, kept for the fill's other uses.
static void finish_fill(node *n, ad *target, ad *a)
{
	if (n->reference_count <= 0) {
		consume_ad(target);
		a->mode = -1;
		return;
	}
	*a = *target;
	if (n->reference_count >= 2 && a->count != nullptr) {
		// the register has other users: the fill's uses join them
		*a->count += n->reference_count - 1;
		n->kind = indirection_node;
		n->slots[0].n = reinterpret_cast<node *>(reinterpret_cast<char *>(a->count) -
		                                         offsetof(node, reference_count));
		return;
	}
	if (n->reference_count >= 2)
		keep_in_register(n, a->reg, a);
	else
		n->reference_count = 0;
}

void linearize_fill(node *n, ad *a)
{
	drop_trailing_empty_slots(n);
	int words = n->arity - 1;
	ad_buffer buffer(n->arity);
	linearize_slot_graphs(n, 0, buffer.ads);
	carry_out_reads_before_write(n);
	ad *target = &buffer.ads[0];
	ad *word = &buffer.ads[1];
	bool simple = words == 1 || (words == 2 && n->slots[1].n != nullptr && n->slots[2].n != nullptr);
	if (simple) {
		in_address_register(target);
		load_words_written_before(n, 1, word, target->reg);
		for (int i = 0; i < words; i++)
			if (n->slots[i + 1].n != nullptr)
				write_ad_to_memory(&word[i], 8 * i, target->reg);
		finish_fill(n, target, a);
		return;
	}
	bool copy = target->mode == AD_REGISTER && target->reg >= 0 && use_count(target) == 1 &&
		n->address_preference <= 0 && n->reference_count > 0;
	int32_t address;
	if (copy) {
		address = new_address_register();
		i_op2(MOVE, p_register(target->reg), p_register(address));
	} else {
		in_address_register(target);
		address = target->reg;
	}
	load_words_written_before(n, 1, word, address);
	for (int i = 0; i < words; i++)
		if (n->slots[i + 1].n != nullptr)
			write_ad_to_memory(&word[i], 8 * i, address);
	if (copy)
		release_register(address);
	finish_fill(n, target, a);
}

void linearize_fill_r(node *n, ad *a)
{
	bool is_double = n->kind == fill_r_node;
	ad value, target, descriptor;
	(is_double ? linearize_float_graph : linearize_float32_graph)(n->slots[2].n, &value);
	linearize_graph(n->slots[0].n, &target);
	linearize_graph(n->slots[1].n, &descriptor);
	carry_out_reads_before_write(n);
	in_address_register(&target);
	write_ad_to_memory(&descriptor, 0, target.reg);
	move_float_ad_id(&value, 8, target.reg, is_double);
	finish_fill(n, &target, a);
}

void linearize_copy_node(node *n, ad *a)
{
	ad source, destination;
	linearize_graph(n->slots[0].n, &source);
	linearize_graph(n->slots[1].n, &destination);
	carry_out_reads_before_write(n);
	in_address_register(&source);
	in_alterable_address_register(&destination);
	for (int32_t offset = 0; offset < 24; offset += 8)
		i_op2(MOVE, p_indirect(offset, source.reg), p_indirect(offset, destination.reg));
	consume_ad(&source);
	*a = destination;
	if (n->reference_count >= 2)
		keep_in_register(n, a->reg, a);
	else
		n->reference_count = 0;
}

// Whether a word descriptor reads the stack slot offset(base) that the
// store overwrites.
static bool reads_slot(const ad *w, int32_t offset, int32_t base)
{
	int mode = w->mode & ~(AD_DOUBLE | AD_FLOAT32);
	if (mode != AD_INDIRECT || w->reg != base)
		return false;
	if (w->offset == offset)
		return true;
	return (w->mode & AD_DOUBLE) && w->offset == offset + 4;
}

bool linearize_heap_store(node *store)
{
	node *v = store->slots[2].n;
	int32_t offset = int32_t(store->slots[0].i);
	int32_t base = int32_t(store->slots[1].i);
	if (v->reference_count != 1)
		return false;
	if (v->kind == create_node && v->arity >= 4) {
		for (int i = 0; i < v->arity; i++)
			if (v->slots[i].n == nullptr)
				return false;
		linearize_load_graph(store->slots[3].n);
		ad_buffer buffer(v->arity);
		linearize_slot_graphs(v, 0, buffer.ads);
		flush_heap_offset();
		i_op2(MOVE, p_register(REGISTER_A6), p_indirect(offset, base));
		for (int i = 0; i < v->arity; i++)
			write_ad_to_memory(&buffer.ads[i], 8 * i, REGISTER_A6);
		heap_offset = 8 * v->arity;
		add_heap_words(v->arity);
		v->reference_count = 0;
		return true;
	}
	if (v->kind != fill_node)
		return false;
	drop_trailing_empty_slots(v);
	ad_buffer buffer(v->arity);
	linearize_slot_graphs(v, 0, buffer.ads);
	carry_out_reads_before_write(v);
	ad *target = &buffer.ads[0];
	in_address_register(target);
	load_words_written_before(v, 1, &buffer.ads[1], target->reg);
	if (store->slots[3].n != nullptr) {
		for (int i = 1; i < v->arity; i++) {
			ad *w = &buffer.ads[i];
			if (v->slots[i].n == nullptr || !reads_slot(w, offset, base))
				continue;
			word_in_register(w);
		}
		linearize_load_graph(store->slots[3].n);
	}
	i_op2(MOVE, p_register(target->reg), p_indirect(offset, base));
	for (int i = 1; i < v->arity; i++)
		if (v->slots[i].n != nullptr)
			write_ad_to_memory(&buffer.ads[i], 8 * (i - 1), target->reg);
	consume_ad(target);
	v->reference_count = 0;
	return true;
}
