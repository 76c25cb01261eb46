// Stack instructions and computations with basic values: each becomes graph
// nodes on the abstract stacks and emits nothing by itself.  Binary
// operations take the top of the B stack as their left operand (slot 1) and
// the second as the right one (slot 0).  Mathematical functions of reals
// are calls of run-time routines and end the block.
#include "abc/translation/block_ends.h"
#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "abc/translation/real_views.h"
#include "abc/translation/translate.h"
#include "driver/flags.h"
#include "graph/instructions.h"

#include <bit>
#include <cstring>

// ---- stack instructions ----

void translate_push_a(uint32_t n) { push_a_value(get_a_element(int(n))); }
void translate_push_b(uint32_t n) { push_b_value(get_b_element(int(n))); }
// Popping adds to a_top, so a larger top value means fewer entries. The addition is done on
// unsigned numbers, where wrapping is defined. The same holds for the B stack.
void translate_pop_a(uint32_t n) { stacks.a_top = int32_t(uint32_t(stacks.a_top) + n); }
void translate_pop_b(uint32_t n) { stacks.b_top = int32_t(uint32_t(stacks.b_top) + n); }

void translate_update_a(uint32_t m, uint32_t n)
{
	// Copying an entry onto itself would change nothing, so equal indices skip the access to the
	// stack.
	if (m != n)
		put_a_element(int(n), get_a_element(int(m)));
}

// Both indices count from the top as it is before the pop, so the copy must come first. Entry n
// then becomes the new top: with m = 0 and n = 2 the top is copied to depth 2, two entries go, and
// the copy is on top.
void translate_updatepop_a(uint32_t m, uint32_t n)
{
	translate_update_a(m, n);
	stacks.a_top = int32_t(uint32_t(stacks.a_top) + n);
}

void translate_update_b(uint32_t m, uint32_t n)
{
	if (m != n)
		put_b_element(int(n), get_b_element(int(m)));
}

// Same order as on the A stack: entry m is copied to depth n, and dropping n entries leaves the
// copy on top.
void translate_updatepop_b(uint32_t m, uint32_t n)
{
	translate_update_b(m, n);
	stacks.b_top = int32_t(uint32_t(stacks.b_top) + n);
}

// These two copy a node from one stack to the other; the source entry stays where it is.
void translate_push_a_b(uint32_t n) { push_b_value(get_a_element(int(n))); }
void translate_push_b_a(uint32_t n) { push_a_value(get_b_element(int(n))); }
void translate_no_op() {}

// Keeps the low 8 bits, so 0x1ff gives 0xff, and hands them straight to i_op1; no graph node is
// built and neither stack changes.
void translate_instruction(int64_t byte)
{
	i_op1(WORD, p_immediate(byte & 0xff));
}

// ---- constants ----

void translate_pushI(int64_t i) { push_b_value(new_load_i(i)); }
// Booleans are normalised to 0 or 1, so 5 is pushed as 1. Characters are masked to 0..255, so a
// negative char such as -1 becomes 255 instead of a sign-extended word.
void translate_pushB(int b) { push_b_value(new_load_i(b != 0)); }
void translate_pushC(int c) { push_b_value(new_load_i(c & 0xff)); }

// Without float registers a real travels as its 64-bit pattern, so the
// constant is pushed as that integer word.
void translate_pushR(double r)
{
	if (float_registers_flag)
		push_b_value(new_unary(fromf_node, new_fconst(r)));
	else
		push_b_value(new_load_i(std::bit_cast<int64_t>(r)));
}

// Unlike translate_pushR this has no integer form: a float32 goes through fromfs_node whatever
// float_registers_flag says.
void translate_pushRs(float r)
{
	push_b_value(new_unary(fromfs_node, new_fconsts(r)));
}

static void push_label_address(label *l)
{
	node *n = new_label_address(l);
	n->address_preference--;
	push_b_value(n);
}

void translate_pushD(const char *name)
{
	// A data label that has a descriptor_link is replaced by the linked label; a label without the
	// flag or without a link is pushed as it is. translate_pushL never makes this replacement.
	label *l = enter_label(name, 0);
	if ((l->flags & LABEL_DATA) && l->descriptor_link != nullptr)
		l = l->descriptor_link;
	push_label_address(l);
}

void translate_pushL(const char *name) { push_label_address(enter_label(name, 0)); }

// ---- fields of boxed values ----

static node *a_field(uint32_t n, int32_t offset)
{
	return new_load_id(offset, get_a_element(int(n)));
}

void translate_pushI_a(uint32_t n) { push_b_value(a_field(n, 8)); }
void translate_pushD_a(uint32_t n) { push_b_value(a_field(n, 0)); }

void translate_pushR_a(uint32_t n)
{
	// Follows translate_pushR: with float registers the field is loaded as a double and wrapped,
	// otherwise its 64 bits are copied as an integer word.
	if (float_registers_flag)
		push_b_value(new_unary(fromf_node, new_fload_id(8, get_a_element(int(n)))));
	else
		push_b_value(a_field(n, 8));
}

void translate_pushRs_a(uint32_t n)
{
	push_b_value(new_unary(fromfs_node, new_floads_id(8, get_a_element(int(n)))));
}

void translate_pushF_a(uint32_t n)
{
	// One load node covers both words, starting at offset 8, and the two results refer to it. Word
	// 1 is pushed last and so ends on top.
	node *multiple = new_load_multiple(8, get_a_element(int(n)), 2);
	node *word0 = new_result(0, multiple);
	node *word1 = new_result(1, multiple);
	push_b_value(word0);
	push_b_value(word1);
}

void translate_pushA_a(uint32_t n) { push_a_value(a_field(n, 8)); }

// The address on top of the B stack is replaced by the loaded value, so the depth stays the same.
// The offset is narrowed to 32 bits and has to fit in them. The two loads below work in the same
// way.
void translate_load_i(int64_t offset)
{
	node *address = pop_b_value();
	push_b_value(new_load_id(int32_t(offset), address));
}

void translate_load_si16(int64_t offset)
{
	node *address = pop_b_value();
	push_b_value(new_load_des_id(int32_t(offset), address));
}

void translate_load_ui8(int64_t offset)
{
	node *address = pop_b_value();
	push_b_value(new_load_b_id(int32_t(offset), address));
}

// ---- integer operations ----

static bool is_constant(const node *n, int64_t *value)
{
	if (n->kind != load_i_node)
		return false;
	*value = n->slots[0].i;
	return true;
}

static node *constant(int64_t value) { return new_load_i(value); }
// Takes the operands in reading order and swaps them into slot order: dyadic(sub_node, x,
// constant(1)) means x - 1 and has the constant in slot 0. Direct calls of new_dyadic in this code
// give the slots themselves.
static node *dyadic(node_kind kind, node *left, node *right) { return new_dyadic(kind, right, left); }
// A shift by 0 answers x itself, so callers need no special case for a factor or divisor of 1.
static node *shift_left(node *x, int i) { return i == 0 ? x : dyadic(lsl_node, x, constant(i)); }
static node *shift_right(node *x, int i) { return i == 0 ? x : dyadic(asr_node, x, constant(i)); }

// Pops the top (left) and replaces the new top (the old second, right).
static void binary_operation(node *(*build)(node *left, node *right))
{
	// The left operand is popped first, so the right one is then entry 0 and is overwritten by the
	// result; two words become one. With 3 on top of 10, a subtraction gives 3 - 10 = -7.
	node *left = pop_b_value();
	node *right = get_b_element(0);
	put_b_element(0, build(left, right));
}

// The lambda captures nothing, because the kind is pasted in by the macro; that is what lets it
// convert to the plain function pointer that binary_operation takes.
#define SIMPLE_BINARY(routine, kind) \
	void routine() \
	{ \
		binary_operation([](node *l, node *r) { return dyadic(kind, l, r); }); \
	}

SIMPLE_BINARY(translate_addI, add_node)
SIMPLE_BINARY(translate_subI, sub_node)
SIMPLE_BINARY(translate_divI, div_node)
SIMPLE_BINARY(translate_remI, rem_node)
SIMPLE_BINARY(translate_divU, divu_node)
SIMPLE_BINARY(translate_remU, remu_node)
SIMPLE_BINARY(translate_andB, and_bits_node)
SIMPLE_BINARY(translate_orB, or_bits_node)
SIMPLE_BINARY(translate_xor, eor_bits_node)
SIMPLE_BINARY(translate_eqI, cmp_eq_node)
SIMPLE_BINARY(translate_gtI, cmp_gt_node)
SIMPLE_BINARY(translate_ltI, cmp_lt_node)
SIMPLE_BINARY(translate_gtU, cmp_gtu_node)
SIMPLE_BINARY(translate_ltU, cmp_ltu_node)

// x * d without a multiplication when d has at most two bits set.
static node *multiply_by_constant(node *x, uint64_t d)
{
	// Zero has no set bit: the count of trailing zeros would be 64, and shifting a 64-bit value by
	// that is undefined.
	if (d == 0)
		return constant(0);
	int i = std::countr_zero(d);
	uint64_t rest = d >> i;
	if (rest == 1)
		return shift_left(x, i);
	// Here rest is 2^k + 1, so x * rest is x + (x << k). For d = 12, i = 2, rest = 3 and k = 1,
	// giving (x + (x << 1)) << 2. With three bits set the result would be wrong (7 would give 3 *
	// x), so callers check the bit count first.
	int k = std::countr_zero(rest - 1);
	return shift_left(dyadic(add_node, x, shift_left(x, k)), i);
}

static node *build_mul(node *left, node *right)
{
	// Multiplication commutes, so a suitable constant may be on either side. Counting bits on the
	// unsigned pattern also admits the smallest integer, which has one bit; a small negative such
	// as -8 has many and stays a multiplication.
	int64_t d;
	if (is_constant(left, &d) && std::popcount(uint64_t(d)) <= 2)
		return multiply_by_constant(right, uint64_t(d));
	if (is_constant(right, &d) && std::popcount(uint64_t(d)) <= 2)
		return multiply_by_constant(left, uint64_t(d));
	return dyadic(mul_node, left, right);
}

void translate_mulI() { binary_operation(build_mul); }

static bool is_power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

static node *build_floordiv(node *x, node *divisor)
{
	// Division rounds towards minus infinity. Divisors that are not constant, are zero or have no
	// short form are left to floordiv_node.
	int64_t d;
	if (!is_constant(divisor, &d))
		return dyadic(floordiv_node, x, divisor);
	// An arithmetic right shift rounds down as required: -7 >> 1 is -4, the floor of -3.5.
	if (d > 0 && is_power_of_two(uint64_t(d)))
		return shift_right(x, std::countr_zero(uint64_t(d)));
	if (d == -1)
		return new_unary(neg_node, x);
	// Negating as unsigned avoids the signed overflow that the smallest integer would cause; its
	// magnitude is 2^63.
	uint64_t magnitude = uint64_t(0) - uint64_t(d);
	if (d < 0 && is_power_of_two(magnitude)) {
		int i = std::countr_zero(magnitude);
		// The quotient by -2^i is -(x >> i), less 1 when x has low bits that the shift drops. The
		// negated low bits lie in -(2^i - 1)..0, so shifting them right by i gives -1 or 0. For x
		// = 7 and d = -4: low = -3, first = -1, and -1 - 1 = -2.
		node *low = new_unary(neg_node, dyadic(and_bits_node, x, constant(int64_t(magnitude - 1))));
		// With i = 1 low is already 0 or -1, so the shift is saved.
		node *first = i == 1 ? low : shift_right(low, i);
		return dyadic(sub_node, first, shift_right(x, i));
	}
	return dyadic(floordiv_node, x, divisor);
}

void translate_floordivI() { binary_operation(build_floordiv); }

// The result takes the sign of the divisor: 0..d-1 for positive d, d+1..0 for negative d. It is
// computed as x - d * q with q rounded down, or with a mask for powers of two. A zero divisor is
// left to floormod_node.
static node *build_floormod(node *x, node *divisor)
{
	int64_t d;
	if (!is_constant(divisor, &d) || d == 0)
		return dyadic(floormod_node, x, divisor);
	if (d > 0) {
		uint64_t u = uint64_t(d);
		// Masking is right for negative x too: -7 & 3 is 1, and -7 = 4 * -2 + 1.
		if (is_power_of_two(u))
			return dyadic(and_bits_node, x, constant(d - 1));
		node *q = dyadic(floordiv_node, x, divisor);
		if (std::popcount(u) == 2) {
			// d is 2^i + 2^(i+k), so d * q is two shifts of the shared quotient. For d = 10, i = 1
			// and k = 2: x - (q << 1) - (q << 3).
			int i = std::countr_zero(u);
			int k = std::countr_zero((u >> i) - 1);
			return dyadic(sub_node, dyadic(sub_node, x, shift_left(q, i)), shift_left(q, i + k));
		}
		return dyadic(sub_node, x, dyadic(mul_node, constant(d), q));
	}
	uint64_t magnitude = uint64_t(0) - uint64_t(d);
	// Mirrors the positive case by negating before and after the mask. For x = 7 and d = -4: -7 &
	// 3 is 1, so the result is -1.
	if (is_power_of_two(magnitude))
		return new_unary(neg_node,
		                 dyadic(and_bits_node, new_unary(neg_node, x), constant(int64_t(magnitude - 1))));
	node *q = dyadic(floordiv_node, x, divisor);
	if (std::popcount(magnitude) == 2) {
		int i = std::countr_zero(magnitude);
		int k = std::countr_zero((magnitude >> i) - 1);
		// For negative d, x - d * q equals x + |d| * q, hence additions. For x = 7 and d = -10, q
		// is -1 and the result is 7 - 2 - 8 = -3.
		return dyadic(add_node, dyadic(add_node, x, shift_left(q, i)), shift_left(q, i + k));
	}
	// |d| * q: the smallest integer has no magnitude of its own, but its
	// pattern has one bit and was handled above.
	return dyadic(add_node, x, dyadic(mul_node, constant(int64_t(magnitude)), q));
}

void translate_modI() { binary_operation(build_floormod); }

// The machine masks shift counts to 6 bits anyway.
static node *shift_count(node *count)
{
	int64_t c;
	// The mask may be in either slot. It is dropped only when it is exactly 63; a smaller one such
	// as 31 changes the count and has to stay.
	if (count->kind == and_bits_node) {
		if (is_constant(count->slots[0].n, &c) && c == 63)
			return count->slots[1].n;
		if (is_constant(count->slots[1].n, &c) && c == 63)
			return count->slots[0].n;
	}
	return count;
}

static node *build_shiftl(node *value, node *count)
{
	count = shift_count(count);
	int64_t v, c;
	// 1 << count is zero with bit count set, so it becomes a bit_set_node with the bit number in
	// slot 0 and the word to change in slot 1. build_and and build_or look for this form. A
	// constant count keeps the ordinary shift.
	if (is_constant(value, &v) && v == 1 && !is_constant(count, &c))
		return new_dyadic(bit_set_node, count, constant(0));
	return dyadic(lsl_node, value, count);
}

void translate_shiftl() { binary_operation(build_shiftl); }
void translate_shiftr()
{
	binary_operation([](node *value, node *count) { return dyadic(asr_node, value, shift_count(count)); });
}
void translate_shiftrU()
{
	binary_operation([](node *value, node *count) { return dyadic(lsr_node, value, shift_count(count)); });
}
void translate_rotl()
{
	binary_operation([](node *value, node *count) { return dyadic(rotl_node, value, shift_count(count)); });
}
void translate_rotr()
{
	binary_operation([](node *value, node *count) { return dyadic(rotr_node, value, shift_count(count)); });
}

// bit_set(n, constant 0): 1 shifted left by n.
static bool is_single_bit(const node *n)
{
	int64_t z;
	return n->kind == bit_set_node && is_constant(n->slots[1].n, &z) && z == 0;
}

static node *build_and(node *left, node *right)
{
	// x & ~(1 << n) becomes a clear of bit n in x. The path goes through the complement to the
	// bit_set_node and takes its bit number; either operand may be the complement. translate_andB
	// does not try this.
	if (left->kind == not_bits_node && is_single_bit(left->slots[0].n))
		return new_dyadic(bit_clear_node, left->slots[0].n->slots[0].n, right);
	if (right->kind == not_bits_node && is_single_bit(right->slots[0].n))
		return new_dyadic(bit_clear_node, right->slots[0].n->slots[0].n, left);
	return dyadic(and_bits_node, left, right);
}

static node *build_or(node *left, node *right)
{
	// x | (1 << n) becomes a set of bit n in x. If both operands are single bits, the left one is
	// set in the right one: bit_set(a, bit_set(b, 0)).
	if (is_single_bit(left))
		return new_dyadic(bit_set_node, left->slots[0].n, right);
	if (is_single_bit(right))
		return new_dyadic(bit_set_node, right->slots[0].n, left);
	return dyadic(or_bits_node, left, right);
}

void translate_and() { binary_operation(build_and); }
void translate_or() { binary_operation(build_or); }

static void unary_operation(node *(*build)(node *))
{
	put_b_element(0, build(get_b_element(0)));
}

void translate_negI() { unary_operation([](node *x) { return new_unary(neg_node, x); }); }
// translate_not complements the bits of a word, while translate_notB uses the separate node for
// the negation of a truth value.
void translate_not() { unary_operation([](node *x) { return new_unary(not_bits_node, x); }); }
void translate_notB() { unary_operation([](node *x) { return new_unary(not_cond_node, x); }); }
void translate_incI() { unary_operation([](node *x) { return dyadic(add_node, x, constant(1)); }); }
void translate_decI() { unary_operation([](node *x) { return dyadic(sub_node, x, constant(1)); }); }
void translate_ItoC() { unary_operation([](node *x) { return dyadic(and_bits_node, x, constant(255)); }); }

// ---- operations with two results ----

static void overflow_operation(node_kind kind)
{
	// Both operands are read before either entry is overwritten. Two words are replaced by two:
	// the result below and the overflow test, which refers to the same operation node, on top.
	node *top = get_b_element(0);
	node *second = get_b_element(1);
	node *operation = new_overflow_op(kind, second, top);
	node *overflow = new_test_o(operation);
	put_b_element(1, operation);
	put_b_element(0, overflow);
}

void translate_addIo() { overflow_operation(add_o_node); }
void translate_subIo() { overflow_operation(sub_o_node); }
void translate_mulIo() { overflow_operation(mul_o_node); }

// The selectors of a two-results node point to each other.
static void push_two_results(node *operation, int words_consumed)
{
	// The partner slots start as null because neither selector can name the other until both
	// exist.
	node *first = new_dyadic(first_of_two_node, operation, nullptr);
	node *second = new_dyadic(second_of_two_node, operation, nullptr);
	first->slots[1].n = second;
	second->slots[1].n = first;
	// Adjusts the depth from the operands to two results: three operands raise b_top by 1, two
	// leave it alone. The operands must already be in the operation's slots, since their entries
	// are overwritten next.
	stacks.b_top += words_consumed - 2;
	put_b_element(1, second);
	put_b_element(0, first);
}

static void three_word_operation(node_kind kind)
{
	// Slot 0 holds the top word, slot 1 the second and slot 2 the third.
	node *operation = new_node(kind, 3, 3);
	operation->slots[0].n = get_b_element(0);
	operation->slots[1].n = get_b_element(1);
	operation->slots[2].n = get_b_element(2);
	push_two_results(operation, 3);
}

void translate_addLU() { three_word_operation(add_lu_node); }
void translate_subLU() { three_word_operation(sub_lu_node); }
void translate_divLU() { three_word_operation(div_lu_node); }

void translate_mulUUL()
{
	node *operation = new_node(mul_uul_node, 2, 2);
	operation->slots[0].n = get_b_element(0);
	operation->slots[1].n = get_b_element(1);
	push_two_results(operation, 2);
}

// ---- comparisons with constants ----

static void push_compare_with(node *value, node *constant_node)
{
	// The compared value stays on its stack and the truth value is pushed above it. The constant
	// goes in slot 0, as the right operand.
	push_b_value(new_dyadic(cmp_eq_node, constant_node, value));
}

void translate_eqI_a(int64_t i, uint32_t n) { push_compare_with(a_field(n, 8), constant(i)); }
// Constants are normalised as in translate_pushB and translate_pushC, so both sides of the
// comparison use the same representation.
void translate_eqB_a(int b, uint32_t n) { push_compare_with(a_field(n, 8), constant(b != 0)); }
void translate_eqC_a(int c, uint32_t n) { push_compare_with(a_field(n, 8), constant(c & 0xff)); }
void translate_eqI_b(int64_t i, uint32_t n) { push_compare_with(get_b_element(int(n)), constant(i)); }
void translate_eqB_b(int b, uint32_t n) { push_compare_with(get_b_element(int(n)), constant(b != 0)); }
void translate_eqC_b(int c, uint32_t n) { push_compare_with(get_b_element(int(n)), constant(c & 0xff)); }

void translate_eqR_a(double r, uint32_t n)
{
	// The field is compared as a double even without float registers: 0.0 and -0.0 are equal but
	// differ in their bit patterns.
	push_b_value(new_dyadic(fcmp_eq_node, new_fconst(r), new_fload_id(8, get_a_element(int(n)))));
}

void translate_eqRs_a(float r, uint32_t n)
{
	push_b_value(new_dyadic(fcmps_eq_node, new_fconsts(r), new_floads_id(8, get_a_element(int(n)))));
}

void translate_eqR_b(double r, uint32_t n)
{
	push_b_value(new_dyadic(fcmp_eq_node, new_fconst(r), as_double_node(get_b_element(int(n)))));
}

void translate_eqRs_b(float r, uint32_t n)
{
	push_b_value(new_dyadic(fcmps_eq_node, new_fconsts(r), as_float32_node(get_b_element(int(n)))));
}

// ---- reals ----

static void real_comparison(node_kind kind, bool is_double)
{
	// The top is the left operand, as for integers, so translate_gtR tests top > second. The
	// outcome is a truth value and gets no real wrapper.
	node *top = pop_b_value();
	node *second = pop_b_value();
	node *left = is_double ? as_double_node(top) : as_float32_node(top);
	node *right = is_double ? as_double_node(second) : as_float32_node(second);
	push_b_value(new_dyadic(kind, right, left));
}

void translate_eqR() { real_comparison(fcmp_eq_node, true); }
void translate_gtR() { real_comparison(fcmp_gt_node, true); }
void translate_ltR() { real_comparison(fcmp_lt_node, true); }
void translate_eqRs() { real_comparison(fcmps_eq_node, false); }
void translate_gtRs() { real_comparison(fcmps_gt_node, false); }
void translate_ltRs() { real_comparison(fcmps_lt_node, false); }

static void real_binary(node_kind kind, bool is_double)
{
	node *top = pop_b_value();
	node *second = get_b_element(0);
	node *left = is_double ? as_double_node(top) : as_float32_node(top);
	node *right = is_double ? as_double_node(second) : as_float32_node(second);
	// The stack holds words, so the real result is wrapped according to its precision. A later
	// operation gets its operand back through as_double_node or as_float32_node.
	put_b_element(0, new_unary(is_double ? fromf_node : fromfs_node, new_dyadic(kind, right, left)));
}

void translate_addR() { real_binary(fadd_node, true); }
void translate_subR() { real_binary(fsub_node, true); }
void translate_mulR() { real_binary(fmul_node, true); }
void translate_divR() { real_binary(fdiv_node, true); }
void translate_addRs() { real_binary(fadds_node, false); }
void translate_subRs() { real_binary(fsubs_node, false); }
void translate_mulRs() { real_binary(fmuls_node, false); }
void translate_divRs() { real_binary(fdivs_node, false); }

// operand_view: 'D' double view, 'S' float32 view, 'I' the integer word.
static void real_unary(node_kind kind, char operand_view, node_kind wrapper)
{
	node *word = get_b_element(0);
	node *operand = operand_view == 'D' ? as_double_node(word) : operand_view == 'S' ? as_float32_node(word) : word;
	node *result = new_unary(kind, operand);
	// number_of_node_kinds is no real kind and stands for "no wrapper"; the conversions to integer
	// pass it because their result is already a word.
	put_b_element(0, wrapper == number_of_node_kinds ? result : new_unary(wrapper, result));
}

void translate_negR() { real_unary(fneg_node, 'D', fromf_node); }
void translate_absR() { real_unary(fabs_node, 'D', fromf_node); }
void translate_sqrtR() { real_unary(fsqrt_node, 'D', fromf_node); }
void translate_negRs() { real_unary(fnegs_node, 'S', fromfs_node); }
void translate_absRs() { real_unary(fabss_node, 'S', fromfs_node); }
void translate_sqrtRs() { real_unary(fsqrts_node, 'S', fromfs_node); }
void translate_ItoR() { real_unary(itor_node, 'I', fromf_node); }
void translate_ItoRs() { real_unary(itors_node, 'I', fromfs_node); }
void translate_RtoI() { real_unary(rtoi_node, 'D', number_of_node_kinds); }
void translate_RstoI() { real_unary(rstoi_node, 'S', number_of_node_kinds); }
// The view follows the operand and the wrapper the result, so the conversions between precisions
// mix them: float32 in and double out here, the reverse in translate_RtoRs.
void translate_RstoR() { real_unary(rstor_node, 'S', fromf_node); }
void translate_RtoRs() { real_unary(rtors_node, 'D', fromfs_node); }

// ---- run-time calls ----

// A kind 0 call of a run-time routine with the top n_arguments B words
// (doubles when is_double) as arguments; the continuation starts with one
// result word.
static void call_real_routine(runtime_label_id id, int32_t n_arguments, bool double_result)
{
	label *routine = runtime_label(id);
	uint32_t *types = new_b_types(n_arguments + 1, false);
	// Each argument is rewritten as a wrapped double and marked as such in types. This has to
	// happen before the block is ended, because the call is given that layout. For translate_powR
	// it covers the top two words.
	for (int32_t i = 0; i < n_arguments; i++) {
		node *word = get_b_element(i);
		put_b_element(i, new_unary(fromf_node, as_double_node(word)));
		set_b_type(types, i, true, true);
	}
	end_block_with_runtime_call(routine, 0, n_arguments, types);
	uint32_t result_types[2] = {0, 0};
	// A double result has its own way into the next block; an integer result enters as one
	// ordinary B word with no type bits set.
	if (double_result)
		enter_block_with_runtime_double_result();
	else
		enter_block_with_layout(0, 1, result_types);
}

// The id is pasted after RL_ to name the routine. The last argument tells whether a double comes
// back; the three rounding routines return an integer.
#define REAL_ROUTINE(routine, id, arguments, double_result) \
	void routine() \
	{ \
		call_real_routine(RL_##id, arguments, double_result); \
	}

REAL_ROUTINE(translate_acosR, acos_real, 1, true)
REAL_ROUTINE(translate_asinR, asin_real, 1, true)
REAL_ROUTINE(translate_atanR, atan_real, 1, true)
REAL_ROUTINE(translate_cosR, cos_real, 1, true)
REAL_ROUTINE(translate_sinR, sin_real, 1, true)
REAL_ROUTINE(translate_tanR, tan_real, 1, true)
REAL_ROUTINE(translate_expR, exp_real, 1, true)
REAL_ROUTINE(translate_lnR, ln_real, 1, true)
REAL_ROUTINE(translate_log10R, log10_real, 1, true)
REAL_ROUTINE(translate_powR, pow_real, 2, true)
REAL_ROUTINE(translate_entierR, entier_real, 1, false)
REAL_ROUTINE(translate_ceilingR, ceiling_real, 1, false)
REAL_ROUTINE(translate_truncateR, truncate_real, 1, false)

void translate_ItoP()
{
	// Takes one B word and leaves one. It ends the block with end_block_with_call, not with the
	// run-time variant used for the real functions.
	end_block_with_call(runtime_label(RL_ItoP), 0, 1, nullptr);
	enter_block_with_layout(0, 1, nullptr);
}
