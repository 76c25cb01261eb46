// Argument and record routines: the fields of a record node or of an
// element of an unboxed record array pushed on both stacks, the first
// arguments of a node of run-time arity pushed or selected, and a node made
// from another by dropping its last arguments.
//
//   node of n arguments:  word 0 | arg 1 | arg 2            (n <= 2)
//                         word 0 | arg 1 | -> [arg 2 .. n]  (n >= 3)
//   record descriptor pointer p (D + 2): 256 + field words at p - 2,
//   pointer fields at p, type string from p + 2; A fields come first.
#include "primitives.h"

namespace {

word record_field_words(word p) { return *reinterpret_cast<const std::uint16_t *>(p - 2) - 256; }
word record_pointer_fields(word p) { return *reinterpret_cast<const std::uint16_t *>(p); }

// Argument i (from 0) of a node that holds n arguments.
word &argument(word *node, word n, word i)
{
	if (i == 0 || n <= 2)
		return node[1 + i];
	return as_node(node[2])[i - 1];
}

// The A fields go on the A stack with the first on top, the B fields into
// the room that the assembly entry made above its return address, the
// first at the lowest address (the new top of the B stack).
template <class field_of>
void push_record_fields(thread_block *b, register_frame *f, word p, field_of field)
{
	word words = record_field_words(p), pointers = record_pointer_fields(p);
	word *a_top = as_node(b->saved_a_stack_pointer);
	for (word i = 0; i < pointers; ++i)
		a_top[i] = field(pointers - 1 - i);
	b->saved_a_stack_pointer += 8 * pointers;
	word *b_top = as_node(f->machine_sp);
	for (word i = pointers; i < words; ++i)
		b_top[i - pointers] = field(i);
	f->rax = p + 2;
}

} // namespace

extern "C" {

// rcx = record node.
void rt_push_t_r_args(thread_block *b, register_frame *f)
{
	word *record = as_node(f->rcx);
	word p = record[0], words = record_field_words(p);
	push_record_fields(b, f, p, [&](word i) { return argument(record, words, i); });
}

// rcx = unboxed record array, rax = element index.
void rt_push_a_r_args(thread_block *b, register_frame *f)
{
	word *array = as_node(f->rcx);
	word p = array[2];
	word *element = array + 3 + f->rax * record_field_words(p);
	push_record_fields(b, f, p, [&](word i) { return element[i]; });
}

// rcx = node, rax = how many of its first arguments to push, rbx = its arity.
void rt_repl_args_b(thread_block *b, register_frame *f)
{
	word *node = as_node(f->rcx);
	long long n = static_cast<long long>(f->rbx), m = static_cast<long long>(f->rax);
	// never beyond the arguments the node has
	if (m > n)
		m = n;
	if (m <= 0)
		return;
	word *a_top = as_node(b->saved_a_stack_pointer);
	for (long long i = 0; i < m; ++i)
		a_top[i] = argument(node, word(n), word(m - 1 - i));
	b->saved_a_stack_pointer += 8 * word(m);
}

// rcx = node, rax = its arity, rbx = argument number from 1.
void rt_push_arg_b(thread_block *, register_frame *f)
{
	f->rcx = argument(as_node(f->rcx), f->rax, f->rbx - 1);
}

// rcx = source, rdx = node to fill, rax = 8 bytes per argument dropped.
// The source keeps its arguments; a result of three or more arguments gets
// a block of its own, allocated before anything is read, so both nodes may
// move in the collection it can cause.
void rt_del_args(thread_block *b, register_frame *f)
{
	word k = descriptor_arity(as_node(f->rcx)[0]);
	word dropped = f->rax / 8;
	word m = dropped < k ? k - dropped : 0;
	word *block = nullptr;
	if (m >= 3)
		block = allocate_words(b, f, m - 1, {&register_frame::rcx, &register_frame::rdx});
	word *source = as_node(f->rcx), *target = as_node(f->rdx);
	target[0] = source[0] - f->rax;
	if (m >= 1)
		target[1] = argument(source, k, 0);
	if (m == 2)
		target[2] = argument(source, k, 1);
	if (m >= 3) {
		for (word i = 1; i < m; ++i)
			block[i - 1] = argument(source, k, i);
		target[2] = as_word(block);
	}
}
}
