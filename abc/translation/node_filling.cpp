// Instructions that overwrite existing nodes: fill and its partial forms,
// the boxed basic values, record fills, fill_a and set_entry.
//
// The target is A entry a, counted before the arguments are popped; after
// the pops its entry (moved by the number of pops) holds the fill node,
// whose value is the target's address.  A '0' in a bit string leaves that
// word as it is (position 0 the descriptor word, position i argument i).
#include "abc/translation/node_building.h"

#include "abc/translation/labels.h"
#include "abc/translation/real_views.h"
#include "abc/translation/stack_model.h"
#include "abc/translation/translate.h"
#include "driver/flags.h"
#include "graph/node.h"

#include <cstring>

namespace {

// Tracks the target entry across the pops of one instruction.
struct fill_target {
	int32_t entry;
	node *value;
	int32_t pops;
};

fill_target take_target(uint32_t a)
{
	return fill_target{int32_t(a), get_a_element(int(a)), 0};
}

node *pop_argument(fill_target &t)
{
	++t.pops;
	return pop_a_value();
}

void put_fill(const fill_target &t, node *fill)
{
	put_a_element(t.entry - t.pops, fill);
}

bool bit_is_set(const char *bits, std::size_t length, int64_t i)
{
	return i >= 0 && std::size_t(i) < length && bits[i] == '1';
}

// A create of this block outside parallel mode becomes the address of a
// shared static node: the allocation disappears for every user of it.  Not
// when its words were read or written before: the reads need the create's
// own words, and a fill of it must not write the shared node.
bool turn_create_into_static_node(node *target, label *table, int32_t offset)
{
	if (parallel_flag || target->kind != create_node || target->slot_count < 2 || has_node_reads(target) ||
	    latest_version(target) != target)
		return false;
	target->kind = label_address_node;
	target->arity = 1;
	target->slots[0].l = table;
	target->slots[1].i = offset;
	return true;
}

void fill_hnf(const char *descriptor, int32_t arity, uint32_t a)
{
	check_node_size(arity);
	label *d = descriptor_label(descriptor);
	fill_target t = take_target(a);
	if (arity <= 0 && turn_create_into_static_node(t.value, d, -8))
		return;
	if (arity < 0)
		arity = 0;
	node *arguments[MAX_NODE_WORDS];
	for (int32_t i = 0; i < arity; ++i)
		arguments[i] = pop_argument(t);
	node *words[3];
	int count = arguments_in_node_layout(descriptor_node(d, arity), arguments, arity, words);
	put_fill(t, fill_of_words(t.value, words, count));
}

// The words of a thunk with code L and n arguments popped.
void fill_thunk_words(fill_target &t, label *entry, int32_t n, node **words)
{
	words[0] = new_label_address(entry);
	for (int32_t i = 1; i <= n; ++i)
		words[i] = pop_argument(t);
}

} // namespace

void fill_with_code(const char *descriptor, int32_t arity, const char *code, uint32_t a)
{
	if (is_label_name(code, "__hnf")) {
		fill_hnf(descriptor, arity, a);
		return;
	}
	label *entry = node_entry_label(code, arity, descriptor);
	enter_update_label_for(entry, arity);
	int32_t n = arity < 0 ? 1 : arity;
	check_node_size(n);
	fill_target t = take_target(a);
	node *words[MAX_NODE_WORDS + 1];
	fill_thunk_words(t, entry, n, words);
	put_fill(t, fill_of_words(t.value, words, n + 1));
}

void fill_head_normal_form(const char *descriptor, uint32_t arity, uint32_t a)
{
	fill_hnf(descriptor, int32_t(arity > uint32_t(MAX_NODE_WORDS) ? MAX_NODE_WORDS + 1 : arity), a);
}

// fill1 D n a bits: n = 0 on a create of this block is the shared static
// node, as with fillh; n > 2 gets a new argument block, whose '0' words are
// left unwritten.
void fill_partially(const char *descriptor, uint32_t arity, uint32_t a, const char *bits)
{
	check_node_size(arity);
	std::size_t length = std::strlen(bits);
	if (arity == 0 && turn_create_into_static_node(get_a_element(int(a)), descriptor_label(descriptor), -8))
		return;
	label *d = descriptor_label(descriptor);
	fill_target t = take_target(a);
	node *words[3] = {};
	if (bit_is_set(bits, length, 0))
		words[0] = descriptor_node(d, int32_t(arity));
	if (bit_is_set(bits, length, 1))
		words[1] = pop_argument(t);
	int count;
	if (arity <= 2) {
		if (arity == 2 && bit_is_set(bits, length, 2))
			words[2] = pop_argument(t);
		count = 1 + int(arity);
	} else {
		node *block[MAX_NODE_WORDS] = {};
		for (uint32_t i = 2; i <= arity; ++i)
			if (bit_is_set(bits, length, i))
				block[i - 2] = pop_argument(t);
		words[2] = create_of_words(block, int(arity) - 1);
		count = 3;
	}
	put_fill(t, fill_of_words(t.value, words, count));
}

// fill2 D n a bits: the target's own argument block is overwritten in place;
// a keep orders that fill before the fill of the node itself.
void fill_partially_in_place(const char *descriptor, uint32_t arity, uint32_t a, const char *bits)
{
	if (arity <= 2) {
		fill_partially(descriptor, arity, a, bits);
		return;
	}
	check_node_size(arity);
	std::size_t length = std::strlen(bits);
	label *d = descriptor_label(descriptor);
	fill_target t = take_target(a);
	node *words[3] = {};
	if (bit_is_set(bits, length, 0))
		words[0] = descriptor_node(d, int32_t(arity));
	if (bit_is_set(bits, length, 1))
		words[1] = pop_argument(t);
	node *block_words[MAX_NODE_WORDS] = {};
	bool any = false;
	for (uint32_t i = 2; i <= arity; ++i)
		if (bit_is_set(bits, length, i)) {
			block_words[i - 2] = pop_argument(t);
			any = true;
		}
	node *target = t.value;
	if (any)
		target = new_keep(fill_of_words(new_load_id(16, t.value), block_words, int(arity) - 1), t.value);
	put_fill(t, fill_of_words(target, words, 2));
}

// fill3 D n a bits: the node on top (the source) gives its argument block
// to the target and gets cycle as word 0, so that it is never evaluated.
void fill_from_source(const char *descriptor, uint32_t arity, uint32_t a, const char *bits)
{
	check_node_size(arity);
	std::size_t length = std::strlen(bits);
	label *d = descriptor_label(descriptor);
	fill_target t = take_target(a);
	node *source = pop_argument(t);
	node *source_fill = new_fill(source, cycle_node());
	node *word1 = bit_is_set(bits, length, 1) ? pop_argument(t) : new_load_id(8, source_fill);
	node *block = new_load_id(16, source_fill);
	if (arity > 2) {
		node *block_words[MAX_NODE_WORDS] = {};
		bool any = false;
		for (uint32_t i = 2; i <= arity; ++i)
			if (bit_is_set(bits, length, i)) {
				block_words[i - 2] = pop_argument(t);
				any = true;
			}
		if (any)
			block = fill_of_words(block, block_words, int(arity) - 1);
	}
	node *words[3] = {descriptor_node(d, int32_t(arity)), word1, block};
	put_fill(t, fill_of_words(t.value, words, 3));
}

void fill_unboxed_thunk(const char *descriptor, int32_t a_size, int32_t b_size, const char *code, uint32_t c)
{
	if (a_size < 0 || b_size < 0)
		check_node_size(MAX_NODE_WORDS + 1);
	int64_t size = int64_t(a_size) + b_size;
	check_node_size(size);
	label *entry = node_entry_label(code, b_size * 257 + a_size, descriptor);
	fill_target t = take_target(c);
	node *words[MAX_NODE_WORDS + 1];
	words[0] = new_label_address(entry);
	for (int32_t i = 0; i < a_size; ++i)
		words[1 + i] = pop_argument(t);
	for (int32_t i = 0; i < b_size; ++i)
		words[1 + a_size + i] = pop_b_value();
	put_fill(t, fill_of_words(t.value, words, int(size) + 1));
}

// fillcp D n L a bits: a thunk whose '0' words keep what the node holds.
void fill_thunk_partially(const char *descriptor, int32_t arity, const char *code, uint32_t a, const char *bits)
{
	int32_t n = arity < 0 ? 1 : arity;
	check_node_size(n);
	std::size_t length = std::strlen(bits);
	label *entry = node_entry_label(code, arity, descriptor);
	enter_update_label_for(entry, arity);
	fill_target t = take_target(a);
	node *words[MAX_NODE_WORDS + 1] = {};
	if (bit_is_set(bits, length, 0))
		words[0] = new_label_address(entry);
	for (int32_t i = 1; i <= n; ++i)
		if (bit_is_set(bits, length, i))
			words[i] = pop_argument(t);
	put_fill(t, fill_of_words(t.value, words, n + 1));
}

void fill_unboxed_thunk_partially(const char *descriptor, int32_t a_size, int32_t b_size, const char *code,
                                  uint32_t c, const char *bits)
{
	if (a_size < 0 || b_size < 0)
		check_node_size(MAX_NODE_WORDS + 1);
	int64_t size = int64_t(a_size) + b_size;
	check_node_size(size);
	std::size_t length = std::strlen(bits);
	label *entry = node_entry_label(code, b_size * 257 + a_size, descriptor);
	fill_target t = take_target(c);
	node *words[MAX_NODE_WORDS + 1] = {};
	if (bit_is_set(bits, length, 0))
		words[0] = new_label_address(entry);
	for (int32_t i = 1; i <= a_size; ++i)
		if (bit_is_set(bits, length, i))
			words[i] = pop_argument(t);
	for (int32_t i = a_size + 1; i <= a_size + b_size; ++i)
		if (bit_is_set(bits, length, i))
			words[i] = pop_b_value();
	put_fill(t, fill_of_words(t.value, words, int(size) + 1));
}

// Record fills: the A fields, then the B fields, in the evaluated layout.
void fill_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, uint32_t a_offset,
                 uint32_t b_offset)
{
	int64_t size = int64_t(a_size) + b_size;
	check_node_size(size);
	node *fields[MAX_NODE_WORDS];
	for (uint32_t i = 0; i < a_size; ++i)
		fields[i] = get_a_element(int(a_offset + i));
	for (uint32_t i = 0; i < b_size; ++i)
		fields[a_size + i] = get_b_element(int(b_offset + i));
	fill_target t = take_target(c);
	node *words[3];
	int count = arguments_in_node_layout(descriptor_node(descriptor_label(descriptor), 0), fields,
	                                     int32_t(size), words);
	put_fill(t, fill_of_words(t.value, words, count));
}

namespace {

enum record_fill_kind { NEW_BLOCK, BLOCK_IN_PLACE, BLOCK_OF_SOURCE };

// fill1_r, fill2_r, fill3_r: as fill1, fill2 and fill3 with the fields of
// a record (A fields popped from the A stack, B fields from the B stack).
void fill_record_partially(record_fill_kind kind, const char *descriptor, uint32_t a_size, uint32_t b_size,
                           uint32_t c, const char *bits)
{
	int64_t size = int64_t(a_size) + b_size;
	check_node_size(size);
	std::size_t length = std::strlen(bits);
	label *d = descriptor_label(descriptor);
	fill_target t = take_target(c);
	node *source_fill = nullptr;
	if (kind == BLOCK_OF_SOURCE)
		source_fill = new_fill(pop_argument(t), cycle_node());
	node *fields[MAX_NODE_WORDS + 1] = {};
	for (int64_t i = 1; i <= size; ++i)
		if (bit_is_set(bits, length, i))
			fields[i] = i <= a_size ? pop_argument(t) : pop_b_value();
	node *words[3] = {};
	if (bit_is_set(bits, length, 0) || kind == BLOCK_OF_SOURCE)
		words[0] = descriptor_node(d, 0);
	if (size <= 2) {
		for (int64_t i = 1; i <= size; ++i)
			words[i] = fields[i];
		if (kind == BLOCK_OF_SOURCE && words[1] == nullptr && size >= 1)
			words[1] = new_load_id(8, source_fill);
		if (kind == BLOCK_OF_SOURCE && words[2] == nullptr && size == 2)
			words[2] = new_load_id(16, source_fill);
		put_fill(t, fill_of_words(t.value, words, 1 + int(size)));
		return;
	}
	words[1] = fields[1];
	bool any = false;
	for (int64_t i = 2; i <= size; ++i)
		any |= fields[i] != nullptr;
	node *target = t.value;
	switch (kind) {
	case NEW_BLOCK:
		words[2] = create_of_words(fields + 2, int(size) - 1);
		break;
	case BLOCK_IN_PLACE:
		if (any)
			target = new_keep(fill_of_words(new_load_id(16, t.value), fields + 2, int(size) - 1), t.value);
		break;
	case BLOCK_OF_SOURCE: {
		if (words[1] == nullptr)
			words[1] = new_load_id(8, source_fill);
		node *block = new_load_id(16, source_fill);
		words[2] = any ? fill_of_words(block, fields + 2, int(size) - 1) : block;
		break;
	}
	}
	put_fill(t, fill_of_words(target, words, 3));
}

} // namespace

void fill1_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, const char *bits)
{
	fill_record_partially(NEW_BLOCK, descriptor, a_size, b_size, c, bits);
}

void fill2_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, const char *bits)
{
	fill_record_partially(BLOCK_IN_PLACE, descriptor, a_size, b_size, c, bits);
}

void fill3_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t c, const char *bits)
{
	fill_record_partially(BLOCK_OF_SOURCE, descriptor, a_size, b_size, c, bits);
}

static void fill_boxed(basic_descriptor d, node *value, uint32_t n)
{
	fill_target t = take_target(n);
	put_fill(t, new_fill(t.value, basic_descriptor_node(d), value));
}

void fill_bool(int b, uint32_t n)
{
	fill_boxed(BOOL_DESCRIPTOR, new_load_i(b), n);
}

void fill_bool_b(uint32_t m, uint32_t n)
{
	fill_boxed(BOOL_DESCRIPTOR, get_b_element(int(m)), n);
}

void fill_char(int c, uint32_t n)
{
	if (turn_create_into_static_node(get_a_element(int(n)), static_node_table("static_characters"), 16 * (c & 0xff)))
		return;
	fill_boxed(CHAR_DESCRIPTOR, new_load_i(c & 0xff), n);
}

void fill_char_b(uint32_t m, uint32_t n)
{
	fill_boxed(CHAR_DESCRIPTOR, get_b_element(int(m)), n);
}

void fill_int(int64_t i, uint32_t n)
{
	if (i >= 0 && i <= 32 &&
	    turn_create_into_static_node(get_a_element(int(n)), static_node_table("small_integers"), int32_t(16 * i)))
		return;
	fill_boxed(INT_DESCRIPTOR, new_load_i(i), n);
}

void fill_int_b(uint32_t m, uint32_t n)
{
	fill_boxed(INT_DESCRIPTOR, get_b_element(int(m)), n);
}

void fill_real(double r, uint32_t n)
{
	if (!float_registers_flag) {
		int64_t bits;
		std::memcpy(&bits, &r, sizeof bits);
		fill_boxed(REAL_DESCRIPTOR, new_load_i(bits), n);
		return;
	}
	fill_target t = take_target(n);
	put_fill(t, new_fill_r(t.value, basic_descriptor_node(REAL_DESCRIPTOR), new_fconst(r)));
}

void fill_float(float r, uint32_t n)
{
	fill_target t = take_target(n);
	put_fill(t, new_fill_rs(t.value, basic_descriptor_node(FLOAT_DESCRIPTOR), new_fconsts(r)));
}

void fill_real_b(uint32_t m, uint32_t n)
{
	node *value = as_double_node(get_b_element(int(m)));
	fill_target t = take_target(n);
	put_fill(t, new_fill_r(t.value, basic_descriptor_node(REAL_DESCRIPTOR), value));
}

void fill_float_b(uint32_t m, uint32_t n)
{
	node *value = as_float32_node(get_b_element(int(m)));
	fill_target t = take_target(n);
	put_fill(t, new_fill_rs(t.value, basic_descriptor_node(FLOAT_DESCRIPTOR), value));
}

void fill_file_b(uint32_t m, uint32_t n)
{
	node *first = get_b_element(int(m) + 1);
	node *second = get_b_element(int(m));
	fill_target t = take_target(n);
	put_fill(t, new_fill(t.value, basic_descriptor_node(FILE_DESCRIPTOR), first, second));
}

void fill_from_node(uint32_t m, uint32_t n)
{
	if (m == n)
		return;
	put_a_element(int(n), new_copy_node(get_a_element(int(m)), get_a_element(int(n))));
}

void set_node_entry(const char *code, uint32_t a)
{
	label *entry = empty_node_entry_label(code);
	fill_target t = take_target(a);
	put_fill(t, new_fill(t.value, new_label_address(entry)));
}
