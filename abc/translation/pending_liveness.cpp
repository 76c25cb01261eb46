// Stack entries across the pending call blocks.
//
// A block that ends in a call stores every entry it changed below the
// call's parameters, for the callee may clobber every register.  When the
// blocks after the call never read such an entry before they pop it, the
// store is wasted, and when the entry has no slot in memory yet (the block
// pushed it, or it arrived in a register) the slot is too: the entry is
// taken out of every stack state it passes, the entries above it in the
// storing block and those below it in the later blocks moving one place,
// so that the stacks in memory look as if it had never been there.
//
// An entry that a block leaves below its call's parameters stays where it
// is in memory until a later block reads, writes or pops it, so the pass
// numbers the slots by their height above the first block's entry top,
// which does not change from block to block.  For each stored entry it
// then looks up the first later block that touches that height and the
// first one whose stack (below its call's parameters) ends below it,
// instead of walking through the blocks between: a function making many
// calls in a row with values kept across all of them stays near-linear.
// Ranges of popped slots are never enumerated either: their counts come
// from operands and may be absurd.
#include "abc/translation/pending_liveness.h"

#include "abc/translation/block_ends.h"
#include "abc/translation/stack_model.h"
#include "driver/errors.h"
#include "driver/pools.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

enum { A_STACK = 0, B_STACK = 1 };

struct pass_state {
	stack_state *s;
	pending_block *p;                        // its call; null for the final state
	int64_t base[2];                         // height of the entry top (offset 0)
	std::vector<stack_element *> index[2];   // elements by ascending offset
	std::vector<int64_t> closed_pushed[2];   // heights of removed entries this state stored
};

// A removed entry: its height and the states after its own that lose the
// slot (the last one pops it).
struct closed_slot {
	int64_t height;
	int first, last;
};

stack_element **element_list(stack_state *s, int stack)
{
	return stack == A_STACK ? &s->a_elements : &s->b_elements;
}

int32_t *stack_top(stack_state *s, int stack)
{
	return stack == A_STACK ? &s->a_top : &s->b_top;
}

int32_t entry_count(stack_state *s, int stack)
{
	return stack == A_STACK ? s->a_entry_count : s->b_entry_count;
}

// Entries the call reads: its parameters (and for array creation the
// fields below them), or the node an evaluation evaluates.
int32_t consumed_by_call(pending_block *p, int stack)
{
	return stack == A_STACK ? p->a_consumed : p->b_consumed;
}

// The change of offset from a call's exit (counted from its top) to its
// continuation's entry.  An evaluation leaves both stacks as they were
// (its continuation gets its entry registers only later); other calls
// replace their parameters with the continuation's entry layout.
int64_t offset_change_at_call(pending_block *p, stack_state *next, int stack)
{
	if (p->kind == CALL_EVALUATE)
		return 0;
	return int64_t(entry_count(next, stack)) - consumed_by_call(p, stack);
}

int64_t height_of(const pass_state &st, int stack, int32_t offset)
{
	return st.base[stack] - offset;
}

// Height of the state's stack top at its exit.
int64_t exit_top_height(const pass_state &st, int stack)
{
	return height_of(st, stack, *stack_top(st.s, stack));
}

stack_element *element_at(const std::vector<stack_element *> &index, int32_t offset)
{
	auto it = std::lower_bound(index.begin(), index.end(), offset,
	                           [](const stack_element *e, int32_t o) { return e->offset < o; });
	return it != index.end() && (*it)->offset == offset ? *it : nullptr;
}

// Minimum over the pending states of the height below which an entry is
// neither popped nor a parameter of the call at the state's end; answers
// the first state from a given one on whose bound lies below a height.
struct lowest_kept {
	std::vector<int64_t> tree;
	int n;

	explicit lowest_kept(const std::vector<int64_t> &low) : n(int(low.size()))
	{
		tree.assign(4 * std::size_t(n > 0 ? n : 1), INT64_MAX);
		if (n > 0)
			build(1, 0, n - 1, low);
	}
	void build(int node, int l, int r, const std::vector<int64_t> &low)
	{
		if (l == r) {
			tree[node] = low[l];
			return;
		}
		int m = (l + r) / 2;
		build(2 * node, l, m, low);
		build(2 * node + 1, m + 1, r, low);
		tree[node] = std::min(tree[2 * node], tree[2 * node + 1]);
	}
	int first_below(int node, int l, int r, int from, int64_t height) const
	{
		if (r < from || tree[node] >= height)
			return -1;
		if (l == r)
			return l;
		int m = (l + r) / 2;
		int k = first_below(2 * node, l, m, from, height);
		return k >= 0 ? k : first_below(2 * node + 1, m + 1, r, from, height);
	}
	// The first state k >= from with bound < height, or -1.
	int first_below(int from, int64_t height) const
	{
		return n > 0 && from < n ? first_below(1, 0, n - 1, from, height) : -1;
	}
};

bool is_register_view(const node *n)
{
	while (n->kind == fromf_node || n->kind == fromfs_node)
		n = n->slots[0].n;
	return n->kind == gregister_node || n->kind == fregister_node;
}

// Whether the entry's block pushed it, or received it in a register with
// no slot in memory yet (above the entry top in memory): closing its slot
// then moves only entries that are not in memory either.
bool has_no_slot_at_entry(stack_state *s, int stack, const stack_element *e)
{
	int32_t memory_shift = stack == A_STACK ? s->a_memory_shift : s->b_memory_shift;
	if (e->offset >= 0 - memory_shift)
		return false;
	return e->loaded == nullptr ? e->offset < 0 : is_register_view(e->loaded);
}

// A fill, node copy or array store still changes memory that others may see
// when its entry goes: it is carried out as an effect of the block.
void keep_effect(stack_state *s, node *value)
{
	if (value == nullptr || !has_side_effect(value))
		return;
	effect_cell *cell = block_new<effect_cell>();
	cell->effect = value;
	cell->next = s->graph.effects;
	s->graph.effects = cell;
}

enum entry_fate {
	ENTRY_READ,          // a later block or a callee reads it, or it outlives the last block
	ENTRY_OVERWRITTEN,   // a later block writes it before reading it and keeps it
	ENTRY_POPPED,        // a later block pops it unread (perhaps after writing it)
};

// Follows the entries of one stack that the pending states leave below
// their calls' parameters to the first later state that reads, writes or
// pops them, marks them, and lists the entries to remove.
void mark_entries(std::vector<pass_state> &states, int stack, std::vector<closed_slot> &closed)
{
	int n = int(states.size()) - 1;   // pending states; states[n] is the final one
	for (int k = 0; k < n; k++)
		states[k + 1].base[stack] = states[k].base[stack] - *stack_top(states[k].s, stack) +
		                            offset_change_at_call(states[k].p, states[k + 1].s, stack);
	std::vector<int64_t> low(std::size_t(n > 0 ? n : 0));
	for (int k = 0; k < n; k++)
		low[k] = exit_top_height(states[k], stack) - consumed_by_call(states[k].p, stack);
	lowest_kept bounds(low);
	// the states that touch each height, in order
	std::unordered_map<int64_t, std::vector<int>> touching;
	for (int k = 0; k <= n; k++)
		for (stack_element *e : states[k].index[stack])
			touching[height_of(states[k], stack, e->offset)].push_back(k);

	for (int i = 0; i < n; i++) {
		pass_state &st = states[i];
		int32_t top = *stack_top(st.s, stack);
		int32_t consumed = consumed_by_call(st.p, stack);
		for (stack_element *e : st.index[stack]) {
			if (e->value == nullptr || e->offset < top || int64_t(e->offset) - top < consumed)
				continue;
			int64_t h = height_of(st, stack, e->offset);
			int k1 = n + 1;
			auto touched = touching.find(h);
			if (touched != touching.end()) {
				auto t = std::upper_bound(touched->second.begin(), touched->second.end(), i);
				if (t != touched->second.end())
					k1 = *t;
			}
			int k2 = bounds.first_below(i + 1, h);
			if (k2 < 0)
				k2 = exit_top_height(states[n], stack) < h ? n : n + 1;
			entry_fate fate = ENTRY_READ;
			stack_element *overwriter = nullptr;
			int j = k1 <= k2 ? k1 : k2;
			if (j > n)
				fate = ENTRY_READ;   // still on the stack after the last block
			else if (k1 <= k2) {
				pass_state &later = states[k1];
				stack_element *y = element_at(later.index[stack], int32_t(later.base[stack] - h));
				if (y == nullptr || y->loaded != nullptr)
					fate = ENTRY_READ;
				else if (exit_top_height(later, stack) < h) {
					fate = ENTRY_POPPED;   // written and popped again: no slot needed there either
					overwriter = y;
				} else
					fate = ENTRY_OVERWRITTEN;
			} else
				fate = exit_top_height(states[k2], stack) < h ? ENTRY_POPPED : ENTRY_READ;

			if (fate == ENTRY_READ) {
				e->element_flags |= ELEMENT_NEEDED;
				continue;
			}
			e->element_flags |= ELEMENT_NOT_READ_LATER;
			if (fate == ENTRY_POPPED && has_no_slot_at_entry(st.s, stack, e)) {
				e->element_flags |= ELEMENT_REMOVED;
				st.closed_pushed[stack].push_back(h);
				closed.push_back(closed_slot{h, i + 1, j});
				keep_effect(st.s, e->value);
				if (overwriter != nullptr) {
					overwriter->element_flags |= ELEMENT_REMOVED;
					keep_effect(states[j].s, overwriter->value);
				}
			} else if (stack == B_STACK && !has_side_effect(e->value))
				e->value = nullptr;   // its slot stays, unwritten: nothing reads it
		}
	}
}

// Counts of the removed slots that a state passes or pops, by height.
struct closed_heights {
	std::vector<int64_t> heights;   // sorted, distinct
	std::vector<int32_t> tree;      // Fenwick tree over heights
	int32_t total = 0;

	explicit closed_heights(const std::vector<closed_slot> &closed)
	{
		for (const closed_slot &c : closed)
			heights.push_back(c.height);
		std::sort(heights.begin(), heights.end());
		heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
		tree.assign(heights.size() + 1, 0);
	}
	void add(int64_t h, int32_t d)
	{
		std::size_t i = std::size_t(std::lower_bound(heights.begin(), heights.end(), h) - heights.begin()) + 1;
		for (; i < tree.size(); i += i & (0 - i))
			tree[i] += d;
		total += d;
	}
	// slots at or below height h
	int32_t up_to(int64_t h) const
	{
		std::size_t i = std::size_t(std::upper_bound(heights.begin(), heights.end(), h) - heights.begin());
		int32_t sum = 0;
		for (; i > 0; i -= i & (0 - i))
			sum += tree[i];
		return sum;
	}
	int32_t above(int64_t h) const { return total - up_to(h); }
	int32_t at(int64_t h) const { return up_to(h) - up_to(h - 1); }
};

// Takes the removed entries out of one stack of a state and renumbers the
// others: entries above a removed entry the state stored move one place
// down, entries below a removed entry it passes or pops one place up.  The
// element that overwrote a removed entry before popping it goes too.
void close_slots(pass_state &st, int stack, const closed_heights &passing, const char *routine)
{
	std::vector<int64_t> &pushed = st.closed_pushed[stack];
	if (pushed.empty() && passing.total == 0)
		return;
	std::sort(pushed.begin(), pushed.end());
	std::size_t removed_pushed = 0;
	for (stack_element **link = element_list(st.s, stack); *link != nullptr;) {
		stack_element *e = *link;
		int64_t h = height_of(st, stack, e->offset);
		bool closed_here = passing.at(h) != 0;
		if ((e->element_flags & ELEMENT_REMOVED) != 0) {
			if (std::binary_search(pushed.begin(), pushed.end(), h))
				removed_pushed++;
			else if (!closed_here)
				internal_error(routine);
			*link = e->next;
			continue;
		}
		// an entry both removed and still used here
		if (closed_here)
			internal_error(routine);
		uint32_t pushed_below = uint32_t(std::lower_bound(pushed.begin(), pushed.end(), h) - pushed.begin());
		e->offset = int32_t(uint32_t(e->offset) + pushed_below - uint32_t(passing.above(h)));
		link = &e->next;
	}
	if (removed_pushed != pushed.size())
		internal_error(routine);
	int32_t *top = stack_top(st.s, stack);
	*top = int32_t(uint32_t(*top) + uint32_t(pushed.size()) - uint32_t(passing.above(exit_top_height(st, stack))));
}

void close_slots_in_order(std::vector<pass_state> &states, int stack, const std::vector<closed_slot> &closed,
                          const char *routine)
{
	int n = int(states.size()) - 1;
	closed_heights passing(closed);
	std::vector<std::vector<const closed_slot *>> starting(states.size()), ending(states.size());
	for (const closed_slot &c : closed) {
		starting[c.first].push_back(&c);
		ending[c.last].push_back(&c);
	}
	for (int m = 0; m <= n; m++) {
		for (const closed_slot *c : starting[m])
			passing.add(c->height, 1);
		close_slots(states[m], stack, passing,
		            m == n ? "remove_not_used_stack_elements_from_last_block" : routine);
		for (const closed_slot *c : ending[m])
			passing.add(c->height, -1);
	}
}

void remove_not_used_a_stack_elements(std::vector<pass_state> &states, const std::vector<closed_slot> &closed)
{
	close_slots_in_order(states, A_STACK, closed, "remove_not_used_a_stack_elements");
}

void remove_not_used_b_stack_elements(std::vector<pass_state> &states, const std::vector<closed_slot> &closed)
{
	close_slots_in_order(states, B_STACK, closed, "remove_not_used_b_stack_elements");
}

} // namespace

void remove_unused_entries_across_calls(pending_block *first, stack_state *final_state)
{
	std::vector<pass_state> states;
	for (pending_block *p = first; p != nullptr; p = p->next) {
		states.emplace_back();
		states.back().s = &p->snapshot;
		states.back().p = p;
	}
	states.emplace_back();
	states.back().s = final_state;
	states.back().p = nullptr;
	for (pass_state &st : states)
		for (int stack = A_STACK; stack <= B_STACK; stack++) {
			st.base[stack] = 0;
			for (stack_element *e = *element_list(st.s, stack); e != nullptr; e = e->next)
				st.index[stack].push_back(e);
			std::stable_sort(st.index[stack].begin(), st.index[stack].end(),
			                 [](const stack_element *x, const stack_element *y) { return x->offset < y->offset; });
		}

	std::vector<closed_slot> closed_a, closed_b;
	mark_entries(states, A_STACK, closed_a);
	mark_entries(states, B_STACK, closed_b);
	remove_not_used_a_stack_elements(states, closed_a);
	remove_not_used_b_stack_elements(states, closed_b);
}
