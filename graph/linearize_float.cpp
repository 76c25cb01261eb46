// Linearizer: double and float32 graphs, the conversions between integers
// and reals, the views of B-stack words as reals, float comparisons and the
// float stores of stack slots and float registers.
//
// A real lives in a float register, or stays a constant or memory operand
// (stack slot, field, pending indexed load) until its consumer reads it.
// A shared real becomes an fregister of its register (order 2 double,
// 1 float32).
#include "driver/errors.h"
#include "graph/linearize.h"
#include "graph/linearize_internal.h"
#include "graph/register_sets.h"
#include "graph/stack_room.h"

#include <cstring>

// The ad owns its register outright: count stays null from the memset and own_count is 1, so the
// single use belongs to the ad and not to a node. share_float_result tests for that null count.
static void set_float_register_ad(ad *a, int32_t r)
{
	std::memset(a, 0, sizeof *a);
	a->mode = AD_FLOAT_REGISTER;
	a->reg = r;
	a->own_count = 1;
}

// Rewrites n in place as an fregister_node, so a later visit of the shared node only reads the
// register instead of computing the value again. The ad counts its uses through n->reference_count
// from here on.
static void keep_in_float_register(node *n, int32_t r, ad *a, bool is_double)
{
	n->kind = fregister_node;
	n->slots[0].i = r;
	// linearize_fregister_store reads this width when it has to move the node to another register.
	n->order = is_double ? 2 : 1;
	// The table has entries for registers 0 to 7 only; a node in a higher register is not recorded
	// in it.
	if (r >= 0 && r <= 7)
		graph_state.f_register_nodes[r] = n;
	std::memset(a, 0, sizeof *a);
	a->mode = AD_FLOAT_REGISTER;
	a->reg = r;
	a->count = &n->reference_count;
}

// Settles what later visits of n will find once its value is in a. With fewer than two references
// nobody else needs the value, and it may stay a constant or memory operand; otherwise it is
// forced into a register that n, or the node already owning that register, stands for.
static void share_float_result(node *n, ad *a, bool is_double)
{
	if (n->reference_count < 2) {
		n->reference_count = 0;
		return;
	}
	if (is_double)
		in_float_register(a);
	else
		in_float32_register(a);
	if (a->count == nullptr) {
		keep_in_float_register(n, a->reg, a, is_double);
		return;
	}
	// A non-null count points at the reference_count field inside some node, so stepping back by
	// that field's offset gives the node that owns the register.
	node *owner = reinterpret_cast<node *>(reinterpret_cast<char *>(a->count) - offsetof(node, reference_count));
	if (owner == n)
		return;
	*a->count += n->reference_count - 1;
	// n gives its remaining uses to the owner and later visits are forwarded there. The ad in hand
	// already stands for one use of the owner, hence the minus 1: with 3 references to n and 1
	// left on the owner, the owner ends at 1 + 3 - 1 = 3, one for this ad and two for later
	// visits.
	n->kind = indirection_node;
	n->slots[0].n = owner;
}

// Turns the ad into an instruction operand and gives up its use of the register, so call it once
// per ad, when the operand is about to be emitted. Constants become immediates and memory forms go
// through ad_parameter. is_double matters only for the name in the error message.
parameter float_ad_parameter(ad *a, bool is_double)
{
	switch (a->mode) {
	case AD_FLOAT_REGISTER: {
		parameter p = p_float_register(a->reg);
		consume_ad(a);
		return p;
	}
	case AD_FLOAT_CONSTANT:
		return p_float_immediate(a->d);
	case AD_FLOAT32_CONSTANT:
		return p_float32_immediate(a->f);
	case AD_INDIRECT: case AD_PENDING_LOAD:
		return ad_parameter(a);
	default:
		internal_error(is_double ? "instruction_ad_fr" : "instruction_ad_fsr");
	}
}

// Copies or loads the value into a fresh register and makes a the sole owner of it. The routine
// argument is the name reported when the mode is not one of a real.
static void float_into_new_register(ad *a, bool is_double, const char *routine)
{
	switch (a->mode) {
	case AD_FLOAT_REGISTER: case AD_FLOAT_CONSTANT: case AD_FLOAT32_CONSTANT: case AD_INDIRECT:
		break;
	// A pending load has its own destination register, so carrying it out already leaves the value
	// in one and no extra move is needed. The register number is read from the load's record
	// afterwards.
	case AD_PENDING_LOAD:
		carry_out_pending_load(a->load, true);
		set_float_register_ad(a, static_cast<pending_load *>(a->load->slots[X_PACKED].p)->reg);
		return;
	default:
		internal_error(routine);
	}
	parameter source = float_ad_parameter(a, is_double);
	int32_t r = new_float_register();
	i_op2(is_double ? FMOVE : FMOVES, source, p_float_register(r));
	set_float_register_ad(a, r);
}

void in_float_register(ad *a)
{
	if (a->mode != AD_FLOAT_REGISTER)
		float_into_new_register(a, true, "in_float_register");
}

void in_float32_register(ad *a)
{
	if (a->mode != AD_FLOAT_REGISTER)
		float_into_new_register(a, false, "in_float32_register");
}

// For a caller about to overwrite the register. A register with further uses is copied first,
// since writing into it would change the value those uses still expect; one with a single use is
// taken as it is.
void in_alterable_float_register(ad *a)
{
	if (a->mode != AD_FLOAT_REGISTER || use_count(a) != 1)
		float_into_new_register(a, true, "in_alterable_float_register");
}

void in_alterable_float32_register(ad *a)
{
	if (a->mode != AD_FLOAT_REGISTER || use_count(a) != 1)
		float_into_new_register(a, false, "in_alterable_float32_register");
}

// Stores the value at offset(base) and uses up the ad. The instruction depends on where the value
// is: a float move from a register, an integer move for constants and for doubles in memory.
void move_float_ad_id(ad *a, int32_t offset, int32_t base, bool is_double)
{
	parameter destination = p_indirect(offset, base);
	switch (a->mode) {
	case AD_FLOAT_REGISTER: {
		parameter s = float_ad_parameter(a, is_double);
		i_op2(is_double ? FMOVE : FMOVES, s, destination);
		return;
	}
	case AD_FLOAT_CONSTANT: {
		// The constant is stored as its bit pattern by an integer move, so no float register is
		// needed: 1.0 is written as 0x3FF0000000000000.
		int64_t bits;
		std::memcpy(&bits, &a->d, sizeof bits);
		i_op2(MOVE, p_immediate(bits), destination);
		return;
	}
	case AD_FLOAT32_CONSTANT: {
		// The same with 32 bits and the 32-bit move, which leaves the four bytes after the
		// destination alone: 1.0 is written as 0x3F800000.
		int32_t bits;
		std::memcpy(&bits, &a->f, sizeof bits);
		i_op2(MOVEQB, p_immediate(bits), destination);
		return;
	}
	case AD_INDIRECT: case AD_PENDING_LOAD: {
		// With LOAD_PENDING clear the load is no longer outstanding, so its operand is stored
		// directly with a float move of the right width.
		if (a->mode == AD_PENDING_LOAD && !(a->load->arity & LOAD_PENDING)) {
			parameter s = ad_parameter(a);
			i_op2(is_double ? FMOVE : FMOVES, s, destination);
			return;
		}
		if (is_double) {
			parameter s = ad_parameter(a);
			i_op2(MOVE, s, destination);
		} else {
			// a 32-bit memory word goes through a float register
			in_float32_register(a);
			parameter s = float_ad_parameter(a, false);
			i_op2(FMOVES, s, destination);
		}
		return;
	}
	default:
		internal_error(is_double ? "move_float_ad_id" : "move_float32_ad_id");
	}
}

// Only the order of evaluation depends on n->order, which calculate_graph_register_uses must have
// filled in. s1 receives slot 0 and s2 slot 1 either way, so callers need not know which one was
// computed first.
static void linearize_float_operands(node *n, ad *s1, ad *s2, bool is_double)
{
	void (*lin)(node *, ad *) = is_double ? linearize_float_graph : linearize_float32_graph;
	if (n->order) {
		lin(n->slots[0].n, s1);
		lin(n->slots[1].n, s2);
	} else {
		lin(n->slots[1].n, s2);
		lin(n->slots[0].n, s1);
	}
}

// Since the operands may change places, the result goes into whichever operand register is free to
// overwrite, and a copy is made only when neither is.
static void linearize_float_commutative(node *n, ad *a, opcode op, bool is_double)
{
	ad s1, s2;
	linearize_float_operands(n, &s1, &s2, is_double);
	bool s1_owned = is_owned_register(&s1, AD_FLOAT_REGISTER);
	bool s2_owned = is_owned_register(&s2, AD_FLOAT_REGISTER);
	ad *destination, *source;
	// When both registers are owned the lower number is kept: with s1 in 5 and s2 in 3 the first
	// test fails, and the second branch writes to 3 and reads 5. When only s1 is owned it is the
	// destination.
	if (s1_owned && !(s2_owned && s2.reg < s1.reg)) {
		destination = &s1;
		source = &s2;
	} else if (s1_owned) {
		destination = &s2;
		source = &s1;
	} else {
		// Here s1 cannot be overwritten. If s2 is owned the call below leaves it in place,
		// otherwise it is copied or loaded into a new register. s1 may remain a constant or memory
		// operand.
		destination = &s2;
		source = &s1;
		if (is_double)
			in_alterable_float_register(destination);
		else
			in_alterable_float32_register(destination);
	}
	parameter s = float_ad_parameter(source, is_double);
	i_op2(op, s, p_float_register(destination->reg));
	*a = *destination;
}

// The operands cannot be exchanged, so slot 1 is the destination and slot 0 the source of op
// whatever registers are owned. s2 is made alterable because the instruction overwrites it.
static void linearize_float_noncommutative(node *n, ad *a, opcode op, bool is_double)
{
	ad s1, s2;
	linearize_float_operands(n, &s1, &s2, is_double);
	if (is_double)
		in_alterable_float_register(&s2);
	else
		in_alterable_float32_register(&s2);
	parameter s = float_ad_parameter(&s1, is_double);
	i_op2(op, s, p_float_register(s2.reg));
	*a = s2;
}

// The result goes into a new register, so the operand's register is not written through this node
// and the operand may be a constant or in memory.
static void linearize_float_unary(node *n, ad *a, opcode op, bool is_double)
{
	ad operand;
	(is_double ? linearize_float_graph : linearize_float32_graph)(n->slots[0].n, &operand);
	parameter s = float_ad_parameter(&operand, is_double);
	int32_t r = new_float_register();
	i_op2(op, s, p_float_register(r));
	set_float_register_ad(a, r);
}

// A conversion between widths, in place when the source register is free
// after it.
static void linearize_width_conversion(node *n, ad *a, opcode op, bool source_double)
{
	ad operand;
	(source_double ? linearize_float_graph : linearize_float32_graph)(n->slots[0].n, &operand);
	if (op == FMOVES2D && operand.mode == AD_FLOAT32_CONSTANT) {
		// cvtss2sd has no immediate form; widening a float32 is exact, so
		// the double constant is the value itself
		a->mode = AD_FLOAT_CONSTANT;
		a->d = double(operand.f);
		return;
	}
	if (is_owned_register(&operand, AD_FLOAT_REGISTER)) {
		i_op2(op, p_float_register(operand.reg), p_float_register(operand.reg));
		*a = operand;
		return;
	}
	parameter s = float_ad_parameter(&operand, source_double);
	int32_t r = new_float_register();
	i_op2(op, s, p_float_register(r));
	set_float_register_ad(a, r);
}

// Slots grow downwards and are 8 bytes here for either width: starting from 0, the first call
// returns -8 and the second -16.
static int32_t new_spill_slot()
{
	free_spill_offset -= 8;
	return free_spill_offset;
}

// An integer-class word viewed as a real goes through a spill slot.
static void linearize_word_as_real(node *n, ad *a, bool is_double)
{
	ad word;
	linearize_graph(n->slots[0].n, &word);
	int32_t slot = new_spill_slot();
	parameter s = ad_parameter(&word);
	i_op2(MOVE, s, p_indirect(slot, REGISTER_A7));
	// The real is now a memory operand on the slot just written; an unshared one is left for its
	// consumer to read from there.
	set_indirect_ad(a, slot, REGISTER_A7, nullptr, 2);
	if (n->reference_count >= 2)
		float_into_new_register(a, is_double, "in_float_register");
}

// Slot 0 is the offset and slot 1 the number of the base register, not a node. An unshared load
// emits nothing here and becomes the consumer's memory operand; a shared one is loaded at once so
// that later uses find a register.
static void linearize_real_load(node *n, ad *a, bool is_double)
{
	if (n->reference_count <= 1)
		set_indirect_ad(a, int32_t(n->slots[0].i), int32_t(n->slots[1].i), nullptr, 2);
	else {
		set_indirect_ad(a, int32_t(n->slots[0].i), int32_t(n->slots[1].i), nullptr, 2);
		float_into_new_register(a, is_double, "in_float_register");
	}
}

static void linearize_real_load_id(node *n, ad *a, bool is_double)
{
	ad address;
	linearize_graph(n->slots[1].n, &address);
	in_address_register(&address);
	// The count of the address register goes along with the memory operand, so the address stays
	// in use until the real is read.
	set_indirect_ad(a, int32_t(n->slots[0].i), address.reg, address.count, address.own_count);
	if (n->reference_count >= 2)
		float_into_new_register(a, is_double, "in_float_register");
}

// Common dispatcher for both widths. Cases that break out pass through share_float_result; those
// that return either refer to a register whose uses are already counted or leave the sharing to
// the routine they call.
static void linearize_real_graph(node *n, ad *a, bool is_double)
{
	std::memset(a, 0, sizeof *a);
	a->mode = -1;
	switch (n->kind) {
	case fadd_node: case fadds_node:
		linearize_float_commutative(n, a, is_double ? FADD : FADDS, is_double);
		break;
	case fmul_node: case fmuls_node:
		linearize_float_commutative(n, a, is_double ? FMUL : FMULS, is_double);
		break;
	case fsub_node: case fsubs_node:
		linearize_float_noncommutative(n, a, is_double ? FSUB : FSUBS, is_double);
		break;
	case fdiv_node: case fdivs_node:
		linearize_float_noncommutative(n, a, is_double ? FDIV : FDIVS, is_double);
		break;
	case fabs_node: case fabss_node:
		linearize_float_unary(n, a, is_double ? FABS : FABSS, is_double);
		break;
	case fneg_node: case fnegs_node:
		linearize_float_unary(n, a, is_double ? FNEG : FNEGS, is_double);
		break;
	case fsqrt_node: case fsqrts_node:
		linearize_float_unary(n, a, is_double ? FSQRT : FSQRTS, is_double);
		break;
	case fconst_node: case fconsts_node:
		a->mode = is_double ? AD_FLOAT_CONSTANT : AD_FLOAT32_CONSTANT;
		// Both fields are filled, but readers look only at the one that the mode selects.
		a->d = n->slots[0].d;
		a->f = n->slots[0].f;
		if (n->reference_count >= 2)
			float_into_new_register(a, is_double, "in_float_register");
		break;
	case fload_node: case floads_node:
		linearize_real_load(n, a, is_double);
		break;
	case fload_id_node: case floads_id_node:
		linearize_real_load_id(n, a, is_double);
		break;
	case fregister_node:
		a->mode = AD_FLOAT_REGISTER;
		a->reg = int32_t(n->slots[0].i);
		a->count = &n->reference_count;
		return;
	case fregister_fixed_node:
		a->mode = AD_FLOAT_REGISTER;
		a->reg = int32_t(n->slots[0].i);
		// Two uses instead of one keep the register from counting as solely owned, so an operation
		// that wants to overwrite it works on a copy.
		a->own_count = 2;
		return;
	case indirection_node:
		linearize_real_graph(n->slots[0].n, a, is_double);
		return;
	// Slot 0 is linearized first and its value dropped; the node's own value is that of slot 1.
	case fkeep_node: {
		ad effect;
		linearize_graph(n->slots[0].n, &effect);
		consume_ad(&effect);
		linearize_real_graph(n->slots[1].n, a, is_double);
		break;
	}
	case itor_node: case itors_node: {
		ad integer;
		linearize_graph(n->slots[0].n, &integer);
		make_data_source(&integer);
		// cvtsi2sd takes no immediate: a descriptor address goes through a
		// register.
		if (integer.mode == AD_LABEL_IMMEDIATE)
			in_data_register(&integer);
		parameter s = ad_parameter(&integer);
		int32_t r = new_float_register();
		i_op2(is_double ? FMOVEL : FMOVELS, s, p_float_register(r));
		set_float_register_ad(a, r);
		break;
	}
	case rstor_node:
		linearize_width_conversion(n, a, FMOVES2D, false);
		break;
	case rtors_node:
		linearize_width_conversion(n, a, FMOVED2S, true);
		break;
	case tof_node: case tofs_node:
		linearize_word_as_real(n, a, is_double);
		break;
	case fresult_node:
		linearize_result(n, a);
		return;
	case fload_x_node: case floads_x_node: case fload_s_x_node:
		linearize_indexed_load(n, a, 0);
		return;
	default:
		internal_error(is_double ? "linearize_float_graph" : "linearize_float32_graph");
	}
	share_float_result(n, a, is_double);
}

// fload_s_x_node is admitted by name, in addition to the kinds of value class 'D', because it is
// linearized as part of a double graph.
static bool is_double_kind(node_kind k)
{
	return node_value_classes[k] == 'D' || k == fload_s_x_node;
}

// Carries the two arguments through the single context pointer that with_stack_room hands to its
// callback.
struct real_level {
	node *n;
	ad *a;
};

static void linearize_double_level(void *context)
{
	real_level *c = static_cast<real_level *>(context);
	node *n = c->n;
	ad *a = c->a;
	// The two register kinds and indirection_node do not tell a width, as nodes of either width
	// are rewritten to them, so both level functions accept them. Any other kind must have the
	// width asked for.
	if (n->kind == fregister_node || n->kind == fregister_fixed_node || n->kind == indirection_node ||
	    is_double_kind(n->kind)) {
		linearize_real_graph(n, a, true);
		return;
	}
	internal_error("linearize_float_graph");
}

static void linearize_float32_level(void *context)
{
	real_level *c = static_cast<real_level *>(context);
	node *n = c->n;
	ad *a = c->a;
	if (n->kind == fregister_node || n->kind == fregister_fixed_node || n->kind == indirection_node ||
	    (node_value_classes[n->kind] == 'S' && n->kind != fresults_node)) {
		linearize_real_graph(n, a, false);
		return;
	}
	internal_error("linearize_float32_graph");
}

// Arithmetic operands come back through this entry or the float32 one, so a deeply nested
// expression passes with_stack_room at each such level. Within linearize_real_graph, only
// indirection_node and fkeep_node recurse directly.
void linearize_float_graph(node *n, ad *a)
{
	real_level call{n, a};
	with_stack_room(linearize_double_level, &call);
}

void linearize_float32_graph(node *n, ad *a)
{
	real_level call{n, a};
	with_stack_room(linearize_float32_level, &call);
}

// Emits the compare and returns the condition under which the comparison, or its negation when
// negated is set, holds. The caller must use that condition, because the operands may have been
// compared in exchanged order.
int linearize_float_comparison(node *n, bool negated)
{
	bool is_double = n->kind == fcmp_eq_node || n->kind == fcmp_gt_node || n->kind == fcmp_lt_node;
	void (*lin)(node *, ad *) = is_double ? linearize_float_graph : linearize_float32_graph;
	ad s1, s2;
	lin(n->slots[0].n, &s1);
	lin(n->slots[1].n, &s2);
	opcode op = is_double ? FCMP : FCMPS;
	bool swapped;
	// One operand has to be in a register. If slot 0 already is, it serves as the compare's
	// destination and the condition is mirrored; otherwise slot 1 is brought into a register.
	if (s1.mode == AD_FLOAT_REGISTER) {
		parameter s = float_ad_parameter(&s2, is_double);
		i_op2(op, s, p_float_register(s1.reg));
		consume_ad(&s1);
		swapped = true;
	} else {
		if (is_double)
			in_float_register(&s2);
		else
			in_float32_register(&s2);
		parameter s = float_ad_parameter(&s1, is_double);
		i_op2(op, s, p_float_register(s2.reg));
		consume_ad(&s2);
		swapped = false;
	}
	// the negations are "not less" and "not greater", which hold when an
	// operand is NaN (graph/opcodes.h)
	static const int eq[4] = {CONDITION_FLOAT_EQUAL, CONDITION_FLOAT_EQUAL, CONDITION_FLOAT_NOT_EQUAL,
	                          CONDITION_FLOAT_NOT_EQUAL};
	// Indexed by 2 for negated plus 1 for swapped. A "greater" with swapped operands takes entry
	// 1, LESS; negated as well it takes entry 3, NOT_LESS.
	static const int gt[4] = {CONDITION_FLOAT_GREATER, CONDITION_FLOAT_LESS, CONDITION_FLOAT_NOT_GREATER,
	                          CONDITION_FLOAT_NOT_LESS};
	static const int lt[4] = {CONDITION_FLOAT_LESS, CONDITION_FLOAT_GREATER, CONDITION_FLOAT_NOT_LESS,
	                          CONDITION_FLOAT_NOT_GREATER};
	const int *values = (n->kind == fcmp_eq_node || n->kind == fcmps_eq_node) ? eq
		: (n->kind == fcmp_gt_node || n->kind == fcmps_gt_node) ? gt : lt;
	return values[(negated ? 2 : 0) + (swapped ? 1 : 0)];
}

void linearize_real_to_integer(node *n, ad *a)
{
	bool is_double = n->kind == rtoi_node;
	ad real;
	(is_double ? linearize_float_graph : linearize_float32_graph)(n->slots[0].n, &real);
	// The register is only read, so one shared with other uses will do and no alterable copy is
	// needed.
	if (is_double)
		in_float_register(&real);
	else
		in_float32_register(&real);
	int32_t r = new_data_register();
	i_op2(is_double ? FMOVEL : FMOVELS, p_float_register(real.reg), p_register(r));
	consume_ad(&real);
	set_register_ad(a, r);
	// This may change the register in a, so it has to come before keep_in_register records a->reg
	// in the node.
	move_to_address_register_if_preferred(a, n);
	if (n->reference_count >= 2)
		keep_in_register(n, a->reg, a);
	else
		n->reference_count = 0;
}

// Gives the bits of a real as an integer-class word, without converting the value. This is the
// opposite direction of linearize_word_as_real.
void linearize_fromf(node *n, ad *a)
{
	bool is_double = n->kind == fromf_node;
	ad real;
	(is_double ? linearize_float_graph : linearize_float32_graph)(n->slots[0].n, &real);
	switch (real.mode) {
	// The bits are already in memory, so the same operand is handed on and no instruction is
	// emitted.
	case AD_INDIRECT: case AD_PENDING_LOAD:
		*a = real;
		break;
	case AD_FLOAT_CONSTANT: {
		int64_t bits;
		std::memcpy(&bits, &real.d, sizeof bits);
		set_immediate_ad(a, bits);
		break;
	}
	case AD_FLOAT32_CONSTANT: {
		int32_t bits;
		std::memcpy(&bits, &real.f, sizeof bits);
		set_immediate_ad(a, bits);
		break;
	}
	case AD_FLOAT_REGISTER: {
		// A value in a float register is written to a spill slot, and the result is a memory
		// operand on that slot.
		int32_t slot = new_spill_slot();
		parameter s = float_ad_parameter(&real, is_double);
		i_op2(is_double ? FMOVE : FMOVES, s, p_indirect(slot, REGISTER_A7));
		set_indirect_ad(a, slot, REGISTER_A7, nullptr, 2);
		break;
	}
	default:
		internal_error("linearize_fromf_operator");
	}
	if (n->reference_count >= 2) {
		// A shared result must end in an integer register. The pending load is therefore carried
		// out with false, where float_into_new_register passes true for a float register.
		if (a->mode == AD_PENDING_LOAD) {
			carry_out_pending_load(a->load, false);
			set_register_ad(a, static_cast<pending_load *>(a->load->slots[X_PACKED].p)->reg);
		}
		in_result_register(a, n);
		keep_in_register(n, a->reg, a);
	} else
		n->reference_count = 0;
}

// Slots 0 and 1 give the offset and base register, slot 2 the value. Slot 3 is linearized after
// the value but before the store, so whatever it emits precedes the overwriting of the
// destination.
void linearize_fstore(node *n)
{
	bool is_double = n->kind == fstore_node;
	ad value;
	(is_double ? linearize_float_graph : linearize_float32_graph)(n->slots[2].n, &value);
	linearize_load_graph(n->slots[3].n);
	move_float_ad_id(&value, int32_t(n->slots[0].i), int32_t(n->slots[1].i), is_double);
}

// Puts a value into the particular float register f. A node still living in f is moved out of the
// way first, and f ends up represented by a fixed node, which later code copies rather than
// overwrites.
void linearize_fregister_store(node *n)
{
	bool is_double = n->kind == fregister_store_node;
	int32_t f = int32_t(n->slots[0].i);
	ad value;
	(is_double ? linearize_float_graph : linearize_float32_graph)(n->slots[1].n, &value);
	// Looked up only after the value is linearized, because that may itself have entered a node
	// for f in the table.
	node *t = f >= 0 && f <= 7 ? graph_state.f_register_nodes[f] : nullptr;
	bool t_needed = t != nullptr && t->kind == fregister_node && t->reference_count > 0;
	// The value is already in place and no move is emitted. The nodes that stand for f become
	// fixed so that later operations do not reuse the register for their results.
	if (value.mode == AD_FLOAT_REGISTER && value.reg == f) {
		if (t != nullptr)
			t->kind = fregister_fixed_node;
		if (value.count != nullptr) {
			node *owner = reinterpret_cast<node *>(reinterpret_cast<char *>(value.count) -
			                                       offsetof(node, reference_count));
			owner->kind = fregister_fixed_node;
		}
	} else {
		// The old contents must be saved before f is written. With f 2 and a new register 5, the
		// code moves 2 to 5, points t at 5, and changes table entry 5 to t; entry 2 then gets the
		// fixed node below.
		if (t_needed) {
			int32_t r = new_float_register();
			i_op2(t->order == 1 ? FMOVES : FMOVE, p_float_register(f), p_float_register(r));
			t->slots[0].i = r;
			graph_state.f_register_nodes[f] = nullptr;
			if (r >= 0 && r <= 7)
				graph_state.f_register_nodes[r] = t;
		}
		parameter s = float_ad_parameter(&value, is_double);
		i_op2(is_double ? FMOVE : FMOVES, s, p_float_register(f));
		if (f >= 0 && f <= 7) {
			node *fixed = new_node(fregister_fixed_node, 0, 1);
			fixed->slots[0].i = f;
			graph_state.f_register_nodes[f] = fixed;
		}
	}
	take_register(&float_register_set, f);
}

// Handles the float nodes that are run for their effect and yield no ad; any other kind is an
// internal error.
void linearize_float_effect(node *n)
{
	switch (n->kind) {
	case fstore_node: case fstores_node:
		linearize_fstore(n);
		return;
	case fregister_store_node: case fregister_stores_node:
		linearize_fregister_store(n);
		return;
	default:
		internal_error("linearize_graph");
	}
}
