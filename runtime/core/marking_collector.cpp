// Marking and compacting collector: the heap as one space with a mark bit
// vector, used from the start with -gcm and for good once the copying
// collector has found the heap too full.
//
// Heap-pointer map (marking layout):
//
//   [mark bits: one bit per heap word][heap ........................ end]
//    group g = 32-bit word g           live objects, then free space
//    bit i of group g <-> word 32g+i   compaction pointer -> rdi, area end
//
// After a switch from copying mode the bits may lie after the heap instead.
// Pointers that do not point into [heap, end) are static nodes, strings or
// descriptors' static nodes and are never followed.
//
// Header (word 0 of a node), bits 1..0:
//
//   ..........10  head normal form: descriptor pointer D + 2 + 8k
//   ..........00  thunk: node entry address (arity word at entry - 4)
//   ..........01  during compaction: head of a chain of node slots, the
//                 word minus 1 is the last slot threaded
//   ..........11  during compaction, first word of an argument block: head
//                 of a chain of rest pointers, minus 3 is the last slot
//                 threaded (for a block of basic words only with the mark
//                 bit of its second word set)
//
// A block's first word may be any value (a basic word, or a pointer that is
// itself threaded into another chain), so block chains are delimited by
// mark bits, not tags: bit(block + 8) says the block is a chain head, and a
// rest-pointer slot in a block chain has its own bit set when it holds a
// link and clear when it holds the block's real first word. While a block is
// a chain head, the contents of its first word live in that last slot; every
// read or write of the first word goes there (physical_slot).
//
// Compaction, in passes:
//   1. Marking with threading. Every root is threaded into its target;
//      every field slot whose target lies at or below the slot is threaded
//      into the target's chain; selectors with an evaluated, unmarked
//      argument and indirections are bypassed (the slot takes the field or
//      target). After it: each live object has its head bit set, the other
//      bits are the block-chain delimiters; every reference from a root or
//      from above its target hangs in the target's chain.
//   2. Finalizers. Dead finalizer nodes move to the pending list, which is
//      then marked as a root; all finalizer nodes carry FinalizerGCTemp, so
//      their list links are pointer fields. After it: the finalizer lists
//      are threaded like any other reference.
//   3. Sliding. Objects are visited in address order through the head bits.
//      Each object's chain is complete when it is reached (references from
//      below were threaded in this pass when their objects moved); it is
//      unthreaded, writing the new address into every slot, the object is
//      moved down, and its references to objects not yet reached are
//      threaded at their new locations. After it: every live object lies
//      below the compaction pointer in its old order, every reference holds
//      a new address, and the bits of the processed range are clear.
//   4. Finalizer nodes get their Finalizer descriptor back.
#include "runtime.h"
#include <windows.h>
#include <cstring>
#include <initializer_list>

namespace {

struct mark_entry {
	word object;
	word block_owner;   // descriptor of the owner when object is an argument block, else 0
};

// The explicit stack of objects still to be scanned. It starts in a buffer
// on the machine stack and spills into the process heap when that is full,
// so no shape of graph recurses on the machine stack.
struct mark_stack {
	mark_entry local[1000];
	mark_entry *items = local;
	word count = 0, capacity = 1000;
	~mark_stack()
	{
		if (items != local)
			HeapFree(GetProcessHeap(), 0, items);
	}
	void push(word object, word owner)
	{
		if (count == capacity) {
			word bigger = capacity * 2;
			auto *grown = static_cast<mark_entry *>(HeapAlloc(GetProcessHeap(), 0, bigger * sizeof(mark_entry)));
			if (!grown)
				runtime_error("Heap full.\n", true);
			std::memcpy(grown, items, count * sizeof(mark_entry));
			if (items != local)
				HeapFree(GetProcessHeap(), 0, items);
			items = grown;
			capacity = bigger;
		}
		items[count++] = {object, owner};
	}
};

struct heap_view {
	word base, end;
	std::uint32_t *bits;
};

bool in_heap(const heap_view &h, word p) { return p >= h.base && p < h.end; }

bool bit_at(const heap_view &h, word p)
{
	word i = (p - h.base) / 8;
	return (h.bits[i / 32] >> (i % 32)) & 1;
}
void set_bit(const heap_view &h, word p)
{
	word i = (p - h.base) / 8;
	h.bits[i / 32] |= std::uint32_t(1) << (i % 32);
}
void clear_bit(const heap_view &h, word p)
{
	word i = (p - h.base) / 8;
	h.bits[i / 32] &= ~(std::uint32_t(1) << (i % 32));
}
void clear_bits(const heap_view &h, word from, word words)
{
	for (word i = 0; i < words; ++i)
		clear_bit(h, from + 8 * i);
}

word *slot_at(word p) { return reinterpret_cast<word *>(p); }

// Where the contents of pointer slot s live: a block's first word, while
// the block is a chain head, lives in the last slot of its chain. No pointer
// slot holds a value with the low bits 11 otherwise (pointers are even,
// headers end in 10 or 00, node links in 01).
word physical_slot(const heap_view &h, word s)
{
	word x = *slot_at(s);
	if ((x & 3) != 3)
		return s;
	word slot = x - 3;
	while (bit_at(h, slot))
		slot = *slot_at(slot) - 3;
	return slot;
}

// The real header of a node whose first word may head a chain.
word node_header(const heap_view &h, word n)
{
	word x = *slot_at(n);
	while (x & 1)
		x = *slot_at(physical_slot(h, x - 1));
	return x;
}

void thread_into_node(word slot, word target)
{
	*slot_at(slot) = *slot_at(target);
	*slot_at(target) = slot + 1;
}

void thread_into_block(const heap_view &h, word slot, word block)
{
	*slot_at(slot) = *slot_at(block);
	*slot_at(block) = slot + 3;
	if (!bit_at(h, block + 8))
		set_bit(h, block + 8);
	else
		set_bit(h, slot);
}

word element_words(word count, word elem)
{
	if (elem == descriptor_pointer(bool_descriptor))
		return (count + 7) / 8;
	if (elem == descriptor_pointer(int32_descriptor) || elem == descriptor_pointer(real32_descriptor))
		return (count + 1) / 2;
	return count;
}

// Words of a node with header x, its argument block not included.
word node_words(const word *n, word x)
{
	if (!(x & 2)) {
		std::int32_t arity = entry_arity(x);
		if (arity < 0)
			return 3;
		word a = arity & 0xff;
		return a + 1 > 3 ? a + 1 : 3;
	}
	unsigned k = descriptor_arity(x);
	if (k == 0) {
		if (x == descriptor_pointer(array_descriptor)) {
			word count = n[1], elem = n[2];
			if (elem == 0)
				return 3 + count;
			if (descriptor_arity(elem) >= 256)
				return 3 + count * (descriptor_arity(elem) - 256);
			return 3 + element_words(count, elem);
		}
		if (x == descriptor_pointer(string_descriptor))
			return 2 + (n[1] + 7) / 8;
		if (x >= descriptor_pointer(real_descriptor) && x <= descriptor_pointer(char_descriptor))
			return 2;
		return 1;
	}
	if (k >= 256)
		k -= 256;
	return k <= 2 ? 1 + k : 3;
}

// Words and pointer words of the argument block of a node with header x.
word block_words(word x) { return descriptor_arity(x) >= 256 ? descriptor_arity(x) - 257 : descriptor_arity(x) - 1; }
word block_pointer_words(word x)
{
	if (descriptor_arity(x) < 256)
		return descriptor_arity(x) - 1;
	unsigned a = descriptor_missing_bytes(x);
	return a >= 2 ? a - 1 : 0;
}
// Calls visit(offset, is_rest_pointer) for every pointer word of a node
// with header x (offsets in words from the node).
template <typename visitor> void each_pointer_word(const word *n, word x, visitor visit)
{
	if (!(x & 2)) {
		std::int32_t arity = entry_arity(x);
		if (arity < 0) {
			visit(1, false);
			return;
		}
		word a = arity & 0xff, b = (arity >> 8) & 0xff;
		for (word i = 1; i + b <= a; ++i)
			visit(i, false);
		return;
	}
	unsigned k = descriptor_arity(x);
	if (k == 0) {
		if (x != descriptor_pointer(array_descriptor))
			return;
		word count = n[1], elem = n[2];
		if (elem == 0) {
			for (word i = 0; i < count; ++i)
				visit(3 + i, false);
		} else if (descriptor_arity(elem) >= 256) {
			word fields = descriptor_arity(elem) - 256;
			unsigned a = descriptor_missing_bytes(elem);
			for (word e = 0; e < count; ++e)
				for (word i = 0; i < a; ++i)
					visit(3 + e * fields + i, false);
		}
		return;
	}
	if (k >= 256) {
		word fields = k - 256;
		unsigned a = descriptor_missing_bytes(x);
		if (fields <= 2) {
			for (word i = 0; i < a; ++i)
				visit(1 + i, false);
			return;
		}
		if (a)
			visit(1, false);
		visit(2, true);
		return;
	}
	visit(1, false);
	if (k == 2)
		visit(2, false);
	else if (k > 2)
		visit(2, true);
}

struct compactor {
	heap_view h;
	mark_stack stack;
	word marked_words = 0;

	void mark(word object, word words, word owner)
	{
		set_bit(h, object);
		marked_words += words;
		stack.push(object, owner);
	}

	// Field f (byte offset, f >= 24 in the block) of an unmarked evaluated
	// node, or false when the field lies in a block that is marked already
	// (its words may be threaded).
	bool unthreaded_field(const word *node, word f, word *field)
	{
		if (f <= 16) {
			*field = node[f / 8];
			return true;
		}
		word block = node[2];
		if (in_heap(h, block) && bit_at(h, block))
			return false;
		*field = slot_at(block)[(f - 24) / 8];
		return true;
	}

	// The node that slot value v stands for once selectors and indirections
	// are bypassed; 0 when v is to be kept as it is.
	word bypass(word v)
	{
		word *n = slot_at(v);
		word x = n[0];
		if (x & 2)
			return 0;
		std::int32_t arity = entry_arity(x);
		if (arity >= 0)
			return 0;
		if (arity == ARITY_INDIRECTION) {
			// a chain of indirections that comes back to itself is kept
			word p = n[1];
			for (word steps = 0; in_heap(h, p); ++steps) {
				if (p == v || steps > 1000000)
					return 0;
				word *q = slot_at(p);
				if ((q[0] & 3) != 0 || entry_arity(q[0]) != ARITY_INDIRECTION || bit_at(h, p))
					break;
				p = q[1];
			}
			return n[1];
		}
		word argument = n[1];
		if (in_heap(h, argument) && bit_at(h, argument))
			return 0;
		const word *record = slot_at(argument);
		word rd = record[0];
		if (!(rd & 2))
			return 0;
		word sd = entry_descriptor(x);
		const std::uint16_t *selector = reinterpret_cast<const std::uint16_t *>(sd);
		word f = selector[2];
		if (arity == ARITY_BASIC_RECORD_SELECTOR) {
			word f1, f2 = 0;
			if (!unthreaded_field(record, f, &f1) || (selector[3] && !unthreaded_field(record, selector[3], &f2)))
				return 0;
			n[0] = *reinterpret_cast<const word *>(sd - 8);
			n[1] = f1;
			n[2] = f2;
			return 0;
		}
		if (arity == ARITY_TUPLE_SELECTOR && f == 16 && descriptor_arity(rd) > 2)
			f = 24;
		word field;
		if (!unthreaded_field(record, f, &field) || field == v)
			return 0;
		return field;
	}

	// Marks what logical slot s refers to and threads s when its target lies
	// at or below it (always for a root).
	void process_slot(word s, bool root)
	{
		// a ring of selectors that select one another is kept as thunks
		for (int bypasses = 0;; ++bypasses) {
			word p = physical_slot(h, s);
			word v = *slot_at(p);
			if (!in_heap(h, v))
				return;
			if (!bit_at(h, v)) {
				word target = bypasses < 64 ? bypass(v) : 0;
				if (target) {
					*slot_at(p) = target;
					continue;
				}
				word *n = slot_at(v);
				mark(v, node_words(n, n[0]), 0);
			}
			if (root || v <= s)
				thread_into_node(p, v);
			return;
		}
	}

	void process_rest_pointer(word r, word owner_header)
	{
		word block = *slot_at(r);
		if (!in_heap(h, block))
			return;
		if (!bit_at(h, block))
			mark(block, block_words(owner_header), owner_header);
		if (block <= r)
			thread_into_block(h, r, block);
	}

	void scan(const mark_entry &e)
	{
		if (e.block_owner) {
			word pointers = block_pointer_words(e.block_owner);
			for (word i = 0; i < pointers; ++i)
				process_slot(e.object + 8 * i, false);
			return;
		}
		const word *n = slot_at(e.object);
		word x = node_header(h, e.object);
		each_pointer_word(n, x, [&](word offset, bool rest) {
			if (rest)
				process_rest_pointer(e.object + 8 * offset, x);
			else
				process_slot(e.object + 8 * offset, false);
		});
	}

	void drain()
	{
		while (stack.count) {
			mark_entry e = stack.items[--stack.count];
			scan(e);
		}
	}

	void mark_root_range(word *from, word count)
	{
		for (word i = 0; i < count; ++i) {
			process_slot(as_word(from + i), true);
			drain();
		}
	}
};

void set_header(const heap_view &h, word n, word header)
{
	word s = n;
	while (*slot_at(s) & 1)
		s = physical_slot(h, *slot_at(s) - 1);
	*slot_at(s) = header;
}

// Finalizers of unreachable nodes move to the pending list; both lists are
// then references like any other (pass 2 above).
void thread_finalizer_lists(compactor &c)
{
	const heap_view &h = c.h;
	word live = empty_list_node(), *tail = &live;
	word pending = pending_finalizer_list;
	for (word f = finalizer_list; f != empty_list_node();) {
		word *node = slot_at(f);
		word next = node[1];
		if (in_heap(h, f) && !bit_at(h, f)) {
			node[0] = descriptor_pointer(finalizer_gc_temp_descriptor);
			node[1] = pending;
			pending = f;
		} else {
			set_header(h, f, descriptor_pointer(finalizer_gc_temp_descriptor));
			*tail = f;
			tail = &node[1];
		}
		f = next;
	}
	*tail = empty_list_node();
	finalizer_list = live;
	pending_finalizer_list = pending;
	// links between live nodes from above their target were not threaded
	// while the nodes were plain records
	for (word f = finalizer_list; f != empty_list_node();) {
		word next = slot_at(f)[1];
		if (in_heap(h, next) && next <= f + 8)
			thread_into_node(f + 8, next);
		f = next;
	}
	c.process_slot(as_word(&finalizer_list), true);
	c.drain();
	c.process_slot(as_word(&pending_finalizer_list), true);
	c.drain();
}

void restore_finalizer_descriptors()
{
	for (word l : {finalizer_list, pending_finalizer_list})
		for (word f = l; f != empty_list_node(); f = slot_at(f)[1])
			slot_at(f)[0] = descriptor_pointer(finalizer_descriptor);
}

// The first set bit at word index i or above, or `words` when none is.
word next_set_bit(const heap_view &h, word i, word words)
{
	word g = i / 32;
	word groups = (words + 31) / 32;
	if (g >= groups)
		return words;
	std::uint32_t group = h.bits[g] & (~std::uint32_t(0) << (i % 32));
	while (!group) {
		if (++g >= groups)
			return words;
		group = h.bits[g];
	}
	return 32 * g + __builtin_ctz(group);
}

// Pass 3: returns the compaction pointer. Bits below the scan position are
// ignored: they are delimiters of slots threaded at new locations.
word slide(const heap_view &h)
{
	word d = h.base;
	word heap_words = (h.end - h.base) / 8;
	for (word i = next_set_bit(h, 0, heap_words); i < heap_words;) {
		word p = h.base + 8 * i;
		word *n = slot_at(p);
		word words, owner = 0;
		if ((n[0] & 3) == 3) {
			// argument block: its chain holds rest pointers, the owner
			// starts 16 bytes before the first of them
			owner = node_header(h, n[0] - 3 - 16);
			words = block_words(owner);
			word s = n[0] - 3;
			while (bit_at(h, s)) {
				word next = *slot_at(s) - 3;
				clear_bit(h, s);
				*slot_at(s) = d;
				s = next;
			}
			n[0] = *slot_at(s);
			*slot_at(s) = d;
		} else {
			word x = n[0];
			while (x & 1) {
				word s = physical_slot(h, x - 1);
				x = *slot_at(s);
				*slot_at(s) = d;
			}
			n[0] = x;
			words = node_words(n, x);
		}
		clear_bits(h, p, words);
		std::memmove(slot_at(d), n, 8 * words);
		word *m = slot_at(d);
		if (owner) {
			word pointers = block_pointer_words(owner);
			for (word k = 0; k < pointers; ++k)
				if (in_heap(h, m[k]) && m[k] > p)
					thread_into_node(d + 8 * k, m[k]);
		} else {
			each_pointer_word(m, m[0], [&](word k, bool rest) {
				word v = m[k];
				if (!in_heap(h, v) || v <= p)
					return;
				if (rest)
					thread_into_block(h, d + 8 * k, v);
				else
					thread_into_node(d + 8 * k, v);
			});
		}
		d += 8 * words;
		i = next_set_bit(h, i + words, heap_words);
	}
	return d;
}

void write_number_line(const char *before, word value, const char *after)
{
	char digits[32];
	write_integer_text(static_cast<long long>(value), digits);
	write_error_text(before);
	write_error_text(digits);
	write_error_text(after);
}

heap_view view_of(thread_block *b)
{
	return {b->mark_heap_base, b->mark_heap_end, reinterpret_cast<std::uint32_t *>(b->mark_bit_vector)};
}

} // namespace

word gc_compact(thread_block *b)
{
	compactor c;
	c.h = view_of(b);
	std::memset(c.h.bits, 0, (c.h.end - c.h.base) / 64);
	b->mark_clear_pending = 1;
	b->mark_free_bytes = 0;
	b->sweep_free_bytes = 1000;
	b->gc_a_stack_pointer = b->saved_a_stack_pointer;
	for (word r = as_word(caf_list); r; r = slot_at(r)[-1])
		c.mark_root_range(slot_at(r) + 1, slot_at(r)[0]);
	c.mark_root_range(slot_at(b->a_stack_base), (b->saved_a_stack_pointer - b->a_stack_base) / 8);
	time_checkpoint(time_mark);
	thread_finalizer_lists(c);
	b->mark_words_marked = c.marked_words;
	word d = slide(c.h);
	restore_finalizer_descriptors();
	return d;
}

// Collection in marking mode, reached from gc_collect with the registers
// saved: compacts, then hands out the rest of the heap (capped by the
// allocation limit when marking was asked for from the start).
void gc_mark_collect(thread_block *b)
{
	word needed = b->needed_words;
	word d = gc_compact(b);
	word heap_bytes = b->mark_heap_end - b->mark_heap_base;
	long long free_words = static_cast<long long>((b->mark_heap_end - d) / 8);
	word used_bytes = d - b->mark_heap_base;
	if (free_words - static_cast<long long>(needed) < 0 || static_cast<word>(free_words) * 80 < heap_bytes) {
		time_checkpoint(time_compact);
		runtime_error("Heap full.\n", true);
	}
	word area_end = b->mark_heap_end;
	if (runtime_flags & FLAG_MARKING) {
		unsigned __int128 limit = static_cast<unsigned __int128>(used_bytes + 8 * needed) * heap_factor_setting / 256;
		limit &= ~static_cast<unsigned __int128>(3);
		if (limit < 8000)
			limit = 8000;
		if (limit < heap_bytes) {
			word words = static_cast<word>(limit) / 8;
			if (b->mark_heap_base + 8 * words > d + 8 * needed)
				area_end = b->mark_heap_base + 8 * words;
			b->mark_limit_words = words;
		} else
			b->mark_limit_words = heap_bytes / 8;
	}
	b->saved_heap_pointer = d;
	b->saved_free_words = (area_end - d) / 8 - needed;
	b->area_end = area_end;
	time_checkpoint(time_compact);
	total_kept_bytes += used_bytes;
	if (runtime_flags & FLAG_SHOW_GC)
		write_number_line("Heap use after compacting garbage collection: ", used_bytes + 8 * needed, " Bytes.\n");
	run_pending_finalizers();
	write_heap_profile(b, used_bytes + 8 * needed, {b->mark_heap_base, d, 0, 0});
}

// Lays the block out for marking so that the semispace holding the live
// data lies inside the marking heap, and prepares the free area beside it.
void gc_choose_marking_layout(thread_block *b)
{
	word m = b->mark_units;
	word bits_bytes = (m + 7) & ~word(7);
	word start = b->heap_start, block_end = b->heap_start + b->heap_bytes;
	if (b->semi_current == start) {
		b->mark_heap_base = start;
		b->mark_heap_end = start + 64 * m;
		b->mark_bit_vector = b->mark_heap_end;
		b->switch_free_base = b->semi_other;
		b->switch_free_words = (b->mark_heap_end - b->semi_other) / 8;
	} else {
		b->mark_bit_vector = start;
		b->mark_heap_base = block_end - 64 * m;
		b->mark_heap_end = block_end;
		b->switch_free_base = b->mark_heap_base;
		b->switch_free_words = (b->semi_current - b->mark_heap_base) / 8;
	}
	(void)bits_bytes;
	b->mark_heap_bytes = 64 * m;
	b->minus_heap_base = 0 - b->mark_heap_base;
	b->mark_limit_words = 64 * m / 8;
	b->mark_clear_pending = 1;
}
