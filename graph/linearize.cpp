// Linearizer: integer and address graphs, conditions, stack-slot and global
// register stores, and the order of a block's root graphs.
//
// Requires: graphs counted and calculated (register_uses.cpp).  Produces:
// instructions appended to the current list over abstract registers, some of
// them virtual.  Invalidates the graphs: nodes change kind as they are
// linearized (a shared result becomes a gregister of its register, a node
// replaced by another an indirection), and reference counts fall to 0 as
// the uses are consumed.
#include "graph/linearize.h"

#include "driver/errors.h"
#include "graph/linearize_internal.h"
#include "graph/register_sets.h"
#include "graph/stack_room.h"
#include "program/model.h"

#include <algorithm>
#include <cstring>

// Displacement still owed to REGISTER_A6. A block starts with it at 0, and flush_heap_offset adds
// whatever has gathered here to the register and clears it.
int32_t heap_offset;
int32_t free_spill_offset;

// The three tables are expanded from the same condition list and indexed by condition number, so
// the c returned by linearize_condition picks the matching branch or set opcode in each. Adding or
// reordering conditions must happen in the list, not in a table.
const opcode branch_true_opcodes[] = {
#define CONDITION(name, branch_true, branch_false, set) branch_true,
#include "graph/conditions.h"
#undef CONDITION
};
const opcode branch_false_opcodes[] = {
#define CONDITION(name, branch_true, branch_false, set) branch_false,
#include "graph/conditions.h"
#undef CONDITION
};
const opcode set_opcodes[] = {
#define CONDITION(name, branch_true, branch_false, set) set,
#include "graph/conditions.h"
#undef CONDITION
};
static_assert(sizeof set_opcodes / sizeof set_opcodes[0] == NUMBER_OF_CONDITIONS);

// ---- descriptors and registers ----

static void clear_ad(ad *a)
{
	std::memset(a, 0, sizeof *a);
}

// The result is a register with a single use of its own: count stays null, so own_count is what
// consume_ad lowers, and the first consumption frees the register.
void set_register_ad(ad *a, int32_t r)
{
	clear_ad(a);
	a->mode = AD_REGISTER;
	a->reg = r;
	a->own_count = 1;
}

// The uses are counted in a node's reference_count rather than in the descriptor, so several
// descriptors of one register lower the same counter and only the last consumption frees it.
void set_shared_register_ad(ad *a, int32_t r, int32_t *count)
{
	clear_ad(a);
	a->mode = AD_REGISTER;
	a->reg = r;
	a->count = count;
}

void set_immediate_ad(ad *a, int64_t v)
{
	clear_ad(a);
	a->mode = AD_IMMEDIATE;
	a->value = v;
}

// The count or own_count describes the uses of the base register, not of the memory word. Callers
// pass on the count of the address they have just linearized, so that consuming the memory operand
// releases the base.
void set_indirect_ad(ad *a, int32_t offset, int32_t base, int32_t *count, int32_t own)
{
	clear_ad(a);
	a->mode = AD_INDIRECT;
	a->offset = offset;
	a->reg = base;
	a->count = count;
	a->own_count = own;
}

// Address registers have negative numbers that fall as the index rises, hence A7 is the lower
// bound and A3 the upper one. These registers and D7 are not handed back to the free sets,
// whatever their counts do.
static bool is_fixed_role_register(int32_t r)
{
	return (r <= REGISTER_A3 && r >= REGISTER_A7) || r == REGISTER_D7;
}

void release_register(int32_t r)
{
	if (!is_fixed_role_register(r))
		free_register(register_set_of(r), r);
}

void release_float_register(int32_t r)
{
	free_register(&float_register_set, r);
}

// Ends one use of the descriptor without emitting an instruction. Immediates, labels and mode -1
// (a node that gave no value) hold no register and fall through to the default.
void consume_ad(ad *a)
{
	switch (a->mode) {
	case AD_REGISTER: case AD_INDIRECT:
		if (--use_count(a) == 0)
			release_register(a->reg);
		break;
	case AD_FLOAT_REGISTER:
		if (--use_count(a) == 0)
			release_float_register(a->reg);
		break;
	// Forming the operand and throwing it away has the wanted side effect: the address and index
	// registers of the load lose this use, or the register of a load already carried out is freed.
	case AD_PENDING_LOAD: {
		parameter ignored;
		ad_to_parameter(a, &ignored);
		break;
	}
	default:
		break;
	}
}

bool is_owned_register(ad *a, int mode)
{
	return a->mode == mode && use_count(a) == 1;
}

static bool is_data_register_ad(const ad *a)
{
	return a->mode == AD_REGISTER && a->reg >= 0;
}

static bool is_address_register_ad(const ad *a)
{
	return a->mode == AD_REGISTER && a->reg < 0;
}

bool fits_32(int64_t v)
{
	return v >= INT32_MIN && v <= INT32_MAX;
}

static pending_load *pending_of(node *load)
{
	return static_cast<pending_load *>(load->slots[X_PACKED].p);
}

static void release_counted(int32_t r, int32_t *count)
{
	if (--*count == 0)
		release_register(r);
}

// Turns a descriptor into an instruction operand and consumes it in the same step. The register
// named by the operand may therefore be free already on return, so the instruction must be emitted
// before a new register is requested for anything but its own destination.
void ad_to_parameter(ad *a, parameter *p)
{
	switch (a->mode) {
	case AD_REGISTER:
		*p = p_register(a->reg);
		consume_ad(a);
		return;
	case AD_LABEL_IMMEDIATE:
		*p = p_label_immediate(a->l, a->offset);
		return;
	case AD_INDIRECT:
		*p = p_indirect(a->offset, a->reg);
		consume_ad(a);
		return;
	case AD_IMMEDIATE:
		*p = p_immediate(a->value);
		return;
	case AD_PENDING_LOAD: {
		node *load = a->load;
		pending_load *pl = pending_of(load);
		// While the load is pending, its memory operand can still be folded into the consumer's
		// instruction. The mode of the pending load tells whether there is an index register as
		// well as a base; an indexed offset packs two fields, so 34 splits into 8 and 2.
		if (load->arity & LOAD_PENDING) {
			if (pl->mode == AD_PENDING_LOAD)
				*p = p_indexed(pl->offset >> 2, pl->offset & 3, pl->address_register, pl->data_register);
			else
				*p = p_indirect(pl->offset, pl->address_register);
			// Flipping both flags records that the load has been used up, so that it is not
			// emitted a second time.
			load->arity ^= LOAD_PENDING | LOAD_DONE;
			release_counted(pl->address_register, pl->address_count);
			if (pl->mode == AD_PENDING_LOAD)
				release_counted(pl->data_register, pl->index_count);
		} else {
			// carried out already (a select before an update): the value
			// is in the register that this single consumer frees
			if (node_value_classes[load->kind] == 'I') {
				*p = p_register(pl->reg);
				release_register(pl->reg);
			} else {
				*p = p_float_register(pl->reg);
				release_float_register(pl->reg);
			}
		}
		return;
	}
	default:
		internal_error("ad_to_parameter");
	}
}

parameter ad_parameter(ad *a)
{
	parameter p;
	ad_to_parameter(a, &p);
	return p;
}

// The value of a memory or immediate descriptor moved into a new register
// of the class; the source is consumed first so that an emptied base
// register can be reused.
static void move_into_new_register(ad *a, bool address_class, const char *routine)
{
	switch (a->mode) {
	case AD_REGISTER: case AD_LABEL_IMMEDIATE: case AD_INDIRECT: case AD_IMMEDIATE:
		break;
	// Carrying out the load already leaves the value in a register with one use. If that register
	// is of the requested class the work is done; otherwise it becomes the source of an ordinary
	// move into the other class.
	case AD_PENDING_LOAD:
		carry_out_pending_load(a->load, false);
		set_register_ad(a, pending_of(a->load)->reg);
		if (address_class == (a->reg < 0))
			return;
		break;
	default:
		internal_error(routine);
	}
	// For a shared register this consumes just one of its uses: the original stays in place for
	// the others, and the caller gets a copy it may overwrite.
	parameter source = ad_parameter(a);
	int32_t r = address_class ? new_address_register() : new_data_register();
	i_op2(MOVE, source, p_register(r));
	set_register_ad(a, r);
}

// Accepts a register of either class as it is; only a value that is not in a register is moved,
// and then into a data register.
void in_register(ad *a)
{
	if (a->mode == AD_REGISTER)
		return;
	move_into_new_register(a, false, "in_register");
}

void in_data_register(ad *a)
{
	if (is_data_register_ad(a))
		return;
	move_into_new_register(a, false, "in_data_register");
}

void in_address_register(ad *a)
{
	if (is_address_register_ad(a))
		return;
	move_into_new_register(a, true, "in_address_register");
}

// Alterable means that this is the last use of the register, so an instruction may overwrite it. A
// register with other uses left is copied first; skipping that would destroy the value those uses
// still expect.
void in_alterable_data_register(ad *a)
{
	if (is_data_register_ad(a) && use_count(a) == 1)
		return;
	move_into_new_register(a, false, "in_alterable_data register");
}

void in_alterable_address_register(ad *a)
{
	if (is_address_register_ad(a) && use_count(a) == 1)
		return;
	move_into_new_register(a, true, "in_alterable_address_register");
}

// The preference counts only when a move is needed anyway: a value that already owns a data
// register stays there, and a preferred register that is taken is replaced by any new one. A
// pending load ignores the preference.
void in_alterable_data_register_preferring(ad *a, int32_t preferred)
{
	if (is_data_register_ad(a) && use_count(a) == 1)
		return;
	if (a->mode == AD_PENDING_LOAD) {
		in_alterable_data_register(a);
		return;
	}
	if (a->mode != AD_REGISTER && a->mode != AD_INDIRECT && a->mode != AD_IMMEDIATE &&
	    a->mode != AD_LABEL_IMMEDIATE)
		internal_error("in_alterable_data register");
	parameter source = ad_parameter(a);
	int32_t r = take_if_free(register_set_of(preferred), preferred) ? preferred : new_data_register();
	i_op2(MOVE, source, p_register(r));
	set_register_ad(a, r);
}

void in_result_register(ad *a, const node *n)
{
	if (n->address_preference > 0)
		in_address_register(a);
	else
		in_data_register(a);
}

void in_alterable_result_register(ad *a, const node *n)
{
	if (n->address_preference > 0)
		in_alterable_address_register(a);
	else
		in_alterable_data_register(a);
}

// Brings a source into a form that data instructions accept: address registers, pending loads and
// immediates beyond 32 bits go to a data register. Memory operands and label immediates are left
// as they are.
void make_data_source(ad *a)
{
	if (is_address_register_ad(a) || a->mode == AD_PENDING_LOAD ||
	    (a->mode == AD_IMMEDIATE && !fits_32(a->value)))
		in_data_register(a);
}

// Wide immediates travel through a data register as the source of anything
// but MOVE.
static parameter source_parameter(ad *a)
{
	if (a->mode == AD_IMMEDIATE && !fits_32(a->value))
		in_data_register(a);
	return ad_parameter(a);
}

// Records which node's value a register holds. Only A0 to A2 and D0 to D6 have entries; other
// registers, virtual ones included, are ignored. The complement maps negative address register
// numbers to indexes: -1 gives 0, -3 gives 2.
static void set_table_node(int32_t r, node *n)
{
	if (r >= REGISTER_A2 && r <= REGISTER_A0)
		graph_state.a_register_nodes[~r] = n;
	else if (r >= REGISTER_D0 && r <= REGISTER_D6)
		graph_state.d_register_nodes[r] = n;
}

// The entry itself, so that callers can read or replace it, or null for a register that has none.
// Callers must check for null.
static node **table_slot(int32_t r)
{
	if (r >= REGISTER_A2 && r <= REGISTER_A0)
		return &graph_state.a_register_nodes[~r];
	if (r >= REGISTER_D0 && r <= REGISTER_D6)
		return &graph_state.d_register_nodes[r];
	return nullptr;
}

// Turns the node into a gregister of r, after which linearizing it again only yields the register.
// Slot 0 is overwritten, so the node's operands must have been read before. The descriptor then
// counts on the node's own reference_count.
void keep_in_register(node *n, int32_t r, ad *a)
{
	n->kind = gregister_node;
	n->slots[0].i = r;
	set_table_node(r, n);
	set_shared_register_ad(a, r, &n->reference_count);
}

void move_to_address_register_if_preferred(ad *a, const node *n)
{
	if (n->address_preference > 0 && is_data_register_ad(a))
		move_into_new_register(a, true, "in_address_register");
}

// A node computed for one of its uses: when others follow, its register is
// kept for them (and the node found there later); otherwise it is consumed.
// A register that already has its own counter takes the node's further
// uses, and the node becomes an indirection to the register's node.
static node *counter_owner(int32_t *count)
{
	// Steps back from the counter to the node that contains it. This holds only for pointers to a
	// reference_count field inside a node, so no other kind of counter may be put into a shared
	// descriptor that reaches this point.
	return reinterpret_cast<node *>(reinterpret_cast<char *>(count) - offsetof(node, reference_count));
}

// Called with the descriptor of the use being linearized, which is itself one of the node's
// counted uses. With a single use the count falls to 0 and the descriptor carries the value alone.
static void share_result(node *n, ad *a)
{
	if (n->reference_count < 2) {
		n->reference_count = 0;
		return;
	}
	if (a->mode != AD_REGISTER)
		in_register(a);
	// Without a shared counter, the node takes over the register and its own count becomes the
	// register's counter.
	if (a->count == nullptr) {
		keep_in_register(n, a->reg, a);
		return;
	}
	// The register belongs to another node already. The descriptor's use is in that counter, so
	// only the uses beyond it are added: a counter of 1 and a node with 3 uses give 3. If the
	// owner is this node, an earlier call did the work and nothing may be added again.
	node *owner = counter_owner(a->count);
	if (owner == n)
		return;
	*a->count += n->reference_count - 1;
	n->kind = indirection_node;
	n->slots[0].n = owner;
}

// ---- operands ----

static void linearize_two_operands(node *n, ad *s1, ad *s2)
{
	// The order flag decides which operand is computed first, but s1 is the operand of slot 0 and
	// s2 that of slot 1 either way. Callers can rely on the roles and must not rely on the
	// sequence of the instructions.
	if (n->order) {
		linearize_graph(n->slots[0].n, s1);
		linearize_graph(n->slots[1].n, s2);
	} else {
		linearize_graph(n->slots[1].n, s2);
		linearize_graph(n->slots[0].n, s1);
	}
}

static bool is_owned_data_register(ad *a)
{
	return is_data_register_ad(a) && use_count(a) == 1;
}

static bool is_owned_address_register(ad *a)
{
	return is_address_register_ad(a) && use_count(a) == 1;
}

// The destination must already be an alterable register. It is prepared before the source is
// consumed here, so a new destination register cannot coincide with one that the source still
// needs.
static void emit_two_address(opcode op, ad *source, ad *destination)
{
	parameter s = source_parameter(source);
	i_op2(op, s, p_register(destination->reg));
}

static void linearize_add(node *n, ad *a)
{
	ad s1, s2;
	linearize_two_operands(n, &s1, &s2);
	// The count of exactly 2 proves that nobody else reads the register. It is set to 0 and the
	// descriptor gets a use of its own, since the register now holds the sum and not the old
	// node's value.
	if (s1.mode == AD_REGISTER && s2.mode == AD_REGISTER && s1.reg == s2.reg && s1.count != nullptr &&
	    s1.count == s2.count && *s1.count == 2) {
		// both uses of the register are this addition: double it in place
		*s1.count = 0;
		i_op2(ADD, p_register(s1.reg), p_register(s1.reg));
		set_register_ad(a, s1.reg);
	} else if (n->address_preference > 0) {
		// The first operand is chosen when it owns an address register, or when it is a memory
		// word whose address base has its last use here: consuming that base frees a register that
		// the loaded value can take.
		bool first_is_destination = is_owned_address_register(&s1) ||
			(s1.mode == AD_INDIRECT && use_count(&s1) == 1 && s1.reg < 0);
		ad *destination = first_is_destination ? &s1 : &s2;
		ad *source = first_is_destination ? &s2 : &s1;
		in_alterable_address_register(destination);
		emit_two_address(ADD, source, destination);
		*a = *destination;
	} else {
		ad *destination;
		// An owned data register is preferred as destination because it needs no copy, the second
		// operand winning if both are owned. If the first is not owned, the second is used unless
		// it is an immediate: for a memory word plus 5, the word is loaded and 5 stays the
		// immediate source.
		if (!is_owned_data_register(&s1))
			destination = s2.mode == AD_IMMEDIATE ? &s1 : &s2;
		else
			destination = is_owned_data_register(&s2) ? &s2 : &s1;
		ad *source = destination == &s1 ? &s2 : &s1;
		in_alterable_data_register(destination);
		emit_two_address(ADD, source, destination);
		*a = *destination;
	}
}

static void linearize_overflow_flag(node *operation);

static void linearize_commutative(node *n, ad *a, opcode op)
{
	ad s1, s2;
	linearize_two_operands(n, &s1, &s2);
	// The first operand is overwritten when it owns its register, or sits in an address register
	// and has to be copied to a data register anyway, provided the second is not already an owned
	// data register. In the remaining cases the second operand is the destination.
	bool first = s1.mode == AD_REGISTER && (s1.reg < 0 || use_count(&s1) == 1) && !is_owned_data_register(&s2);
	ad *destination = first ? &s1 : &s2;
	ad *source = first ? &s2 : &s1;
	// The destination is settled before the source, which is still held, so the two end up in
	// different registers.
	in_alterable_data_register(destination);
	make_data_source(source);
	emit_two_address(op, source, destination);
	*a = *destination;
}

static void linearize_sub(node *n, ad *a)
{
	ad s1, s2;
	linearize_two_operands(n, &s1, &s2);
	// Unlike addition there is no choice of destination: the operand of slot 1 is reduced by that
	// of slot 0, so it is the one that must be alterable.
	in_alterable_result_register(&s2, n);
	emit_two_address(SUB, &s1, &s2);
	*a = s2;
}

// The arithmetic of add, sub and mul, shared by their overflow forms.
static void linearize_arithmetic(node *n, ad *a)
{
	switch (n->kind) {
	case add_node: case add_o_node:
		linearize_add(n, a);
		break;
	case sub_node: case sub_o_node:
		linearize_sub(n, a);
		break;
	default:
		linearize_commutative(n, a, MUL);
		move_to_address_register_if_preferred(a, n);
		break;
	}
}

// The overflow flag has to be captured directly after the arithmetic, before share_result or any
// later node emits instructions that change the flags.
static void linearize_overflow_operation(node *n, ad *a)
{
	linearize_arithmetic(n, a);
	linearize_overflow_flag(n);
}

// Right after an overflow operation: the flag is captured for a test_o
// that is still to be read.
static void linearize_overflow_flag(node *operation)
{
	// Slot 2, where present, leads to the test_o of this operation. Nothing is emitted if it has
	// no uses left, or if it is no longer a test_o because its flag was kept in a register before.
	node *test = operation->slot_count > 2 ? operation->slots[2].n : nullptr;
	if (test == nullptr || test->kind != test_o_node || test->reference_count <= 0)
		return;
	int32_t r = new_data_register();
	i_op1(SO, p_register(r));
	ad flag;
	// The test_o becomes a gregister of the flag's register, so later uses read that register. The
	// local descriptor is dropped without being consumed, since this is not one of the counted
	// uses.
	keep_in_register(test, r, &flag);
}

static void linearize_test_o(node *n, ad *a)
{
	node *operation = n->slots[0].n;
	switch (operation->kind) {
	case add_o_node: case sub_o_node: case mul_o_node: {
		ad result;
		// The arithmetic is called directly, not through linearize_graph, so that the flag is not
		// captured twice and the result is not shared before the flag has been read.
		linearize_arithmetic(operation, &result);
		// the test_o itself is linearized now: its count is this use
		int32_t r = new_data_register();
		i_op1(SO, p_register(r));
		set_register_ad(a, r);
		share_result(n, a);
		if (operation->reference_count > 0)
			share_result(operation, &result);
		else
			consume_ad(&result);
		return;
	}
	default:
		// the operation came first and left the flag in the test_o's register
		linearize_graph(operation, a);
		return;
	}
}

static void linearize_unary(node *n, ad *a, opcode op)
{
	linearize_graph(n->slots[0].n, a);
	// The operation overwrites its operand, so a value with other uses is copied first. The result
	// is computed in a data register and moved afterwards if the node prefers an address register.
	in_alterable_data_register(a);
	i_op1(op, p_register(a->reg));
	move_to_address_register_if_preferred(a, n);
}

// Slot 0 is the shift count and slot 1 the value shifted. Counts from 0 to 63 are encoded in the
// instruction; other constants, such as 64 or -1, and computed counts go through a register.
static void linearize_shift(node *n, ad *a, opcode immediate_op, opcode register_op)
{
	ad count, value;
	linearize_two_operands(n, &count, &value);
	in_alterable_data_register(&value);
	if (count.mode == AD_IMMEDIATE && count.value >= 0 && count.value <= 63) {
		i_op2(immediate_op, p_immediate(count.value), p_register(value.reg));
	} else {
		in_data_register(&count);
		// The scratch register is taken while the count and value are still held, so all three
		// differ. A0 is tried first; if it is in use, a new data register serves.
		bool scratch_a0 = take_if_free(&address_register_set, REGISTER_A0);
		int32_t scratch = scratch_a0 ? REGISTER_A0 : new_data_register();
		parameter c = ad_parameter(&count);
		i_op3(register_op, c, p_register(value.reg), p_register(scratch));
		release_register(scratch);
	}
	*a = value;
	move_to_address_register_if_preferred(a, n);
}

static void linearize_bit_operation(node *n, ad *a, opcode op)
{
	ad bit, value;
	linearize_two_operands(n, &bit, &value);
	in_register(&bit);
	// The value is made alterable while the bit number is still held, so the copy cannot land in
	// the bit number's register.
	in_alterable_result_register(&value, n);
	parameter b = ad_parameter(&bit);
	i_op2(op, b, p_register(value.reg));
	*a = value;
}

// Clearing the lowest set bit leaves 0 for a power of two: 8 & 7 is 0, while 12 & 11 is 8. The
// check for d > 0 excludes 0 and INT64_MIN, which would pass the bit test or overflow in it.
static bool is_power_of_two(int64_t d)
{
	return d > 0 && (d & (d - 1)) == 0;
}

static void emit_with_scratch(opcode op, ad *divisor, ad *dividend)
{
	// Taken before the divisor is consumed, so the scratch is distinct from both operands even if
	// the divisor's register becomes free in the next step.
	int32_t scratch = new_data_register();
	parameter d = ad_parameter(divisor);
	i_op3(op, d, p_register(dividend->reg), p_register(scratch));
	release_register(scratch);
}

// Slot 0 is the divisor, slot 1 the dividend, which is overwritten by the result. Constant
// divisors are sorted into three groups: powers of two stay immediates of the plain opcode,
// ordinary constants use the immediate opcode with a scratch register, and special values go to a
// register.
static void linearize_division(node *n, ad *a)
{
	ad divisor, dividend;
	linearize_two_operands(n, &divisor, &dividend);
	in_alterable_data_register_preferring(&dividend, REGISTER_D0);
	static const opcode plain[] = {DIV, MOD, DIVU, REMU};
	int which = n->kind == div_node ? 0 : n->kind == rem_node ? 1 : n->kind == divu_node ? 2 : 3;
	if (divisor.mode == AD_IMMEDIATE) {
		int64_t d = divisor.value;
		// A truncating remainder does not depend on the sign of the divisor: 7 rem -3 and 7 rem 3
		// are both 1. So -8 becomes 8 and takes the power of two path. INT64_MIN is left out
		// because its negation overflows.
		if (which == 1 && d != INT64_MIN && d < 0)
			d = -d;
		divisor.value = d;
		bool special = d == 0 || d == 1 || d == -1 || d == INT64_MIN;
		switch (which) {
		case 0:
			// Dividing by 8 or by 1 keeps the immediate with DIV; dividing by 10 goes to DIVI; 0,
			// -1 and INT64_MIN go to DIV with the divisor in a register.
			if (is_power_of_two(d))
				break;
			if (special)
				in_data_register(&divisor);
			else {
				emit_with_scratch(DIVI, &divisor, &dividend);
				*a = dividend;
				return;
			}
			break;
		case 1:
			// A remainder by 1 does not take the power of two path, unlike a division by 1: the
			// divisor is loaded into a register instead.
			if (is_power_of_two(d) && d >= 2)
				break;
			if (special)
				in_data_register(&divisor);
			else {
				emit_with_scratch(REMI, &divisor, &dividend);
				*a = dividend;
				return;
			}
			break;
		default:
			// The unsigned operations read the constant as signed here, so a divisor of 2^63 or
			// more appears negative. It fails d > 1 and is divided by from a register, as are 0
			// and, for the remainder, 1.
			if (is_power_of_two(d) && (which == 2 || d >= 2))
				break;
			if (d > 1) {
				emit_with_scratch(which == 2 ? DIVUI : REMUI, &divisor, &dividend);
				*a = dividend;
				return;
			}
			in_data_register(&divisor);
			break;
		}
	} else {
		make_data_source(&divisor);
		// idiv and div take no immediate; a descriptor address is one.
		if (divisor.mode == AD_LABEL_IMMEDIATE)
			in_data_register(&divisor);
	}
	parameter d = ad_parameter(&divisor);
	i_op2(plain[which], d, p_register(dividend.reg));
	*a = dividend;
	move_to_address_register_if_preferred(a, n);
}

static void linearize_floor_division(node *n, ad *a)
{
	ad divisor, dividend;
	linearize_two_operands(n, &divisor, &dividend);
	in_alterable_data_register(&dividend);
	// Meaningful only for an immediate divisor; the mode test in the next condition guards its
	// use.
	int64_t d = divisor.value;
	if (n->kind == floordiv_node && divisor.mode == AD_IMMEDIATE && d != 0 && d != 1 && d != -1 &&
	    d != INT64_MIN) {
		// Both extra registers are taken while the dividend is held, so the instruction gets three
		// different registers. D0 is used for the first if it is free.
		int32_t first = take_if_free(&data_register_set, REGISTER_D0) ? REGISTER_D0 : new_data_register();
		int32_t scratch = new_data_register();
		i_op4(FLOORDIV, p_register(first), p_register(dividend.reg), p_register(scratch), p_immediate(d));
		release_register(scratch);
		release_register(first);
	} else {
		// A floor remainder comes here for constants too, and so do floor divisions by 0, 1, -1
		// and INT64_MIN; all of them need the divisor in a register.
		in_data_register(&divisor);
		emit_with_scratch(n->kind == floordiv_node ? FLOORDIV : FLOORMOD, &divisor, &dividend);
	}
	*a = dividend;
	move_to_address_register_if_preferred(a, n);
}

// ---- conditions ----

struct condition_values {
	// The condition to test for each operand order of CMP, plain and negated. Exchanging the
	// operands mirrors an ordering (greater becomes less), while negating it gives the complement
	// (greater becomes less or equal); for a swapped and negated greater both apply, giving
	// greater or equal.
	int natural, swapped, negated_natural, negated_swapped;
};

static condition_values integer_condition_values(node_kind k)
{
	switch (k) {
	case cmp_eq_node:
		return {CONDITION_EQUAL, CONDITION_EQUAL, CONDITION_NOT_EQUAL, CONDITION_NOT_EQUAL};
	case cmp_gt_node:
		return {CONDITION_GREATER, CONDITION_LESS, CONDITION_LESS_EQUAL, CONDITION_GREATER_EQUAL};
	case cmp_gtu_node:
		return {CONDITION_GREATER_UNSIGNED, CONDITION_LESS_UNSIGNED, CONDITION_LESS_EQUAL_UNSIGNED,
		        CONDITION_GREATER_EQUAL_UNSIGNED};
	case cmp_lt_node:
		return {CONDITION_LESS, CONDITION_GREATER, CONDITION_GREATER_EQUAL, CONDITION_LESS_EQUAL};
	case cmp_ltu_node:
		return {CONDITION_LESS_UNSIGNED, CONDITION_GREATER_UNSIGNED, CONDITION_GREATER_EQUAL_UNSIGNED,
		        CONDITION_LESS_EQUAL_UNSIGNED};
	default: internal_error("linearize_condition");
	}
}

static bool is_immediate_kind(const ad *a)
{
	return a->mode == AD_IMMEDIATE || a->mode == AD_LABEL_IMMEDIATE;
}

// CMP of the two operands; returns whether the operands went in swapped.
static bool linearize_compare(node *n)
{
	ad s1, s2;
	linearize_two_operands(n, &s1, &s2);
	// Constants that do not fit 32 bits are loaded first, so the immediates left below can be
	// encoded in the CMP.
	if (s1.mode == AD_IMMEDIATE && !fits_32(s1.value))
		in_data_register(&s1);
	if (s2.mode == AD_IMMEDIATE && !fits_32(s2.value))
		in_data_register(&s2);
	// A lone immediate is made the first operand of CMP, whichever side it came from; the return
	// value tells the caller to mirror the condition when that exchanged the operands.
	if (is_immediate_kind(&s1) && !is_immediate_kind(&s2)) {
		parameter a = ad_parameter(&s1), b = ad_parameter(&s2);
		i_op2(CMP, a, b);
		return false;
	}
	if (is_immediate_kind(&s2) && !is_immediate_kind(&s1)) {
		parameter a = ad_parameter(&s2), b = ad_parameter(&s1);
		i_op2(CMP, a, b);
		return true;
	}
	// In this case s1 goes to a register and s2 stays in whatever form it has. Two immediates end
	// here as well: s1 is loaded and s2 remains the immediate.
	if (s1.mode != AD_REGISTER || s2.mode != AD_INDIRECT || use_count(&s2) != 1) {
		in_register(&s1);
		parameter a = ad_parameter(&s2), b = ad_parameter(&s1);
		i_op2(CMP, a, b);
		return true;
	}
	in_register(&s2);
	parameter a = ad_parameter(&s1), b = ad_parameter(&s2);
	i_op2(CMP, a, b);
	return false;
}

static bool is_comparison(node_kind k)
{
	switch (k) {
	case cmp_eq_node: case cmp_gt_node: case cmp_gtu_node: case cmp_lt_node: case cmp_ltu_node:
	case fcmp_eq_node: case fcmp_gt_node: case fcmp_lt_node:
	case fcmps_eq_node: case fcmps_gt_node: case fcmps_lt_node:
		return true;
	default:
		return false;
	}
}

static bool is_float_comparison(node_kind k)
{
	// The range test relies on the float comparisons being adjacent in the node kinds, from
	// fcmp_eq_node to fcmps_lt_node; a new kind inserted there must fit this.
	return is_comparison(k) && k >= fcmp_eq_node && k <= fcmps_lt_node;
}

// The comparison's flags and the condition that is true when the
// comparison (or, negated, its negation) holds.
static int emit_comparison(node *n, bool negated)
{
	if (is_float_comparison(n->kind))
		return linearize_float_comparison(n, negated);
	condition_values v = integer_condition_values(n->kind);
	bool swapped = linearize_compare(n);
	if (negated)
		return swapped ? v.negated_swapped : v.negated_natural;
	return swapped ? v.swapped : v.natural;
}

// Sets the flags so that CONDITION_EQUAL means the value is zero, and consumes the descriptor. An
// address register is compared with 0; a data register or memory word is tested directly.
static void test_register_ad(ad *a)
{
	if (a->mode == AD_IMMEDIATE || a->mode == AD_LABEL_IMMEDIATE || a->mode == AD_PENDING_LOAD)
		in_data_register(a);
	if (is_address_register_ad(a)) {
		parameter r = ad_parameter(a);
		i_op2(CMP, p_immediate(0), r);
	} else {
		parameter r = ad_parameter(a);
		i_op1(TST, r);
	}
}

// Emits code that leaves the flags set and returns the condition to branch or set on. The caller
// must use that condition before emitting anything that changes the flags. With negated, the
// condition holds when n is false.
static int linearize_condition_of(node *n, bool negated)
{
	// a chain of negations is followed by a loop, not a recursion
	for (;;) {
		while (n->kind == indirection_node)
			n = n->slots[0].n;
		// A negation with a single use costs no instruction: it is dropped and the sense flipped,
		// so not(not(x < y)) ends as x < y unnegated. A negation with more uses is left for the
		// value path below, because its result must be kept for the others.
		if (n->kind != not_cond_node || n->reference_count >= 2 || is_comparison(n->kind))
			break;
		n->reference_count = 0;
		n = n->slots[0].n;
		negated = !negated;
	}
	if (is_comparison(n->kind)) {
		// A comparison with further uses is materialized once, always unnegated, since those uses
		// expect the plain value. Only the condition returned for this use reflects negated.
		if (n->reference_count >= 2) {
			int c = emit_comparison(n, false);
			int32_t r = new_data_register();
			i_op1(set_opcodes[c], p_register(r));
			ad value;
			set_register_ad(&value, r);
			move_to_address_register_if_preferred(&value, n);
			// Kept before it is tested, so that the test lowers the node's own counter and the
			// register survives for the remaining uses.
			keep_in_register(n, value.reg, &value);
			test_register_ad(&value);
			return negated ? CONDITION_EQUAL : CONDITION_NOT_EQUAL;
		}
		n->reference_count = 0;
		return emit_comparison(n, negated);
	}
	if (n->kind == test_o_node && n->reference_count < 2) {
		node *operation = n->slots[0].n;
		// If the arithmetic has not been emitted yet, it is emitted now and the overflow flag is
		// used directly, without going through a register. If it came earlier, its node has
		// changed kind and the flag is read as a value below.
		if (operation->kind == add_o_node || operation->kind == sub_o_node || operation->kind == mul_o_node) {
			n->reference_count = 0;
			ad result;
			linearize_arithmetic(operation, &result);
			// the test_o's use of the operation ends here; further uses
			// (the result's exit store) find it in its register
			if (operation->reference_count > 0)
				share_result(operation, &result);
			consume_ad(&result);
			// Relies on the complement of CONDITION_OVERFLOW standing directly after it in the
			// condition list.
			return negated ? CONDITION_OVERFLOW + 1 : CONDITION_OVERFLOW;
		}
	}
	// Any other node counts as true when its value is not zero.
	ad value;
	linearize_graph(n, &value);
	test_register_ad(&value);
	return negated ? CONDITION_EQUAL : CONDITION_NOT_EQUAL;
}

int linearize_condition(node *n)
{
	return linearize_condition_of(n, false);
}

int linearize_negated_condition(node *n)
{
	return linearize_condition_of(n, true);
}

static void linearize_comparison_value(node *n, ad *a)
{
	int c = linearize_condition_of(n, false);
	if (n->kind == gregister_node) {
		// shared: the comparison was set into its register, which was tested
		set_shared_register_ad(a, int32_t(n->slots[0].i), &n->reference_count);
		return;
	}
	int32_t r = new_data_register();
	i_op1(set_opcodes[c], p_register(r));
	set_register_ad(a, r);
	move_to_address_register_if_preferred(a, n);
}

void linearize_branch_false(label *target, node *condition)
{
	// The register uses are calculated first because they settle the operand order that the
	// linearization follows. The branch comes directly after the condition, while the flags still
	// hold.
	calculate_graph_register_uses(condition);
	int c = linearize_condition(condition);
	i_op1(branch_false_opcodes[c], p_label(target));
}

void linearize_branch_true(label *target, node *condition)
{
	calculate_graph_register_uses(condition);
	int c = linearize_condition(condition);
	i_op1(branch_true_opcodes[c], p_label(target));
}

// ---- leaves and loads ----

static void linearize_value_in_new_register(node *n, ad *a, parameter source, bool address_class,
                                            opcode op)
{
	// The source's registers were consumed when the operand was formed, so the new register may be
	// the old base; the instruction reads the source before writing it.
	int32_t r = address_class ? new_address_register() : new_data_register();
	i_op2(op, source, p_register(r));
	set_register_ad(a, r);
	share_result(n, a);
}

static void linearize_load_id(node *n, ad *a)
{
	ad address;
	linearize_graph(n->slots[1].n, &address);
	in_address_register(&address);
	int32_t offset = int32_t(n->slots[0].i);
	// With one use nothing is loaded: the descriptor names the memory word, and the word is read
	// when the consumer emits its instruction. The base keeps its counter, so it stays held until
	// then.
	if (n->reference_count <= 1) {
		n->reference_count = 0;
		set_indirect_ad(a, offset, address.reg, address.count, address.own_count);
		return;
	}
	// The arguments are passed by value, so it does no harm that the descriptor being cleared is
	// also the one they are read from.
	set_indirect_ad(&address, offset, address.reg, address.count, address.own_count);
	parameter source = ad_parameter(&address);
	linearize_value_in_new_register(n, a, source, n->address_preference >= 1, MOVE);
}

static void linearize_load_b_id(node *n, ad *a)
{
	ad address;
	linearize_graph(n->slots[1].n, &address);
	in_address_register(&address);
	set_indirect_ad(&address, int32_t(n->slots[0].i), address.reg, address.count, address.own_count);
	parameter source = ad_parameter(&address);
	// These loads always go to a register, even for a single use, and are not left as memory
	// operands. For load_des_id a neutral preference already selects an address register.
	if (n->kind == load_des_id_node) {
		linearize_value_in_new_register(n, a, source, n->address_preference >= 0, MOVEDB);
		return;
	}
	int32_t r = new_data_register();
	i_op2(MOVEB, source, p_register(r));
	set_register_ad(a, r);
	move_to_address_register_if_preferred(a, n);
	share_result(n, a);
}

static void linearize_keep(node *n, ad *a)
{
	ad effect;
	// The operand of slot 0 is linearized only for its effect and its value dropped. It must come
	// before slot 1, whose value is the result.
	linearize_graph(n->slots[0].n, &effect);
	consume_ad(&effect);
	linearize_graph(n->slots[1].n, a);
	if (n->reference_count >= 2)
		in_address_register(a);
	share_result(n, a);
}

static void linearize_node_args(node *n, ad *a)
{
	if (n->kind == node_args_filled_node) {
		for (int i = 1; i < n->arity; i++) {
			node *argument = n->slots[i].n;
			if (argument == nullptr)
				continue;
			// The node's reference to a result it does not read here is given up, so that no use
			// remains open for it.
			if (argument->reference_count == 1 && argument->kind == result_node)
				argument->reference_count = 0;
			else if (argument->reference_count >= 2 && argument->kind != gregister_node &&
			         argument->kind != register_fixed_node && argument->kind != indirection_node) {
				// loaded now, before the fill can overwrite it; the later
				// uses find it in its register
				int32_t uses = argument->reference_count;
				// This early load is not one of the counted uses. The count is raised by one while
				// it runs and then put back instead of consuming the descriptor, so the register
				// stays held for exactly the real uses. If linearize_graph shared the node
				// already, the second share_result finds it as owner and does nothing.
				argument->reference_count = uses + 1;
				ad value;
				linearize_graph(argument, &value);
				in_register(&value);
				share_result(argument, &value);
				argument->reference_count = uses;
			}
		}
	}
	linearize_graph(n->slots[0].n, a);
	if (n->reference_count >= 2) {
		in_address_register(a);
		share_result(n, a);
	} else
		n->reference_count = 0;
}

static void linearize_exit_false(node *n, ad *a)
{
	// The branch leaves for the label of slot 0 when the condition is false, so the code for the
	// value in slot 2 runs only on the path where it holds. Evaluating the value earlier would
	// lose that protection.
	int c = linearize_condition(n->slots[1].n);
	i_op1(branch_false_opcodes[c], p_label(n->slots[0].l));
	linearize_graph(n->slots[2].n, a);
	if (n->reference_count >= 2)
		in_address_register(a);
	share_result(n, a);
}

static void linearize_index_check(node *n, ad *a)
{
	ad array, index;
	linearize_two_operands(n, &array, &index);
	in_address_register(&array);
	// A checked index with several uses gets a register with a use count of its own, which
	// share_result then hands to this node.
	if (n->reference_count >= 2)
		in_alterable_data_register(&index);
	else
		in_data_register(&index);
	// The index is compared with the word at offset 8 of the array. The unsigned branch covers
	// both ends with one test: a negative index such as -1 reads as the largest unsigned number
	// and also goes to the error label.
	set_indirect_ad(&array, 8, array.reg, array.count, array.own_count);
	parameter size = ad_parameter(&array);
	i_op2(CMP, size, p_register(index.reg));
	i_op1(BGEU, p_label(enter_label("index__error", 0)));
	*a = index;
	share_result(n, a);
}

// ---- stores ----

void linearize_load_graph(node *old_value)
{
	// Loads the old contents of a memory slot into a register while uses of them remain, because
	// the caller is about to overwrite the slot. Null means there is no old value to save.
	if (old_value == nullptr)
		return;
	// a load can be a view of the register its word arrived in
	while (old_value->kind == fromf_node || old_value->kind == fromfs_node || old_value->kind == tof_node ||
	       old_value->kind == tofs_node)
		old_value = old_value->slots[0].n;
	switch (old_value->kind) {
	// The value is in a register already, so the coming store cannot affect it.
	case gregister_node: case fregister_node: case register_fixed_node: case fregister_fixed_node:
	case indirection_node:
		return;
	case load_node: {
		if (old_value->reference_count <= 0)
			return;
		int32_t r = old_value->address_preference > 0 ? new_address_register() : new_data_register();
		i_op2(MOVE, p_indirect(int32_t(old_value->slots[0].i), int32_t(old_value->slots[1].i)), p_register(r));
		ad kept;
		// The descriptor is not consumed: this load is made on behalf of the later uses, and their
		// count stays as it was.
		keep_in_register(old_value, r, &kept);
		return;
	}
	case fload_node: case floads_node: {
		if (old_value->reference_count <= 0)
			return;
		int32_t r = new_float_register();
		i_op2(old_value->kind == fload_node ? FMOVE : FMOVES,
		      p_indirect(int32_t(old_value->slots[0].i), int32_t(old_value->slots[1].i)), p_float_register(r));
		uint8_t width = old_value->kind == fload_node ? 2 : 1;
		// The float counterpart of keep_in_register: the node becomes a register node, with order
		// holding the width. Only registers 0 to 7 have a table entry, so a virtual one is not
		// recorded.
		old_value->kind = fregister_node;
		old_value->slots[0].i = r;
		old_value->order = width;
		if (r >= 0 && r <= 7)
			graph_state.f_register_nodes[r] = old_value;
		return;
	}
	default:
		internal_error("linearize_load_graph");
	}
}

static void linearize_store(node *n)
{
	// The heap store gets the first chance; if it handles the node completely, nothing is left to
	// do here.
	if (linearize_heap_store(n))
		return;
	ad value;
	linearize_graph(n->slots[2].n, &value);
	// The sequence matters: the new value is computed first, since it may read the old one, then
	// the old value is saved for its other uses, and only then is the slot overwritten.
	linearize_load_graph(n->slots[3].n);
	parameter source = ad_parameter(&value);
	i_op2(MOVE, source, p_indirect(int32_t(n->slots[0].i), int32_t(n->slots[1].i)));
}

// Marks a register as holding its final value. Such a node is read with a use count that does not
// reach 0 through one consumption, and the register exchange below refuses to displace it.
static node *new_fixed_marker(int32_t r)
{
	node *fixed = new_node(register_fixed_node, 0, 1);
	fixed->slots[0].i = r;
	return fixed;
}

// Moves the old value of register a, still needed by t, into a new
// register of its class; t follows it.
static void preserve_register_value(int32_t a, node *t)
{
	// The caller must emit this before it writes register a. The table entry is cleared only if it
	// still names t, so a newer entry survives.
	int32_t r = a < 0 ? new_address_register() : new_data_register();
	i_op2(MOVE, p_register(a), p_register(r));
	t->slots[0].i = r;
	node **old_slot = table_slot(a);
	if (old_slot != nullptr && *old_slot == t)
		*old_slot = nullptr;
	set_table_node(r, t);
}

// Stores a value into register a for good, while another node t may still need what a holds. There
// are four cases: the value is not in a register, it is in a already, a is no longer needed, or
// the two registers can be exchanged.
static void linearize_register_store(node *n)
{
	int32_t a = int32_t(n->slots[0].i);
	node *v = n->slots[1].n;
	ad value;
	switch (v->kind) {
	case create_node: case create_r_node: case create_rs_node: case load_x_node: case load_s_x_node:
		// The hint names the target register so that the value may be built there directly.
		// Doubling and adding 1 keeps it odd and so different from 0, which means no hint:
		// register 0 gives 1, register -1 gives -1.
		linearize_graph_hinted(v, &value, 2 * int64_t(a) + 1);
		break;
	default:
		linearize_graph(v, &value);
		break;
	}
	node **slot = table_slot(a);
	node *t = slot != nullptr ? *slot : nullptr;
	// The old contents matter only if the node recorded for a still has uses and still lives in a
	// register.
	bool t_needed = t != nullptr && t->reference_count > 0 && t->kind == gregister_node;
	if (value.mode != AD_REGISTER) {
		if (t_needed)
			preserve_register_value(a, t);
		parameter source = ad_parameter(&value);
		i_op2(MOVE, source, p_register(a));
		set_table_node(a, new_fixed_marker(a));
	} else if (value.reg == a) {
		// No move is needed, but the nodes that own the register are made fixed, so that reading
		// them later neither frees the register nor lets it be altered in place.
		if (t != nullptr)
			t->kind = register_fixed_node;
		if (value.count != nullptr)
			counter_owner(value.count)->kind = register_fixed_node;
		if (t == nullptr)
			set_table_node(a, new_fixed_marker(a));
	} else if (!t_needed) {
		parameter source = ad_parameter(&value);
		i_op2(MOVE, source, p_register(a));
		set_table_node(a, new_fixed_marker(a));
	} else {
		// Both registers hold live values. An exchange puts each in its place without a third
		// register, as when two variables swap their values.
		int32_t r = value.reg;
		node **r_slot = table_slot(r);
		node *u = r_slot != nullptr ? *r_slot : nullptr;
		// An exchange is ruled out if r has no table entry, if r already holds its own final
		// value, which would be moved away, or if the registers are of different classes. Then the
		// old value is copied out and the new one moved in.
		if (r_slot == nullptr || (u != nullptr && u->kind == register_fixed_node) ||
		    (r < 0) != (a < 0)) {
			preserve_register_value(a, t);
			parameter source = ad_parameter(&value);
			i_op2(MOVE, source, p_register(a));
			set_table_node(a, new_fixed_marker(a));
		} else {
			i_op2(EXG, p_register(r), p_register(a));
			// After the exchange t lives in r and the stored value's node is fixed in a; the nodes
			// and both table entries must be changed together. The value descriptor is not
			// consumed, since r stays occupied, now by t.
			t->slots[0].i = r;
			if (u == nullptr)
				u = new_fixed_marker(a);
			u->kind = register_fixed_node;
			u->slots[0].i = a;
			*r_slot = t;
			*slot = u;
		}
	}
	// Consuming the value or the old node may have put a back in the free set. Taking it here
	// keeps later temporaries from overwriting the stored value.
	take_register(register_set_of(a), a);
}

// ---- the dispatcher ----

void linearize_graph(node *n, ad *a)
{
	linearize_graph_hinted(n, a, 0);
}

static void linearize_graph_level(node *n, ad *a, int64_t hint);

void linearize_graph_hinted(node *n, ad *a, int64_t hint)
{
	// The recursion over a graph passes through here at each level, so with_stack_room is asked at
	// each depth. The arguments travel as one struct because the callback receives only a context
	// pointer.
	struct level {
		node *n;
		ad *a;
		int64_t hint;
	} call{n, a, hint};
	with_stack_room([](void *context) {
		level *c = static_cast<level *>(context);
		linearize_graph_level(c->n, c->a, c->hint);
	}, &call);
}

static void linearize_graph_level(node *n, ad *a, int64_t hint)
{
	clear_ad(a);
	// Effect nodes such as stores leave this mode in place, and consume_ad then has nothing to
	// release.
	a->mode = -1;
	switch (n->kind) {
	case add_node: case sub_node: case mul_node:
		linearize_arithmetic(n, a);
		break;
	case add_o_node: case sub_o_node: case mul_o_node:
		linearize_overflow_operation(n, a);
		break;
	case and_bits_node:
		linearize_commutative(n, a, AND);
		move_to_address_register_if_preferred(a, n);
		break;
	case or_bits_node:
		linearize_commutative(n, a, OR);
		move_to_address_register_if_preferred(a, n);
		break;
	case eor_bits_node:
		linearize_commutative(n, a, EOR);
		move_to_address_register_if_preferred(a, n);
		break;
	case neg_node:
		linearize_unary(n, a, NEG);
		break;
	case not_bits_node:
		linearize_unary(n, a, NOT);
		break;
	case lsl_node:
		linearize_shift(n, a, LSL, LSL_S);
		break;
	case lsr_node:
		linearize_shift(n, a, LSR, LSR_S);
		break;
	case asr_node:
		linearize_shift(n, a, ASR, ASR_S);
		break;
	case rotl_node:
		linearize_shift(n, a, ROL, ROL_S);
		break;
	case rotr_node:
		linearize_shift(n, a, ROR, ROR_S);
		break;
	case bit_set_node:
		linearize_bit_operation(n, a, BSET);
		break;
	case bit_clear_node:
		linearize_bit_operation(n, a, BCLR);
		break;
	case div_node: case rem_node: case divu_node: case remu_node:
		linearize_division(n, a);
		break;
	case floordiv_node: case floormod_node:
		linearize_floor_division(n, a);
		break;
	case cmp_eq_node: case cmp_gt_node: case cmp_gtu_node: case cmp_lt_node: case cmp_ltu_node:
	case fcmp_eq_node: case fcmp_gt_node: case fcmp_lt_node:
	case fcmps_eq_node: case fcmps_gt_node: case fcmps_lt_node: case not_cond_node: {
		bool shared = n->reference_count >= 2;
		// Handled without linearize_condition_of, which would also test the register: here the
		// value itself is wanted, not the flags.
		if (shared && n->kind != not_cond_node) {
			// set once into a register that the other uses read
			int c = emit_comparison(n, false);
			int32_t r = new_data_register();
			i_op1(set_opcodes[c], p_register(r));
			set_register_ad(a, r);
			move_to_address_register_if_preferred(a, n);
			share_result(n, a);
		} else if (n->kind == not_cond_node) {
			int32_t uses = n->reference_count;
			// The count is set to 1 for the moment so that linearize_condition_of strips this
			// negation. With the real count it would treat the node as a plain value and call back
			// into this case without end. The true count is restored before share_result
			// distributes it.
			n->reference_count = 1;
			int c = linearize_condition_of(n, false);
			int32_t r = new_data_register();
			i_op1(set_opcodes[c], p_register(r));
			set_register_ad(a, r);
			move_to_address_register_if_preferred(a, n);
			n->reference_count = uses;
			share_result(n, a);
		} else
			linearize_comparison_value(n, a);
		break;
	}
	case test_o_node:
		linearize_test_o(n, a);
		break;
	case index_check_node:
		linearize_index_check(n, a);
		break;
	case load_node:
		if (n->reference_count <= 1) {
			n->reference_count = 0;
			// The own count of 2 leaves 1 after the single consumption, so the base register,
			// which is not a temporary, is not released.
			set_indirect_ad(a, int32_t(n->slots[0].i), int32_t(n->slots[1].i), nullptr, 2);
		} else
			linearize_value_in_new_register(n, a, p_indirect(int32_t(n->slots[0].i), int32_t(n->slots[1].i)),
			                                n->address_preference >= 1, MOVE);
		break;
	case load_i_node:
		if (n->reference_count <= 1) {
			n->reference_count = 0;
			set_immediate_ad(a, n->slots[0].i);
		} else
			linearize_value_in_new_register(n, a, p_immediate(n->slots[0].i), n->address_preference >= 1, MOVE);
		break;
	case label_address_node: {
		// The offset in slot 1 exists only when arity is 1; otherwise the slot is not read and the
		// offset is 0.
		int32_t offset = n->arity == 1 ? int32_t(n->slots[1].i) : 0;
		if (n->reference_count <= 1) {
			n->reference_count = 0;
			clear_ad(a);
			a->mode = AD_LABEL_IMMEDIATE;
			a->l = n->slots[0].l;
			a->offset = offset;
		} else
			linearize_value_in_new_register(n, a, offset == 0 ? p_label(n->slots[0].l)
			                                                  : p_label_immediate(n->slots[0].l, offset),
			                                n->address_preference >= 0, LEA);
		break;
	}
	case descriptor_address_node:
		if (n->reference_count <= 1) {
			n->reference_count = 0;
			clear_ad(a);
			a->mode = AD_LABEL_IMMEDIATE;
			a->l = n->slots[0].l;
			a->offset = int32_t(n->slots[1].i);
		} else
			linearize_value_in_new_register(n, a, p_label_immediate(n->slots[0].l, int32_t(n->slots[1].i)),
			                                n->address_preference >= 1, MOVE);
		break;
	case load_id_node:
		linearize_load_id(n, a);
		break;
	case load_b_id_node: case load_des_id_node:
		linearize_load_b_id(n, a);
		break;
	case gregister_node:
		set_shared_register_ad(a, int32_t(n->slots[0].i), &n->reference_count);
		break;
	case register_fixed_node:
		clear_ad(a);
		a->mode = AD_REGISTER;
		a->reg = int32_t(n->slots[0].i);
		// Two uses mean that one consumption does not free the register, and that the alterable
		// checks, which ask for a count of 1, make a copy instead of overwriting it.
		a->own_count = 2;
		break;
	case indirection_node:
		linearize_graph_hinted(n->slots[0].n, a, hint);
		break;
	case keep_node:
		linearize_keep(n, a);
		break;
	case node_args_node: case node_args_filled_node:
		linearize_node_args(n, a);
		break;
	case exit_false_node:
		linearize_exit_false(n, a);
		break;
	case store_node:
		linearize_store(n);
		break;
	case register_store_node:
		linearize_register_store(n);
		break;
	case fstore_node: case fstores_node: case fregister_store_node: case fregister_stores_node:
		linearize_float_effect(n);
		break;
	case fromf_node: case fromfs_node:
		linearize_fromf(n, a);
		break;
	case rtoi_node: case rstoi_node:
		linearize_real_to_integer(n, a);
		break;
	case create_node:
		linearize_create(n, a, hint);
		break;
	case create_r_node: case create_rs_node:
		linearize_create_r(n, a, hint);
		break;
	case fill_node:
		linearize_fill(n, a);
		break;
	case fill_r_node: case fill_rs_node:
		linearize_fill_r(n, a);
		break;
	case copy_node_node:
		linearize_copy_node(n, a);
		break;
	case load_x_node: case load_b_x_node: case load_s_x_node:
		linearize_indexed_load(n, a, hint);
		break;
	case store_x_node: case store_b_x_node: case store_s_x_node:
	case fstore_x_node: case fstores_x_node: case fstore_s_x_node:
		linearize_store_x(n, a);
		break;
	case result_node:
		linearize_result(n, a);
		break;
	case first_of_two_node: case second_of_two_node:
		linearize_two_results_operator(n, a);
		break;
	default:
		internal_error("linearize_graph");
	}
	// These nodes leave the sharing to this one place. Code that calls linearize_arithmetic
	// directly bypasses it and has to share the result itself. The kinds not listed share their
	// results in their own routines or need no sharing.
	switch (n->kind) {
	case add_node: case sub_node: case mul_node: case add_o_node: case sub_o_node: case mul_o_node:
	case and_bits_node: case or_bits_node: case eor_bits_node: case neg_node: case not_bits_node:
	case lsl_node: case lsr_node: case asr_node: case rotl_node: case rotr_node:
	case bit_set_node: case bit_clear_node: case div_node: case rem_node: case divu_node: case remu_node:
	case floordiv_node: case floormod_node:
		// computed into a temporary: kept there for the node's other uses
		share_result(n, a);
		break;
	default:
		break;
	}
}

// ---- roots ----

// Linearizes graphs[0..n) in the goes_before order into ads[]; a fromf or
// fromfs graph is linearized as its real with the mode marked.
void linearize_graph_list(node **graphs, int n, ad *ads)
{
	// The goes_before order, taking again and again the first graph that no
	// other remaining graph goes before, is the stable sort by its key; the
	// linearization changes no register count that the key reads.
	int small[64];
	// The order is worked out on indexes, so each result still lands in ads at the position of its
	// graph. Null graphs are skipped and their descriptors left untouched; the caller must have
	// initialized them.
	int *order = n <= 64 ? small : new int[n];
	int present = 0;
	for (int i = 0; i < n; i++)
		if (graphs[i] != nullptr)
			order[present++] = i;
	std::stable_sort(order, order + present, [graphs](int x, int y) { return goes_before(graphs[x], graphs[y]); });
	for (int taken = 0; taken < present; taken++) {
		int candidate = order[taken];
		node *g = graphs[candidate];
		ad *a = &ads[candidate];
		if (g->kind == fromf_node || g->kind == fromfs_node) {
			node *real = g->slots[0].n;
			// The view's uses become uses of its real once, at its first
			// entry in the list; a later entry of the same view is one of
			// those uses already.
			if (g->reference_count > 0) {
				// The view itself accounts for one use of its real, so only the surplus is added:
				// a view with 3 uses of a real counted once gives 3. The view's count of 0 then
				// marks the transfer as done.
				real->reference_count += g->reference_count - 1;
				g->reference_count = 0;
			}
			if (g->kind == fromf_node) {
				linearize_float_graph(real, a);
				// The mark is added onto the real's own mode; whoever consumes the descriptor must
				// subtract it first, as linearize_graphs does.
				a->mode += AD_DOUBLE;
			} else {
				linearize_float32_graph(real, a);
				a->mode += AD_FLOAT32;
			}
		} else
			linearize_graph(g, a);
	}
	if (order != small)
		delete[] order;
}

void linearize_graphs(node **roots, int n_roots)
{
	ad small[16];
	ad *ads = n_roots <= 16 ? small : new ad[n_roots];
	for (int i = 0; i < n_roots; i++) {
		// Descriptors of null roots are not filled in by the list, so they need a mode that
		// consume_ad ignores.
		clear_ad(&ads[i]);
		ads[i].mode = -1;
	}
	// All roots are linearized before any result is consumed, so a root's register stays held
	// while the following ones are computed.
	linearize_graph_list(roots, n_roots, ads);
	for (int i = 0; i < n_roots; i++) {
		ad *a = &ads[i];
		// AD_FLOAT32 is tested first, which relies on it being the larger of the two marks.
		// Without removing the mark, consume_ad would not recognize the mode and the register
		// would remain taken.
		if (a->mode >= AD_FLOAT32)
			a->mode -= AD_FLOAT32;
		else if (a->mode >= AD_DOUBLE)
			a->mode -= AD_DOUBLE;
		consume_ad(a);
	}
	if (ads != small)
		delete[] ads;
}

void linearize_for_effect(node *n)
{
	calculate_graph_register_uses(n);
	ad a;
	linearize_graph(n, &a);
	consume_ad(&a);
}

void flush_heap_offset()
{
	// An offset of 0 emits nothing, so a second call directly after the first has no effect.
	if (heap_offset != 0) {
		i_op2(ADD, p_immediate(heap_offset), p_register(REGISTER_A6));
		heap_offset = 0;
	}
}

// Reserves the registers whose values from before the block are still read in it; those without
// uses stay free for temporaries. It depends on the reference counts, so the graphs must be
// counted before.
static void take_entry_registers()
{
	for (int i = 0; i < 3; i++) {
		node *t = graph_state.a_register_nodes[i];
		if (t != nullptr && t->reference_count > 0)
			take_register(&address_register_set, address_register(i));
	}
	for (int i = 0; i < 7; i++) {
		node *t = graph_state.d_register_nodes[i];
		if (t != nullptr && t->reference_count > 0)
			take_register(&data_register_set, data_register(i));
	}
	for (int i = 0; i < 8; i++) {
		node *t = graph_state.f_register_nodes[i];
		if (t != nullptr && t->reference_count > 0)
			take_register(&float_register_set, i);
	}
}

void linearize_block_roots(node **roots, int n_roots)
{
	linearize_block_roots_holding(roots, n_roots, 0);
}

// The last n_held roots are counted and have their register uses calculated, but are not
// linearized: with 5 roots and 1 held, the first 4 are. Their counts keep shared values in
// registers until the caller linearizes them.
void linearize_block_roots_holding(node **roots, int n_roots, int n_held)
{
	for (int i = 0; i < n_roots; i++) {
		node *r = roots[i];
		if (r == nullptr)
			continue;
		// A fill root that a branch condition, counted before, also reads
		// is counted as a node: its register is kept for the condition.
		if (r->kind == fill_node && r->reference_count == 0) {
			// Only the operands of such a fill are counted, so the fill keeps a count of 0 and no
			// register is held for its result.
			for (int k = 0; k < r->arity; k++)
				if (r->slots[k].n != nullptr)
					count_graph(r->slots[k].n);
		} else
			count_graph(r);
	}
	// The steps build on each other: counting shows which entry registers are live, the sets are
	// emptied before those are taken, and the register uses are calculated last, before the first
	// instruction.
	reset_register_sets();
	take_entry_registers();
	for (int i = 0; i < n_roots; i++)
		if (roots[i] != nullptr)
			calculate_graph_register_uses(roots[i]);
	heap_offset = 0;
	linearize_graphs(roots, n_roots - n_held);
	// Whatever displacement the block has gathered is added to REGISTER_A6 here, so the code that
	// follows the roots finds the register up to date.
	flush_heap_offset();
}
