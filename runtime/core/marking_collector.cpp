// Marking collector: the heap as one space with a mark bit vector, used
// from the start with -gcm and for good once the copying collector has
// found the heap too full. With -gcm it marks and sweeps lazily, handing
// out runs of free 32-word groups, and compacts when the sweep has become
// ineffective or the allocation limit too generous; after a switch every
// collection marks and compacts.
//
// Heap-pointer map (marking layout):
//
//   [mark bits: one bit per heap word][heap ........................ end]
//    group g = 32-bit word g           live objects, then free space
//    bit i of group g <-> word 32g+i   the allocation limit (-gcm) caps
//                                      what the program may use
//
// After a switch from copying mode the bits may lie after the heap instead.
// Pointers that do not point into [heap, end) are static nodes, strings or
// descriptors' static nodes and are never followed.
//
// Mark bits: the head bit of every live node and argument block; before a
// sweep also bit 0 of every further group a live object overlaps, so an
// all-0 group holds no live word. (Compaction leaves those out: there the
// bits after a head are block-chain delimiters, see below.)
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
// Marking keeps the objects still to scan on an explicit stack of at most
// 4000 bytes (16000 before a compaction) of machine stack; beyond that it
// goes on by pointer reversal (path_word below). Heaps of 4 GiB and more,
// whose offsets the path words cannot hold, let the stack grow into the
// process heap instead.
//
// Mark and sweep, in passes:
//   1. Marking. Selectors whose argument is evaluated and unmarked become
//      indirections to the field (or the basic node they yield);
//      indirections stay and are marked. After it: the bits describe the
//      live objects as above, nothing has moved.
//   2. Finalizers: unmarked finalizer nodes move to the pending list and
//      are run before anything can be allocated over them.
//   3. Limit and sweep: the allocation limit grows with the live data, the
//      sweep from the heap start hands out the first run of free groups
//      that holds the request and clears every group it passes. After it:
//      the groups below the sweep position are clear (and the others are
//      cleared by later sweeps), so the next marking starts on clear bits.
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
			return 3 + basic_element_words(count, elem);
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
// The pointer word of a node with header x that follows offset `after`
// (in words; 0 to start), or -1 when none does. *rest tells whether it is
// the rest pointer of an argument block.
long long next_pointer_offset(const word *n, word x, long long after, bool *rest)
{
	*rest = false;
	if (!(x & 2)) {
		std::int32_t arity = entry_arity(x);
		if (arity < 0)
			return after < 1 ? 1 : -1;
		long long a = arity & 0xff, b = (arity >> 8) & 0xff;
		return after + 1 <= a - b ? after + 1 : -1;
	}
	unsigned k = descriptor_arity(x);
	if (k == 0) {
		if (x != descriptor_pointer(array_descriptor))
			return -1;
		long long count = static_cast<long long>(n[1]);
		word elem = n[2];
		long long i = after + 1 > 3 ? after + 1 : 3;
		if (elem == 0)
			return i < 3 + count ? i : -1;
		if (descriptor_arity(elem) < 256)
			return -1;
		long long fields = descriptor_arity(elem) - 256, a = descriptor_missing_bytes(elem);
		if (a == 0)
			return -1;
		long long e = (i - 3) / fields, f = (i - 3) % fields;
		if (f >= a)
			++e, f = 0;
		return e < count ? 3 + e * fields + f : -1;
	}
	if (k >= 256) {
		long long fields = k - 256, a = descriptor_missing_bytes(x);
		if (fields <= 2)
			return after + 1 <= a ? after + 1 : -1;
		if (after < 1 && a)
			return 1;
		if (after < 2) {
			*rest = true;
			return 2;
		}
		return -1;
	}
	if (after < 1)
		return 1;
	if (after < 2 && k >= 2) {
		*rest = k > 2;
		return 2;
	}
	return -1;
}

// Calls visit(offset, is_rest_pointer) for every pointer word of a node
// with header x (offsets in words from the node).
template <typename visitor> void each_pointer_word(const word *n, word x, visitor visit)
{
	bool rest;
	for (long long o = next_pointer_offset(n, x, 0, &rest); o >= 0; o = next_pointer_offset(n, x, o, &rest))
		visit(static_cast<word>(o), rest);
}

// The pointer words of a node as the scans of marking and sliding need
// them, decoded once per object instead of once per word: `count` node
// pointers from word `first`, then, with `rest`, the rest pointer at word 2.
// Record arrays whose elements mix pointer and basic fields are `strided`
// and go through next_pointer_offset.
struct pointer_layout {
	word first, count;
	bool rest, strided;
};

inline pointer_layout pointer_layout_of(const word *n, word x)
{
	if (!(x & 2)) {
		std::int32_t arity = entry_arity(x);
		if (arity < 0)
			return {1, 1, false, false};
		word a = arity & 0xff, b = (arity >> 8) & 0xff;
		return {1, a > b ? a - b : 0, false, false};
	}
	unsigned k = descriptor_arity(x);
	if (k == 0) {
		if (x != descriptor_pointer(array_descriptor))
			return {0, 0, false, false};
		word elem = n[2];
		if (elem == 0)
			return {3, n[1], false, false};
		if (descriptor_arity(elem) < 256)
			return {0, 0, false, false};
		word fields = descriptor_arity(elem) - 256, a = descriptor_missing_bytes(elem);
		if (a == 0)
			return {0, 0, false, false};
		if (a == fields)
			return {3, n[1] * fields, false, false};
		return {0, 0, false, true};
	}
	if (k >= 256) {
		word fields = k - 256, a = descriptor_missing_bytes(x);
		if (fields <= 2)
			return {1, a, false, false};
		return {1, a ? word(1) : word(0), true, false};
	}
	if (k <= 2)
		return {1, k, false, false};
	return {1, 1, true, false};
}

// Clears the bits of `words` heap words from word index i, a group at a time.
void clear_bit_range(const heap_view &h, word i, word words)
{
	word end = i + words;
	while (i < end) {
		word g = i / 32, low = i % 32;
		word high = end - 32 * g < 32 ? end - 32 * g : 32;
		std::uint32_t mask = high - low == 32 ? ~std::uint32_t(0) : ((std::uint32_t(1) << (high - low)) - 1) << low;
		h.bits[g] &= ~mask;
		i = 32 * g + high;
	}
}

bool is_selector_or_indirection(word x) { return !(x & 3) && entry_arity(x) < 0; }

// Where the path of pointer reversal is kept: each slot on the path (the
// slot through which marking went down into the object being scanned)
// holds, instead of its target,
//   bits 63..32  heap word index of the previous slot on the path
//                (path_end for the first)
//   bits 31..3   offset in words of the slot in its object
//   bit 2        the object is an argument block (its owner's rest pointer
//                is the previous slot on the path)
// The low bits 00 keep such a word from looking like a block chain link.
constexpr word path_end = 0xffffffff;
constexpr word path_offset_limit = word(1) << 29;

// The marking phase, shared by the marking that precedes a sweep and the
// one that precedes a compaction (threading on). Objects reached are
// scanned from a ring of prefetched entries (-gcp), from the explicit stack,
// or, once that is full, at once by pointer reversal.
struct marker {
	heap_view h;
	bool threading = false;
	bool prefetching = false;
	mark_entry *stack = nullptr;
	word count = 0, capacity = 0;
	bool may_spill = false;   // heap too large for the path encoding
	bool spilled = false;
	mark_entry ring[16];
	unsigned ring_first = 0, ring_count = 0;
	word marked_words = 0;

	~marker()
	{
		if (spilled)
			HeapFree(GetProcessHeap(), 0, stack);
	}

	word physical(word s) const { return threading ? physical_slot(h, s) : s; }
	word header(word n) const { return threading ? node_header(h, n) : *slot_at(n); }

	void set_object_bits(word object, word words)
	{
		set_bit(h, object);
		if (threading)
			return;
		// bit 0 of every further group the object overlaps, so that an all-0
		// group holds no live word
		word first = (object - h.base) / 8;
		for (word g = first / 32 + 1; g <= (first + words - 1) / 32; ++g)
			h.bits[g] |= 1;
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

	// The selection a selector node makes when its argument is evaluated and
	// unmarked: true with *field set for a pointer field; a selector that
	// yields a basic value is overwritten with that value's node (false).
	bool select(word v, word *field)
	{
		word *n = slot_at(v);
		word x = n[0];
		std::int32_t arity = entry_arity(x);
		word argument = n[1];
		if (argument == v || (in_heap(h, argument) && bit_at(h, argument)))
			return false;
		const word *record = slot_at(argument);
		word rd = record[0];
		if (!(rd & 2))
			return false;
		word sd = entry_descriptor(x);
		const std::uint16_t *selector = reinterpret_cast<const std::uint16_t *>(sd);
		word f = selector[2];
		if (arity == ARITY_BASIC_RECORD_SELECTOR) {
			word f1, f2 = 0;
			if (!unthreaded_field(record, f, &f1) || (selector[3] && !unthreaded_field(record, selector[3], &f2)))
				return false;
			n[0] = *reinterpret_cast<const word *>(sd - 8);
			n[1] = f1;
			n[2] = f2;
			return false;
		}
		if (arity == ARITY_TUPLE_SELECTOR && f == 16 && descriptor_arity(rd) > 2)
			f = 24;
		if (!unthreaded_field(record, f, field) || *field == v)
			return false;
		return true;
	}

	// Compaction only: the node that slot value v stands for once selectors
	// and indirections are bypassed; 0 when v is to be kept as it is.
	word bypass(word v)
	{
		word *n = slot_at(v);
		word x = n[0];
		if (!is_selector_or_indirection(x))
			return 0;
		if (entry_arity(x) == ARITY_INDIRECTION) {
			// a chain of indirections that comes back to itself is kept
			word p = n[1];
			for (word steps = 0; in_heap(h, p); ++steps) {
				if (p == v || steps > 1000000)
					return 0;
				word *q = slot_at(p);
				if (!is_selector_or_indirection(q[0]) || entry_arity(q[0]) != ARITY_INDIRECTION || bit_at(h, p))
					break;
				p = q[1];
			}
			return n[1];
		}
		word field;
		return select(v, &field) ? field : 0;
	}

	// Sets the bits and counts the words of a newly reached object; in the
	// marking before a sweep a selector whose argument is evaluated becomes
	// an indirection to its field (or the basic node it yields) here, and
	// is then scanned like any other node.
	void reach(word object, word owner)
	{
		word *n = slot_at(object);
		word words = owner ? block_words(owner) : node_words(n, header(object));
		set_object_bits(object, words);
		marked_words += words;
		if (owner || threading || !is_selector_or_indirection(n[0]) || entry_arity(n[0]) == ARITY_INDIRECTION)
			return;
		word field;
		if (select(object, &field)) {
			n[0] = reinterpret_cast<word>(&__indirection);
			n[1] = field;
		}
	}

	void push(word object, word owner)
	{
		if (count == capacity) {
			word bigger = capacity * 2 + 64;
			auto *grown = static_cast<mark_entry *>(HeapAlloc(GetProcessHeap(), 0, bigger * sizeof(mark_entry)));
			if (!grown)
				runtime_error("Heap full.\n", true);
			std::memcpy(grown, stack, count * sizeof(mark_entry));
			if (spilled)
				HeapFree(GetProcessHeap(), 0, stack);
			stack = grown;
			capacity = bigger;
			spilled = true;
		}
		stack[count++] = {object, owner};
	}

	// A reached object waits in the ring, on the stack, or is marked with
	// everything below it at once by pointer reversal.
	void pending(word object, word owner)
	{
		if (prefetching && ring_count < 16) {
			__builtin_prefetch(slot_at(object));
			ring[(ring_first + ring_count++) % 16] = {object, owner};
		} else if (count < capacity || may_spill)
			push(object, owner);
		else
			reverse(object, owner);
	}

	// Marks what the logical slot s refers to; with threading, threads s
	// when its target lies at or below it (always for a root).
	void process_slot(word s, bool root)
	{
		// a ring of selectors that select one another is kept as thunks
		for (int bypasses = 0;; ++bypasses) {
			word p = physical(s);
			word v = *slot_at(p);
			if (!in_heap(h, v))
				return;
			if (!bit_at(h, v)) {
				word target = threading && bypasses < 64 ? bypass(v) : 0;
				if (target) {
					*slot_at(p) = target;
					continue;
				}
				reach(v, 0);
				pending(v, 0);
			}
			if (threading && (root || v <= s))
				thread_into_node(physical(s), v);
			return;
		}
	}

	void process_rest_pointer(word r, word owner_header)
	{
		word block = *slot_at(r);
		if (!in_heap(h, block))
			return;
		if (!bit_at(h, block)) {
			reach(block, owner_header);
			pending(block, owner_header);
		}
		if (threading && block <= r)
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
		word x = header(e.object);
		pointer_layout l = pointer_layout_of(n, x);
		if (l.strided) {
			each_pointer_word(n, x, [&](word offset, bool rest) {
				if (rest)
					process_rest_pointer(e.object + 8 * offset, x);
				else
					process_slot(e.object + 8 * offset, false);
			});
			return;
		}
		for (word s = e.object + 8 * l.first, end = s + 8 * l.count; s < end; s += 8)
			process_slot(s, false);
		if (l.rest)
			process_rest_pointer(e.object + 16, x);
	}

	void drain()
	{
		for (;;) {
			mark_entry e;
			if (ring_count > 4 || (ring_count && !count)) {
				e = ring[ring_first];
				ring_first = (ring_first + 1) % 16;
				--ring_count;
			} else if (count)
				e = stack[--count];
			else
				return;
			scan(e);
		}
	}

	void mark_root_range(word *from, word words)
	{
		for (word i = 0; i < words; ++i) {
			process_slot(as_word(from + i), true);
			drain();
		}
	}

	word path_word(word prev, word offset, bool in_block) const
	{
		return prev << 32 | offset << 3 | word(in_block) << 2;
	}

	// Marks everything reachable from the reached object `start` through
	// unmarked objects, keeping the way back in the slots gone down through
	// (see path_end). With threading, a slot on the path is threaded when
	// marking comes back up through it, as its target is then complete.
	void reverse(word start, word start_owner)
	{
		word current = start, owner = start_owner, prev = path_end;
		long long after = owner ? -1 : 0;
		for (;;) {
			word x = owner ? owner : header(current);
			bool rest = false;
			long long o;
			if (owner)
				o = after + 1 < static_cast<long long>(block_pointer_words(owner)) ? after + 1 : -1;
			else
				o = next_pointer_offset(slot_at(current), x, after, &rest);
			if (o >= 0) {
				word s = current + 8 * static_cast<word>(o);
				after = o;
				if (rest) {
					word block = *slot_at(s);
					if (!in_heap(h, block))
						continue;
					if (!bit_at(h, block)) {
						reach(block, x);
						*slot_at(s) = path_word(prev, static_cast<word>(o), false);
						prev = (s - h.base) / 8;
						current = block;
						owner = x;
						after = -1;
					} else if (threading && block <= s)
						thread_into_block(h, s, block);
					continue;
				}
				word v;
				bool down = false;
				for (int bypasses = 0;; ++bypasses) {
					v = *slot_at(physical(s));
					if (!in_heap(h, v) || bit_at(h, v))
						break;
					word target = threading && bypasses < 64 ? bypass(v) : 0;
					if (target) {
						*slot_at(physical(s)) = target;
						continue;
					}
					reach(v, 0);
					down = true;
					break;
				}
				if (!in_heap(h, v))
					continue;
				if (down) {
					*slot_at(physical(s)) = path_word(prev, static_cast<word>(o), owner != 0);
					prev = (s - h.base) / 8;
					current = v;
					owner = 0;
					after = 0;
				} else if (threading && v <= s)
					thread_into_node(physical(s), v);
				continue;
			}
			if (prev == path_end)
				return;
			// back up through the last slot of the path
			word s = h.base + 8 * prev;
			word p = physical(s);
			word link = *slot_at(p);
			word up_prev = link >> 32, up_offset = (link >> 3) & (path_offset_limit - 1);
			bool up_in_block = (link >> 2) & 1;
			word parent = s - 8 * up_offset;
			// a block's owner is the object below it on the path, or, for the
			// block marking started with, the owner it came with
			word parent_owner = !up_in_block ? 0 : up_prev == path_end ? start_owner : header(h.base + 8 * up_prev - 16);
			*slot_at(p) = current;
			if (threading && current <= s) {
				bool was_rest = false;
				if (!up_in_block)
					next_pointer_offset(slot_at(parent), header(parent), static_cast<long long>(up_offset) - 1, &was_rest);
				if (was_rest)
					thread_into_block(h, s, current);
				else
					thread_into_node(p, current);
			}
			current = parent;
			owner = parent_owner;
			after = static_cast<long long>(up_offset);
			prev = up_prev;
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
void thread_finalizer_lists(marker &c)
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
		clear_bit_range(h, i, words);
		// d <= p: an ascending copy never overwrites words not yet copied
		word *m = slot_at(d);
		if (m != n)
			for (word k = 0; k < words; ++k)
				m[k] = n[k];
		if (owner) {
			word pointers = block_pointer_words(owner);
			for (word k = 0; k < pointers; ++k)
				if (in_heap(h, m[k]) && m[k] > p)
					thread_into_node(d + 8 * k, m[k]);
		} else {
			pointer_layout l = pointer_layout_of(m, m[0]);
			if (l.strided)
				each_pointer_word(m, m[0], [&](word k, bool rest) {
					word v = m[k];
					if (!in_heap(h, v) || v <= p)
						return;
					if (rest)
						thread_into_block(h, d + 8 * k, v);
					else
						thread_into_node(d + 8 * k, v);
				});
			else {
				for (word k = l.first, end = l.first + l.count; k < end; ++k) {
					word v = m[k];
					if (in_heap(h, v) && v > p)
						thread_into_node(d + 8 * k, v);
				}
				if (l.rest && in_heap(h, m[2]) && m[2] > p)
					thread_into_block(h, d + 16, m[2]);
			}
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

// The marker's explicit stack, on the machine stack of the collector.
constexpr word sweep_stack_bytes_max = 4000, compact_stack_bytes_max = 16000;

void set_up(marker &c, thread_block *b, bool threading, mark_entry *buffer, word bytes)
{
	c.h = view_of(b);
	c.threading = threading;
	c.prefetching = (runtime_flags & FLAG_PREFETCH_MARK) != 0;
	c.stack = buffer;
	c.capacity = bytes / sizeof(mark_entry);
	c.may_spill = (c.h.end - c.h.base) / 8 >= path_offset_limit;
	b->mark_stack_limit = c.capacity;
}

void mark_roots(marker &c, thread_block *b)
{
	b->gc_a_stack_pointer = b->saved_a_stack_pointer;
	for (word r = as_word(caf_list); r; r = slot_at(r)[-1])
		c.mark_root_range(slot_at(r) + 1, slot_at(r)[0]);
	c.mark_root_range(slot_at(b->a_stack_base), (b->saved_a_stack_pointer - b->a_stack_base) / 8);
}

// Nothing moves in a sweep: unmarked finalizer nodes just change lists.
void split_finalizer_list(const heap_view &h)
{
	word live = empty_list_node(), *tail = &live;
	word pending = pending_finalizer_list;
	for (word f = finalizer_list; f != empty_list_node();) {
		word *node = slot_at(f);
		word next = node[1];
		if (in_heap(h, f) && !bit_at(h, f)) {
			node[1] = pending;
			pending = f;
		} else {
			*tail = f;
			tail = &node[1];
		}
		f = next;
	}
	*tail = empty_list_node();
	finalizer_list = live;
	pending_finalizer_list = pending;
}

} // namespace

word sweep_mark_stack_bytes = sweep_stack_bytes_max;
word compact_mark_stack_bytes = compact_stack_bytes_max;

// Hands out the next run of all-0 groups below the allocation limit that
// holds the needed words, clearing every other group passed.
bool gc_lazy_sweep(thread_block *b, word needed)
{
	auto *bits = reinterpret_cast<std::uint32_t *>(b->mark_bit_vector);
	word g = b->sweep_next, end = b->sweep_next + b->sweep_words_left;
	while (g < end) {
		if (bits[g]) {
			bits[g++] = 0;
			continue;
		}
		word first = g;
		while (g < end && !bits[g])
			++g;
		word words = 32 * (g - first);
		b->sweep_free_bytes += words;
		if (words >= needed) {
			b->sweep_next = g;
			b->sweep_words_left = end - g;
			b->saved_heap_pointer = b->mark_heap_base + 256 * first;
			b->saved_free_words = words - needed;
			b->area_end = b->mark_heap_base + 256 * g;
			return true;
		}
	}
	b->sweep_next = end;
	b->sweep_words_left = 0;
	return false;
}

// Compaction when the last sweep found less than 4/9 of the free space the
// marking left, or when the limit has grown far beyond the live data.
bool gc_compaction_chosen(thread_block *b)
{
	if (b->mark_free_bytes > 18 * b->sweep_free_bytes)
		return true;
	word limit_bytes = 8 * b->mark_limit_words;
	unsigned __int128 live = static_cast<unsigned __int128>(8 * b->mark_words_marked) * 2 * heap_factor_setting / 256;
	return limit_bytes > 8000 && live >> 64 == 0 && limit_bytes > static_cast<word>(live);
}

// Marks without moving and sweeps from the heap start; false when no run of
// free groups holds the request, so that a compaction must follow.
bool gc_mark_and_sweep(thread_block *b)
{
	word needed = b->needed_words;
	mark_entry buffer[sweep_stack_bytes_max / sizeof(mark_entry)];
	marker c;
	set_up(c, b, false, buffer, sweep_mark_stack_bytes < sweep_stack_bytes_max ? sweep_mark_stack_bytes : sweep_stack_bytes_max);
	word heap_words = (c.h.end - c.h.base) / 8;
	if (b->mark_clear_pending) {
		std::memset(c.h.bits, 0, 4 * ((heap_words + 31) / 32));
		b->mark_clear_pending = 0;
	}
	mark_roots(c, b);
	split_finalizer_list(c.h);
	time_checkpoint(time_mark);
	word marked = c.marked_words;
	b->mark_words_marked = marked;

	unsigned __int128 candidate = static_cast<unsigned __int128>(needed + marked) * 8 * heap_factor_setting / 256;
	word heap_bytes = 8 * heap_words;
	if (candidate > 8 * b->mark_limit_words)
		b->mark_limit_words = (candidate < heap_bytes ? static_cast<word>(candidate) : heap_bytes) / 8;
	word limit = b->mark_limit_words;
	// the sweep stops at the last whole group below the limit and leaves
	// the partial one clean for the next marking
	if (limit % 32)
		c.h.bits[limit / 32] = 0;
	b->mark_free_bytes = limit > marked ? 8 * (limit - marked) : 0;
	total_kept_bytes += 8 * marked;
	if (runtime_flags & FLAG_SHOW_GC)
		write_number_line("Marked: ", 8 * marked, " Bytes.\n");
	run_pending_finalizers();

	b->sweep_free_bytes = 0;
	b->sweep_next = 0;
	b->sweep_words_left = limit / 32;
	if (!gc_lazy_sweep(b, needed))
		return false;
	write_heap_profile(b, 8 * marked, {b->mark_heap_base, b->mark_heap_base + 8 * limit, 0, 0});
	return true;
}

word gc_compact(thread_block *b)
{
	mark_entry buffer[compact_stack_bytes_max / sizeof(mark_entry)];
	marker c;
	set_up(c, b, true, buffer, compact_mark_stack_bytes < compact_stack_bytes_max ? compact_mark_stack_bytes : compact_stack_bytes_max);
	std::memset(c.h.bits, 0, 4 * (((c.h.end - c.h.base) / 8 + 31) / 32));
	b->mark_clear_pending = 1;
	b->mark_free_bytes = 0;
	b->sweep_free_bytes = 1000;
	b->sweep_words_left = 0;
	mark_roots(c, b);
	time_checkpoint(time_mark);
	thread_finalizer_lists(c);
	b->mark_words_marked = c.marked_words;
	word d = slide(c.h);
	restore_finalizer_descriptors();
	return d;
}

// Collection in marking mode, reached from gc_collect with the registers
// saved. With -gcm it marks and sweeps unless the choice rule asks for a
// compaction or the sweep finds no room; otherwise it compacts and hands
// out the rest of the heap (capped by the allocation limit with -gcm).
void gc_mark_collect(thread_block *b)
{
	word needed = b->needed_words;
	if ((runtime_flags & FLAG_MARKING) && !gc_compaction_chosen(b) && gc_mark_and_sweep(b))
		return;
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
