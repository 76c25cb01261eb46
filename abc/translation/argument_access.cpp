// Instructions that read the arguments and descriptors of nodes: push_arg
// and its relatives, the record forms, push_node, the descriptor tests,
// .keep, and the argument routines of the run-time.
//
// Argument i of a node of arity n is word i, except that from arity 3 on
// arguments 2 to n lie in the argument block that word 2 points to (at its
// word i - 2).  The block pointer is loaded once per instruction.
#include "abc/translation/node_building.h"

#include "abc/translation/block_ends.h"
#include "abc/translation/labels.h"
#include "abc/translation/stack_model.h"
#include "abc/translation/translate.h"
#include "graph/node.h"

#include <cstring>

namespace {

// Loads of arguments 1 to m of node into loads[1..m].
void load_arguments(node *n, int32_t arity, int32_t m, node **loads)
{
	node *block = nullptr;
	for (int32_t i = 1; i <= m; ++i)
		loads[i] = load_argument(n, arity, i, &block);
}

// Pushes loads[m] down to loads[1], so that argument 1 ends on top.
void push_loads(node *const *loads, int32_t m)
{
	for (int32_t i = m; i >= 1; --i)
		push_a_value(loads[i]);
}

void check_arguments(uint32_t arity, uint32_t m)
{
	check_node_size(arity);
	check_node_size(m);
}

// Field k (from 1) of a record of size fields, in the evaluated layout.
node *load_field(node *record, int64_t size, int64_t k, node **block)
{
	return load_argument(record, int32_t(size), int32_t(k), block);
}

// Pushes fields first..last of the record, A fields on the A stack and B
// fields on the B stack, each stack with its first field on top.
void push_record_fields(node *record, uint32_t a_size, uint32_t b_size, int64_t first_a, int64_t a_count,
                        int64_t first_b, int64_t b_count, node **loads)
{
	int64_t size = int64_t(a_size) + b_size;
	node *block = nullptr;
	node *b_loads[MAX_NODE_WORDS + 1];
	for (int64_t k = first_b + b_count - 1; k >= first_b; --k)
		b_loads[k - first_b] = load_field(record, size, a_size + k, &block);
	for (int64_t k = first_a; k < first_a + a_count; ++k) {
		node *load = load_field(record, size, k, &block);
		if (loads != nullptr)
			loads[k - first_a + 1] = load;
	}
	for (int64_t k = b_count - 1; k >= 0; --k)
		push_b_value(b_loads[k]);
	if (loads == nullptr)
		return;
	for (int64_t i = a_count; i >= 1; --i)
		push_a_value(loads[i]);
}

void check_record(uint32_t a_size, uint32_t b_size)
{
	check_node_size(int64_t(a_size) + b_size);
}

} // namespace

void push_argument(uint32_t a, uint32_t arity, uint32_t i)
{
	check_arguments(arity, i);
	node *block = nullptr;
	push_a_value(load_argument(get_a_element(int(a)), int32_t(arity), int32_t(i), &block));
}

void push_arguments(uint32_t a, uint32_t arity, uint32_t m)
{
	check_arguments(arity, m);
	node *loads[MAX_NODE_WORDS + 1];
	load_arguments(get_a_element(int(a)), int32_t(arity), int32_t(m), loads);
	push_loads(loads, int32_t(m));
}

void replace_by_argument(uint32_t arity, uint32_t i)
{
	check_arguments(arity, i);
	node *block = nullptr;
	push_a_value(load_argument(pop_a_value(), int32_t(arity), int32_t(i), &block));
}

void replace_by_arguments(uint32_t arity, uint32_t m)
{
	check_arguments(arity, m);
	node *loads[MAX_NODE_WORDS + 1];
	load_arguments(pop_a_value(), int32_t(arity), int32_t(m), loads);
	push_loads(loads, int32_t(m));
}

// push_args_u: the node's entry becomes a node_args that holds the loads, so
// that a later fill of the node is made after them.
void push_arguments_unique(uint32_t a, uint32_t arity, uint32_t m)
{
	check_arguments(arity, m);
	node *n = get_a_element(int(a));
	node *holder = new_node_args(n, int(m));
	load_arguments(n, int32_t(arity), int32_t(m), reinterpret_cast<node **>(holder->slots));
	put_a_element(int(a), holder);
	push_loads(reinterpret_cast<node **>(holder->slots), int32_t(m));
}

// push_node L n: the arguments of a thunk, which then gets code L ("__":
// its code stays).
void push_node_arguments(const char *code, uint32_t n)
{
	check_node_size(n);
	node *thunk = get_a_element(0);
	for (uint32_t i = n; i >= 1; --i)
		push_a_value(new_load_id(int32_t(8 * i), thunk));
	if (!is_label_name(code, "__"))
		put_a_element(int(n), new_fill(thunk, new_label_address(empty_node_entry_label(code))));
}

// push_node_u L a b: words 1 to a go to the A stack, the b words after them
// to the B stack.
void push_unboxed_node_arguments(const char *code, uint32_t a_size, uint32_t b_size)
{
	check_record(a_size, b_size);
	node *thunk = get_a_element(0);
	for (uint32_t i = a_size + b_size; i > a_size; --i)
		push_b_value(new_load_id(int32_t(8 * i), thunk));
	for (uint32_t i = a_size; i >= 1; --i)
		push_a_value(new_load_id(int32_t(8 * i), thunk));
	if (!is_label_name(code, "__"))
		put_a_element(int(a_size), new_fill(thunk, new_label_address(empty_node_entry_label(code))));
}

void push_record_arguments(uint32_t a, uint32_t a_size, uint32_t b_size)
{
	check_record(a_size, b_size);
	node *loads[MAX_NODE_WORDS + 1];
	push_record_fields(get_a_element(int(a)), a_size, b_size, 1, a_size, 1, b_size, loads);
}

void replace_by_record_arguments(uint32_t a_size, uint32_t b_size)
{
	check_record(a_size, b_size);
	node *loads[MAX_NODE_WORDS + 1];
	push_record_fields(pop_a_value(), a_size, b_size, 1, a_size, 1, b_size, loads);
}

// push_r_args_a a na nb o n: A fields o to o + n - 1 (from 1).
void push_record_a_arguments(uint32_t a, uint32_t a_size, uint32_t b_size, uint32_t first, uint32_t n)
{
	check_record(a_size, b_size);
	check_node_size(int64_t(first) + n);
	node *loads[MAX_NODE_WORDS + 1];
	push_record_fields(get_a_element(int(a)), a_size, b_size, first, n, 1, 0, loads);
}

// push_r_args_b a na nb o n: B fields o to o + n - 1 (from 1).
void push_record_b_arguments(uint32_t a, uint32_t a_size, uint32_t b_size, uint32_t first, uint32_t n)
{
	check_record(a_size, b_size);
	check_node_size(int64_t(first) + n);
	push_record_fields(get_a_element(int(a)), a_size, b_size, 1, 0, first, n, nullptr);
}

void replace_by_record_a_arguments(uint32_t a_size, uint32_t b_size, uint32_t first, uint32_t n)
{
	check_record(a_size, b_size);
	check_node_size(int64_t(first) + n);
	node *loads[MAX_NODE_WORDS + 1];
	push_record_fields(pop_a_value(), a_size, b_size, first, n, 1, 0, loads);
}

// push_r_args_u a na nb: push_r_args with a node_args in A entry a.
void push_record_arguments_unique(uint32_t a, uint32_t a_size, uint32_t b_size)
{
	check_record(a_size, b_size);
	node *record = get_a_element(int(a));
	node *holder = new_node_args(record, int(a_size));
	push_record_fields(record, a_size, b_size, 1, a_size, 1, b_size, reinterpret_cast<node **>(holder->slots));
	put_a_element(int(a + a_size), holder);
}

// push_r_arg_u a na nb ao an bo bn: an A fields from ao and bn B fields from
// bo, with a node_args in A entry a.
void push_record_argument_unique(uint32_t a, uint32_t a_size, uint32_t b_size, uint32_t a_first, uint32_t a_count,
                                 uint32_t b_first, uint32_t b_count)
{
	check_record(a_size, b_size);
	check_node_size(int64_t(a_first) + a_count);
	check_node_size(int64_t(b_first) + b_count);
	node *record = get_a_element(int(a));
	node *holder = new_node_args(record, int(a_count));
	push_record_fields(record, a_size, b_size, a_first, a_count, b_first, b_count,
	                   reinterpret_cast<node **>(holder->slots));
	put_a_element(int(a + a_count), holder);
}

void push_record_type_byte()
{
	push_b_value(new_load_b_id(0, pop_b_value()));
}

// push_t_r_a a: the address of the record's type string, 2 bytes after the
// descriptor pointer.
void push_record_type_address(uint32_t a)
{
	node *descriptor = new_load_id(0, get_a_element(int(a)));
	push_b_value(new_dyadic(add_node, new_load_i(2), descriptor));
}

namespace {

// A call of a run-time routine that returns: its A parameters are the top
// a_count A entries, its B parameters (integer words) the top b_count B
// words; the continuation starts with the result layout.
void call_runtime_routine(runtime_label_id routine, int32_t a_count, int32_t b_count, int32_t a_result,
                          int32_t b_result)
{
	end_block_with_call(runtime_label(routine), a_count, b_count, nullptr);
	enter_block_with_layout(a_result, b_result, nullptr);
}

} // namespace

// The routines push a variable number of fields in memory and leave the
// type string's address in rax.
void push_array_record_arguments()
{
	call_runtime_routine(RL_push_a_r_args, 1, 1, 0, 1);
}

void push_typed_record_arguments()
{
	call_runtime_routine(RL_push_t_r_args, 1, 0, 0, 1);
}

void replace_by_arguments_b()
{
	call_runtime_routine(RL_repl_args_b, 1, 2, 0, 0);
}

// push_arg_b a: the argument whose number is on top of the B stack, the
// arity below it.  A constant number k other than 2 finds the argument at the
// same place for every arity that has it.
void push_argument_b(uint32_t a)
{
	node *number = get_b_element(0);
	if (number->kind == load_i_node && number->slots[0].i != 2 && number->slots[0].i >= 1 &&
	    number->slots[0].i <= MAX_NODE_WORDS) {
		int32_t k = int32_t(number->slots[0].i);
		drop_b_element();
		drop_b_element();
		push_argument(a, uint32_t(k), uint32_t(k));
		return;
	}
	push_a_value(get_a_element(int(a)));
	call_runtime_routine(RL_push_arg_b, 1, 2, 1, 0);
}

// del_args a n b: the node in A entry b becomes the node of A entry a with
// its last n arguments removed; the run-time takes 8 bytes off the
// descriptor pointer per argument.
void delete_arguments(uint32_t a, uint32_t n, uint32_t b)
{
	check_node_size(n);
	node *source = get_a_element(int(a));
	node *target = get_a_element(int(b));
	push_a_value(source);
	push_a_value(target);
	push_b_value(new_load_i(8 * int64_t(n)));
	call_runtime_routine(RL_del_args, 2, 1, 0, 0);
}

// Descriptor tests: d is word 0 of A entry a.
static node *descriptor_word(uint32_t a)
{
	return new_load_id(0, get_a_element(int(a)));
}

static node *compare_equal(node *right, node *left)
{
	return new_dyadic(cmp_eq_node, right, left);
}

void test_descriptor(const char *descriptor, uint32_t arity, uint32_t a)
{
	push_b_value(compare_equal(descriptor_node(descriptor_label(descriptor), int32_t(arity)), descriptor_word(a)));
}

void test_descriptor_b(const char *descriptor, uint32_t arity)
{
	node *d = pop_b_value();
	push_b_value(compare_equal(descriptor_node(descriptor_label(descriptor), int32_t(arity)), d));
}

void test_descriptor_on_b(const char *descriptor, uint32_t arity)
{
	push_b_value(compare_equal(descriptor_node(descriptor_label(descriptor), int32_t(arity)), get_b_element(0)));
}

// eq_nulldesc D a: whether d, taken back to its arity 0 pointer, is D's.
void test_null_descriptor(const char *descriptor, uint32_t a)
{
	node *d = descriptor_word(a);
	node *arguments = new_dyadic(lsl_node, new_load_i(3), new_load_des_id(-2, d));
	node *null_descriptor = new_dyadic(sub_node, arguments, d);
	push_b_value(compare_equal(descriptor_node(descriptor_label(descriptor), 0), null_descriptor));
}

void push_node_arity(uint32_t a)
{
	push_b_value(new_load_des_id(-2, descriptor_word(a)));
}

// The arity of the symbol: after the arity entries (w bytes on from d) lie
// the flag and the arity half words.
void push_descriptor_arity(uint32_t a)
{
	node *d = descriptor_word(a);
	node *end = new_dyadic(add_node, new_load_des_id(0, d), d);
	push_b_value(new_load_des_id(4, end));
}

void push_descriptor_flags()
{
	push_b_value(new_load_des_id(-6, pop_b_value()));
}

void push_descriptor0_number()
{
	push_b_value(new_load_id(-18, pop_b_value()));
}

// Records carry 256 + their field count in the arity word.
void test_record(uint32_t a)
{
	push_b_value(new_dyadic(cmp_gt_node, new_load_i(127), new_load_des_id(-2, descriptor_word(a))));
}

// .keep a b: A entry a is computed (for its effects) before A entry b is
// used.
void keep_before_use(uint32_t a, uint32_t b)
{
	put_a_element(int(b), new_keep(get_a_element(int(a)), get_a_element(int(b))));
}
