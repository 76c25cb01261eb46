// Graph node constructors and the per-block graph state.
//
// The constructors carry the side effects that the later passes rely on:
// address preferences of address operands, the indexed load list, the
// block's register node tables, and the fill rule that keeps an allocation
// from writing words that a fill of the same node writes anyway.
#include "graph/node.h"

#include "driver/errors.h"
#include "driver/pools.h"
#include "graph/stack_room.h"

#include <cstddef>
#include <cstring>

// The three tables below expand the same list as the node_kind enumeration, so a node_kind value
// indexes each of them directly.
const char *const node_kind_names[] = {
#define NODE_KIND(name, value_class, family) #name,
#include "graph/node_kinds.h"
#undef NODE_KIND
};
// The array takes its size from the list, so this catches entries that add up to a different count
// than the enumeration.
static_assert(sizeof node_kind_names / sizeof node_kind_names[0] == number_of_node_kinds);

// The class is turned into a string and its first character taken, which gives one char per kind
// and no terminating zero; the size check below relies on that.
const char node_value_classes[] = {
#define NODE_KIND(name, value_class, family) #value_class[0],
#include "graph/node_kinds.h"
#undef NODE_KIND
};
static_assert(sizeof node_value_classes == number_of_node_kinds);

const node_family node_families[] = {
#define NODE_KIND(name, value_class, family) family##_family,
#include "graph/node_kinds.h"
#undef NODE_KIND
};
static_assert(sizeof node_families / sizeof node_families[0] == number_of_node_kinds);

graph_block_state graph_state;

// Zeroing empties the lists and clears the register node tables. The state points at nodes of the
// current block, so it has to be cleared before the next block builds graphs, or lookups would
// reach nodes that are gone.
void reset_graph_state()
{
	std::memset(&graph_state, 0, sizeof graph_state);
	reset_stack_room();
}

void record_effect(node *effect)
{
	effect_cell *cell = static_cast<effect_cell *>(block_alloc(sizeof(effect_cell)));
	cell->effect = effect;
	cell->next = graph_state.effects;
	graph_state.effects = cell;
}

// Allocates the header and the slots as one piece. The zero fill gives null operands, no recorded
// hints and LOCATION_NOT_CALCULATED, which constructors that leave slots unset count on. arity and
// slot_count are separate because many kinds keep bookkeeping in slots beyond, or instead of,
// their counted words.
node *new_node(node_kind kind, int arity, int slot_count)
{
	// The struct itself declares one slot, so one is allocated even when a kind asks for none.
	int allocated = slot_count > 0 ? slot_count : 1;
	std::size_t size = offsetof(node, slots) + sizeof(node_slot) * allocated;
	node *n = static_cast<node *>(block_alloc(size));
	std::memset(n, 0, size);
	n->kind = kind;
	n->arity = arity;
	n->slot_count = slot_count;
	return n;
}

node *new_unary(node_kind kind, node *operand)
{
	node *n = new_node(kind, 0, 1);
	n->slots[0].n = operand;
	return n;
}

node *new_dyadic(node_kind kind, node *slot0, node *slot1)
{
	node *n = new_node(kind, 0, 2);
	n->slots[0].n = slot0;
	n->slots[1].n = slot1;
	return n;
}

// The third slot stays null until new_test_o puts the overflow test of this operation there.
node *new_overflow_op(node_kind kind, node *right, node *left)
{
	node *n = new_node(kind, 0, 3);
	n->slots[0].n = right;
	n->slots[1].n = left;
	return n;
}

// Links both ways: the test has the operation as its operand, and the operation finds its test in
// slot 2. The operation therefore needs three slots, as new_overflow_op allocates. A second test
// of the same operation would replace the first in that slot.
node *new_test_o(node *operation)
{
	node *n = new_unary(test_o_node, operation);
	operation->slots[2].n = n;
	return n;
}

// Slot 0 is the target; slots 1 to number_of_arguments stay null for the caller to set.
node *new_node_args(node *target, int number_of_arguments)
{
	node *n = new_node(node_args_node, number_of_arguments + 1, number_of_arguments + 1);
	n->slots[0].n = target;
	return n;
}

static void take_reads_of_target(node *writer, node *target);
static void record_node_read(node *read);
static void record_node_write(node *writer);

// A copy counts as a read of its source and as a write of its destination, so it goes into both
// lists. Both operands are resolved to their latest version before the write is recorded; recorded
// earlier, the copy could be found as the newest version of its own destination. Slot 2 holds the
// reads it must wait for.
node *new_copy_node(node *source, node *destination)
{
	node *n = new_node(copy_node_node, 0, 3);
	n->slots[0].n = latest_version(source);
	n->slots[1].n = latest_version(destination);
	take_reads_of_target(n, n->slots[1].n);
	record_node_read(n);
	record_node_write(n);
	return n;
}

node *new_create(node *word0)
{
	node *n = new_node(create_node, 1, 1);
	n->slots[0].n = word0;
	return n;
}

node *new_create(node *word0, node *word1)
{
	node *n = new_node(create_node, 2, 2);
	n->slots[0].n = word0;
	n->slots[1].n = word1;
	return n;
}

node *new_create(node *word0, node *word1, node *word2)
{
	node *n = new_node(create_node, 3, 3);
	n->slots[0].n = word0;
	n->slots[1].n = word1;
	n->slots[2].n = word2;
	return n;
}

// The word slots are null on return and are the caller's to set.
node *new_create_n(int number_of_words)
{
	return new_node(create_node, number_of_words, number_of_words);
}

node *new_create_r(node *descriptor, node *value)
{
	node *n = new_node(create_r_node, 2, 2);
	n->slots[0].n = descriptor;
	n->slots[1].n = value;
	return n;
}

node *new_create_rs(node *descriptor, node *value)
{
	node *n = new_create_r(descriptor, value);
	n->kind = create_rs_node;
	return n;
}

node *new_exit_false(label *target, node *condition, node *value)
{
	node *n = new_node(exit_false_node, 0, 3);
	n->slots[0].l = target;
	n->slots[1].n = condition;
	n->slots[2].n = value;
	return n;
}

// The node whose words a write to target changes: a keep stands for its
// value.
static node *written_node(node *target)
{
	while (target != nullptr && target->kind == keep_node)
		target = target->slots[1].n;
	return target;
}

// Whether two addresses are the same node, or the same word (load_id) of
// the same node: an argument block filled in place is reached through a
// load of its own.
static bool same_address(const node *a, const node *b)
{
	// Both chains are followed in step. Two separate load_id nodes with offset 8 on the same node
	// X differ as pointers, but their kinds and offsets agree, so the walk moves to X on both
	// sides and succeeds. A differing offset or another kind ends it with false.
	while (a != b) {
		if (a->kind != load_id_node || b->kind != load_id_node || a->slots[0].i != b->slots[0].i)
			return false;
		a = a->slots[1].n;
		b = b->slots[1].n;
	}
	return true;
}

// The address a read reads from: a node copy reads its source.
static node *read_address(const node *read)
{
	// The kinds put in node_reads other than node copies keep their address in slot 1; a new kind
	// of read has to do the same or be handled here.
	return read->kind == copy_node_node ? read->slots[0].n : read->slots[1].n;
}

static node *written_by(const node *writer)
{
	return writer->kind == copy_node_node ? writer->slots[1].n : written_node(writer->slots[0].n);
}

// Follows writes forward: if fill F1 wrote n and fill F2 wrote F1, n gives F2. The list is newest
// first, so the first match is the newest writer. A writer is made after the node it writes, so
// each step moves to a later node and the walk ends.
node *latest_version(node *n)
{
	for (;;) {
		node *newer = nullptr;
		for (read_cell *cell = graph_state.node_writes; cell != nullptr && newer == nullptr; cell = cell->next)
			if (written_by(cell->read) == n)
				newer = cell->read;
		if (newer == nullptr)
			return n;
		n = newer;
	}
}

static void record_node_write(node *writer)
{
	read_cell *cell = static_cast<read_cell *>(block_alloc(sizeof(read_cell)));
	cell->read = writer;
	cell->next = graph_state.node_writes;
	graph_state.node_writes = cell;
}

// Keeps in the writer's last slot a list of the reads of the written node's
// words made so far.  They stay in the block's list: a later write to the
// same node (through another entry that still holds it) must come after
// them too.
static void take_reads_of_target(node *writer, node *target)
{
	node *written = written_node(target);
	read_cell *taken = nullptr;
	for (read_cell *cell = graph_state.node_reads; cell != nullptr; cell = cell->next)
		if (cell->read != written && cell->read != writer && same_address(read_address(cell->read), written)) {
			// The match gets a cell of its own because the original must stay linked in the
			// block's list. Prepending while walking from newest to oldest leaves the taken list
			// oldest first.
			read_cell *copy = static_cast<read_cell *>(block_alloc(sizeof(read_cell)));
			copy->read = cell->read;
			copy->next = taken;
			taken = copy;
		}
	// The last slot lies beyond the words counted by arity: a fill of arity 2 has three slots, and
	// slot 2 holds this list. Code that walks the slots by arity does not meet it.
	writer->slots[writer->slot_count - 1].p = taken;
}

// Compares the address pointer itself, unlike take_reads_of_target: a read through a separate but
// equal load_id is not counted, nor is one recorded against another version of the node.
bool has_node_reads(const node *n)
{
	for (read_cell *cell = graph_state.node_reads; cell != nullptr; cell = cell->next)
		if (read_address(cell->read) == n)
			return true;
	return false;
}

// Valid only for the fill kinds and copy_node; in other kinds the last slot holds something else.
read_cell *reads_before_write(const node *writer)
{
	return static_cast<read_cell *>(writer->slots[writer->slot_count - 1].p);
}

// Tests two half-open byte ranges for overlap. A floads_id at offset 12 covers bytes 12 to 15: for
// word 1, 12 < 16 and 16 > 8 hold, so it overlaps; for word 0, 12 < 8 fails. A load_multiple of 3
// words at offset 8 covers words 1 to 3. The 64-bit arithmetic keeps large offsets and word
// numbers from overflowing.
bool read_overlaps_word(const node *read, int32_t word)
{
	int64_t size;
	switch (read->kind) {
	case load_b_id_node: size = 1; break;
	case load_des_id_node: size = 2; break;
	case floads_id_node: size = 4; break;
	case load_multiple_node: size = 8 * int64_t(read->arity); break;
	case copy_node_node: size = 24; break;
	default: size = 8; break;
	}
	int64_t offset = read->kind == copy_node_node ? 0 : read->slots[0].i;
	return offset < 8 * int64_t(word) + 8 && offset + size > 8 * int64_t(word);
}

static bool word_is_read(const node *fill, int32_t word)
{
	for (read_cell *cell = reads_before_write(fill); cell != nullptr; cell = cell->next)
		if (read_overlaps_word(cell->read, word))
			return true;
	return false;
}

// The fill writes the first written_words words of its target itself, so an
// allocation of the target in this block need not write them, except the
// words read before the fill: the reads need them in memory.
static void apply_fill_rule(node *fill, node *target, int written_words)
{
	// This must come first: word_is_read below looks at the list stored here, and an empty one
	// would let words be dropped that earlier reads still need.
	take_reads_of_target(fill, target);
	record_node_write(fill);
	// The fill writes through the target's address, so the target is pushed towards an address
	// register.
	target->address_preference++;
	if (target->kind == node_args_node)
		target->kind = node_args_filled_node;
	else if (target->kind == create_node) {
		// Clamped to the words the create has. With a create of 3 words, 2 written words and an
		// earlier load_id at offset 8, word 0 becomes null, word 1 stays because it is read, and
		// word 2 stays because the fill does not cover it. A null slot means the allocation leaves
		// that word unwritten.
		int k = written_words < target->arity ? written_words : target->arity;
		for (int i = 0; i < k; i++)
			if (!word_is_read(fill, i))
				target->slots[i].n = nullptr;
	}
}

// Like the other fill constructors, this resolves the target before making the node, so a second
// fill of a node is chained onto the first. Its target is then a fill and no longer the create,
// and apply_fill_rule leaves the create's words alone.
node *new_fill(node *target, node *source)
{
	target = latest_version(target);
	node *n = new_node(fill_node, 2, 3);
	n->slots[0].n = target;
	n->slots[1].n = source;
	apply_fill_rule(n, target, 1);
	return n;
}

node *new_fill(node *target, node *descriptor, node *word1)
{
	target = latest_version(target);
	node *n = new_node(fill_node, 3, 4);
	n->slots[0].n = target;
	n->slots[1].n = descriptor;
	n->slots[2].n = word1;
	apply_fill_rule(n, target, 2);
	return n;
}

node *new_fill(node *target, node *descriptor, node *word1, node *word2)
{
	target = latest_version(target);
	node *n = new_node(fill_node, 4, 5);
	n->slots[0].n = target;
	n->slots[1].n = descriptor;
	n->slots[2].n = word1;
	n->slots[3].n = word2;
	apply_fill_rule(n, target, 3);
	return n;
}

// The caller sets slots 1 to number_of_words; the slot after them already holds the list of
// earlier reads and must not be overwritten. The count 2 passed to the fill rule needs
// number_of_words to be at least 2, since a create loses its words 0 and 1 on that promise. Words
// from 2 up are still written by the create.
node *new_fill_n(node *target, int number_of_words)
{
	target = latest_version(target);
	node *n = new_node(fill_node, number_of_words + 1, number_of_words + 2);
	n->slots[0].n = target;
	apply_fill_rule(n, target, 2);
	return n;
}

node *new_fill_r(node *target, node *descriptor, node *value)
{
	target = latest_version(target);
	node *n = new_node(fill_r_node, 3, 4);
	n->slots[0].n = target;
	n->slots[1].n = descriptor;
	n->slots[2].n = value;
	apply_fill_rule(n, target, 3);
	return n;
}

node *new_fill_rs(node *target, node *descriptor, node *value)
{
	node *n = new_fill_r(target, descriptor, value);
	// Changing the kind afterwards is harmless to the bookkeeping: the write list holds the node's
	// pointer, and the fill kinds share one slot layout for target and reads.
	n->kind = fill_rs_node;
	return n;
}

static node *new_slot_node(node_kind kind, int32_t offset, int32_t register_number)
{
	node *n = new_node(kind, 0, 2);
	n->slots[0].i = offset;
	n->slots[1].i = register_number;
	return n;
}

node *new_load(int32_t offset, int32_t register_number)
{
	return new_slot_node(load_node, offset, register_number);
}

node *new_fload(int32_t offset, int32_t register_number)
{
	return new_slot_node(fload_node, offset, register_number);
}

node *new_floads(int32_t offset, int32_t register_number)
{
	return new_slot_node(floads_node, offset, register_number);
}

node *new_load_i(int64_t value)
{
	node *n = new_node(load_i_node, 0, 1);
	n->slots[0].i = value;
	return n;
}

node *new_fconst(double value)
{
	node *n = new_node(fconst_node, 0, 1);
	n->slots[0].d = value;
	return n;
}

node *new_fconsts(float value)
{
	node *n = new_node(fconsts_node, 0, 1);
	n->slots[0].i = 0;
	// The float covers four of the slot's eight bytes; the others stay zero, so the slot read as
	// an integer has a defined value.
	n->slots[0].f = value;
	return n;
}

static void record_node_read(node *read)
{
	read_cell *cell = static_cast<read_cell *>(block_alloc(sizeof(read_cell)));
	cell->read = read;
	cell->next = graph_state.node_reads;
	graph_state.node_reads = cell;
}

// Resolving the address makes a read after a fill depend on the fill node, and so see the new
// words. The preference goes to that resolved node, not to the one passed in. Once recorded, the
// read is picked up by later fills and node copies of the same address.
static node *new_address_load(node_kind kind, int32_t offset, node *address)
{
	node *n = new_node(kind, 0, 2);
	address = latest_version(address);
	n->slots[0].i = offset;
	n->slots[1].n = address;
	address->address_preference++;
	record_node_read(n);
	return n;
}

node *new_load_id(int32_t offset, node *address)
{
	return new_address_load(load_id_node, offset, address);
}

node *new_load_b_id(int32_t offset, node *address)
{
	return new_address_load(load_b_id_node, offset, address);
}

node *new_load_des_id(int32_t offset, node *address)
{
	return new_address_load(load_des_id_node, offset, address);
}

node *new_fload_id(int32_t offset, node *address)
{
	return new_address_load(fload_id_node, offset, address);
}

node *new_floads_id(int32_t offset, node *address)
{
	return new_address_load(floads_id_node, offset, address);
}

// 32-bit elements carry two more bits in the packed form: their scale shift
// sits above the two low bits.
static int64_t packed_offset(node_kind kind, int32_t offset, int scale_shift)
{
	// With offset 8, a 32-bit element of shift 2 packs to 8 * 16 + 2 * 4 = 136, and an 8-byte
	// element of shift 3 in the other form to 8 * 4 + 3 = 35. The shift must lie in 0 to 3 or it
	// would run into the offset bits. Widening first keeps a large offset from overflowing.
	if (kind == load_s_x_node || kind == store_s_x_node)
		return int64_t(offset) * 16 + scale_shift * 4;
	return int64_t(offset) * 4 + scale_shift;
}

node *new_load_x(node_kind kind, node *array, int32_t offset, int scale_shift, node *index)
{
	if (node_family_of(kind) != indexed_load_family)
		internal_error("new_load_x");
	node *n = new_node(kind, 0, 4);
	n->slots[X_ARRAY].n = array;
	n->slots[X_PACKED].i = packed_offset(kind, offset, scale_shift);
	n->slots[X_INDEX].n = index;
	// The load becomes the new head of the block's list, which is what a later new_store_x
	// captures to know the loads made before it.
	n->slots[X_LOAD_LINK].n = graph_state.indexed_load_list;
	graph_state.indexed_load_list = n;
	array->address_preference++;
	return n;
}

// Removes one conversion wrapper, so the store refers to the underlying old value itself; null and
// other kinds pass through unchanged.
static node *unwrap_view(node *old_value, node_kind wrapper)
{
	if (old_value != nullptr && old_value->kind == wrapper)
		return old_value->slots[0].n;
	return old_value;
}

static node *new_stack_store(node_kind kind, int32_t offset, int32_t register_number, node *value,
                             node *old_value)
{
	node *n = new_node(kind, 0, 4);
	n->slots[0].i = offset;
	n->slots[1].i = register_number;
	n->slots[2].n = value;
	n->slots[3].n = old_value;
	return n;
}

node *new_store(int32_t offset, int32_t register_number, node *value, node *old_value)
{
	return new_stack_store(store_node, offset, register_number, value, unwrap_view(old_value, tof_node));
}

node *new_fstore(int32_t offset, int32_t register_number, node *value, node *old_value)
{
	return new_stack_store(fstore_node, offset, register_number, value, unwrap_view(old_value, tof_node));
}

node *new_fstores(int32_t offset, int32_t register_number, node *value, node *old_value)
{
	return new_stack_store(fstores_node, offset, register_number, value,
	                       unwrap_view(old_value, tofs_node));
}

static node *new_register_store_of(node_kind kind, int32_t register_number, node *value)
{
	node *n = new_node(kind, 0, 2);
	n->slots[0].i = register_number;
	n->slots[1].n = value;
	return n;
}

node *new_register_store(int32_t register_number, node *value)
{
	// Tells the result which register its word should end up in. The form 2 * r + 1 is odd and so
	// never 0, which means no hint: D0 gives 1, register 2 gives 5 and register -1 gives -1. If
	// several stores take the same result, the last one made decides.
	if (value->kind == result_node)
		value->slots[1].i = 2 * int64_t(register_number) + 1;
	return new_register_store_of(register_store_node, register_number, value);
}

node *new_fregister_store(int32_t register_number, node *value)
{
	return new_register_store_of(fregister_store_node, register_number, value);
}

node *new_fregister_stores(int32_t register_number, node *value)
{
	return new_register_store_of(fregister_stores_node, register_number, value);
}

node *new_store_x(node_kind kind, node *value, node *array, int32_t offset, int scale_shift, node *index)
{
	switch (kind) {
	case store_x_node: case store_s_x_node:
	case fstore_x_node: case fstores_x_node: case fstore_s_x_node:
		break;
	case store_b_x_node:
		// Byte elements are never scaled, whatever shift the caller passed.
		scale_shift = 0;
		break;
	default:
		internal_error("new_store_x");
	}
	node *n = new_node(kind, 0, 5);
	n->slots[XS_VALUE].n = value;
	n->slots[XS_ARRAY].n = array;
	n->slots[XS_PACKED].i = packed_offset(kind, offset, scale_shift);
	n->slots[XS_INDEX].n = index;
	// A snapshot of the list head. Later loads are put in front of it and so are not reachable
	// from this store.
	n->slots[XS_LOAD_LIST].n = graph_state.indexed_load_list;
	array->address_preference++;
	return n;
}

node *new_label_address(label *l)
{
	node *n = new_node(label_address_node, 0, 2);
	n->slots[0].l = l;
	return n;
}

// arity 1 marks the form with an offset; the form above has arity 0 and a zero slot 1.
node *new_label_address(label *l, int32_t offset)
{
	node *n = new_node(label_address_node, 1, 2);
	n->slots[0].l = l;
	n->slots[1].i = offset;
	return n;
}

node *new_descriptor_address(label *l, int arity)
{
	node *n = new_node(descriptor_address_node, 0, 2);
	n->slots[0].l = l;
	// The arity passed in survives only in this value, 18 for arity 2; the node's own arity field
	// stays 0.
	n->slots[1].i = int64_t(arity) * 8 + 2;
	return n;
}

// Slots 2 and up, one for each word, start null and are filled by new_result. The read is
// recorded, so a later fill of the same address waits for all the words it covers.
node *new_load_multiple(int32_t offset, node *address, int number_of_words)
{
	node *n = new_node(load_multiple_node, number_of_words, number_of_words + 2);
	n->slots[0].i = offset;
	n->slots[1].n = latest_version(address);
	record_node_read(n);
	return n;
}

// The word number is kept in arity, and the multiple gets a link back in slot 2 + word_number. The
// range check protects that store from running past the slots. A second result for the same word
// replaces the first link.
node *new_result(int word_number, node *multiple)
{
	if (word_number < 0 || word_number >= multiple->arity)
		internal_error("new_result");
	node *n = new_node(result_node, word_number, 2);
	n->slots[0].n = multiple;
	multiple->slots[2 + word_number].n = n;
	return n;
}

node *new_gregister(int32_t register_number)
{
	node *n = new_node(gregister_node, 0, 1);
	n->slots[0].i = register_number;
	if (register_number >= -3 && register_number <= -1)
		graph_state.a_register_nodes[~register_number] = n;
	else if (register_number >= 0 && register_number <= 6)
		graph_state.d_register_nodes[register_number] = n;
	return n;
}

static node *new_float_register_node(int32_t register_number, uint8_t width)
{
	node *n = new_node(fregister_node, 0, 1);
	n->slots[0].i = register_number;
	// This kind has no operands to order, so the field carries the width instead.
	n->order = width;
	if (register_number >= 0 && register_number <= 7)
		graph_state.f_register_nodes[register_number] = n;
	return n;
}

node *new_fregister(int32_t register_number)
{
	return new_float_register_node(register_number, 2);
}

node *new_fregisters(int32_t register_number)
{
	return new_float_register_node(register_number, 1);
}

node *new_keep(node *effect, node *value)
{
	return new_dyadic(keep_node, effect, value);
}

node *new_fkeep(node *effect, node *value)
{
	return new_dyadic(fkeep_node, effect, value);
}

// The replacement takes the old node's place in the indexed load list, so
// that stores made after the old load still find it.
static void replace_in_load_list(node *old_load, node *new_load)
{
	// The caller has already copied the old node's link into the new one; without that, the rest
	// of the list would be lost here. If the old load is not in the list, nothing changes.
	if (graph_state.indexed_load_list == old_load) {
		graph_state.indexed_load_list = new_load;
		return;
	}
	for (node *l = graph_state.indexed_load_list; l != nullptr; l = l->slots[X_LOAD_LINK].n)
		if (l->slots[X_LOAD_LINK].n == old_load) {
			l->slots[X_LOAD_LINK].n = new_load;
			return;
		}
}

// Gives a view of an integer-class graph as a real. Plain loads are rebuilt as real loads of the
// same place, which avoids a move between register classes; a conversion that this one undoes is
// dropped; everything else is wrapped in tof or tofs. The result may be an existing shared node,
// so callers cannot assume it is fresh.
static node *to_real_graph(node *n, bool is_double)
{
	switch (n->kind) {
	case load_node:
		return new_slot_node(is_double ? fload_node : floads_node, int32_t(n->slots[0].i),
		                     int32_t(n->slots[1].i));
	case load_id_node: {
		node *r = new_node(is_double ? fload_id_node : floads_id_node, 0, 2);
		r->slots[0] = n->slots[0];
		r->slots[1] = n->slots[1];
		return r;
	}
	case load_x_node: {
		node *r = new_node(is_double ? fload_x_node : floads_x_node, 0, 4);
		// The copy includes the list link, which replace_in_load_list needs in place before it
		// swaps the nodes.
		for (int i = 0; i < 4; i++)
			r->slots[i] = n->slots[i];
		replace_in_load_list(n, r);
		return r;
	}
	case result_node: {
		node *multiple = n->slots[0].n;
		int word = n->arity;
		node *r = new_node(is_double ? fresult_node : fresults_node, word, 2);
		r->slots[0].n = multiple;
		// The link must name the real node, since the linearizer turns the result nodes it finds
		// here into the loaded registers.
		multiple->slots[2 + word].n = r;
		if (word + 1 < multiple->arity)
			multiple->slots[2 + word + 1].n = nullptr;
		return r;
	}
	case fromf_node:
		// Only the matching width cancels. A fromf asked for as float32 is not unwrapped and ends
		// in the tofs wrapper below.
		if (is_double)
			return n->slots[0].n;
		break;
	case fromfs_node:
		if (!is_double)
			return n->slots[0].n;
		break;
	default:
		break;
	}
	return new_unary(is_double ? tof_node : tofs_node, n);
}

node *to_double_graph(node *n)
{
	return to_real_graph(n, true);
}

node *to_float32_graph(node *n)
{
	return to_real_graph(n, false);
}
