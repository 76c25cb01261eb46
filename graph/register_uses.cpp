// Counting, marking and the register-use calculation of a block's graphs.
//
// Requires: graphs freshly built by the translation (counts, marks and
// locations 0).  count_graph and the marks run first, then
// calculate_graph_register_uses fills, bottom-up, the register needs and
// holdings of every node, where its result will be (location), whether its
// single consumer frees its register (owns_result) and the operand order.
// The counts are estimates that only steer the orders; the linearizer
// accepts any value.
#include "graph/linearize.h"

#include <unordered_set>

#include "driver/errors.h"
#include "graph/node.h"

#include <algorithm>
#include <cstddef>
#include <vector>

static bool is_indexed_load(node_kind k)
{
	return node_family_of(k) == indexed_load_family;
}

static bool is_indexed_store(node_kind k)
{
	return node_family_of(k) == indexed_store_family;
}

// Calls visit on each operand that the counting and marking passes follow;
// returns false for a kind that cannot be met at that stage.
template <typename F> static bool for_each_operand(node *n, F visit)
{
	switch (n->kind) {
	case create_node: case create_r_node: case create_rs_node:
	case fill_node: case fill_r_node: case fill_rs_node: case node_args_filled_node:
		for (int i = 0; i < n->arity && i < n->slot_count; i++)
			if (n->slots[i].n != nullptr)
				visit(n->slots[i].n);
		return true;
	case node_args_node:
	case neg_node: case not_bits_node: case not_cond_node: case test_o_node:
	case fneg_node: case fabs_node: case fsqrt_node: case fnegs_node: case fabss_node: case fsqrts_node:
	case itor_node: case itors_node: case rtoi_node: case rstoi_node: case rstor_node: case rtors_node:
	case fromf_node: case fromfs_node: case tof_node: case tofs_node:
	case first_of_two_node: case second_of_two_node: case result_node: case fresult_node:
		visit(n->slots[0].n);
		return true;
	case load_id_node: case load_b_id_node: case load_des_id_node: case fload_id_node:
	case floads_id_node: case load_multiple_node: case register_store_node:
	case fregister_store_node: case fregister_stores_node:
		visit(n->slots[1].n);
		return true;
	case store_node: case fstore_node: case fstores_node:
		visit(n->slots[2].n);
		return true;
	case exit_false_node:
		visit(n->slots[1].n);
		visit(n->slots[2].n);
		return true;
	case add_lu_node: case sub_lu_node: case div_lu_node:
		visit(n->slots[0].n);
		visit(n->slots[1].n);
		visit(n->slots[2].n);
		return true;
	case load_node: case load_i_node: case label_address_node: case descriptor_address_node:
	case gregister_node: case register_fixed_node: case fregister_node:
	case fload_node: case fconst_node: case floads_node: case fconsts_node:
		return true;
	case indirection_node: case fregister_fixed_node: case fresults_node:
		return false;
	default:
		break;
	}
	if (is_indexed_load(n->kind)) {
		visit(n->slots[X_ARRAY].n);
		if (n->slots[X_INDEX].n != nullptr)
			visit(n->slots[X_INDEX].n);
		return true;
	}
	if (is_indexed_store(n->kind)) {
		visit(n->slots[XS_VALUE].n);
		visit(n->slots[XS_ARRAY].n);
		if (n->slots[XS_INDEX].n != nullptr)
			visit(n->slots[XS_INDEX].n);
		return true;
	}
	if (n->kind < 0 || n->kind >= number_of_node_kinds)
		return false;
	// the remaining kinds have two operands (keep, fkeep, copy_node,
	// arithmetic, comparisons, mul_uul, index_check)
	visit(n->slots[0].n);
	visit(n->slots[1].n);
	return true;
}

// The walks keep their own stack of pending nodes, so that the depth of a
// graph (a chain of a million additions) is bounded by memory, not by the
// machine stack.  The operands of a node are pushed last first, so that they
// are visited in the order of for_each_operand, as a recursion would visit
// them.  visit says whether the node's operands are to be followed.
template <typename Visit>
static void walk_operands(std::vector<node *> &pending, Visit visit, const char *routine)
{
	while (!pending.empty()) {
		node *n = pending.back();
		pending.pop_back();
		if (!visit(n))
			continue;
		std::size_t first = pending.size();
		if (!for_each_operand(n, [&pending](node *operand) { pending.push_back(operand); }))
			internal_error(routine);
		std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
	}
}

void count_graph(node *n)
{
	if (n->reference_count++ != 0)
		return;
	std::vector<node *> pending;
	if (!for_each_operand(n, [&pending](node *operand) { pending.push_back(operand); }))
		internal_error("count_graph");
	std::reverse(pending.begin(), pending.end());
	walk_operands(pending, [](node *x) { return x->reference_count++ == 0; }, "count_graph");
}

static void mark_operands_2(std::vector<node *> &pending)
{
	walk_operands(pending, [](node *x) {
		if (x->mark == 2)
			return false;
		x->mark = 2;
		return true;
	}, "mark_graph_2");
}

void mark_graph_2(node *n)
{
	std::vector<node *> pending{n};
	mark_operands_2(pending);
}

void mark_graph_1(node *n)
{
	if (n->mark != 0)
		return;
	// the low-word selectors' operations are never roots themselves
	if (n->kind == add_lu_node || n->kind == sub_lu_node)
		internal_error("mark_graph_1");
	n->mark = 1;
	std::vector<node *> pending;
	if (!for_each_operand(n, [&pending](node *operand) { pending.push_back(operand); }))
		internal_error("mark_graph_1");
	std::reverse(pending.begin(), pending.end());
	mark_operands_2(pending);
}

void add_reachable_nodes(node *n, std::unordered_set<node *> &reached)
{
	std::vector<node *> pending{n};
	walk_operands(pending, [&reached](node *x) { return reached.insert(x).second; }, "add_reachable_nodes");
}

void add_operand_nodes(node *n, std::unordered_set<node *> &reached)
{
	std::vector<node *> pending;
	if (!for_each_operand(n, [&pending](node *operand) { pending.push_back(operand); }))
		internal_error("add_reachable_nodes");
	std::reverse(pending.begin(), pending.end());
	walk_operands(pending, [&reached](node *x) { return reached.insert(x).second; }, "add_reachable_nodes");
}

// ---- register-use calculation ----

static int released_a(const node *x)
{
	return x->owns_result && x->location != LOCATION_DATA_REGISTER ? 1 : 0;
}

static int released_d(const node *x)
{
	return x->owns_result && x->location == LOCATION_DATA_REGISTER ? 1 : 0;
}

static bool owned_in(const node *x, int location)
{
	return x->owns_result && x->location == location;
}

struct needs {
	int a1, d1, a2, d2;   // needs when slot 0 (1), slot 1 (2) is computed first
	int ha, hd;           // held after the release of both operands
};

static needs common_needs(const node *s1, const node *s2)
{
	needs r;
	r.a1 = std::max(s1->a_regs_used, s1->a_regs_held + s2->a_regs_used);
	r.d1 = std::max(s1->d_regs_used, s1->d_regs_held + s2->d_regs_used);
	r.a2 = std::max(s2->a_regs_used, s2->a_regs_held + s1->a_regs_used);
	r.d2 = std::max(s2->d_regs_used, s2->d_regs_held + s1->d_regs_used);
	r.ha = s1->a_regs_held + s2->a_regs_held - released_a(s1) - released_a(s2);
	r.hd = s1->d_regs_held + s2->d_regs_held - released_d(s1) - released_d(s2);
	return r;
}

static void raise_d(needs &r, int minimum)
{
	r.d1 = std::max(r.d1, minimum);
	r.d2 = std::max(r.d2, minimum);
}

static void raise_a(needs &r, int minimum)
{
	r.a1 = std::max(r.a1, minimum);
	r.a2 = std::max(r.a2, minimum);
}

// Steps 5 to 7 of the common rule: result class, order, owns.
static void finish_two_operands(node *x, needs r, bool either_class)
{
	if (either_class && x->address_preference > 0) {
		x->location = LOCATION_ADDRESS_REGISTER;
		x->a_regs_held = r.ha + 1;
		raise_a(r, r.ha + 1);
		x->d_regs_held = r.hd;
	} else {
		x->location = LOCATION_DATA_REGISTER;
		x->d_regs_held = r.hd + 1;
		raise_d(r, r.hd + 1);
		x->a_regs_held = r.ha;
	}
	if (r.a1 + r.d1 < r.a2 + r.d2) {
		x->order = 1;
		x->a_regs_used = r.a1;
		x->d_regs_used = r.d1;
	} else {
		x->order = 0;
		x->a_regs_used = r.a2;
		x->d_regs_used = r.d2;
	}
	x->owns_result = x->reference_count < 2;
}

// One operand whose held registers become the node's, then a result
// register of the node's class.
static void finish_one_operand(node *x, const node *s, bool raise_data_use)
{
	int ha = s->a_regs_held - released_a(s);
	int hd = s->d_regs_held - released_d(s);
	int au = s->a_regs_used, du = s->d_regs_used;
	if (raise_data_use)
		du = std::max(du, hd + 1);
	if (x->address_preference > 0) {
		x->location = LOCATION_ADDRESS_REGISTER;
		ha++;
		au = std::max(au, ha);
	} else {
		x->location = LOCATION_DATA_REGISTER;
		hd++;
		du = std::max(du, hd);
	}
	x->a_regs_used = au;
	x->d_regs_used = du;
	x->a_regs_held = ha;
	x->d_regs_held = hd;
	x->owns_result = x->reference_count < 2;
}

static void set_counts(node *x, int au, int du, int ah, int dh, int location, int owns)
{
	x->a_regs_used = au;
	x->d_regs_used = du;
	x->a_regs_held = ah;
	x->d_regs_held = dh;
	x->location = uint8_t(location);
	x->owns_result = uint8_t(owns);
}

static void copy_counts(node *x, const node *s)
{
	set_counts(x, s->a_regs_used, s->d_regs_used, s->a_regs_held, s->d_regs_held, s->location,
	           s->owns_result);
}

bool goes_before(const node *x, const node *y)
{
	int hx = x->a_regs_held + x->d_regs_held, ux = x->a_regs_used + x->d_regs_used;
	int hy = y->a_regs_held + y->d_regs_held, uy = y->a_regs_used + y->d_regs_used;
	if (hy < 0)
		return hx < 0 && (ux < uy || (ux == uy && hx < hy));
	if (hy == 0)
		return hx < 0 || (hx == 0 && ux < uy);
	return hx <= 0 || ux - hx > uy - hy || (ux - hx == uy - hy && ux < uy);
}

// Accumulator of operands taken one after another.
struct accumulator {
	int na, nd, ha, hd;
};

// Register counts beyond any register file only say "spill"; a node with
// millions of operands must not take them past the range of int.
constexpr int64_t REGISTER_COUNT_LIMIT = int64_t(1) << 28;

static int bounded_sum(int a, int b)
{
	int64_t s = int64_t(a) + b;
	return int(std::clamp(s, -REGISTER_COUNT_LIMIT, REGISTER_COUNT_LIMIT));
}

static void accumulate(accumulator &acc, const node *x)
{
	acc.na = std::max(acc.na, bounded_sum(acc.ha, x->a_regs_used));
	acc.ha = bounded_sum(acc.ha, x->a_regs_held);
	acc.nd = std::max(acc.nd, bounded_sum(acc.hd, x->d_regs_used));
	acc.hd = bounded_sum(acc.hd, x->d_regs_held);
}

static void release_into(accumulator &acc, const node *x)
{
	acc.ha = bounded_sum(acc.ha, -released_a(x));
	acc.hd = bounded_sum(acc.hd, -released_d(x));
}

// fill_r / fill of a node created in this block and used only there: the
// allocation writes the words itself.  The words of the create that the fill
// leaves as they are stay in the merged create; when the create is larger
// than the fill's slots can hold, the fill stays a fill.
static void convert_fill_of_create(node *x)
{
	node *target = x->slots[0].n;
	if (target == nullptr || target->kind != create_node || target->reference_count != 1)
		return;
	if (x->kind == fill_r_node || x->kind == fill_rs_node) {
		if (target->arity > 3)
			return;
		x->kind = x->kind == fill_r_node ? create_r_node : create_rs_node;
		x->slots[0] = x->slots[1];
		x->slots[1] = x->slots[2];
		x->arity = 2;
		return;
	}
	int words = x->arity - 1;
	if (words < 1)
		return;
	node *first = x->slots[1].n;
	bool descriptor_first = first != nullptr &&
		(first->kind == descriptor_address_node || first->kind == load_des_id_node);
	if (!(x->arity > 3 || (x->arity > 1 && descriptor_first)))
		return;
	if (target->arity > words)
		return;
	for (int i = 0; i < words; i++) {
		node *w = x->slots[i + 1].n;
		if (w == nullptr && i < target->arity)
			w = target->slots[i].n;
		x->slots[i].n = w;
	}
	x->slots[words].n = nullptr;
	x->kind = create_node;
	x->arity = words;
}

// Greedy goes_before order over the present slots first..arity-1: taking,
// again and again, the first slot that no other remaining slot goes before.
// goes_before compares keys (the sign of the held count, then the used and
// held counts), so that order is the stable sort by it, in n log n.
static int greedy_order(node *x, int first, node **ordered)
{
	int n = 0;
	for (int i = first; i < x->arity; i++)
		if (x->slots[i].n != nullptr)
			ordered[n++] = x->slots[i].n;
	std::stable_sort(ordered, ordered + n, [](const node *a, const node *b) { return goes_before(a, b); });
	return n;
}

static void calculate_multi_operand(node *x, int first)
{
	for (int i = first; i < x->arity; i++)
		if (x->slots[i].n != nullptr)
			calculate_graph_register_uses(x->slots[i].n);
	int count = x->arity - first;
	node *small[64];
	node **ordered = count <= 64 ? small : new node *[count];
	int n = greedy_order(x, first, ordered);
	accumulator acc{0, 0, 0, 0};
	for (int i = 0; i < n; i++)
		accumulate(acc, ordered[i]);
	for (int i = 0; i < n; i++)
		release_into(acc, ordered[i]);
	if (ordered != small)
		delete[] ordered;
	if (x->address_preference > 0) {
		x->location = LOCATION_ADDRESS_REGISTER;
		acc.ha++;
		acc.na = std::max(acc.na, acc.ha);
	} else {
		x->location = LOCATION_DATA_REGISTER;
		acc.hd++;
		acc.nd = std::max(acc.nd, acc.hd);
	}
	x->a_regs_used = acc.na;
	x->d_regs_used = acc.nd;
	x->a_regs_held = acc.ha;
	x->d_regs_held = acc.hd;
	x->owns_result = x->reference_count < 2;
}

// A and B in this fixed order, both held counts summed (keep, fill_r).
static accumulator fixed_pair(const node *s1, const node *s2)
{
	accumulator acc{0, 0, 0, 0};
	accumulate(acc, s1);
	accumulate(acc, s2);
	return acc;
}

static void calculate_load_multiple(node *m)
{
	node *s = m->slots[1].n;
	calculate_graph_register_uses(s);
	int ha = s->a_regs_held - released_a(s) + 1;
	int hd = s->d_regs_held - released_d(s);
	int na = std::max(s->a_regs_used, ha);
	int nd = s->d_regs_used;
	int words = m->arity;
	bool *in_data = words <= 64 ? nullptr : new bool[words];
	bool small[64];
	if (in_data == nullptr)
		in_data = small;
	for (int j = 0; j < words; j++) {
		node *r = m->slots[2 + j].n;
		bool last = j == words - 1;
		bool data = true;
		if (r != nullptr) {
			if (r->kind == fresults_node)
				internal_error("calculate_graph_register_uses");
			int64_t hint = r->kind == result_node ? r->slots[1].i : 0;
			data = (hint != 0 && hint > 0) || (hint == 0 && r->address_preference <= 0);
			if (data) {
				hd++;
				nd = std::max(nd, hd);
			} else if (!last) {
				ha++;
				na = std::max(na, ha);
			}
		}
		in_data[j] = data;
		if (last && data)
			ha--;
	}
	for (int j = 0; j < words; j++) {
		node *r = m->slots[2 + j].n;
		if (r == nullptr || r->kind != result_node)
			continue;
		set_counts(r, na, nd, ha, hd, in_data[j] ? LOCATION_DATA_REGISTER : LOCATION_ADDRESS_REGISTER,
		           r->reference_count < 2);
	}
	if (in_data != small)
		delete[] in_data;
	m->location = LOCATION_DATA_REGISTER;
}

static void calculate_two_results(node *t)
{
	if (t->location != 0)
		return;
	switch (t->kind) {
	case mul_uul_node: {
		calculate_graph_register_uses(t->slots[0].n);
		calculate_graph_register_uses(t->slots[1].n);
		needs r = common_needs(t->slots[0].n, t->slots[1].n);
		raise_d(r, r.hd + 2);
		finish_two_operands(t, r, false);
		t->d_regs_held = r.hd + 2;
		t->owns_result = 0;
		return;
	}
	case add_lu_node: case sub_lu_node: case div_lu_node: {
		node *s1 = t->slots[0].n, *s2 = t->slots[1].n, *s3 = t->slots[2].n;
		calculate_graph_register_uses(s1);
		calculate_graph_register_uses(s2);
		calculate_graph_register_uses(s3);
		accumulator acc{0, 0, 0, 0};
		accumulate(acc, s1);
		accumulate(acc, s2);
		accumulate(acc, s3);
		release_into(acc, s1);
		release_into(acc, s2);
		release_into(acc, s3);
		acc.hd += 2;
		set_counts(t, acc.na, std::max(acc.nd, acc.hd), acc.ha, acc.hd, LOCATION_DATA_REGISTER, 0);
		return;
	}
	default:
		internal_error("calculate_graph_register_uses");
	}
}

static bool is_float_store(const node *x)
{
	return x->kind == fstore_x_node || x->kind == fstores_x_node || x->kind == fstore_s_x_node;
}

// Calls visit for every load on an indexed store's load list that the store
// carries out first: the loads of the same array in the store's register
// class, other than the stored value.  With a routine named, an entry that
// is neither such a load nor a register is a fault of that routine.
template <typename Visit> static void for_each_carried_out_load(node *x, const char *routine, Visit visit)
{
	bool float_store = is_float_store(x);
	node *v = x->slots[XS_VALUE].n, *r = x->slots[XS_ARRAY].n;
	for (node *l = x->slots[XS_LOAD_LIST].n; l != nullptr;) {
		node *entry = l;
		if (entry->kind == fromf_node || entry->kind == fromfs_node)
			entry = entry->slots[0].n;
		bool carried_out = false;
		switch (entry->kind) {
		case load_x_node: case load_b_x_node: case load_s_x_node:
			carried_out = !float_store;
			break;
		case fload_x_node: case floads_x_node: case fload_s_x_node:
			carried_out = float_store;
			break;
		case gregister_node: case fregister_node: case register_fixed_node: case fregister_fixed_node:
			break;
		default:
			if (routine != nullptr)
				internal_error(routine);
		}
		if (carried_out && entry != v && entry->slots[X_ARRAY].n == r)
			visit(entry);
		l = l->slot_count > X_LOAD_LINK ? l->slots[X_LOAD_LINK].n : nullptr;
	}
}

static void calculate_indexed_store(node *x)
{
	const char *routine = is_float_store(x) ? "calculate_fstore_x_operator" : "calculate_store_x_operator";
	node *v = x->slots[XS_VALUE].n, *r = x->slots[XS_ARRAY].n, *i = x->slots[XS_INDEX].n;
	calculate_graph_register_uses(v);
	calculate_graph_register_uses(r);
	if (i != nullptr)
		calculate_graph_register_uses(i);

	accumulator acc{0, 0, 0, 0};
	for_each_carried_out_load(x, routine, [&acc](node *entry) {
		calculate_graph_register_uses(entry);
		accumulate(acc, entry);
		if (entry->address_preference <= 0) {
			acc.hd++;
			acc.nd = std::max(acc.nd, acc.hd);
		} else {
			acc.ha++;
			acc.na = std::max(acc.na, acc.ha);
		}
	});

	auto g = [](node *a, node *b) { return goes_before(b, a); };
	node *sequence[3];
	int n = 0;
	if (i == nullptr) {
		x->order = g(v, r) ? 1 : 0;
		if (x->order) {
			sequence[0] = v;
			sequence[1] = r;
		} else {
			sequence[0] = r;
			sequence[1] = v;
		}
		n = 2;
	} else {
		int code;
		if (g(v, r))
			code = g(v, i) ? (g(r, i) ? 1 : 0) : (g(r, v) ? 5 : 4);
		else
			code = g(r, i) ? (g(v, i) ? 3 : 2) : (g(r, v) ? 5 : 4);
		x->order = uint8_t(code);
		static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}, {2, 0, 1}};
		node *vri[3] = {v, r, i};
		for (int k = 0; k < 3; k++)
			sequence[k] = vri[orders[code][k]];
		n = 3;
	}
	for (int k = 0; k < n; k++)
		accumulate(acc, sequence[k]);
	if (!is_float_store(x) && v->location == LOCATION_MEMORY)
		acc.nd = std::max(acc.nd, acc.hd + 1);
	release_into(acc, v);
	if (i != nullptr)
		release_into(acc, i);
	if (r->owns_result)
		acc.ha--;
	set_counts(x, acc.na, acc.nd, acc.ha, acc.hd, LOCATION_ADDRESS_REGISTER, r->owns_result);
}

// ---- the node families ----
//
// One routine per family of node kinds.  Each calculates the operands that
// its kinds read (the walk below has done so already, so these calls find
// them calculated) and then the node's own needs.

// Two-operand integer arithmetic and float comparisons: the data registers
// each operation needs beyond its operands.
static void calculate_integer_operation(node *x)
{
	node *s1 = x->slots[0].n, *s2 = x->slots[1].n;
	calculate_graph_register_uses(s1);
	calculate_graph_register_uses(s2);
	needs r = common_needs(s1, s2);
	switch (x->kind) {
	case add_node: case add_o_node:
		break;
	case and_bits_node: case or_bits_node: case eor_bits_node: case mul_node: case mul_o_node:
	case fcmp_eq_node: case fcmp_gt_node: case fcmp_lt_node:
	case fcmps_eq_node: case fcmps_gt_node: case fcmps_lt_node: {
		bool both_address = s1->location == LOCATION_ADDRESS_REGISTER && s2->location == LOCATION_ADDRESS_REGISTER;
		raise_d(r, r.hd + (both_address ? 2 : 1));
		break;
	}
	case sub_node: case sub_o_node: case bit_set_node: case bit_clear_node:
		if (x->address_preference > 0) {
			if (!(s2->owns_result && s2->location != LOCATION_DATA_REGISTER))
				raise_a(r, s1->a_regs_held + s2->a_regs_held + 1);
		} else if (!owned_in(s2, LOCATION_DATA_REGISTER))
			raise_d(r, s1->d_regs_held + s2->d_regs_held + 1);
		if ((x->kind == bit_set_node || x->kind == bit_clear_node) &&
		    !(s1->owns_result && (s1->location == LOCATION_ADDRESS_REGISTER ||
		                          s1->location == LOCATION_DATA_REGISTER)))
			raise_d(r, s1->d_regs_held + s2->d_regs_held + (x->address_preference > 0 ? 0 : 1) + 1);
		break;
	case div_node: case divu_node: case floordiv_node: case floormod_node:
		if (!(owned_in(s2, LOCATION_DATA_REGISTER) && s1->location != LOCATION_ADDRESS_REGISTER))
			raise_d(r, s1->d_regs_held + s2->d_regs_held +
			               (s2->location == LOCATION_ADDRESS_REGISTER ? 2 : 1));
		break;
	case rem_node: case remu_node:
		raise_d(r, r.hd + 2);
		break;
	case asr_node: case lsl_node: case lsr_node: case rotl_node: case rotr_node: {
		bool cheap_count = s1->location == LOCATION_IMMEDIATE ||
			(s1->location == LOCATION_DATA_REGISTER && !s1->owns_result);
		raise_d(r, r.hd + (cheap_count ? 1 : 2));
		break;
	}
	default:
		internal_error("calculate_integer_operation");
	}
	finish_two_operands(x, r, true);
}

// Integer comparisons, and the index check against an array's size.
static void calculate_comparison(node *x)
{
	node *s1 = x->slots[0].n, *s2 = x->slots[1].n;
	calculate_graph_register_uses(s1);
	calculate_graph_register_uses(s2);
	if (x->kind == index_check_node) {
		needs r = common_needs(s1, s2);
		if (s1->location != LOCATION_ADDRESS_REGISTER)
			raise_a(r, s1->a_regs_held + s2->a_regs_held + 1);
		finish_two_operands(x, r, false);
		return;
	}
	node *field = nullptr;
	if (s1->kind == load_des_id_node && s2->kind == descriptor_address_node)
		field = s1;
	else if (s2->kind == load_des_id_node && s1->kind == descriptor_address_node)
		field = s2;
	if (field != nullptr && s1->reference_count == 1 && s2->reference_count == 1) {
		finish_one_operand(x, field->slots[1].n, true);
		return;
	}
	needs r = common_needs(s1, s2);
	bool both_memory = s1->location == LOCATION_MEMORY && s2->location == LOCATION_MEMORY &&
		!s1->owns_result && !s2->owns_result;
	bool both_immediate = s1->location == LOCATION_IMMEDIATE && s2->location == LOCATION_IMMEDIATE;
	if (both_memory || both_immediate)
		raise_d(r, s1->d_regs_held + s2->d_regs_held + 1);
	raise_d(r, r.hd + 1);
	finish_two_operands(x, r, true);
}

// Float arithmetic of two operands and of one, and float loads through an
// address.
static void calculate_float_operation(node *x)
{
	switch (node_family_of(x->kind)) {
	case float_operation_family: {
		node *s1 = x->slots[0].n, *s2 = x->slots[1].n;
		calculate_graph_register_uses(s1);
		calculate_graph_register_uses(s2);
		finish_two_operands(x, common_needs(s1, s2), false);
		return;
	}
	default: {
		node *s = x->slots[node_family_of(x->kind) == float_field_load_family ? 1 : 0].n;
		calculate_graph_register_uses(s);
		set_counts(x, s->a_regs_used, s->d_regs_used, s->a_regs_held - released_a(s),
		           s->d_regs_held - released_d(s), LOCATION_DATA_REGISTER, 0);
		return;
	}
	}
}

// Operations of one operand whose result takes the operand's place, or at
// least its needs.
static void calculate_unary_operation(node *x)
{
	calculate_graph_register_uses(x->slots[0].n);
	switch (x->kind) {
	case neg_node: case not_bits_node: case not_cond_node:
		finish_one_operand(x, x->slots[0].n, true);
		return;
	default:
		copy_counts(x, x->slots[0].n);
		if (x->location == LOCATION_NOT_CALCULATED)
			x->location = LOCATION_DATA_REGISTER;
		return;
	}
}

// Nodes without calculated operands: constants, registers, addresses and
// stack loads.  Used once, a constant or a stack word is an operand in
// place.
static void calculate_leaf(node *x)
{
	switch (x->kind) {
	case gregister_node: case register_fixed_node:
		set_counts(x, 0, 0, 0, 0, x->slots[0].i < 0 ? LOCATION_ADDRESS_REGISTER : LOCATION_DATA_REGISTER,
		           x->kind == gregister_node && x->reference_count <= 1);
		return;
	case label_address_node:
		if (x->address_preference < 0)
			set_counts(x, 1, 1, 0, 1, LOCATION_DATA_REGISTER, x->reference_count <= 1);
		else
			set_counts(x, 1, 0, 1, 0, LOCATION_ADDRESS_REGISTER, x->reference_count <= 1);
		return;
	case descriptor_address_node:
		if (x->reference_count <= 1)
			set_counts(x, 0, 0, 0, 0, LOCATION_IMMEDIATE, 0);
		else if (x->address_preference < 0)
			set_counts(x, 0, 1, 0, 1, LOCATION_DATA_REGISTER, 0);
		else
			set_counts(x, 1, 0, 1, 0, LOCATION_ADDRESS_REGISTER, 0);
		return;
	case load_i_node: case load_node:
		if (x->reference_count <= 1)
			set_counts(x, 0, 0, 0, 0, x->kind == load_i_node ? LOCATION_IMMEDIATE : LOCATION_MEMORY, 0);
		else if (x->address_preference > 0)
			set_counts(x, 1, 0, 1, 0, LOCATION_ADDRESS_REGISTER, 0);
		else
			set_counts(x, 0, 1, 0, 1, LOCATION_DATA_REGISTER, 0);
		return;
	default:
		// the float conversions, constants and registers; fregister_fixed:
		// a condition calculated after the block's roots may meet a
		// register node that a float register store fixed
		set_counts(x, 0, 0, 0, 0, LOCATION_DATA_REGISTER, 0);
		return;
	}
}

// keep, fkeep and exit_false: the first operand is evaluated for its
// effect, the second is the value.
static void calculate_sequence(node *x)
{
	int first = x->kind == exit_false_node ? 1 : 0;
	node *s1 = x->slots[first].n, *s2 = x->slots[first + 1].n;
	calculate_graph_register_uses(s1);
	calculate_graph_register_uses(s2);
	accumulator acc = fixed_pair(s1, s2);
	release_into(acc, s1);
	set_counts(x, acc.na, acc.nd, acc.ha, acc.hd, s2->location, s2->owns_result);
}

// The results of operations with more than one: the selectors of a
// two-results operation and the results of a load_multiple.
static void calculate_selection(node *x)
{
	if (x->kind == result_node) {
		node *m = x->slots[0].n;
		if (m->kind != load_multiple_node)
			internal_error("calculate_graph_register_uses");
		if (m->location == LOCATION_NOT_CALCULATED)
			calculate_load_multiple(m);
		if (x->location == LOCATION_NOT_CALCULATED)
			set_counts(x, 0, 0, 0, 0, LOCATION_DATA_REGISTER, x->reference_count < 2);
		return;
	}
	node *t = x->slots[0].n;
	calculate_two_results(t);
	set_counts(x, t->a_regs_used, t->d_regs_used, t->a_regs_held, t->d_regs_held,
	           LOCATION_DATA_REGISTER, x->reference_count < 2);
}

// A load from the memory an address operand names: in place when the
// address is in an address register, otherwise through one.
static void calculate_load_through(node *x, node *address)
{
	switch (address->location) {
	case LOCATION_ADDRESS_REGISTER:
		copy_counts(x, address);
		x->location = LOCATION_MEMORY;
		return;
	case LOCATION_DATA_REGISTER:
		set_counts(x, std::max(address->a_regs_used, address->a_regs_held + 1), address->d_regs_used,
		           address->a_regs_held + 1, address->d_regs_held - released_d(address), LOCATION_MEMORY, 1);
		return;
	default: {
		int ha = address->a_regs_held - released_a(address) + 1;
		set_counts(x, std::max(address->a_regs_used, ha), address->d_regs_used, ha,
		           address->d_regs_held, LOCATION_MEMORY, 1);
		return;
	}
	}
}

// Loads of a node's fields and of array elements.
static void calculate_field_load(node *x)
{
	switch (x->kind) {
	case load_b_id_node: case load_des_id_node: {
		node *s = x->slots[1].n;
		calculate_graph_register_uses(s);
		int ha = s->a_regs_held - released_a(s), hd = s->d_regs_held - released_d(s);
		int au = s->a_regs_used, du = s->d_regs_used;
		bool address_result = x->kind == load_des_id_node ? x->address_preference >= 0
		                                                   : x->address_preference > 0;
		if (x->kind == load_b_id_node || !address_result)
			du = std::max(du, hd + 1);
		if (address_result) {
			ha++;
			au = std::max(au, ha);
		} else {
			hd++;
			du = std::max(du, hd);
		}
		set_counts(x, au, du, ha, hd, address_result ? LOCATION_ADDRESS_REGISTER : LOCATION_DATA_REGISTER, 1);
		return;
	}
	case load_id_node: {
		node *address = x->slots[1].n;
		calculate_graph_register_uses(address);
		calculate_load_through(x, address);
		return;
	}
	default:
		break;
	}
	// an indexed load
	node *array = x->slots[X_ARRAY].n, *index = x->slots[X_INDEX].n;
	calculate_graph_register_uses(array);
	if (index == nullptr) {
		calculate_load_through(x, array);
		return;
	}
	calculate_graph_register_uses(index);
	needs r = common_needs(array, index);
	raise_a(r, r.ha + 1);
	finish_two_operands(x, r, false);
	x->a_regs_held = r.ha + 1;
	x->d_regs_held = r.hd;
	x->location = LOCATION_MEMORY;
	x->owns_result = 1;
}

// Nodes built or filled in the heap, the arguments of a node, and the copy
// of a node.
static void calculate_node_construction(node *x)
{
	switch (x->kind) {
	case node_args_node: case node_args_filled_node: {
		node *s = x->slots[0].n;
		calculate_graph_register_uses(s);
		int au = s->a_regs_used, du = s->d_regs_used, ha = s->a_regs_held, hd = s->d_regs_held;
		for (int i = 1; i < x->arity; i++) {
			node *argument = x->slots[i].n;
			if (argument == nullptr)
				continue;
			if (argument->address_preference > 0) {
				ha++;
				au = std::max(au, ha);
			} else {
				hd++;
				du = std::max(du, hd);
			}
		}
		set_counts(x, au, du, ha, hd, s->location, s->owns_result);
		return;
	}
	case create_node: case fill_node:
		// a fill of a create has been converted before its operands
		calculate_multi_operand(x, 0);
		return;
	case fill_r_node: case fill_rs_node: {
		node *s1 = x->slots[0].n, *s2 = x->slots[1].n;
		calculate_graph_register_uses(s1);
		calculate_graph_register_uses(s2);
		accumulator acc = fixed_pair(s1, s2);
		release_into(acc, s1);
		release_into(acc, s2);
		node pseudo{};
		set_counts(&pseudo, acc.na, acc.nd, acc.ha, acc.hd, 0, 0);
		finish_one_operand(x, &pseudo, false);
		return;
	}
	case create_r_node: case create_rs_node:
		calculate_graph_register_uses(x->slots[0].n);
		finish_one_operand(x, x->slots[0].n, false);
		return;
	default: {
		// copy_node
		node *s1 = x->slots[0].n, *s2 = x->slots[1].n;
		calculate_graph_register_uses(s1);
		calculate_graph_register_uses(s2);
		accumulator acc = fixed_pair(s1, s2);
		set_counts(x, acc.na, acc.nd, acc.ha - s1->owns_result - s2->owns_result, acc.hd,
		           LOCATION_ADDRESS_REGISTER, x->reference_count < 2);
		return;
	}
	}
}

// One more register held for a value that a store must keep alive.
static void hold_one_more(const node *value, int &au, int &du, int &ha, int &hd)
{
	if (value->address_preference > 0)
		au = std::max(au, ++ha);
	else
		du = std::max(du, ++hd);
}

// Stores to the stacks and to registers (indexed stores have their own
// routine).
static void calculate_store(node *x)
{
	if (x->kind == register_store_node) {
		node *v = x->slots[1].n;
		int32_t a = int32_t(x->slots[0].i);
		calculate_graph_register_uses(v);
		int au = v->a_regs_used, du = v->d_regs_used;
		int ha = v->a_regs_held - released_a(v), hd = v->d_regs_held - released_d(v);
		if (a < 0)
			au = std::max(au, ++ha);
		else
			du = std::max(du, ++hd);
		node *t = nullptr;
		if (a >= -3 && a <= -1)
			t = graph_state.a_register_nodes[~a];
		else if (a >= 0 && a <= 6)
			t = graph_state.d_register_nodes[a];
		if (t != nullptr && t->reference_count > 0)
			hold_one_more(t, au, du, ha, hd);
		set_counts(x, au, du, ha, hd, a < 0 ? LOCATION_ADDRESS_REGISTER : LOCATION_DATA_REGISTER, 0);
		return;
	}
	bool stack_store = x->kind == store_node || x->kind == fstore_node || x->kind == fstores_node;
	node *v = x->slots[stack_store ? 2 : 1].n;
	calculate_graph_register_uses(v);
	int au = v->a_regs_used, du = v->d_regs_used;
	int ha = v->a_regs_held - released_a(v), hd = v->d_regs_held - released_d(v);
	node *old = stack_store ? x->slots[3].n : nullptr;
	if (x->kind == store_node && old != nullptr && old->kind == load_node && old->reference_count > 0)
		hold_one_more(old, au, du, ha, hd);
	set_counts(x, au, du, ha, hd, LOCATION_DATA_REGISTER, 0);
}

static void calculate_node_register_uses(node *x)
{
	if (x->location != LOCATION_NOT_CALCULATED)
		return;
	switch (node_family_of(x->kind)) {
	case integer_operation_family:
		calculate_integer_operation(x);
		return;
	case comparison_family:
		calculate_comparison(x);
		return;
	case float_operation_family: case float_unary_family: case float_field_load_family:
		calculate_float_operation(x);
		return;
	case unary_family:
		calculate_unary_operation(x);
		return;
	case real_conversion_family: case leaf_family:
		calculate_leaf(x);
		return;
	case sequence_family:
		calculate_sequence(x);
		return;
	case selection_family:
		calculate_selection(x);
		return;
	case field_load_family: case indexed_load_family:
		calculate_field_load(x);
		return;
	case construction_family:
		calculate_node_construction(x);
		return;
	case store_family:
		calculate_store(x);
		return;
	case indexed_store_family:
		calculate_indexed_store(x);
		return;
	default:
		internal_error("calculate_graph_register_uses");
	}
}

// ---- the walk of the calculation ----
//
// calculate_node_register_uses needs its operands calculated first.  The
// walk below calculates them beforehand, in the order in which the node's
// own calculation would reach them, with a stack of its own, so that a deep
// graph does not exhaust the machine stack; the node's calls for its
// operands then find them calculated.  A load_multiple is reached through a
// result, a two-results operation through its selectors: each is calculated
// by its own routine.

enum calculation_kind : uint8_t { CALCULATE_NODE, CALCULATE_LOAD_MULTIPLE, CALCULATE_TWO_RESULTS };

struct calculation_step {
	node *n;
	calculation_kind kind;
	bool operands_done;
};

static bool is_calculated(const calculation_step &step)
{
	return step.n->location != LOCATION_NOT_CALCULATED;
}

// An indexed store's value, array and index, then the loads of the same
// array that the store carries out first (in the walk's order).
static void push_indexed_store_operands(node *x, std::vector<calculation_step> &out)
{
	auto add = [&out](node *operand) { out.push_back(calculation_step{operand, CALCULATE_NODE, false}); };
	add(x->slots[XS_VALUE].n);
	add(x->slots[XS_ARRAY].n);
	if (x->slots[XS_INDEX].n != nullptr)
		add(x->slots[XS_INDEX].n);
	// Entries the calculation refuses are reported when it reaches them.
	for_each_carried_out_load(x, nullptr, add);
}

// The operands that the calculation of step.n reaches, in that order; kinds
// that the calculation refuses get none (the calculation reports them).
static void push_register_use_operands(const calculation_step &step, std::vector<calculation_step> &out)
{
	node *x = step.n;
	auto add = [&out](node *operand, calculation_kind kind = CALCULATE_NODE) {
		out.push_back(calculation_step{operand, kind, false});
	};
	if (step.kind == CALCULATE_LOAD_MULTIPLE) {
		add(x->slots[1].n);
		return;
	}
	if (step.kind == CALCULATE_TWO_RESULTS) {
		switch (x->kind) {
		case mul_uul_node:
			add(x->slots[0].n);
			add(x->slots[1].n);
			return;
		case add_lu_node: case sub_lu_node: case div_lu_node:
			add(x->slots[0].n);
			add(x->slots[1].n);
			add(x->slots[2].n);
			return;
		default:
			return;
		}
	}
	switch (node_family_of(x->kind)) {
	case integer_operation_family: case comparison_family: case float_operation_family:
		add(x->slots[0].n);
		add(x->slots[1].n);
		return;
	case unary_family: case float_unary_family:
		add(x->slots[0].n);
		return;
	case field_load_family: case float_field_load_family:
		add(x->slots[1].n);
		return;
	default:
		break;
	}
	switch (x->kind) {
	case copy_node_node:
	case keep_node: case fkeep_node:
		add(x->slots[0].n);
		add(x->slots[1].n);
		return;
	case exit_false_node:
		add(x->slots[1].n);
		add(x->slots[2].n);
		return;
	case first_of_two_node: case second_of_two_node:
		add(x->slots[0].n, CALCULATE_TWO_RESULTS);
		return;
	case node_args_node: case node_args_filled_node:
	case create_r_node: case create_rs_node:
		add(x->slots[0].n);
		return;
	case fregister_store_node: case fregister_stores_node: case register_store_node:
		add(x->slots[1].n);
		return;
	case store_node: case fstore_node: case fstores_node:
		add(x->slots[2].n);
		return;
	case create_node: case fill_node:
		for (int i = 0; i < x->arity; i++)
			if (x->slots[i].n != nullptr)
				add(x->slots[i].n);
		return;
	case fill_r_node: case fill_rs_node:
		add(x->slots[0].n);
		add(x->slots[1].n);
		return;
	case result_node:
		if (x->slots[0].n->kind == load_multiple_node)
			add(x->slots[0].n, CALCULATE_LOAD_MULTIPLE);
		return;
	default:
		break;
	}
	if (x->kind < 0 || x->kind >= number_of_node_kinds)
		return;
	if (is_indexed_load(x->kind)) {
		add(x->slots[X_ARRAY].n);
		if (x->slots[X_INDEX].n != nullptr)
			add(x->slots[X_INDEX].n);
		return;
	}
	if (is_indexed_store(x->kind))
		push_indexed_store_operands(x, out);
}

void calculate_graph_register_uses(node *n)
{
	if (n->location != LOCATION_NOT_CALCULATED)
		return;
	std::vector<calculation_step> pending{calculation_step{n, CALCULATE_NODE, false}};
	while (!pending.empty()) {
		calculation_step step = pending.back();
		pending.pop_back();
		if (step.operands_done) {
			switch (step.kind) {
			case CALCULATE_NODE:
				calculate_node_register_uses(step.n);
				break;
			case CALCULATE_LOAD_MULTIPLE:
				if (!is_calculated(step))
					calculate_load_multiple(step.n);
				break;
			case CALCULATE_TWO_RESULTS:
				calculate_two_results(step.n);
				break;
			}
			continue;
		}
		if (is_calculated(step))
			continue;
		if (step.kind == CALCULATE_NODE &&
		    (step.n->kind == fill_node || step.n->kind == fill_r_node || step.n->kind == fill_rs_node))
			convert_fill_of_create(step.n);
		pending.push_back(calculation_step{step.n, step.kind, true});
		std::size_t first = pending.size();
		push_register_use_operands(step, pending);
		std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
	}
}
