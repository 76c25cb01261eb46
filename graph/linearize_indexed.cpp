// Linearizer: indexed loads and stores, the selects that must be carried out
// before an update of the same array, multi-word loads and the operators
// with two results.
//
// An element read once stays a pending memory operand (pending_load in the
// load node) that its consumer reads in place; a store to the array first
// carries out every pending read of it made before the store.
#include "driver/errors.h"
#include "driver/pools.h"
#include "graph/linearize.h"
#include "graph/linearize_internal.h"
#include "graph/register_sets.h"

#include <cstring>

// Turns array element loads and stores, loads of several words from one address, and double-word
// arithmetic into instructions. An indexed load either issues its instruction at once or leaves a
// pending_load record in the node's packed slot, flagged by LOAD_PENDING, whose registers stay
// reserved through use counters. A store linearizes its value, array and index, then walks its
// list of earlier loads of the same array so that they fetch the old element, and then writes.
// Loads and operators with several results are carried out when the first result is asked for; the
// other wanted results become register nodes that later uses find. The packed slot holds a plain
// integer until a load goes pending, so the record may be read only while LOAD_PENDING is set.
static pending_load *pending_of(node *load)
{
	return static_cast<pending_load *>(load->slots[X_PACKED].p);
}

static bool is_float_load(node_kind k)
{
	return k == fload_x_node || k == floads_x_node || k == fload_s_x_node;
}

// Covers exactly the six load kinds handled here; the default stands for fload_s_x_node, so a new
// kind needs its own case or it would be loaded with a widening conversion.
static opcode load_opcode(node_kind k)
{
	switch (k) {
	case load_x_node: return MOVE;
	case load_b_x_node: return MOVEB;
	case load_s_x_node: return LOADSQB;
	case fload_x_node: return FMOVE;
	case floads_x_node: return FMOVES;
	default: return FMOVES2D;
	}
}

// The counter may belong to a node that shares the register, so the register is given back only
// when the last use is gone.
static void counted_release(int32_t r, int32_t *count)
{
	if (--*count == 0)
		release_register(r);
}

static parameter pending_parameter(pending_load *pl)
{
	// With an index the offset is still packed: the low two bits go to p_indexed separately and
	// the rest is the displacement, so 35 gives displacement 8 and low bits 3. Without an index
	// linearize_indexed_load has already divided by 4.
	if (pl->mode == AD_PENDING_LOAD)
		return p_indexed(pl->offset >> 2, pl->offset & 3, pl->address_register, pl->data_register);
	return p_indirect(pl->offset, pl->address_register);
}

// Fetches a pending element into a new register and records it in pl->reg. The descriptor handed
// to the consumer names the load node, not a register, so it can still find the value there. A
// load that is not pending is left alone.
void carry_out_pending_load(node *load, bool float_target)
{
	if (!(load->arity & LOAD_PENDING))
		return;
	pending_load *pl = pending_of(load);
	parameter source = pending_parameter(pl);
	// The source operand is already built, so the registers can be given up before the target is
	// allocated; the target may then reuse one of them, since the instruction reads its address
	// before it writes.
	counted_release(pl->address_register, pl->address_count);
	if (pl->mode == AD_PENDING_LOAD)
		counted_release(pl->data_register, pl->index_count);
	if (is_float_load(load->kind)) {
		pl->reg = new_float_register();
		i_op2(load_opcode(load->kind), source, p_float_register(pl->reg));
	} else {
		pl->reg = new_data_register();
		i_op2(load_opcode(load->kind), source, p_register(pl->reg));
	}
	// LOAD_PENDING is known to be set here, so the exclusive-or clears it and, as the pending path
	// leaves LOAD_DONE unset, sets that.
	load->arity ^= LOAD_PENDING | LOAD_DONE;
}

// Array and index of an indexed access in registers, computed in the order
// given (nonzero: the array first).
static void linearize_array_and_index(node *array, node *index, bool array_first, ad *ra, ad *ri)
{
	// Without an index ri is not written, so the caller must have cleared it.
	if (index == nullptr) {
		linearize_graph(array, ra);
		in_address_register(ra);
		return;
	}
	if (array_first) {
		linearize_graph(array, ra);
		linearize_graph(index, ri);
	} else {
		linearize_graph(index, ri);
		linearize_graph(array, ra);
	}
	// Both operands are linearized before either is forced into its register class, so the
	// requested order of evaluation is not disturbed.
	in_data_register(ri);
	in_address_register(ra);
}

// The descriptors are locals of linearize_indexed_load, but a pending load outlives that call. A
// shared counter is used where it stands; a private one is copied into the pending_load record, so
// that no pointer into the dead stack frame remains.
static int32_t *stable_counter(ad *a, int32_t *own)
{
	if (a->count != nullptr)
		return a->count;
	*own = a->own_count;
	return own;
}

// Ends in one of three ways: a pending memory operand, a float register or an integer register. A
// hint names a preferred integer register and 0 means no preference.
void linearize_indexed_load(node *n, ad *a, int64_t hint)
{
	node *index = n->slots[X_INDEX].n;
	int64_t packed = n->slots[X_PACKED].i;
	ad array, ix;
	std::memset(&ix, 0, sizeof ix);
	linearize_array_and_index(n->slots[X_ARRAY].n, index, n->order != 0, &array, &ix);
	bool s_load = n->kind == load_s_x_node;
	// the packed form of 32-bit elements carries two more bits
	int64_t standard = s_load ? packed / 4 : packed;
	// A widened float32 element cannot be a double instruction's memory
	// operand: it is always loaded with its conversion.
	bool may_pend = n->kind == load_x_node || n->kind == fload_x_node || n->kind == floads_x_node;
	std::memset(a, 0, sizeof *a);
	// A pending operand serves one consumer, so a load with two or more uses goes on to the
	// register path below.
	if (may_pend && n->reference_count <= 1) {
		pending_load *pl = block_new<pending_load>();
		std::memset(pl, 0, sizeof *pl);
		pl->mode = index != nullptr ? AD_PENDING_LOAD : AD_INDIRECT;
		pl->address_register = array.reg;
		pl->data_register = index != nullptr ? ix.reg : 0;
		pl->offset = int32_t(index != nullptr ? standard : standard / 4);
		pl->address_count = stable_counter(&array, &pl->address_own);
		if (index != nullptr)
			pl->index_count = stable_counter(&ix, &pl->index_own);
		// The next line overwrites the packed integer with the pointer to the record, so the
		// original value is saved here first.
		pl->packed = packed;
		n->slots[X_PACKED].p = pl;
		n->arity |= LOAD_PENDING;
		// The single use now lives in the descriptor. do_array_selects_before_update relies on
		// this zero count, together with LOAD_PENDING, to recognize a load that still has to be
		// fetched.
		n->reference_count = 0;
		a->mode = AD_PENDING_LOAD;
		a->load = n;
		return;
	}
	parameter source;
	if (index != nullptr) {
		// A byte load drops the two low bits, so a packed 35 becomes 32 and yields displacement 8
		// with low bits 0.
		int64_t p = n->kind == load_b_x_node ? standard & ~int64_t(3) : standard;
		source = p_indexed(int32_t(p >> 2), int(p & 3), array.reg, ix.reg);
		consume_ad(&array);
		consume_ad(&ix);
	} else {
		// For load_s_x_node the two extra bits go as well as the usual two: a packed 128 gives 128
		// / 16 = 8.
		source = p_indirect(int32_t(s_load ? packed / 16 : packed / 4), array.reg);
		consume_ad(&array);
	}
	if (is_float_load(n->kind)) {
		int32_t r = new_float_register();
		i_op2(load_opcode(n->kind), source, p_float_register(r));
		n->arity = (n->arity & ~LOAD_PENDING) | LOAD_DONE;
		a->mode = AD_FLOAT_REGISTER;
		a->reg = r;
		a->own_count = 1;
		// A shared element turns its node into a register node, with order 1 for a float32 and 2
		// for a double. The descriptor counts through the node's own reference_count, so later
		// uses and this one share one counter.
		if (n->reference_count >= 2) {
			n->order = n->kind == floads_x_node ? 1 : 2;
			n->kind = fregister_node;
			n->slots[0].i = r;
			if (r >= 0 && r <= 7)
				graph_state.f_register_nodes[r] = n;
			a->count = &n->reference_count;
		} else
			n->reference_count = 0;
		return;
	}
	// Hints 1 and 2 both decode to register 0, and 7 and 8 to register 3. Hint 0 also decodes to 0
	// because the division truncates, hence the separate test for it below.
	int32_t hinted = int32_t((hint - 1) / 2);
	int32_t r;
	// An indexed byte load ignores both the hint and the address preference here and goes to a
	// data register; the move after the load then honours the preference.
	if (hint != 0 && !(n->kind == load_b_x_node && index != nullptr) &&
	    take_if_free(register_set_of(hinted), hinted))
		r = hinted;
	else if (n->address_preference > 0 && !(n->kind == load_b_x_node && index != nullptr))
		r = new_address_register();
	else
		r = new_data_register();
	i_op2(load_opcode(n->kind), source, p_register(r));
	n->arity = (n->arity & ~LOAD_PENDING) | LOAD_DONE;
	set_register_ad(a, r);
	if (n->kind == load_b_x_node)
		move_to_address_register_if_preferred(a, n);
	// Uses a->reg rather than r, because the move above may have changed the register.
	if (n->reference_count >= 2)
		keep_in_register(n, a->reg, a);
	else
		n->reference_count = 0;
}

// Linearized now for the later uses, ahead of a store to its array.
static void load_ahead_of_store(node *load)
{
	// The extra count makes even a load with one use look shared, so it is put in a register and
	// not left pending. Taking the count off again leaves the real uses, which then find the
	// register.
	load->reference_count++;
	ad kept;
	if (load->kind == floads_x_node)
		linearize_float32_graph(load, &kept);
	else if (is_float_load(load->kind))
		linearize_float_graph(load, &kept);
	else
		linearize_graph(load, &kept);
	load->reference_count--;
}

// Must run after the store's operands are linearized and before its instruction is issued;
// otherwise a pending or later use of an old element would read the new one. Arrays are matched by
// node identity.
static void do_array_selects_before_update(node *head, node *value, node *array)
{
	for (node *l = head; l != nullptr;) {
		// A list member may be wrapped in conversion nodes. The load beneath is examined, but the
		// link to the next member is taken from the wrapper l itself.
		node *entry = l;
		while (entry->kind == fromf_node || entry->kind == fromfs_node)
			entry = entry->slots[0].n;
		switch (entry->kind) {
		case load_x_node: case fload_x_node: case floads_x_node: case fload_s_x_node:
			if (entry->slots[X_ARRAY].n == array) {
				if (entry->reference_count <= 0) {
					// The store's own value is skipped, since linearize_store_x reads it itself
					// before or as part of the write.
					if ((entry->arity & LOAD_PENDING) && entry != value)
						carry_out_pending_load(entry, is_float_load(entry->kind));
				} else
					load_ahead_of_store(entry);
			}
			break;
		case load_b_x_node: case load_s_x_node:
			// These two kinds do not go pending, so a load with no uses left needs nothing, and
			// LOAD_DONE marks one already issued.
			if (entry->slots[X_ARRAY].n == array && entry->reference_count > 0 && !(entry->arity & LOAD_DONE))
				load_ahead_of_store(entry);
			break;
		// These nodes already hold their value in a register or forward to another node, so the
		// store cannot change what they deliver.
		case gregister_node: case fregister_node: case register_fixed_node: case fregister_fixed_node:
		case indirection_node:
			break;
		default:
			internal_error("do_array_selects_before_update");
		}
		l = l->slot_count > X_LOAD_LINK ? l->slots[X_LOAD_LINK].n : nullptr;
	}
}

void linearize_store_x(node *n, ad *a)
{
	node_kind kind = n->kind;
	bool float_store = kind == fstore_x_node || kind == fstores_x_node || kind == fstore_s_x_node;
	bool value_double = kind == fstore_x_node || kind == fstore_s_x_node;
	node *v = n->slots[XS_VALUE].n, *r = n->slots[XS_ARRAY].n, *i = n->slots[XS_INDEX].n;
	int64_t packed = n->slots[XS_PACKED].i;
	ad value, array, index;
	std::memset(&index, 0, sizeof index);
	// Each row lists the order of evaluation: 0 is the value, 1 the array, 2 the index. Order 3,
	// for example, takes array, index, value.
	static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}};
	int code = n->order;
	// Without an index the order is a flag: nonzero picks row 0, value then array, and zero picks
	// row 2, array then value. The index step in both rows does nothing.
	if (i == nullptr)
		code = n->order ? 0 : 2;
	else if (code > 5)
		internal_error("linearize_store_x_operator");
	for (int k = 0; k < 3; k++) {
		switch (orders[code][k]) {
		case 0:
			if (float_store)
				(value_double ? linearize_float_graph : linearize_float32_graph)(v, &value);
			else
				linearize_graph(v, &value);
			break;
		case 1:
			linearize_graph(r, &array);
			break;
		default:
			if (i != nullptr)
				linearize_graph(i, &index);
			break;
		}
	}
	do_array_selects_before_update(n->slots[XS_LOAD_LIST].n, v, r);
	in_address_register(&array);
	if (i != nullptr)
		in_data_register(&index);
	// the packed form of 32-bit elements carries two more bits
	int64_t standard = kind == store_s_x_node ? packed / 4 : packed;
	parameter destination = i != nullptr
		? p_indexed(int32_t(standard >> 2), int(standard & 3), array.reg, index.reg)
		: p_indirect(int32_t(standard >> 2), array.reg);
	if (!float_store) {
		opcode op = kind == store_x_node ? MOVE : kind == store_b_x_node ? MOVEB : MOVEQB;
		// The list walk left this load pending, so it is fetched now, before the element is
		// overwritten.
		if (value.mode == AD_PENDING_LOAD)
			in_register(&value);
		if (op != MOVE && value.mode != AD_IMMEDIATE)
			in_data_register(&value);
		parameter s = ad_parameter(&value);
		i_op2(op, s, destination);
	} else if (kind == fstore_s_x_node) {
		// FMOVED2S converts into a float register; the float32 is then stored
		ad converted;
		// A register with no other use may be converted in place. A shared one must keep its
		// double for the other users, so the conversion goes to a new register.
		if (value.mode == AD_FLOAT_REGISTER && use_count(&value) == 1)
			converted = value;
		else {
			parameter s = float_ad_parameter(&value, true);
			int32_t fr = new_float_register();
			std::memset(&converted, 0, sizeof converted);
			converted.mode = AD_FLOAT_REGISTER;
			converted.reg = fr;
			converted.own_count = 1;
			i_op2(FMOVED2S, s, p_float_register(fr));
		}
		// Copying the descriptor converted nothing, so in that case the register is converted onto
		// itself here.
		if (converted.reg == value.reg && value.mode == AD_FLOAT_REGISTER && &converted != &value)
			i_op2(FMOVED2S, p_float_register(converted.reg), p_float_register(converted.reg));
		parameter s = float_ad_parameter(&converted, false);
		i_op2(FMOVES, s, destination);
	} else {
		bool is_double = kind == fstore_x_node;
		// A constant needs no float register: its bit pattern is stored by an integer move. A
		// float32 pattern is sign-extended, so -1.0f, 0xBF800000, becomes 0xFFFFFFFFBF800000, of
		// which the 32-bit store writes the low half.
		if (value.mode == AD_FLOAT_CONSTANT || value.mode == AD_FLOAT32_CONSTANT) {
			int64_t bits = 0;
			if (is_double)
				std::memcpy(&bits, &value.d, sizeof value.d);
			else {
				int32_t b;
				std::memcpy(&b, &value.f, sizeof b);
				bits = b;
			}
			i_op2(is_double ? MOVE : MOVEQB, p_immediate(bits), destination);
		} else {
			if (is_double)
				in_float_register(&value);
			else
				in_float32_register(&value);
			parameter s = float_ad_parameter(&value, is_double);
			i_op2(is_double ? FMOVE : FMOVES, s, destination);
		}
	}
	if (i != nullptr)
		consume_ad(&index);
	// the value of a store is its array
	node *array_node = r;
	while (array_node->kind == indirection_node)
		array_node = array_node->slots[0].n;
	if (n->reference_count <= 0) {
		consume_ad(&array);
		a->mode = -1;
		return;
	}
	*a = array;
	if (n->reference_count >= 2) {
		// The descriptor already stands for one use, so the counter grows by one less than the
		// store's uses: an array count of 2 and 3 uses of the store give 4. The counter must be
		// the reference_count field of a node, because the node to forward to is found by stepping
		// back from its address.
		if (a->count != nullptr) {
			*a->count += n->reference_count - 1;
			n->kind = indirection_node;
			n->slots[0].n = reinterpret_cast<node *>(reinterpret_cast<char *>(a->count) -
			                                         offsetof(node, reference_count));
		} else
			keep_in_register(n, a->reg, a);
		return;
	}
	if (array_node->kind == gregister_node) {
		n->kind = indirection_node;
		n->slots[0].n = array_node;
	}
	n->reference_count = 0;
}

// ---- multi-word loads ----

void linearize_load_multiple(node *m)
{
	ad address;
	linearize_graph(m->slots[1].n, &address);
	in_address_register(&address);
	int32_t an = address.reg;
	int32_t offset = int32_t(m->slots[0].i);
	int words = m->arity;
	// Changing the kind first keeps linearize_result from loading the words again for a second
	// result.
	m->kind = indirection_node;   // linearized: its words are registers now
	m->slots[0].n = nullptr;
	// The offset advances by 8 for unwanted words too, so word 2 is read 16 bytes after the first
	// even if word 1 is skipped.
	for (int j = 0; j < words; j++, offset += 8) {
		node *w = m->slots[2 + j].n;
		if (w == nullptr || w->reference_count <= 0)
			continue;
		if (w->kind == fresult_node) {
			int32_t fr = new_float_register();
			i_op2(FMOVE, p_indirect(offset, an), p_float_register(fr));
			w->kind = fregister_node;
			w->slots[0].i = fr;
			w->order = 2;
			if (fr >= 0 && fr <= 7)
				graph_state.f_register_nodes[fr] = w;
			continue;
		}
		if (w->kind != result_node)
			internal_error("linearize_graph");
		int64_t hint = w->slots[1].i;
		int32_t hinted = int32_t((hint - 1) / 2);
		// The address register may be overwritten only by the final wanted word, as the words
		// after it would be read through it.
		bool last = true;
		for (int k = j + 1; k < words; k++)
			if (m->slots[2 + k].n != nullptr && m->slots[2 + k].n->reference_count > 0)
				last = false;
		ad kept;
		if (hint != 0 && hinted == an && use_count(&address) == 1 && last) {
			i_op2(MOVE, p_indirect(offset, an), p_register(an));
			keep_in_register(w, an, &kept);
			// The address register now belongs to this word, so it must not be consumed as it is
			// at the end of the loop.
			return;
		}
		int32_t r;
		if (hint != 0 && hinted != an && take_if_free(register_set_of(hinted), hinted))
			r = hinted;
		else if (hint < 0 || (hint == 0 && w->address_preference > 0))
			r = new_address_register();
		else
			r = new_data_register();
		i_op2(MOVE, p_indirect(offset, an), p_register(r));
		keep_in_register(w, r, &kept);
	}
	consume_ad(&address);
}

void linearize_result(node *n, ad *a)
{
	node *m = n->slots[0].n;
	if (m != nullptr && m->kind == load_multiple_node)
		linearize_load_multiple(m);
	if (n->kind == gregister_node)
		linearize_graph(n, a);
	else if (n->kind == fregister_node)
		linearize_float_graph(n, a);
	else
		internal_error("linearize_graph");
}

// ---- two results ----

// The operands are taken by slot, not by node: the same node may stand in
// two slots (push_b 0 before divLU), and each slot needs its own ad.
static void linearize_three_operands(node *t, ad *x, ad *y, ad *z)
{
	node *nx = t->slots[0].n, *ny = t->slots[1].n, *nz = t->slots[2].n;
	// The arguments are swapped, so g(p, q) is true when q must go before p. If goes_before
	// prefers neither operand, the slots are taken as 0, 1, 2.
	auto g = [](node *p, node *q) { return goes_before(q, p); };
	int sequence[3];
	if (!g(nx, ny)) {
		if (!g(nx, nz)) {
			sequence[0] = 0;
			sequence[1] = g(ny, nz) ? 2 : 1;
			sequence[2] = g(ny, nz) ? 1 : 2;
		} else {
			sequence[0] = 2;
			sequence[1] = 0;
			sequence[2] = 1;
		}
	} else if (!g(ny, nz)) {
		sequence[0] = 1;
		sequence[1] = g(nx, nz) ? 2 : 0;
		sequence[2] = g(nx, nz) ? 0 : 2;
	} else {
		sequence[0] = 2;
		sequence[1] = 1;
		sequence[2] = 0;
	}
	ad *ads[3] = {x, y, z};
	for (int k = 0; k < 3; k++)
		linearize_graph(t->slots[sequence[k]].n, ads[sequence[k]]);
}

// The first selector to arrive carries out the whole operation. The second and first operand
// registers are overwritten with the results, so both must be alterable, and each then goes to its
// selector.
void linearize_two_results_operator(node *selector, ad *a)
{
	node *t = selector->slots[0].n;
	ad first, second, third;
	switch (t->kind) {
	case mul_uul_node:
		if (t->order) {
			linearize_graph(t->slots[0].n, &first);
			linearize_graph(t->slots[1].n, &second);
		} else {
			linearize_graph(t->slots[1].n, &second);
			linearize_graph(t->slots[0].n, &first);
		}
		in_alterable_data_register_preferring(&second, REGISTER_D0);
		in_alterable_data_register_preferring(&first, REGISTER_A1);
		i_op2(MULUD, p_register(first.reg), p_register(second.reg));
		break;
	case div_lu_node:
		linearize_three_operands(t, &first, &second, &third);
		in_alterable_data_register_preferring(&second, REGISTER_D0);
		in_alterable_data_register_preferring(&first, REGISTER_A1);
		in_register(&third);
		{
			parameter d = ad_parameter(&third);
			i_op3(DIVDU, d, p_register(first.reg), p_register(second.reg));
		}
		break;
	case add_lu_node: case sub_lu_node:
		linearize_three_operands(t, &first, &second, &third);
		in_alterable_data_register(&second);
		{
			// The instruction's immediate field holds 32 bits, so a wider constant goes through a
			// data register.
			if (third.mode == AD_IMMEDIATE && !fits_32(third.value))
				in_data_register(&third);
			parameter s = ad_parameter(&third);
			i_op2(t->kind == add_lu_node ? ADD : SUB, s, p_register(second.reg));
		}
		// This stands between the low-word operation and the one that uses its carry, so nothing
		// it emits may disturb the carry. With 64-bit words, first 1 and second 2^64-1 plus 1 give
		// second 0 with a carry, then first 2.
		in_alterable_data_register(&first);
		i_op2(t->kind == add_lu_node ? ADC : SBB, p_immediate(0), p_register(first.reg));
		break;
	default:
		internal_error("linearize_two_results_operator");
	}
	node *sibling = selector->slots[1].n;
	bool is_first = selector->kind == first_of_two_node;
	ad *mine = is_first ? &first : &second;
	ad *other = is_first ? &second : &first;
	// The other result is kept for the sibling selector if that still has uses; otherwise its
	// register is given back at once.
	if (sibling != nullptr && sibling->reference_count > 0) {
		ad kept;
		keep_in_register(sibling, other->reg, &kept);
	} else
		release_register(other->reg);
	set_register_ad(a, mine->reg);
	if (selector->reference_count >= 2)
		keep_in_register(selector, a->reg, a);
	else
		selector->reference_count = 0;
}
