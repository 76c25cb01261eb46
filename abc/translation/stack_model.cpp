// The abstract stacks of the current block: element lists, block entry and
// block exit.  Loads are made lazily on first read, so a value pushed and
// popped within the block never reaches memory.
#include "abc/translation/stack_model.h"

#include "abc/translation/blocks.h"
#include "abc/translation/real_views.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/linearize.h"
#include "graph/register_sets.h"

#include <cstring>
#include <iterator>
#include <map>
#include <unordered_set>
#include <vector>

stack_state stacks;

int integer_register_budget()
{
	return parallel_flag ? 6 : 7;
}

uint32_t *new_b_types(int32_t n_words, bool persistent)
{
	std::size_t size = sizeof(uint32_t) * 2 * ((n_words + 31) / 32 + 1);
	uint32_t *masks = static_cast<uint32_t *>(persistent ? persistent_alloc(size) : block_alloc(size));
	std::memset(masks, 0, size);
	return masks;
}

uint32_t *copy_b_types(const uint32_t *masks, int32_t n_words, bool persistent)
{
	uint32_t *copy = new_b_types(n_words, persistent);
	if (masks != nullptr)
		std::memcpy(copy, masks, sizeof(uint32_t) * 2 * ((n_words + 31) / 32));
	return copy;
}

void set_b_type(uint32_t *masks, int i, bool is_float, bool is_double)
{
	uint32_t bit = uint32_t(1) << (i & 31);
	uint32_t *pair = masks + 2 * (i >> 5);
	pair[0] = is_float ? pair[0] | bit : pair[0] & ~bit;
	pair[1] = is_double ? pair[1] | bit : pair[1] & ~bit;
}

// ---- register layout of B words ----

static b_word_place memory_place(const uint32_t *types, int32_t i)
{
	if (!b_word_is_float(types, i))
		return B_MEMORY;
	if (!b_word_is_double(types, i))
		return B_FLOAT32_MEMORY;
	return float_registers_flag ? B_DOUBLE_MEMORY : B_MEMORY;
}

b_register_layout layout_b_registers(int32_t n_words, const uint32_t *types, int integer_budget)
{
	b_register_layout layout{};
	layout.n_words = n_words;
	layout.types = types;
	layout.register_run = -1;
	int integers = 0, floats = 0;
	for (int32_t i = 0; i < n_words; i++) {
		b_word_place place = B_MEMORY;
		if (!b_word_is_float(types, i)) {
			// No integer register below a word in memory: a return lowers
			// its integer budget to the words above its return address,
			// and the caller's continuation must expect the same layout.
			if (integers < integer_budget && layout.register_run < 0) {
				place = B_INTEGER_REGISTER;
				integers++;
			}
		} else if (!b_word_is_double(types, i)) {
			// Without float registers no real of either size crosses a
			// block in one: calls and returns place their return address
			// as if every float word were in memory.
			if (float_registers_flag && floats < FLOAT_REGISTER_BUDGET) {
				place = B_FLOAT32_REGISTER;
				floats++;
			}
		} else if (float_registers_flag && floats < FLOAT_REGISTER_BUDGET) {
			place = B_DOUBLE_REGISTER;
			floats++;
		}
		if (place == B_MEMORY) {
			if (layout.register_run < 0)
				layout.register_run = i;
			// Past the float budget nothing more can go to a register.
			if (!float_registers_flag || floats >= FLOAT_REGISTER_BUDGET)
				break;
			continue;
		}
		b_register_word &w = layout.words[layout.n_register_words++];
		w.index = i;
		w.place = place;
	}
	if (layout.register_run < 0)
		layout.register_run = n_words;
	layout.integer_registers = integers;
	layout.float_registers = floats;
	// The word nearest the top gets the highest register of its class.
	int integer_order = 0, float_order = 0;
	for (int k = 0; k < layout.n_register_words; k++) {
		b_register_word &w = layout.words[k];
		if (w.place == B_INTEGER_REGISTER)
			w.register_number = integers - 1 - integer_order++;
		else {
			if (w.place == B_DOUBLE_REGISTER)
				layout.double_mask |= uint32_t(1) << float_order;
			w.register_number = floats - 1 - float_order++;
		}
	}
	return layout;
}

b_word_place b_word_place_of(const b_register_layout &layout, int32_t i, int32_t *register_number)
{
	for (int k = 0; k < layout.n_register_words; k++)
		if (layout.words[k].index == i) {
			*register_number = layout.words[k].register_number;
			return layout.words[k].place;
		}
	return memory_place(layout.types, i);
}

// ---- elements ----

// Offsets come from naturals read modulo 2^32 and wrap the same way: an
// absurd operand gives an absurd displacement, never undefined arithmetic.
int32_t a_slot_offset(int32_t element_offset, int32_t memory_shift)
{
	return int32_t(0u - 8u * (uint32_t(element_offset) + uint32_t(memory_shift)) - 8u);
}

int32_t b_slot_offset(int32_t element_offset, int32_t memory_shift)
{
	return int32_t(8u * (uint32_t(element_offset) + uint32_t(memory_shift)));
}

node *new_a_load(int32_t offset)
{
	return new_load(a_slot_offset(offset, stacks.a_memory_shift), REGISTER_A5);
}

node *new_b_load(int32_t offset)
{
	return new_load(b_slot_offset(offset, stacks.b_memory_shift), REGISTER_A7);
}

stack_element *new_element(int32_t offset, node *value, node *loaded)
{
	stack_element *e = block_new<stack_element>();
	e->next = nullptr;
	e->offset = offset;
	e->element_flags = 0;
	e->value = value;
	e->loaded = loaded;
	return e;
}

// A wide block (a .d of many reals, a call with many B words live, a
// return that moves its return address below them) reaches deep into long
// element lists, mostly one entry after another, and a walk from the head
// for each access makes the block quadratic.  Once a walk passes
// SHORT_ELEMENT_LIST elements, a search tree from offset to element is
// built for that list of `stacks` and kept in step by every link made
// here.  Passes over pending blocks relink and renumber the lists of saved
// states directly; whoever puts another state into `stacks` calls
// forget_element_indexes.
constexpr int SHORT_ELEMENT_LIST = 32;

struct element_index {
	bool valid;
	bool unordered;   // the list is not strictly ascending: always walk it
	std::map<int32_t, stack_element *> by_offset;
};

static element_index element_indexes[2];   // A list, B list

static element_index *index_of(stack_element **list)
{
	if (list == &stacks.a_elements)
		return &element_indexes[0];
	if (list == &stacks.b_elements)
		return &element_indexes[1];
	return nullptr;
}

void forget_element_indexes()
{
	for (element_index &index : element_indexes) {
		index.valid = false;
		index.unordered = false;
		index.by_offset.clear();
	}
}

static void build_element_index(element_index *index, stack_element *list)
{
	index->by_offset.clear();
	for (stack_element *e = list; e != nullptr; e = e->next) {
		if (e->next != nullptr && e->next->offset <= e->offset) {
			index->by_offset.clear();
			index->unordered = true;
			return;
		}
		index->by_offset.emplace_hint(index->by_offset.end(), e->offset, e);
	}
	index->valid = true;
}

// The element at offset, or the link where it would be inserted.
static stack_element **find_element(stack_element **list, int32_t offset)
{
	element_index *index = index_of(list);
	if (index != nullptr && index->valid) {
		auto after = index->by_offset.lower_bound(offset);
		return after == index->by_offset.begin() ? list : &std::prev(after)->second->next;
	}
	stack_element **link = list;
	int steps = 0;
	while (*link != nullptr && (*link)->offset < offset) {
		link = &(*link)->next;
		if (++steps > SHORT_ELEMENT_LIST && index != nullptr && !index->unordered) {
			build_element_index(index, *list);
			if (index->valid)
				return find_element(list, offset);
		}
	}
	return link;
}

// Links e in at link, which find_element answered for e's offset.
static void link_element(stack_element **list, stack_element **link, stack_element *e)
{
	e->next = *link;
	*link = e;
	element_index *index = index_of(list);
	if (index != nullptr && index->valid)
		index->by_offset.emplace(e->offset, e);
}

static stack_element *element_at(stack_element **list, int32_t offset)
{
	stack_element **link = find_element(list, offset);
	return *link != nullptr && (*link)->offset == offset ? *link : nullptr;
}

void insert_element(stack_element **list, stack_element *e)
{
	link_element(list, find_element(list, e->offset), e);
}

static node *get_element(stack_element **list, int32_t offset, node *(*make_load)(int32_t))
{
	stack_element **link = find_element(list, offset);
	if (*link != nullptr && (*link)->offset == offset) {
		stack_element *e = *link;
		if (e->value == nullptr) {
			// Known unused by the passes over pending blocks, now read after all.
			if (e->loaded == nullptr)
				internal_error("get_element");
			e->value = e->loaded;
		}
		return e->value;
	}
	node *load = make_load(offset);
	link_element(list, link, new_element(offset, load, load));
	return load;
}

bool has_side_effect(const node *n)
{
	switch (n->kind) {
	case fill_node: case fill_r_node: case fill_rs_node: case copy_node_node:
	case keep_node: case fkeep_node:
	case store_x_node: case store_b_x_node: case store_s_x_node:
	case fstore_x_node: case fstores_x_node: case fstore_s_x_node:
		return true;
	default:
		return false;
	}
}

static void put_element(stack_element **list, int32_t offset, node *value)
{
	stack_element **link = find_element(list, offset);
	if (*link != nullptr && (*link)->offset == offset) {
		node *old = (*link)->value;
		if (old != nullptr && old != value && has_side_effect(old))
			record_effect(old);
		(*link)->value = value;
		return;
	}
	link_element(list, link, new_element(offset, value, nullptr));
}

// Operand offsets are naturals read modulo 2^32; so are their sums.
static int32_t wrapping_sum(int32_t a, int32_t b)
{
	return int32_t(uint32_t(a) + uint32_t(b));
}

node *get_a_element(int n)
{
	return get_element(&stacks.a_elements, wrapping_sum(n, stacks.a_top), new_a_load);
}

void put_a_element(int n, node *value)
{
	put_element(&stacks.a_elements, wrapping_sum(n, stacks.a_top), value);
}

void push_a_value(node *value)
{
	stacks.a_top = wrapping_sum(stacks.a_top, -1);
	put_a_element(0, value);
}

node *pop_a_value()
{
	node *value = get_a_element(0);
	stacks.a_top = wrapping_sum(stacks.a_top, 1);
	return value;
}

void drop_a_element()
{
	stacks.a_top = wrapping_sum(stacks.a_top, 1);
}

node *get_b_element(int n)
{
	return get_element(&stacks.b_elements, wrapping_sum(n, stacks.b_top), new_b_load);
}

void put_b_element(int n, node *value)
{
	put_element(&stacks.b_elements, wrapping_sum(n, stacks.b_top), value);
}

void push_b_value(node *value)
{
	stacks.b_top = wrapping_sum(stacks.b_top, -1);
	put_b_element(0, value);
}

node *pop_b_value()
{
	node *value = get_b_element(0);
	stacks.b_top = wrapping_sum(stacks.b_top, 1);
	return value;
}

void drop_b_element()
{
	stacks.b_top = wrapping_sum(stacks.b_top, 1);
}

// A B word read with its type known: floats travel as fromf/fromfs views so
// that they can go to float registers.
static node *get_typed_b_element(int n, const uint32_t *types)
{
	int32_t offset = wrapping_sum(n, stacks.b_top);
	if (float_registers_flag && b_word_is_float(types, n) && element_at(&stacks.b_elements, offset) == nullptr) {
		int32_t slot = b_slot_offset(offset, stacks.b_memory_shift);
		node *value = b_word_is_double(types, n) ? new_unary(fromf_node, new_fload(slot, REGISTER_A7))
		                                         : new_unary(fromfs_node, new_floads(slot, REGISTER_A7));
		insert_element(&stacks.b_elements, new_element(offset, value, value));
		return value;
	}
	return get_b_element(n);
}

void insert_b_below_typed(node *value, int n, const uint32_t *types)
{
	node **words = static_cast<node **>(block_alloc(sizeof(node *) * (n > 0 ? n : 1)));
	for (int i = 0; i < n; i++)
		words[i] = get_typed_b_element(i, types);
	stacks.b_top = wrapping_sum(stacks.b_top, -1);
	for (int i = 0; i < n; i++)
		put_b_element(i, words[i]);
	put_b_element(n, value);
}

void insert_b_below(node *value, int n)
{
	insert_b_below_typed(value, n, nullptr);
}

static bool ends_count(const stack_element *e)
{
	return (e->element_flags & ELEMENT_NOT_READ_LATER) != 0 && e->value == nullptr;
}

int32_t count_a_entries()
{
	int32_t n = 0;
	stack_element *e = *find_element(&stacks.a_elements, stacks.a_top);
	for (; e != nullptr && e->offset == stacks.a_top + n && !ends_count(e); e = e->next)
		n++;
	return n;
}

int32_t count_b_entries(uint32_t **types)
{
	stack_element *first = *find_element(&stacks.b_elements, stacks.b_top);
	int32_t n = 0;
	for (stack_element *e = first; e != nullptr && e->offset == stacks.b_top + n && !ends_count(e); e = e->next)
		n++;
	uint32_t *masks = new_b_types(n, n > 32);
	stack_element *e = first;
	for (int32_t i = 0; i < n; i++, e = e->next) {
		node *v = e->value != nullptr ? e->value : e->loaded;
		if (v != nullptr && v->kind == fromf_node)
			set_b_type(masks, i, true, true);
		else if (v != nullptr && v->kind == fromfs_node)
			set_b_type(masks, i, true, false);
	}
	*types = masks;
	return n;
}

// ---- block entry ----

void clear_stack_state()
{
	std::memset(&stacks, 0, sizeof stacks);
	forget_element_indexes();
	reset_graph_state();
}

void set_a_entry(int32_t n)
{
	// n is a natural modulo 2^32: above 2^31 it is still more than three
	int32_t r = uint32_t(n) < 3 ? n : 3;
	stacks.a_entry_count = n;
	stacks.a_memory_shift = -r;
	current_block->a_entry_registers = r;
	for (int32_t i = 0; i < r; i++) {
		node *g = new_gregister(address_register(r - 1 - i));
		put_element(&stacks.a_elements, i + stacks.a_top, g);
		element_at(&stacks.a_elements, i + stacks.a_top)->loaded = g;
	}
}

void set_b_entry(int32_t n, const uint32_t *types)
{
	b_register_layout layout = layout_b_registers(n, types, integer_register_budget());
	stacks.b_entry_count = n;
	stacks.b_memory_shift = -layout.register_run;
	current_block->b_entry_registers = layout.integer_registers;
	current_block->float_entry_mask = layout.double_mask;
	stacks.double_entry_registers = 0;
	for (int32_t l = 0; l < layout.float_registers; l++)
		if (layout.double_mask >> l & 1)
			stacks.double_entry_registers |= uint32_t(1) << (layout.float_registers - 1 - l);
	for (int k = 0; k < layout.n_register_words; k++) {
		const b_register_word &w = layout.words[k];
		node *v;
		if (w.place == B_INTEGER_REGISTER)
			v = new_gregister(data_register(w.register_number));
		else if (w.place == B_DOUBLE_REGISTER)
			v = new_unary(fromf_node, new_fregister(w.register_number));
		else
			v = new_unary(fromfs_node, new_fregisters(w.register_number));
		insert_element(&stacks.b_elements, new_element(w.index + stacks.b_top, v, v));
	}
	// Reals beyond the float budget are known to be reals: their elements are
	// made now as views of their memory slots.
	for (int32_t i = 0; i < n; i++) {
		b_word_place place = memory_place(types, i);
		if (place == B_MEMORY || element_at(&stacks.b_elements, i + stacks.b_top) != nullptr)
			continue;
		int32_t slot = b_slot_offset(i + stacks.b_top, stacks.b_memory_shift);
		node *v = place == B_DOUBLE_MEMORY ? new_unary(fromf_node, new_fload(slot, REGISTER_A7))
		                                   : new_unary(fromfs_node, new_floads(slot, REGISTER_A7));
		insert_element(&stacks.b_elements, new_element(i + stacks.b_top, v, v));
	}
}

// ---- block exit ----

void load_exit_entries(const exit_layout &exit)
{
	int32_t r = exit.a_count < exit.a_register_limit ? exit.a_count : exit.a_register_limit;
	for (int32_t i = 0; i < r; i++)
		get_a_element(i);
	b_register_layout layout = layout_b_registers(exit.b_count, exit.b_types, exit.integer_budget);
	for (int k = 0; k < layout.n_register_words; k++) {
		const b_register_word &w = layout.words[k];
		if (w.place == B_INTEGER_REGISTER)
			get_b_element(w.index);
		else
			get_typed_b_element(w.index, exit.b_types);
	}
}

// A load that became a view of the register its word arrived in.  After an
// evaluation a word may arrive in a register of another class than the one
// the block read it as: a word read as a real that arrives in an integer
// register is a word view of a real view of that register.
static bool is_register_node(const node *n)
{
	if (n == nullptr)
		return false;
	while (n->kind == fromf_node || n->kind == fromfs_node || n->kind == tof_node || n->kind == tofs_node)
		n = n->slots[0].n;
	return n->kind == gregister_node || n->kind == fregister_node;
}

// A fill chain that ends at the node loaded from the slot itself changes the
// node the slot points to, not the slot.
static bool fills_loaded_node(node *value, node *loaded)
{
	if (loaded == nullptr)
		return false;
	node *n = value;
	while (n->kind == fill_node || n->kind == fill_r_node || n->kind == fill_rs_node) {
		n = n->slots[0].n;
		if (n == loaded)
			return true;
	}
	return false;
}

static void store_a_stack(const exit_layout &exit)
{
	int32_t r = exit.a_count < exit.a_register_limit ? exit.a_count : exit.a_register_limit;
	stacks.a_exit_registers = r;
	for (stack_element *e = stacks.a_elements; e != nullptr; e = e->next) {
		if (e->value == nullptr)
			continue;
		int32_t c = int32_t(uint32_t(e->offset) - uint32_t(stacks.a_top));
		if (c < 0) {
			// popped: no store, but an effect still happens
			if (has_side_effect(e->value))
				record_effect(e->value);
			e->value = nullptr;
		}
		else if (c < r)
			e->value = new_register_store(address_register(r - 1 - c), e->value);
		else if (e->value == e->loaded && e->loaded->kind != gregister_node)
			e->value = nullptr;
		// A node that came in a register has no copy in its slot yet: even
		// when the block only filled it, the slot must be written.
		else if (!fills_loaded_node(e->value, e->loaded) || e->loaded->kind == gregister_node)
			e->value = new_store(a_slot_offset(e->offset, stacks.a_memory_shift), REGISTER_A5, e->value, e->loaded);
	}
}

static void store_b_stack(const exit_layout &exit)
{
	b_register_layout layout = layout_b_registers(exit.b_count, exit.b_types, exit.integer_budget);
	stacks.b_exit_run = layout.register_run;
	for (stack_element *e = stacks.b_elements; e != nullptr; e = e->next) {
		if (e->value == nullptr)
			continue;
		int32_t c = int32_t(uint32_t(e->offset) - uint32_t(stacks.b_top));
		if (c < 0) {
			e->value = nullptr;
			continue;
		}
		int32_t reg = 0;
		b_word_place place = c < exit.b_count ? b_word_place_of(layout, c, &reg) : B_MEMORY;
		node *v = e->value;
		switch (place) {
		case B_INTEGER_REGISTER:
			e->value = new_register_store(data_register(reg), v);
			continue;
		case B_DOUBLE_REGISTER:
			e->value = new_fregister_store(reg, as_double_node(v));
			continue;
		case B_FLOAT32_REGISTER:
			e->value = new_fregister_stores(reg, as_float32_node(v));
			continue;
		default:
			break;
		}
		int32_t slot = b_slot_offset(e->offset, stacks.b_memory_shift);
		bool changed = v != e->loaded || is_register_node(e->loaded);
		if (!changed)
			e->value = nullptr;
		else if (v->kind == fromf_node)
			e->value = new_fstore(slot, REGISTER_A7, v->slots[0].n, e->loaded);
		else if (v->kind == fromfs_node)
			e->value = new_fstores(slot, REGISTER_A7, v->slots[0].n, e->loaded);
		else
			e->value = new_store(slot, REGISTER_A7, v, e->loaded);
	}
}

// Roots of the block, reused from block to block.
static std::vector<node *> root_buffer;

static void collect_roots(stack_element *list, bool shrinks)
{
	std::size_t first = root_buffer.size();
	for (stack_element *e = list; e != nullptr; e = e->next)
		if (e->value != nullptr)
			root_buffer.push_back(e->value);
	// Growing stacks store from the bottom up.
	if (!shrinks)
		for (std::size_t i = first, j = root_buffer.size(); i + 1 < j; i++, j--)
			std::swap(root_buffer[i], root_buffer[j - 1]);
}

// A fill of a node loaded from its slot is a root of its own (the slot
// keeps its pointer), but the filled node may also be the value of another
// entry (a copy in an exit register or in another slot) or an operand of
// another root.  Such a root carries out the fill when it computes the node;
// a fill root of its own as well would fill twice.  A fill root is counted
// slot by slot, so the fill itself is not among its own operands.
static void drop_fill_roots_that_others_reach()
{
	bool any = false;
	for (node *root : root_buffer)
		any |= root->kind == fill_node;
	if (!any)
		return;
	std::unordered_set<node *> reached;
	for (node *root : root_buffer)
		if (root->kind == fill_node)
			add_operand_nodes(root, reached);
		else
			add_reachable_nodes(root, reached);
	std::size_t kept = 0;
	for (std::size_t i = 0; i < root_buffer.size(); i++) {
		node *root = root_buffer[i];
		if (root->kind == fill_node && reached.count(root) != 0)
			continue;
		root_buffer[kept++] = root;
	}
	root_buffer.resize(kept);
}

// A fill, node copy or array store whose entry was popped or overwritten
// still changes memory that others may see: unless a remaining root reaches
// it, it becomes a root of its own, in the order the block dropped them.
static void add_unreached_effects()
{
	if (graph_state.effects == nullptr)
		return;
	std::unordered_set<node *> reached;
	for (node *root : root_buffer)
		add_reachable_nodes(root, reached);
	std::vector<node *> candidates;
	for (effect_cell *cell = graph_state.effects; cell != nullptr; cell = cell->next)
		if (reached.count(cell->effect) == 0)
			candidates.push_back(cell->effect);
	// An effect that another dropped effect reaches is carried out by that
	// one; a fill root is counted slot by slot, so it must not also be an
	// operand.
	std::unordered_set<node *> operands;
	for (node *effect : candidates)
		add_operand_nodes(effect, operands);
	for (std::size_t i = candidates.size(); i-- > 0;) {
		node *effect = candidates[i];
		if (operands.count(effect) == 0 && reached.insert(effect).second)
			root_buffer.push_back(effect);
	}
}

// A register store leaves its register taken, but the root that held the
// register before it (a dropped fill's node, say) may give it back when its
// descriptor is consumed at the end of the roots.  The exit registers hold
// the values the target receives until the block's last instruction: what
// comes after the roots (a branch's condition) must not be handed them.
static void hold_exit_registers(const live_registers &live)
{
	for (int32_t i = 0; i < 8; i++) {
		if (live.address_mask >> i & 1)
			take_register(&address_register_set, address_register(i));
		if (live.data_mask >> i & 1)
			take_register(&data_register_set, data_register(i));
		if (live.float_mask >> i & 1)
			take_register(&float_register_set, i);
	}
}

// Exit stores of the value a branch computes with its condition, left for
// linearize_held_exit_stores.
static std::vector<node *> held_stores;

static node *stored_value(node *root)
{
	switch (root->kind) {
	case store_node: return root->slots[2].n;
	case register_store_node: return root->slots[1].n;
	default: return nullptr;
	}
}

// Moves the roots that store held_value to the end of the roots; returns
// how many there are.
static int hold_stores_of(node *held_value)
{
	held_stores.clear();
	if (held_value == nullptr)
		return 0;
	std::size_t kept = 0;
	for (std::size_t i = 0; i < root_buffer.size(); i++) {
		node *root = root_buffer[i];
		if (stored_value(root) == held_value)
			held_stores.push_back(root);
		else
			root_buffer[kept++] = root;
	}
	root_buffer.resize(kept);
	root_buffer.insert(root_buffer.end(), held_stores.begin(), held_stores.end());
	return int(held_stores.size());
}

void linearize_held_exit_stores()
{
	if (!held_stores.empty())
		linearize_graphs(held_stores.data(), int(held_stores.size()));
	held_stores.clear();
}

live_registers store_and_linearize_exit(const exit_layout &exit, node *held_value)
{
	store_a_stack(exit);
	store_b_stack(exit);
	int32_t b_change = stacks.b_memory_shift + stacks.b_exit_run + stacks.b_top;
	free_spill_offset = b_change < 0 ? int32_t(8u * uint32_t(b_change)) : 0;
	root_buffer.clear();
	collect_roots(stacks.b_elements, stacks.b_memory_shift + stacks.b_exit_run + stacks.b_top > 0);
	collect_roots(stacks.a_elements, stacks.a_memory_shift + stacks.a_exit_registers + stacks.a_top > 0);
	drop_fill_roots_that_others_reach();
	add_unreached_effects();
	int held = hold_stores_of(held_value);
	linearize_block_roots_holding(root_buffer.data(), int(root_buffer.size()), held);

	live_registers live{};
	for (int32_t i = 0; i < stacks.a_exit_registers; i++)
		live.address_mask |= uint32_t(1) << i;
	b_register_layout layout = layout_b_registers(exit.b_count, exit.b_types, exit.integer_budget);
	for (int32_t i = 0; i < layout.integer_registers; i++)
		live.data_mask |= uint32_t(1) << i;
	for (int32_t i = 0; i < layout.float_registers; i++)
		live.float_mask |= uint32_t(1) << i;
	// Float registers are numbered from the deepest word, the mask from the top.
	for (int32_t l = 0; l < layout.float_registers; l++)
		if (layout.double_mask >> l & 1)
			live.double_mask |= uint32_t(1) << (layout.float_registers - 1 - l);
	hold_exit_registers(live);
	return live;
}

stack_displacements exit_displacements()
{
	stack_displacements d;
	// Wrapping, as in the slot offsets: the tops come from naturals.
	d.a_bytes = int32_t(8u * (0u - uint32_t(stacks.a_memory_shift) - uint32_t(stacks.a_exit_registers) -
	                          uint32_t(stacks.a_top)));
	d.b_bytes = int32_t(8u * (uint32_t(stacks.b_memory_shift) + uint32_t(stacks.b_exit_run) + uint32_t(stacks.b_top)));
	return d;
}
