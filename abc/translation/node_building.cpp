// Instructions that allocate heap nodes: build, buildh, build_u, create,
// build_r, the boxed basic values and string constants.  They only build
// create nodes (and label addresses of shared static nodes) on the abstract
// A stack; the linearizer makes one heap check and one advance of the heap
// pointer for all allocations of a block.
//
// Node layouts: an evaluated node of arity n holds its descriptor pointer
// D + 8n + 2, then up to two arguments in place; from three arguments on,
// word 2 points to an argument block with arguments 2 to n.  A thunk holds
// its code address and its arguments in place and takes at least 3 words, so
// that any evaluated node fits over it.
#include "abc/translation/node_building.h"

#include "abc/reader/reader.h"
#include "abc/translation/blocks.h"
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "abc/translation/real_views.h"
#include "abc/translation/runtime_families.h"
#include "abc/translation/stack_model.h"
#include "abc/translation/translate.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "graph/node.h"
#include "object/images.h"

#include <cstdio>
#include <cstring>

// Indexed by basic_descriptor.
static const runtime_label_id basic_descriptor_labels[NUMBER_OF_BASIC_DESCRIPTORS] = {
	RL_bool_descriptor, RL_char_descriptor, RL_int_descriptor, RL_real_descriptor,
	RL_float_descriptor, RL_file_descriptor, RL_string_descriptor,
};

bool is_label_name(const char *name, const char *expected)
{
	return std::strcmp(name, expected) == 0;
}

void check_node_size(int64_t words)
{
	if (words > MAX_NODE_WORDS)
		reader_error("Node too large at line %d\n");
}

label *descriptor_label(const char *name)
{
	return enter_label(is_label_name(name, "INT") ? "dINT" : name, LABEL_DATA);
}

label *basic_descriptor_label(basic_descriptor d)
{
	return runtime_label(basic_descriptor_labels[d]);
}

// The cache lives in the label record.  Labels of .implab keep their node
// entry in the same field, so they are never cached.
node *descriptor_node(label *descriptor, int32_t arity)
{
	bool cacheable = !parallel_flag && !(descriptor->flags & LABEL_NODE_ENTRY);
	if (cacheable && descriptor->cached_address_node != nullptr && descriptor->cache_block == current_block &&
	    descriptor->cache_generation == block_pool_generation && descriptor->cache_offset == arity)
		return descriptor->cached_address_node;
	node *n = new_descriptor_address(descriptor, arity);
	if (cacheable) {
		descriptor->cached_address_node = n;
		descriptor->cache_block = current_block;
		descriptor->cache_generation = block_pool_generation;
		descriptor->cache_offset = arity;
	}
	return n;
}

node *basic_descriptor_node(basic_descriptor d)
{
	return descriptor_node(basic_descriptor_label(d), 0);
}

label *node_entry_label(const char *name, int32_t arity, const char *descriptor)
{
	label *l = enter_label(name, LABEL_DESCRIPTOR_ARITY);
	l->descriptor_arity = arity;
	l->descriptor_link = is_label_name(descriptor, "__") ? nullptr : descriptor_label(descriptor);
	return l;
}

label *empty_node_entry_label(const char *name)
{
	label *empty = runtime_label(RL_empty_descriptor);
	label *l = enter_label(name, LABEL_DESCRIPTOR_ARITY);
	l->descriptor_arity = 0;
	l->descriptor_link = empty;
	return l;
}

node *cycle_node()
{
	// Both are entered, whichever the mode: the listing names both imports.
	label *cycle = runtime_label(RL_cycle_in_spine);
	label *reserve = runtime_label(RL_reserve);
	return new_label_address(parallel_flag ? reserve : cycle);
}

void enter_update_label_for(label *entry, int32_t arity)
{
	if (!(entry->flags & LABEL_NODE_ENTRY) || entry->node_entry_label == nullptr)
		return;
	if (entry->node_entry_label->name != nullptr && is_label_name(entry->node_entry_label->name, "eval_fill"))
		return;
	if (arity >= 0)
		eval_upd_label(arity);
	else if (arity < -2)
		eval_upd_label(1);
}

label *static_node_table(const char *name)
{
	return enter_label(name, LABEL_IMPORTED | LABEL_DATA);
}

node *create_of_words(node *const *words, int count)
{
	switch (count) {
	case 1: return new_create(words[0]);
	case 2: return new_create(words[0], words[1]);
	case 3: return new_create(words[0], words[1], words[2]);
	}
	node *n = new_create_n(count);
	for (int i = 0; i < count; ++i)
		n->slots[i].n = words[i];
	return n;
}

// A fill that writes nothing is no fill: the target stays as it is.
node *fill_of_words(node *target, node *const *words, int count)
{
	bool any = false;
	for (int i = 0; i < count; ++i)
		any |= words[i] != nullptr;
	if (!any)
		return target;
	switch (count) {
	case 1: return new_fill(target, words[0]);
	case 2: return new_fill(target, words[0], words[1]);
	case 3: return new_fill(target, words[0], words[1], words[2]);
	}
	node *n = new_fill_n(target, count);
	for (int i = 0; i < count; ++i)
		n->slots[i + 1].n = words[i];
	return n;
}

int arguments_in_node_layout(node *descriptor, node *const *arguments, int32_t n, node **words)
{
	words[0] = descriptor;
	if (n <= 2) {
		for (int32_t i = 0; i < n; ++i)
			words[i + 1] = arguments[i];
		return 1 + n;
	}
	words[1] = arguments[0];
	words[2] = create_of_words(arguments + 1, n - 1);
	return 3;
}

node *load_argument(node *n, int32_t arity, int32_t i, node **block)
{
	if (i <= 1 || (i == 2 && arity <= 2))
		return new_load_id(8 * i, n);
	if (*block == nullptr)
		*block = new_load_id(16, n);
	return new_load_id(8 * (i - 2), *block);
}

// Pops n A entries into values, the first popped first.
static void pop_a_values(node **values, int32_t n)
{
	for (int32_t i = 0; i < n; ++i)
		values[i] = pop_a_value();
}

static void pop_b_values(node **values, int32_t n)
{
	for (int32_t i = 0; i < n; ++i)
		values[i] = pop_b_value();
}

static void build_hnf(const char *descriptor, int32_t arity)
{
	check_node_size(arity);
	label *d = descriptor_label(descriptor);
	if (arity <= 0) {
		if (parallel_flag)
			push_a_value(new_create(descriptor_node(d, 0)));
		else
			push_a_value(new_label_address(d, -8));
		return;
	}
	node *arguments[MAX_NODE_WORDS];
	pop_a_values(arguments, arity);
	node *words[3];
	int count = arguments_in_node_layout(descriptor_node(d, arity), arguments, arity, words);
	push_a_value(create_of_words(words, count));
}

void build_head_normal_form(const char *descriptor, uint32_t arity)
{
	build_hnf(descriptor, int32_t(arity > uint32_t(MAX_NODE_WORDS) ? MAX_NODE_WORDS + 1 : arity));
}

// build D n L: a thunk of code L with n arguments in place.
void build_thunk(const char *descriptor, int32_t arity, const char *code)
{
	if (is_label_name(code, "__hnf")) {
		build_hnf(descriptor, arity);
		return;
	}
	label *entry = node_entry_label(code, arity, descriptor);
	enter_update_label_for(entry, arity);
	int32_t n = arity < 0 ? 1 : arity;
	check_node_size(n);
	node *words[MAX_NODE_WORDS + 3] = {};
	words[0] = new_label_address(entry);
	pop_a_values(words + 1, n);
	push_a_value(create_of_words(words, (n > 2 ? n : 2) + 1));
}

// build_u D a b L: a thunk with a node and b basic arguments; its arity word
// is b * 257 + a (low byte: words, high byte: basic words).
void build_unboxed_thunk(const char *descriptor, int32_t a_size, int32_t b_size, const char *code)
{
	int64_t size = int64_t(a_size) + b_size;
	if (a_size < 0 || b_size < 0)
		reader_error("Node too large at line %d\n");
	check_node_size(size);
	label *entry = node_entry_label(code, b_size * 257 + a_size, descriptor);
	node *words[MAX_NODE_WORDS + 3] = {};
	words[0] = new_label_address(entry);
	pop_a_values(words + 1, a_size);
	pop_b_values(words + 1 + a_size, b_size);
	push_a_value(create_of_words(words, int(size > 2 ? size : 2) + 1));
}

// create [n]: a node reserved for a later fill.  Its word 0 names code that
// reports a cycle when the node is evaluated before the fill.
void create_empty_node(int64_t n)
{
	check_node_size(n);
	node *words[MAX_NODE_WORDS + 1] = {};
	if (n > 2) {
		check_runtime_family(reserved_node_family, n);
		char name[32];
		std::snprintf(name, sizeof name, "_c%lld", static_cast<long long>(n));
		label *entry = empty_node_entry_label(name);
		entry->flags |= LABEL_IMPORTED;
		entry->descriptor_arity = int32_t(n);
		words[0] = new_label_address(entry);
		push_a_value(create_of_words(words, int(n) + 1));
		return;
	}
	words[0] = cycle_node();
	push_a_value(create_of_words(words, 3));
}

static void build_boxed(basic_descriptor d, node *value)
{
	push_a_value(new_create(basic_descriptor_node(d), value));
}

void build_bool(int b)
{
	build_boxed(BOOL_DESCRIPTOR, new_load_i(b));
}

void build_bool_b(uint32_t n)
{
	build_boxed(BOOL_DESCRIPTOR, get_b_element(int(n)));
}

void build_char(int c)
{
	if (!parallel_flag)
		push_a_value(new_label_address(static_node_table("static_characters"), 16 * (c & 0xff)));
	else
		build_boxed(CHAR_DESCRIPTOR, new_load_i(c & 0xff));
}

void build_char_b(uint32_t n)
{
	build_boxed(CHAR_DESCRIPTOR, get_b_element(int(n)));
}

void build_int(int64_t i)
{
	if (!parallel_flag && i >= 0 && i <= 32)
		push_a_value(new_label_address(static_node_table("small_integers"), int32_t(16 * i)));
	else
		build_boxed(INT_DESCRIPTOR, new_load_i(i));
}

void build_int_b(uint32_t n)
{
	build_boxed(INT_DESCRIPTOR, get_b_element(int(n)));
}

// Without float registers a real constant travels as the 64-bit word of its
// bits, the form in which pushR and pushR_a see it.
void build_real(double r)
{
	if (!float_registers_flag) {
		int64_t bits;
		std::memcpy(&bits, &r, sizeof bits);
		build_boxed(REAL_DESCRIPTOR, new_load_i(bits));
		return;
	}
	push_a_value(new_create_r(basic_descriptor_node(REAL_DESCRIPTOR), new_fconst(r)));
}

void build_float(float r)
{
	push_a_value(new_create_rs(basic_descriptor_node(FLOAT_DESCRIPTOR), new_fconsts(r)));
}

void build_real_b(uint32_t n)
{
	push_a_value(new_create_r(basic_descriptor_node(REAL_DESCRIPTOR), as_double_node(get_b_element(int(n)))));
}

void build_float_b(uint32_t n)
{
	push_a_value(new_create_rs(basic_descriptor_node(FLOAT_DESCRIPTOR), as_float32_node(get_b_element(int(n)))));
}

void build_file_b(uint32_t n)
{
	node *first = get_b_element(int(n) + 1);
	node *second = get_b_element(int(n));
	push_a_value(new_create(basic_descriptor_node(FILE_DESCRIPTOR), first, second));
}

// buildAC "s": a static string node in the data, under a numbered label.
void build_string_constant(const char *string, int length)
{
	label *l = new_numbered_label(LABEL_DEFINED);
	start_data_section();
	place_data_label(l);
	emit_data_descriptor_quad(basic_descriptor_label(STRING_DESCRIPTOR));
	emit_data_quad_counted_string(string, length);
	push_a_value(new_label_address(l));
}

// build_r D a b ao bo: a record of A entries ao... and B entries bo...,
// nothing popped; the fields in the layout of an evaluated node, A fields
// first.
void build_record(const char *descriptor, uint32_t a_size, uint32_t b_size, uint32_t a_offset,
                  uint32_t b_offset)
{
	int64_t size = int64_t(a_size) + b_size;
	check_node_size(size);
	node *fields[MAX_NODE_WORDS];
	for (uint32_t i = 0; i < a_size; ++i)
		fields[i] = get_a_element(int(a_offset + i));
	for (uint32_t i = 0; i < b_size; ++i)
		fields[a_size + i] = get_b_element(int(b_offset + i));
	node *words[3];
	int count = arguments_in_node_layout(descriptor_node(descriptor_label(descriptor), 0), fields, int32_t(size), words);
	push_a_value(create_of_words(words, count));
}
