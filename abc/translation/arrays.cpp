// Array instructions: select, update and replace become indexed loads and
// stores of the current block's graph; push_arraysize reads the element
// count; create_array and create_array_ call the run-time (ending the
// block), except for small integer arrays that are built inline.
//
// Array node: word 0 __ARRAY__ + 2, +8 element count, +16 element
// descriptor, elements from +24.  An array of characters is a string:
// word 0 __STRING__ + 2, +8 length, bytes from +16.
#include "abc/translation/block_ends.h"
#include "abc/translation/labels.h"
#include "abc/translation/node_building.h"
#include "abc/translation/real_views.h"
#include "abc/translation/stack_model.h"
#include "abc/translation/translate.h"
#include "driver/flags.h"
#include "graph/node.h"

#include <cstring>

namespace {

enum element_class : uint8_t {
	ELEMENT_INTEGER,   // 64-bit word on the B stack
	ELEMENT_INT32,     // 4 bytes, sign-extended on the B stack
	ELEMENT_REAL,      // double
	ELEMENT_REAL32,    // float32 element, double on the B stack
	ELEMENT_FLOAT,     // float32 element and value
	ELEMENT_BYTE,      // BOOL and CHAR
	ELEMENT_NODE,      // node pointer on the A stack
	ELEMENT_RECORD,    // unboxed record of a A and b B words
};

struct element_type {
	const char *name;
	element_class value_class;
	int32_t size;            // bytes
	int32_t first;           // offset of element 0
	int32_t scale_shift;     // log2(size)
	node_kind load;
	node_kind store;
	const char *create;      // create_array routine
	const char *create_empty;  // create_array_ routine; null: none of its own
};

// The element types that the instructions name; any other name is a record.
const element_type element_types[] = {
	{"INT", ELEMENT_INTEGER, 8, 24, 3, load_x_node, store_x_node, "create_arrayI", "_create_arrayI"},
	{"PROCID", ELEMENT_INTEGER, 8, 24, 3, load_x_node, store_x_node, "create_arrayI", "_create_arrayI"},
	{"INT32", ELEMENT_INT32, 4, 24, 2, load_s_x_node, store_s_x_node, "create_arrayI32", nullptr},
	{"REAL", ELEMENT_REAL, 8, 24, 3, fload_x_node, fstore_x_node, "create_arrayR", "_create_arrayR"},
	{"REAL32", ELEMENT_REAL32, 4, 24, 2, fload_s_x_node, fstore_s_x_node, "create_arrayR32", nullptr},
	{"FLOAT", ELEMENT_FLOAT, 4, 24, 2, floads_x_node, fstores_x_node, "create_arrayRs", "_create_arrayRs"},
	{"BOOL", ELEMENT_BYTE, 1, 24, 0, load_b_x_node, store_b_x_node, "create_arrayB", "_create_arrayB"},
	{"CHAR", ELEMENT_BYTE, 1, 16, 0, load_b_x_node, store_b_x_node, "create_arrayC", "_create_arrayC"},
	{"STRING", ELEMENT_NODE, 8, 24, 3, load_x_node, store_x_node, "create_array", "create_array"},
	{"ARRAY", ELEMENT_NODE, 8, 24, 3, load_x_node, store_x_node, "create_array", "create_array"},
	{"WORLD", ELEMENT_NODE, 8, 24, 3, load_x_node, store_x_node, "create_array", "create_array"},
	{"__", ELEMENT_NODE, 8, 24, 3, load_x_node, store_x_node, "create_array", "create_array"},
};

const element_type record_type = {nullptr, ELEMENT_RECORD, 8, 24, 0, load_x_node, store_x_node,
                                  "create_R_array", "_create_r_array"};

const element_type *find_element_type(const char *name)
{
	for (const element_type &t : element_types)
		if (std::strcmp(t.name, name) == 0)
			return &t;
	return &record_type;
}

// Run-time labels are entered (imported) at their first use; entering
// them again finds the same record.
label *routine_label(const char *name)
{
	return enter_label(name, LABEL_IMPORTED);
}

// "index__error" is imported unless the program defines and exports it.
void enter_index_error_label()
{
	label *l = enter_label("index__error", 0);
	if (!(l->flags & LABEL_EXPORTED))
		l->flags |= LABEL_IMPORTED;
}

bool constant_value(const node *n, int64_t *value)
{
	if (n->kind != load_i_node)
		return false;
	*value = n->slots[0].i;
	return true;
}

// An element access: the displacement from the array, the index node (null
// for a constant index) and the scale of the index.
struct element_address {
	int32_t offset;
	node *index;
	int32_t scale_shift;
};

bool offset_in_range(const element_type &t, int64_t d, bool subtracted)
{
	if (t.size == 8)
		return subtracted ? d >= 0 && d <= 8186 : d >= 0 && d < 8192;
	return d >= -8192 && d < 8192;
}

// Constant parts of the index go into the displacement while it stays in
// the range the indexed forms are encoded with; with index checks the index
// is always checked as a whole.
element_address fold_index(const element_type &t, node *array, node *index)
{
	if (index_check_flag) {
		enter_index_error_label();
		return {t.first, new_dyadic(index_check_node, array, index), t.scale_shift};
	}
	int64_t i;
	if (constant_value(index, &i)) {
		uint32_t u = uint32_t(i);
		bool small = (t.size == 8 && u < 1020) || (t.size == 4 && u < 2041) ||
		             (t.size == 1 && u < uint32_t(8191 - t.first));
		// Only an index whose 64 bits are those 32 bits is a valid element.
		if (small && i == int64_t(u))
			return {t.first + t.size * int32_t(u), nullptr, t.scale_shift};
	}
	int64_t k;
	if (index->kind == sub_node && constant_value(index->slots[0].n, &k) && k >= -(1 << 20) && k <= (1 << 20)) {
		int64_t d = t.first - t.size * k;
		if (offset_in_range(t, d, true))
			return {int32_t(d), index->slots[1].n, t.scale_shift};
	}
	if (index->kind == add_node) {
		for (int s = 1; s >= 0; s--)
			if (constant_value(index->slots[s].n, &k) && k >= -(1 << 20) && k <= (1 << 20)) {
				int64_t d = t.first + t.size * k;
				if (offset_in_range(t, d, false))
					return {int32_t(d), index->slots[1 - s].n, t.scale_shift};
				break;
			}
	}
	return {t.first, index, t.scale_shift};
}

node *constant(int64_t value) { return new_load_i(value); }

// x * s without a multiplication when s has at most two bits set.
node *multiply_by_size(node *x, int64_t s)
{
	auto shift = [](node *v, int i) { return i == 0 ? v : new_dyadic(lsl_node, constant(i), v); };
	// A record without fields has size 0: no bit to shift by, and the
	// product keeps an index check that x may carry.
	if (s == 0)
		return new_dyadic(mul_node, constant(0), x);
	uint64_t d = uint64_t(s);
	int i = __builtin_ctzll(d);
	uint64_t rest = d >> i;
	if (rest == 1)
		return shift(x, i);
	if (__builtin_popcountll(rest) == 2) {
		int k = __builtin_ctzll(rest - 1);
		return shift(new_dyadic(add_node, shift(x, k), x), i);
	}
	return new_dyadic(mul_node, constant(s), x);
}

// A record element: fields at offset + 8 * j, A fields first.
element_address record_address(node *array, node *index, int64_t size)
{
	if (index_check_flag) {
		enter_index_error_label();
		return {24, multiply_by_size(new_dyadic(index_check_node, array, index), size), 0};
	}
	int64_t i;
	if (size > 0 && constant_value(index, &i) && uint64_t(i) < uint64_t((8175 - size) / size))
		return {int32_t(24 + i * size), nullptr, 0};
	return {24, multiply_by_size(index, size), 0};
}

bool same_index_graph(const node *x, const node *y)
{
	if (x == y)
		return true;
	if (x == nullptr || y == nullptr || x->kind != y->kind)
		return false;
	switch (x->kind) {
	case load_i_node:
		return x->slots[0].i == y->slots[0].i;
	case add_node: case lsl_node: case mul_node:
		return same_index_graph(x->slots[0].n, y->slots[0].n) && same_index_graph(x->slots[1].n, y->slots[1].n);
	default:
		return false;
	}
}

// An update of a record element reuses the index computation of a select of
// the same array in this block.
node *reuse_select_index(node *array, node *index)
{
	if (index == nullptr)
		return nullptr;
	for (node *l = graph_state.indexed_load_list; l != nullptr; l = l->slots[X_LOAD_LINK].n)
		if (l->kind == load_x_node && l->slots[X_ARRAY].n == array && l->slots[X_INDEX].n != index &&
		    same_index_graph(l->slots[X_INDEX].n, index))
			return l->slots[X_INDEX].n;
	return index;
}

node *load_element(const element_type &t, node *array, const element_address &a, int32_t extra)
{
	return new_load_x(t.load, array, a.offset + extra, a.scale_shift, a.index);
}

// The B-stack word of a loaded element.
node *element_word(const element_type &t, node *load)
{
	switch (t.value_class) {
	case ELEMENT_REAL:
	case ELEMENT_REAL32:
		return new_unary(fromf_node, load);
	case ELEMENT_FLOAT:
		return new_unary(fromfs_node, load);
	default:
		return load;
	}
}

// A REAL element read without float registers is a plain word copy.
node *load_basic_element(const element_type &t, node *array, const element_address &a)
{
	if (t.value_class == ELEMENT_REAL && !float_registers_flag)
		return new_load_x(load_x_node, array, a.offset, a.scale_shift, a.index);
	return element_word(t, load_element(t, array, a, 0));
}

node *store_basic_element(const element_type &t, node *word, node *array, const element_address &a)
{
	switch (t.value_class) {
	case ELEMENT_REAL:
		if (word->kind == fromf_node || float_registers_flag)
			return new_store_x(fstore_x_node, as_double_node(word), array, a.offset, a.scale_shift, a.index);
		return new_store_x(store_x_node, word, array, a.offset, a.scale_shift, a.index);
	case ELEMENT_REAL32:
		return new_store_x(fstore_s_x_node, as_double_node(word), array, a.offset, a.scale_shift, a.index);
	case ELEMENT_FLOAT:
		return new_store_x(fstores_x_node, as_float32_node(word), array, a.offset, a.scale_shift, a.index);
	default:
		return new_store_x(t.store, word, array, a.offset, a.scale_shift, a.index);
	}
}

void check_record(uint32_t a_size, uint32_t b_size)
{
	check_node_size(int64_t(a_size) + b_size);
}

// ---- records ----

void select_record(node *array, node *index, uint32_t a_size, uint32_t b_size)
{
	int64_t size = 8 * (int64_t(a_size) + b_size);
	element_address a = record_address(array, index, size);
	node *fields[MAX_NODE_WORDS];
	for (uint32_t j = 0; j < a_size + b_size; j++)
		fields[j] = load_element(record_type, array, a, int32_t(8 * j));
	for (uint32_t j = b_size; j-- > 0;)
		push_b_value(fields[a_size + j]);
	for (uint32_t j = a_size; j-- > 0;)
		push_a_value(fields[j]);
}

// Stores the record fields (A fields from the A stack top, B fields from the
// B stack top, field 1 on top) and leaves the stored values' entries alone;
// answers the last store (or the array when nothing was stored).
node *store_record(node *array, node *index, uint32_t a_size, uint32_t b_size)
{
	int64_t size = 8 * (int64_t(a_size) + b_size);
	element_address a = record_address(array, index, size);
	a.index = reuse_select_index(array, a.index);
	node *result = array;
	for (uint32_t j = 0; j < a_size + b_size; j++) {
		node *value = j < a_size ? get_a_element(int(j)) : get_b_element(int(j - a_size));
		int32_t offset = a.offset + int32_t(8 * j);
		// A B field that still holds the select's load of the same field
		// needs no store.
		if (j >= a_size && value->kind == load_x_node && value->slots[X_ARRAY].n == array &&
		    value->slots[X_INDEX].n == a.index && value->slots[X_PACKED].i == int64_t(offset) * 4)
			continue;
		result = new_store_x(store_x_node, value, result, offset, 0, a.index);
	}
	return result;
}

} // namespace

// select T a b: pops the array and the index, pushes the element.
void translate_select(const char *type, uint32_t a_size, uint32_t b_size)
{
	const element_type &t = *find_element_type(type);
	node *array = pop_a_value();
	node *index = pop_b_value();
	if (t.value_class == ELEMENT_RECORD) {
		check_record(a_size, b_size);
		select_record(array, index, a_size, b_size);
		return;
	}
	element_address a = fold_index(t, array, index);
	if (t.value_class == ELEMENT_NODE)
		push_a_value(load_element(t, array, a, 0));
	else
		push_b_value(load_basic_element(t, array, a));
}

// update T a b: pops the array, the index and the new element; pushes the
// updated array (the store node).
void translate_update(const char *type, uint32_t a_size, uint32_t b_size)
{
	const element_type &t = *find_element_type(type);
	node *array = pop_a_value();
	node *index = pop_b_value();
	if (t.value_class == ELEMENT_RECORD) {
		check_record(a_size, b_size);
		node *result = store_record(array, index, a_size, b_size);
		for (uint32_t j = 0; j < a_size; j++)
			drop_a_element();
		for (uint32_t j = 0; j < b_size; j++)
			drop_b_element();
		push_a_value(result);
		return;
	}
	element_address a = fold_index(t, array, index);
	if (t.value_class == ELEMENT_NODE) {
		node *value = pop_a_value();
		push_a_value(new_store_x(store_x_node, value, array, a.offset, a.scale_shift, a.index));
	} else {
		node *value = pop_b_value();
		push_a_value(store_basic_element(t, value, array, a));
	}
}

// replace T a b: as update, but the old element is loaded before the store
// and left on the stacks in place of the new one.
void translate_replace(const char *type, uint32_t a_size, uint32_t b_size)
{
	const element_type &t = *find_element_type(type);
	node *array = pop_a_value();
	node *index = pop_b_value();
	if (t.value_class == ELEMENT_RECORD) {
		check_record(a_size, b_size);
		int64_t size = 8 * (int64_t(a_size) + b_size);
		element_address a = record_address(array, index, size);
		node *old_fields[MAX_NODE_WORDS];
		for (uint32_t j = 0; j < a_size + b_size; j++)
			old_fields[j] = load_element(record_type, array, a, int32_t(8 * j));
		node *result = array;
		for (uint32_t j = 0; j < a_size + b_size; j++) {
			node *value = j < a_size ? get_a_element(int(j)) : get_b_element(int(j - a_size));
			result = new_store_x(store_x_node, value, result, a.offset + int32_t(8 * j), 0, a.index);
		}
		for (uint32_t j = 0; j < a_size; j++)
			drop_a_element();
		for (uint32_t j = 0; j < b_size; j++)
			put_b_element(int(j), old_fields[a_size + j]);
		push_a_value(result);
		for (uint32_t j = a_size; j-- > 0;)
			push_a_value(old_fields[j]);
		return;
	}
	element_address a = fold_index(t, array, index);
	if (t.value_class == ELEMENT_NODE) {
		node *old_value = load_element(t, array, a, 0);
		node *value = get_a_element(0);
		put_a_element(0, new_store_x(store_x_node, value, array, a.offset, a.scale_shift, a.index));
		push_a_value(old_value);
	} else {
		node *old_value = load_basic_element(t, array, a);
		node *value = get_b_element(0);
		push_a_value(store_basic_element(t, value, array, a));
		put_b_element(0, old_value);
	}
}

void translate_push_arraysize(const char *type, uint32_t a_size, uint32_t b_size)
{
	push_b_value(new_load_id(8, pop_a_value()));
}

namespace {

label *array_descriptor()
{
	return runtime_label(RL_array_descriptor);
}

node *empty_list_node()
{
	return new_label_address(runtime_label(RL_nil_descriptor), -8);
}

// An integer array of n elements built inline: header words and n unwritten
// element words.
node *inline_integer_array(int64_t n)
{
	node *words[3 + 32];
	words[0] = descriptor_node(array_descriptor(), 0);
	words[1] = constant(n);
	words[2] = basic_descriptor_node(INT_DESCRIPTOR);
	for (int64_t i = 0; i < n; i++)
		words[3 + i] = nullptr;
	return create_of_words(words, int(3 + n));
}

void call_array_routine(const char *name, int32_t a_count, int32_t b_count, const uint32_t *types)
{
	end_block_with_runtime_call(routine_label(name), a_count, b_count, types);
	enter_block_with_layout(1, 0, nullptr);
}

// create_R_array and _create_r_array: the element layout goes on the B
// stack above the size, A field count on top.  create_R_array reads the
// initial element's fields below its parameters and removes them.
void call_record_array_routine(const char *name, const char *descriptor, uint32_t a_size, uint32_t b_size,
                               bool with_fields)
{
	check_record(a_size, b_size);
	push_b_value(descriptor_node(descriptor_label(descriptor), 0));
	push_b_value(constant(int64_t(a_size) + b_size));
	push_b_value(constant(a_size));
	if (!with_fields)
		push_a_value(empty_list_node());
	pending_block *p = end_block_with_call(routine_label(name), with_fields ? 0 : 1, 4, nullptr);
	if (with_fields) {
		p->a_consumed = int32_t(a_size);
		p->b_consumed += int32_t(b_size);
	}
	enter_block_with_layout(1, 0, nullptr);
}

} // namespace

// create_array T a b: size on the B stack top, the initial element below it
// (a node: the A stack top).
void translate_create_array(const char *type, uint32_t a_size, uint32_t b_size)
{
	const element_type &t = *find_element_type(type);
	int64_t n;
	switch (t.value_class) {
	case ELEMENT_RECORD:
		call_record_array_routine(t.create, type, a_size, b_size, true);
		return;
	case ELEMENT_NODE:
		call_array_routine(t.create, 1, 1, nullptr);
		return;
	case ELEMENT_INTEGER:
		if (constant_value(get_b_element(0), &n) && n == 0) {
			drop_b_element();
			drop_b_element();
			push_a_value(inline_integer_array(0));
			return;
		}
		break;
	default:
		break;
	}
	uint32_t types[2] = {0, 0};
	if (t.value_class == ELEMENT_REAL || t.value_class == ELEMENT_REAL32) {
		put_b_element(1, new_unary(fromf_node, as_double_node(get_b_element(1))));
		set_b_type(types, 1, true, true);
	} else if (t.value_class == ELEMENT_FLOAT) {
		put_b_element(1, new_unary(fromfs_node, as_float32_node(get_b_element(1))));
		set_b_type(types, 1, true, false);
	}
	call_array_routine(t.create, 0, 2, types);
}

// create_array_ T a b: size on the B stack top, the elements left unset
// (node elements: the empty list).
void translate_create_array_(const char *type, uint32_t a_size, uint32_t b_size)
{
	const element_type &t = *find_element_type(type);
	int64_t n;
	switch (t.value_class) {
	case ELEMENT_RECORD:
		call_record_array_routine(t.create_empty, type, a_size, b_size, false);
		return;
	case ELEMENT_NODE:
		push_a_value(empty_list_node());
		call_array_routine(t.create_empty, 1, 1, nullptr);
		return;
	case ELEMENT_INTEGER:
		if (constant_value(get_b_element(0), &n) && n >= 0 && n <= 32) {
			drop_b_element();
			push_a_value(inline_integer_array(n));
			return;
		}
		break;
	default:
		break;
	}
	if (t.create_empty == nullptr) {
		// 32-bit elements are no records: the array is made by the creating
		// routine of its kind, filled with zeros.
		uint32_t types[2] = {0, 0};
		if (t.value_class == ELEMENT_REAL32) {
			insert_b_below(new_unary(fromf_node, new_fconst(0.0)), 1);
			set_b_type(types, 1, true, true);
		} else
			insert_b_below(constant(0), 1);
		call_array_routine(t.create, 0, 2, types);
		return;
	}
	call_array_routine(t.create_empty, 0, 1, nullptr);
}
