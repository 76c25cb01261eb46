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
// Each stored entry is followed from the block that stores it through the
// blocks after it until one reads it, writes it or pops it (or it reaches
// the end of the last block, past which anything may read it).  Only the
// entries that exist are followed, never ranges of popped slots, whose
// counts come from operands and may be absurd.
#include "abc/translation/pending_liveness.h"

#include "abc/translation/block_ends.h"
#include "abc/translation/stack_model.h"
#include "driver/errors.h"
#include "driver/pools.h"

#include <algorithm>
#include <vector>

namespace {

enum { A_STACK = 0, B_STACK = 1 };

enum entry_fate {
	ENTRY_READ,          // a later block or the callee reads it, or it outlives the last block
	ENTRY_OVERWRITTEN,   // a later block writes it before reading it
	ENTRY_POPPED,        // a later block pops it unread
};

struct pass_state {
	stack_state *s;
	pending_block *p;                        // its call; null for the final state
	std::vector<stack_element *> index[2];   // elements by ascending offset
	std::vector<int32_t> closed_pushed[2];   // removed entries this state pushed
	std::vector<int32_t> closed_later[2];    // removed entries this state passes or pops
};

struct entry_trace {
	stack_element *element;   // in the state that stores it
	int origin;
	int32_t offset;           // in the state being looked at
	std::vector<int32_t> path;   // its offsets in the states after the origin
	entry_fate fate;
	stack_element *overwriter;   // ENTRY_POPPED: the element that wrote it before the pop, if any
};

int32_t wrapping_add(int32_t a, int32_t b)
{
	return int32_t(uint32_t(a) + uint32_t(b));
}

int32_t wrapping_sub(int32_t a, int32_t b)
{
	return int32_t(uint32_t(a) - uint32_t(b));
}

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

// Offset in the continuation of the entry at position pos (from the top)
// below the call's parameters.  An evaluation leaves both stacks as they
// were (its continuation gets its entry registers only later); other calls
// replace their parameters with the continuation's entry layout.
int32_t offset_after_call(pending_block *p, stack_state *next, int stack, int32_t pos)
{
	if (p->kind == CALL_EVALUATE)
		return pos;
	return wrapping_add(pos, wrapping_sub(entry_count(next, stack), consumed_by_call(p, stack)));
}

stack_element *element_at(const std::vector<stack_element *> &index, int32_t offset)
{
	auto it = std::lower_bound(index.begin(), index.end(), offset,
	                           [](const stack_element *e, int32_t o) { return e->offset < o; });
	return it != index.end() && (*it)->offset == offset ? *it : nullptr;
}

// Follows the entries of one stack through the states, oldest first.
void trace_entries(std::vector<pass_state> &states, int stack, std::vector<entry_trace> &traces)
{
	std::vector<std::size_t> active, still_active;
	for (std::size_t k = 0; k < states.size(); k++) {
		pass_state &st = states[k];
		int32_t top = *stack_top(st.s, stack);
		bool final_state = st.p == nullptr;
		stack_state *next = final_state ? nullptr : states[k + 1].s;
		still_active.clear();
		for (std::size_t t : active) {
			entry_trace &tr = traces[t];
			tr.path.push_back(tr.offset);
			if (tr.offset < entry_count(st.s, stack)) {
				tr.fate = ENTRY_READ;   // arrives in a register: never for an entry below the parameters
				continue;
			}
			stack_element *e = element_at(st.index[stack], tr.offset);
			if (e != nullptr) {
				if (e->loaded != nullptr)
					tr.fate = ENTRY_READ;
				else if (tr.offset < top) {
					// written and popped again: the slot is not needed here either
					tr.fate = ENTRY_POPPED;
					tr.overwriter = e;
				} else
					tr.fate = ENTRY_OVERWRITTEN;
				continue;
			}
			if (tr.offset < top) {
				tr.fate = ENTRY_POPPED;
				continue;
			}
			int32_t pos = wrapping_sub(tr.offset, top);
			if (final_state || pos < consumed_by_call(st.p, stack)) {
				tr.fate = ENTRY_READ;
				continue;
			}
			tr.offset = offset_after_call(st.p, next, stack, pos);
			still_active.push_back(t);
		}
		active.swap(still_active);
		if (final_state)
			break;
		int32_t consumed = consumed_by_call(st.p, stack);
		for (stack_element *e : st.index[stack]) {
			if (e->value == nullptr || e->offset < top)
				continue;
			int32_t pos = wrapping_sub(e->offset, top);
			if (pos < consumed)
				continue;
			entry_trace tr;
			tr.element = e;
			tr.origin = int(k);
			tr.offset = offset_after_call(st.p, next, stack, pos);
			tr.fate = ENTRY_READ;
			tr.overwriter = nullptr;
			traces.push_back(tr);
			active.push_back(traces.size() - 1);
		}
	}
}

// A fill, node copy or array store still changes memory that others may see
// when its entry goes: it is carried out as an effect of the block.
void keep_effect(stack_state *s, node *value)
{
	if (!has_side_effect(value))
		return;
	effect_cell *cell = block_new<effect_cell>();
	cell->effect = value;
	cell->next = s->graph.effects;
	s->graph.effects = cell;
}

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

void decide(std::vector<pass_state> &states, int stack, std::vector<entry_trace> &traces)
{
	for (entry_trace &tr : traces) {
		stack_element *e = tr.element;
		if (tr.fate == ENTRY_READ) {
			e->element_flags |= ELEMENT_NEEDED;
			continue;
		}
		e->element_flags |= ELEMENT_NOT_READ_LATER;
		if (tr.fate == ENTRY_POPPED && has_no_slot_at_entry(states[tr.origin].s, stack, e)) {
			e->element_flags |= ELEMENT_REMOVED;
			states[tr.origin].closed_pushed[stack].push_back(e->offset);
			for (std::size_t j = 0; j < tr.path.size(); j++)
				states[tr.origin + 1 + j].closed_later[stack].push_back(tr.path[j]);
			keep_effect(states[tr.origin].s, e->value);
			if (tr.overwriter != nullptr) {
				tr.overwriter->element_flags |= ELEMENT_REMOVED;
				keep_effect(states[tr.origin + tr.path.size()].s, tr.overwriter->value);
			}
		} else if (stack == B_STACK && !has_side_effect(e->value))
			e->value = nullptr;   // its slot stays, unwritten: nothing reads it
	}
}

// Takes the removed entries out of one stack of a state and renumbers the
// others: entries above a removed entry the state stored move one place
// down, entries below a removed entry it passes or pops one place up.  The
// element that overwrote a removed entry before popping it goes too.
void close_slots(pass_state &st, int stack, const char *routine)
{
	std::vector<int32_t> &pushed = st.closed_pushed[stack];
	std::vector<int32_t> &later = st.closed_later[stack];
	if (pushed.empty() && later.empty())
		return;
	std::sort(pushed.begin(), pushed.end());
	std::sort(later.begin(), later.end());
	std::size_t removed_pushed = 0;
	for (stack_element **link = element_list(st.s, stack); *link != nullptr;) {
		stack_element *e = *link;
		bool closed = std::binary_search(later.begin(), later.end(), e->offset);
		if ((e->element_flags & ELEMENT_REMOVED) != 0) {
			if (std::binary_search(pushed.begin(), pushed.end(), e->offset))
				removed_pushed++;
			else if (!closed)
				internal_error(routine);
			*link = e->next;
			continue;
		}
		// an entry both removed and still used here
		if (closed)
			internal_error(routine);
		std::size_t above = std::size_t(pushed.end() - std::upper_bound(pushed.begin(), pushed.end(), e->offset));
		std::size_t below = std::size_t(std::lower_bound(later.begin(), later.end(), e->offset) - later.begin());
		e->offset = int32_t(uint32_t(e->offset) + uint32_t(above) - uint32_t(below));
		link = &e->next;
	}
	if (removed_pushed != pushed.size())
		internal_error(routine);
	int32_t *top = stack_top(st.s, stack);
	std::size_t below_top = std::size_t(std::lower_bound(later.begin(), later.end(), *top) - later.begin());
	*top = int32_t(uint32_t(*top) + uint32_t(pushed.size()) - uint32_t(below_top));
}

void remove_not_used_a_stack_elements(pass_state &st)
{
	close_slots(st, A_STACK, "remove_not_used_a_stack_elements");
}

void remove_not_used_b_stack_elements(pass_state &st)
{
	close_slots(st, B_STACK, "remove_not_used_b_stack_elements");
}

void remove_not_used_stack_elements_from_last_block(pass_state &st)
{
	close_slots(st, A_STACK, "remove_not_used_stack_elements_from_last_block");
	close_slots(st, B_STACK, "remove_not_used_stack_elements_from_last_block");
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
			for (stack_element *e = *element_list(st.s, stack); e != nullptr; e = e->next)
				st.index[stack].push_back(e);
			std::stable_sort(st.index[stack].begin(), st.index[stack].end(),
			                 [](const stack_element *x, const stack_element *y) { return x->offset < y->offset; });
		}

	for (int stack = A_STACK; stack <= B_STACK; stack++) {
		std::vector<entry_trace> traces;
		trace_entries(states, stack, traces);
		decide(states, stack, traces);
	}
	for (std::size_t k = 0; k + 1 < states.size(); k++) {
		remove_not_used_a_stack_elements(states[k]);
		remove_not_used_b_stack_elements(states[k]);
	}
	remove_not_used_stack_elements_from_last_block(states.back());
}
