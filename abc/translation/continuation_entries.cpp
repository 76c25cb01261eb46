// The entries of the blocks that follow calls, set before the pending
// blocks are generated: which of them arrive in registers after an
// evaluation (the continuation's loads become those registers), and the
// slot offsets of the loads that read the others from memory.
#include "abc/translation/continuation_entries.h"

#include "abc/translation/block_ends.h"
#include "abc/translation/stack_model.h"
#include "driver/errors.h"
#include "graph/instructions.h"
#include "program/model.h"

static void remove_element(stack_element **list, stack_element *x)
{
	for (stack_element **link = list; *link != nullptr; link = &(*link)->next)
		if (*link == x) {
			*link = x->next;
			return;
		}
}

void compute_a_load_offsets(stack_state *s)
{
	for (stack_element *e = s->a_elements; e != nullptr; e = e->next) {
		node *l = e->loaded;
		if (l == nullptr || l->kind == gregister_node)
			continue;
		if (l->kind != load_node)
			internal_error("compute_a_load_offsets");
		l->slots[0].i = a_slot_offset(e->offset, s->a_memory_shift);
	}
}

// A load that became a view of the register its word arrives in.
static bool is_register_view(const node *n)
{
	while (n->kind == fromf_node || n->kind == fromfs_node || n->kind == tof_node || n->kind == tofs_node)
		n = n->slots[0].n;
	return n->kind == gregister_node || n->kind == fregister_node;
}

void compute_b_load_offsets(stack_state *s)
{
	for (stack_element *e = s->b_elements; e != nullptr; e = e->next) {
		node *l = e->loaded;
		if (l == nullptr || is_register_view(l))
			continue;
		if (l->kind == fromf_node || l->kind == fromfs_node) {
			l = l->slots[0].n;
			if (l->kind == fregister_node)
				continue;
			if (l->kind != fload_node && l->kind != floads_node)
				internal_error("compute_b_load_offsets");
		} else if (l->kind == gregister_node)
			continue;
		else if (l->kind != load_node)
			internal_error("compute_b_load_offsets");
		l->slots[0].i = b_slot_offset(e->offset, s->b_memory_shift);
	}
}

static stack_element *element_at_offset(stack_element *list, int32_t offset)
{
	for (; list != nullptr && list->offset <= offset; list = list->next)
		if (list->offset == offset)
			return list;
	return nullptr;
}

// The node to evaluate was pushed as a copy of an entry (jsr_eval n), and
// that entry is the deepest of the i entries the block passes in
// registers: the copy on top need not travel, the evaluation tests the
// entry's register and the continuation finds the node there too.  Only
// when the continuation does not read its top entry (jsr_eval n drops it)
// and does not leave it untouched on the stack, for the entry then has no
// slot of its own.  Nor when the block read the entry that the copy
// overwrote (it popped that entry and pushed the copy in its place): the
// element carries the load of that read, whose slot offset is set only
// for elements still in the list.
static bool remove_duplicate_of_evaluated_node(stack_state *s, int32_t i, stack_state *next)
{
	stack_element *top = element_at_offset(s->a_elements, s->a_top);
	stack_element *copy = element_at_offset(s->a_elements, s->a_top + i - 1);
	if (top == nullptr || copy == nullptr || top->value == nullptr || top->value != copy->value ||
	    top->loaded != nullptr)
		return false;
	stack_element *continuation_top = element_at_offset(next->a_elements, 0);
	if (continuation_top != nullptr ? continuation_top->loaded != nullptr : next->a_top < 1)
		return false;
	remove_element(&s->a_elements, top);
	s->a_top++;
	// The continuation's entries now start one place lower.
	for (stack_element *e = next->a_elements; e != nullptr; e = e->next)
		e->offset--;
	next->a_top--;
	return true;
}

// B words that the continuation of an evaluation reads from memory, just
// below the run the evaluating block holds, are loaded before the call, so
// that they travel in registers (saved by the wrapper) and the
// continuation finds them there.  Reals stop the run: their views would
// need their types.
void load_b_words_read_after_evaluation(pending_block *p, stack_state *next)
{
	stack_state saved;
	save_stack_state(&saved);
	restore_stack_state(&p->snapshot);
	for (int32_t j = 0; j < integer_register_budget(); j++) {
		stack_element *e = element_at_offset(stacks.b_elements, stacks.b_top + j);
		if (e != nullptr) {
			if (e->value == nullptr)
				break;
			continue;
		}
		stack_element *r = element_at_offset(next->b_elements, j);
		if (r == nullptr || r->loaded == nullptr || r->loaded->kind != load_node)
			break;
		get_b_element(j);
	}
	save_stack_state(&p->snapshot);
	restore_stack_state(&saved);
}

// The continuation read a B word before its register was known, as the
// class the instruction asked for; the word arrives in the register of
// its own class.  When the two differ the load becomes a view of that
// register (a word view of a float register, a real view of an integer
// register, or both for a real of the other width).  Answers the register
// node that the load is turned into or viewed through.
static node *register_of_continuation_load(node *loaded, b_word_place place)
{
	node *load = loaded;
	if (load->kind == fromf_node || load->kind == fromfs_node)
		load = load->slots[0].n;
	node_kind read = load->kind;
	node_kind arrives = place == B_INTEGER_REGISTER ? load_node : place == B_DOUBLE_REGISTER ? fload_node : floads_node;
	if (read == arrives || (read != load_node && read != fload_node && read != floads_node))
		return load;
	node *r = new_node(place == B_INTEGER_REGISTER ? gregister_node : fregister_node, 0, 1);
	node *word = r;
	if (read != load_node && place != B_INTEGER_REGISTER)
		word = new_unary(place == B_DOUBLE_REGISTER ? fromf_node : fromfs_node, r);
	load->kind = read == load_node ? (place == B_DOUBLE_REGISTER ? fromf_node : fromfs_node)
	                               : read == fload_node ? tof_node : tofs_node;
	load->slot_count = 1;
	load->slots[0].n = word;
	load->slots[1].i = 0;
	// The condition of a conditional jump is counted before the pending
	// blocks are generated: a load it reads already has its count, and the
	// operands it now has must look counted too, or the block start finds
	// the entry register unused and hands it out before the condition reads
	// it.
	if (load->reference_count > 0) {
		word->reference_count = 1;
		r->reference_count = 1;
	}
	return r;
}

// The A half of set_evaluation_continuation_entry: the evaluating block
// passes its top A entries (at most 3, the evaluated node among them) in
// registers, and the continuation's loads of them become those registers.
static void set_evaluation_a_entry(pending_block *p, stack_state *next, basic_block *continuation)
{
	stack_state *s = &p->snapshot;
	int32_t i = 0;
	while (i < 4 && element_at_offset(s->a_elements, s->a_top + i) != nullptr)
		i++;
	if (i < 1)
		i = 1;
	if (i >= 2 && remove_duplicate_of_evaluated_node(s, i, next)) {
		i--;
		p->duplicate_position = i - 1;
	}
	int32_t r = i < 3 ? i : 3;
	p->a_exit_count = r;

	// The continuation: its entry offsets are those of the evaluating block's
	// exit (the evaluation consumes and returns the node itself).
	next->a_entry_count = r;
	next->a_memory_shift = -r;
	continuation->a_entry_registers = r;
	for (int32_t j = 0; j < r; j++) {
		int32_t reg = address_register(r - 1 - j);
		stack_element *e = element_at_offset(next->a_elements, j);
		if (e == nullptr || e->loaded == nullptr) {
			node *g = new_node(gregister_node, 0, 1);
			g->slots[0].i = reg;
			next->graph.a_register_nodes[r - 1 - j] = g;
			if (e == nullptr) {
				e = new_element(j, g, g);
				insert_element(&next->a_elements, e);
			}
			e->loaded = g;
			continue;
		}
		node *l = e->loaded;
		l->kind = gregister_node;
		l->slots[0].i = reg;
		next->graph.a_register_nodes[r - 1 - j] = l;
	}
}

// The B half: the run of B words the evaluating block holds from the top
// travels in registers under the exit rules, and the continuation's loads
// of them become those registers.
static void set_evaluation_b_entry(pending_block *p, stack_state *next, basic_block *continuation)
{
	stack_state *s = &p->snapshot;
	int32_t c = 0;
	for (stack_element *e = element_at_offset(s->b_elements, s->b_top); e != nullptr && e->value != nullptr;
	     e = e->next) {
		if (e->offset != s->b_top + c)
			break;
		c++;
	}
	p->b_exit_count = c;
	uint32_t *types = new_b_types(c, c > 32);
	int32_t k = 0;
	for (stack_element *e = element_at_offset(s->b_elements, s->b_top); k < c; e = e->next, k++) {
		if (e->value->kind == fromf_node)
			set_b_type(types, k, true, true);
		else if (e->value->kind == fromfs_node)
			set_b_type(types, k, true, false);
	}
	p->b_exit_types = types;

	b_register_layout layout = layout_b_registers(c, types, integer_register_budget());
	next->b_entry_count = c;
	next->b_memory_shift = -layout.register_run;
	continuation->b_entry_registers = layout.integer_registers;
	continuation->float_entry_mask = layout.double_mask;
	next->double_entry_registers = 0;
	for (int32_t l = 0; l < layout.float_registers; l++)
		if (layout.double_mask >> l & 1)
			next->double_entry_registers |= uint32_t(1) << (layout.float_registers - 1 - l);
	for (int w = 0; w < layout.n_register_words; w++) {
		const b_register_word &word = layout.words[w];
		stack_element *e = element_at_offset(next->b_elements, word.index);
		node *g;
		if (e != nullptr && e->loaded != nullptr)
			g = register_of_continuation_load(e->loaded, word.place);
		else {
			g = new_node(word.place == B_INTEGER_REGISTER ? gregister_node : fregister_node, 0, 1);
			node *v = g;
			if (word.place == B_DOUBLE_REGISTER)
				v = new_unary(fromf_node, g);
			else if (word.place == B_FLOAT32_REGISTER)
				v = new_unary(fromfs_node, g);
			if (e == nullptr) {
				e = new_element(word.index, v, v);
				insert_element(&next->b_elements, e);
			}
			e->loaded = v;
		}
		if (word.place == B_INTEGER_REGISTER) {
			g->kind = gregister_node;
			g->slots[0].i = data_register(word.register_number);
			if (word.register_number <= 6)
				next->graph.d_register_nodes[word.register_number] = g;
		} else {
			g->kind = fregister_node;
			g->slots[0].i = word.register_number;
			g->order = word.place == B_DOUBLE_REGISTER ? 2 : 1;
			next->graph.f_register_nodes[word.register_number] = g;
		}
	}
}

// Makes the continuation of an evaluation receive its top A entries and B
// words in registers: the loads it made (with no entry registers assumed)
// become register nodes in place.
void set_evaluation_continuation_entry(pending_block *p, stack_state *next)
{
	basic_block *continuation = p->next != nullptr ? p->next->block : current_block;
	set_evaluation_a_entry(p, next, continuation);
	set_evaluation_b_entry(p, next, continuation);
}
