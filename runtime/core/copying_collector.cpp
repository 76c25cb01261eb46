// Copying collector (Cheney scan, to-space filled from both ends).
//
//   to-space  [base ........ bottom ->         <- top ........ end]
//              nodes that may hold pointers     nodes without pointers
//              (scanned)                        (never scanned)
//
// A copied node has word 0 = new address + 1. A copied argument block has
// its first word = new address + 1 as well; a block of basic values may hold
// an odd first word of its own, so its move is also recorded in the
// moved-block bit vector (bit (block - from base) / 16). Indirections are
// never copied, and selector thunks whose argument is evaluated are replaced
// by the selected field. Pointers that do not point into the from-space
// (static nodes and strings, descriptors' static nodes) are left alone.
#include "runtime.h"
#include <windows.h>
#include <cstring>

namespace {

struct copier {
	word *bottom, *top;
	word from_low, from_high;
	word *moved_bits;
};

bool in_from_space(const copier &c, word p) { return p >= c.from_low && p < c.from_high; }

void mark_block_moved(copier &c, word block)
{
	word bit = (block - c.from_low) / 16;
	reinterpret_cast<std::uint32_t *>(c.moved_bits)[bit / 32] |= std::uint32_t(1) << (bit % 32);
}

bool block_moved_bit(const copier &c, word block)
{
	if (!in_from_space(c, block))
		return false;
	word bit = (block - c.from_low) / 16;
	return (reinterpret_cast<const std::uint32_t *>(c.moved_bits)[bit / 32] >> (bit % 32)) & 1;
}

// Most nodes are two or three words: those are moved by plain word copies,
// large ones (arrays, strings, argument blocks) by memcpy.
inline void copy_words(word *to, const word *from, word words)
{
	if (words <= 4) {
		to[0] = from[0];
		if (words > 1)
			to[1] = from[1];
		if (words > 2)
			to[2] = from[2];
		if (words > 3)
			to[3] = from[3];
		return;
	}
	std::memcpy(to, from, 8 * words);
}

inline word *copy_to_bottom(copier &c, const word *p, word words, word reserve = 0)
{
	word *n = c.bottom;
	copy_words(n, p, words);
	c.bottom += words + reserve;
	return n;
}

inline word *copy_to_top(copier &c, const word *p, word words)
{
	c.top -= words;
	copy_words(c.top, p, words);
	return c.top;
}

// Moves an argument block of `words` words and returns its new address,
// or the forwarding of an earlier move. Blocks outside the from-space are
// copied without being marked.
word move_block(copier &c, word block, word words, bool to_bottom, bool *already)
{
	word *old = as_node(block);
	*already = false;
	if (in_from_space(c, block) && block_moved_bit(c, block)) {
		*already = true;
		return old[0] - 1;
	}
	word *n = to_bottom ? copy_to_bottom(c, old, words) : copy_to_top(c, old, words);
	if (in_from_space(c, block)) {
		old[0] = as_word(n) + 1;
		mark_block_moved(c, block);
	}
	return as_word(n);
}

// Field at byte offset f of a record or tuple node (f >= 24: in its block),
// or 0 when the block was moved and the field is a pointer that may already
// have been rewritten.
bool selected_field(const copier &c, const word *node, word f, bool pointer_block, word *field)
{
	if (f <= 16) {
		*field = node[f / 8];
		return true;
	}
	word block = node[2];
	const word *b = as_node(block);
	if (in_from_space(c, block) && block_moved_bit(c, block)) {
		if (pointer_block)
			return false;
		b = as_node(b[0] - 1);
	}
	*field = b[(f - 24) / 8];
	return true;
}

// Follows indirections from p; 0 when the chain comes back to `self`.
word resolve_indirections(word p, word self)
{
	for (;;) {
		word *n = as_node(p);
		word x = n[0];
		if ((x & 3) != 0 || entry_arity(x) != ARITY_INDIRECTION)
			return p;
		p = n[1];
		if (p == self)
			return 0;
	}
}

void copy_plain_thunk(copier &c, word *w, word *p)
{
	word *n = copy_to_bottom(c, p, 2, 1);
	p[0] = as_word(n) + 1;
	*w = as_word(n);
}

// Selects the field of an evaluated tuple or record for a selector thunk p;
// false when the selection is blocked and p must be copied as a thunk.
bool select_for(copier &c, word *p, word x, std::int32_t arity, word *result)
{
	word *arg = as_node(p[1]);
	word a0 = arg[0];
	word descriptor = a0;
	if (a0 & 1)
		descriptor = as_node(a0 - 1)[0];
	if (!(descriptor & 2))
		return false;
	const std::uint16_t *selector = reinterpret_cast<const std::uint16_t *>(entry_descriptor(x));
	word f = selector[2];
	word field;
	if (arity == ARITY_TUPLE_SELECTOR) {
		unsigned k = descriptor_arity(descriptor);
		if (f == 16 && k > 2)
			f = 24;
		if (!selected_field(c, arg, f, true, &field))
			return false;
	} else {
		unsigned a_fields = descriptor_missing_bytes(descriptor);
		if (!selected_field(c, arg, f, a_fields >= 2, &field))
			return false;
	}
	*result = field;
	return true;
}

void forward_slow(copier &c, word *w);

// Whether *w points to a from-space node not copied yet; a word that points
// to a node already copied is set to the copy (the node's first word holds
// the copy's address + 1).
inline bool to_be_copied(copier &c, word *w)
{
	word pw = *w;
	if (!in_from_space(c, pw))
		return false;
	word x = as_node(pw)[0];
	if (x & 1) {
		*w = x - 1;
		return false;
	}
	return true;
}

// The common cases inline: a word that is no from-space pointer, a node
// already copied, and a constructor of one or two arguments.
inline void forward(copier &c, word *w)
{
	if (!to_be_copied(c, w))
		return;
	word *p = as_node(*w);
	word x = p[0];
	if ((x & 2) && descriptor_arity(x) - 1 < 2) {
		word words = 1 + descriptor_arity(x);
		word *n = c.bottom;
		n[0] = x;
		n[1] = p[1];
		if (words == 3)
			n[2] = p[2];
		c.bottom += words;
		p[0] = as_word(n) + 1;
		*w = as_word(n);
		return;
	}
	forward_slow(c, w);
}

void forward_slow(copier &c, word *w)
{
	for (;;) {
		if (!to_be_copied(c, w))
			return;
		word pw = *w;
		word *p = as_node(pw);
		word x = p[0];
		if (!(x & 2)) {
			std::int32_t arity = entry_arity(x);
			if (arity >= 0) {
				word n = arity & 0xff;
				word *copy;
				if (n >= 2)
					copy = copy_to_bottom(c, p, 1 + n);
				else if (n == 1)
					copy = copy_to_bottom(c, p, 2, 1);
				else {
					c.top -= 3;
					c.top[0] = x;
					copy = c.top;
				}
				p[0] = as_word(copy) + 1;
				*w = as_word(copy);
				return;
			}
			if (arity == ARITY_INDIRECTION) {
				word target = resolve_indirections(p[1], pw);
				if (target == 0) {
					copy_plain_thunk(c, w, p);
					return;
				}
				for (word q = pw; q != target;) {
					word *qn = as_node(q);
					word next = qn[1];
					qn[1] = target;
					q = next;
				}
				*w = target;
				continue;
			}
			if (arity == ARITY_BASIC_RECORD_SELECTOR) {
				word *record = as_node(p[1]);
				word rd = record[0];
				if (rd & 1)
					rd = as_node(rd - 1)[0];
				if (!(rd & 2)) {
					copy_plain_thunk(c, w, p);
					return;
				}
				word sd = entry_descriptor(x);
				const std::uint16_t *selector = reinterpret_cast<const std::uint16_t *>(sd);
				word f1, f2 = 0;
				unsigned a_fields = descriptor_missing_bytes(rd);
				bool ok = selected_field(c, record, selector[2], a_fields >= 2, &f1);
				if (ok && selector[3])
					ok = selected_field(c, record, selector[3], a_fields >= 2, &f2);
				if (!ok) {
					copy_plain_thunk(c, w, p);
					return;
				}
				p[0] = *reinterpret_cast<const std::uint64_t *>(sd - 8);
				p[1] = f1;
				p[2] = f2;
				continue;
			}
			// tuple selector (-1) or record selector (-4 and below)
			word field;
			if (!select_for(c, p, x, arity, &field)) {
				copy_plain_thunk(c, w, p);
				return;
			}
			word target = resolve_indirections(field, pw);
			if (target == 0 || target == pw) {
				copy_plain_thunk(c, w, p);
				return;
			}
			p[0] = reinterpret_cast<word>(&__indirection);
			p[1] = target;
			*w = target;
			continue;
		}

		unsigned k = descriptor_arity(x);
		if (k == 0) {
			if (x == descriptor_pointer(array_descriptor)) {
				word count = p[1], elem = p[2];
				word *copy;
				if (elem == 0)
					copy = copy_to_bottom(c, p, 3 + count);
				else if (descriptor_arity(elem) >= 256)
					copy = copy_to_bottom(c, p, 3 + count * (descriptor_arity(elem) - 256));
				else
					copy = copy_to_top(c, p, 3 + basic_element_words(count, elem));
				p[0] = as_word(copy) + 1;
				*w = as_word(copy);
				return;
			}
			if (x == descriptor_pointer(string_descriptor)) {
				word *copy = copy_to_top(c, p, 2 + (p[1] + 7) / 8);
				p[0] = as_word(copy) + 1;
				*w = as_word(copy);
				return;
			}
			if (x == descriptor_pointer(int_descriptor) && p[1] <= 32) {
				*w = as_word(&small_integers[2 * p[1]]);
				return;
			}
			if (x == descriptor_pointer(char_descriptor)) {
				*w = as_word(&static_characters[2 * (p[1] & 0xff)]);
				return;
			}
			if (x >= descriptor_pointer(real_descriptor) && x <= descriptor_pointer(char_descriptor)) {
				word *copy = copy_to_top(c, p, 2);
				p[0] = as_word(copy) + 1;
				*w = as_word(copy);
				return;
			}
			if (word shared = static_node_of(x)) {
				*w = shared;
				return;
			}
			word *copy = copy_to_top(c, p, 1);
			p[0] = as_word(copy) + 1;
			*w = as_word(copy);
			return;
		}
		if (k >= 256) {
			word fields = k - 256;
			unsigned a = descriptor_missing_bytes(x);
			word *copy;
			if (fields <= 2) {
				copy = a ? copy_to_bottom(c, p, 1 + fields) : copy_to_top(c, p, 1 + fields);
			} else if (a >= 2) {
				copy = copy_to_bottom(c, p, 3);
				bool already;
				word block = p[2];
				if (in_from_space(c, block) && (as_node(block)[0] & 1))
					copy[2] = as_node(block)[0];
				else
					copy[2] = move_block(c, block, fields - 1, true, &already);
			} else {
				copy = a ? copy_to_bottom(c, p, 3) : copy_to_top(c, p, 3);
				bool already;
				word moved = move_block(c, p[2], fields - 1, false, &already);
				copy[2] = a ? moved + 1 : moved;
			}
			p[0] = as_word(copy) + 1;
			*w = as_word(copy);
			return;
		}
		word *copy;
		if (k <= 2) {
			copy = copy_to_bottom(c, p, 1 + k);
		} else {
			copy = copy_to_bottom(c, p, 3);
			word block = p[2];
			if (in_from_space(c, block) && (as_node(block)[0] & 1)) {
				copy[2] = as_node(block)[0];
			} else {
				bool already;
				copy[2] = move_block(c, block, k - 1, true, &already);
			}
		}
		p[0] = as_word(copy) + 1;
		*w = as_word(copy);
		return;
	}
}

void forward_range(copier &c, word *from, word count)
{
	for (word i = 0; i < count; ++i)
		forward(c, from + i);
}

// Processes the node at s and returns its size in the scan.
word scan_node(copier &c, word *s)
{
	word x = s[0];
	if (!(x & 2)) {
		std::int32_t arity = entry_arity(x);
		if (arity < 0) {
			forward(c, s + 1);
			return 3;
		}
		word n = arity & 0xff, b = (arity >> 8) & 0xff;
		if (n <= 1) {
			if (n == 1 && b == 0)
				forward(c, s + 1);
			return 3;
		}
		forward_range(c, s + 1, n > b ? n - b : 0);
		return n + 1 > 3 ? n + 1 : 3;
	}
	unsigned k = descriptor_arity(x);
	if (k == 0) {
		// only arrays with pointers reach the bottom region
		word count = s[1], elem = s[2];
		if (elem == 0) {
			forward_range(c, s + 3, count);
			return 3 + count;
		}
		word fields = descriptor_arity(elem) - 256;
		unsigned a = descriptor_missing_bytes(elem);
		for (word i = 0; i < count; ++i)
			forward_range(c, s + 3 + i * fields, a);
		return 3 + count * fields;
	}
	if (k >= 256) {
		word fields = k - 256;
		unsigned a = descriptor_missing_bytes(x);
		if (fields <= 2) {
			forward_range(c, s + 1, a);
			return 1 + fields;
		}
		if (s[2] & 1) {
			s[2] &= ~word(1);
			if (a)
				forward(c, s + 1);
			return 3;
		}
		forward(c, s + 1);
		forward_range(c, s + 3, a - 1);
		return 3 + fields - 1;
	}
	if (k <= 2) {
		forward_range(c, s + 1, k);
		return 1 + k;
	}
	if (s[2] & 1) {
		s[2] &= ~word(1);
		forward(c, s + 1);
		return 3;
	}
	forward(c, s + 1);
	forward_range(c, s + 3, k - 1);
	return 3 + k - 1;
}

void clear_moved_bits(thread_block *b)
{
	auto *bits = reinterpret_cast<std::uint8_t *>(b->moved_bits);
	if (!b->capped_real_end) {
		std::memset(bits, 0, b->moved_bits_bytes);
		return;
	}
	// only the parts of the from-space that were used can hold marked blocks
	word base = b->semi_current;
	word used_low = (b->saved_heap_pointer - base + 16 * 32 - 1) / (16 * 32);
	word high_from = (b->capped_real_end - base) / (16 * 32);
	word words32 = b->moved_bits_bytes / 4;
	auto *w32 = reinterpret_cast<std::uint32_t *>(bits);
	for (word i = 0; i < used_low && i < words32; ++i)
		w32[i] = 0;
	for (word i = high_from; i < words32; ++i)
		w32[i] = 0;
}

void relink_finalizers()
{
	word live = empty_list_node();
	word *live_tail = &live;
	word pending = pending_finalizer_list;
	for (word f = finalizer_list; f != empty_list_node();) {
		word *node = as_node(f);
		word next;
		if (node[0] & 1) {
			word *copy = as_node(node[0] - 1);
			next = node[1];
			*live_tail = as_word(copy);
			live_tail = &copy[1];
		} else {
			next = node[1];
			node[1] = pending;
			pending = f;
		}
		f = next;
	}
	*live_tail = empty_list_node();
	finalizer_list = live;
	pending_finalizer_list = pending;
}

void write_number_line(const char *before, word value, const char *after)
{
	char digits[32];
	write_integer_text(static_cast<long long>(value), digits);
	write_error_text(before);
	write_error_text(digits);
	write_error_text(after);
}

} // namespace

void run_pending_finalizers()
{
	while (pending_finalizer_list != empty_list_node()) {
		word *node = as_node(pending_finalizer_list);
		pending_finalizer_list = node[1];
		const word *block = as_node(node[2]);
		auto function = reinterpret_cast<void (*)(word)>(block[0]);
		function(block[1]);
	}
}

copy_result gc_copy_phase(thread_block *b)
{
	clear_moved_bits(b);
	copier c;
	c.from_low = b->semi_current;
	c.from_high = b->semi_current + b->semi_bytes;
	c.moved_bits = as_node(b->moved_bits);
	c.bottom = as_node(b->semi_other);
	c.top = as_node(b->semi_other + b->semi_bytes);
	b->gc_a_stack_pointer = b->saved_a_stack_pointer;

	for (word r = as_word(caf_list); r; r = as_node(r)[-1])
		forward_range(c, as_node(r) + 1, as_node(r)[0]);
	word *a_base = as_node(b->a_stack_base);
	forward_range(c, a_base, (b->saved_a_stack_pointer - b->a_stack_base) / 8);

	// the words a few nodes ahead of the scan are mostly pointers to nodes
	// still to copy: their loads are started early
	constexpr word prefetch_distance = 16;
	for (word *s = as_node(b->semi_other); s < c.bottom;) {
		if (s + prefetch_distance < c.bottom)
			__builtin_prefetch(reinterpret_cast<const void *>(s[prefetch_distance]));
		// constructors of one or two arguments, the commonest nodes, without
		// the general dispatch
		word x = s[0];
		if ((x & 2) && descriptor_arity(x) - 1 < 2) {
			forward(c, s + 1);
			if (descriptor_arity(x) == 2) {
				forward(c, s + 2);
				s += 3;
			} else
				s += 2;
			continue;
		}
		s += scan_node(c, s);
	}
	relink_finalizers();
	return {c.bottom, c.top};
}

// Called from collect_0..3 with rdi, r15 and rsi saved in the block.
extern "C" void gc_collect(thread_block *b, register_frame *f)
{
	word needed = (b->area_end - b->saved_heap_pointer) / 8 - b->saved_free_words;
	b->needed_words = needed;
	if ((runtime_flags & FLAG_MARKING) && gc_lazy_sweep(b, needed))
		return;
	if (collector_state_of(b) == 1) {
		// the copy that switched left the request room in the old semispace;
		// the next one goes to the area prepared beside the live data
		collector_state_of(b) = -1;
		if (b->switch_free_words >= needed) {
			b->saved_heap_pointer = b->switch_free_base;
			b->saved_free_words = b->switch_free_words - needed;
			b->area_end = b->switch_free_base + 8 * b->switch_free_words;
			return;
		}
	}
	time_checkpoint(time_execution);
	if (runtime_flags & FLAG_SHOW_STACKS) {
		write_number_line("A stack: ", b->saved_a_stack_pointer - b->a_stack_base, " bytes.");
		write_number_line(" BC stack: ", b->start_stack_pointer - f->machine_sp, " bytes.\n");
	}
	if (b->saved_a_stack_pointer > b->a_stack_base + b->a_stack_bytes)
		runtime_error("Stack overflow.\n", true);
	if ((runtime_flags & FLAG_MARKING) || collector_state_of(b) != 0) {
		gc_mark_collect(b);
		return;
	}

	copy_result r = gc_copy_phase(b);
	word semi_words = b->semi_bytes / 8;
	long long free_words = (r.top - r.bottom);
	total_kept_bytes += b->semi_bytes - 8 * free_words;
	time_checkpoint(time_copy);
	free_words -= static_cast<long long>(needed);
	// Less than 27.5 % of the heap free after a copy hands the heap to the
	// marking collector for good.
	if (free_words < 0 || static_cast<word>(free_words) * 320 < b->heap_bytes * 11) {
		word live_bytes = b->semi_bytes - 8 * (r.top - r.bottom) + 8 * needed;
		word area_base = b->semi_other;
		b->semi_other = b->semi_current;
		b->semi_current = area_base;
		gc_choose_marking_layout(b);
		if (free_words >= 0) {
			collector_state_of(b) = 1;
			b->saved_heap_pointer = as_word(r.bottom);
			b->saved_free_words = static_cast<word>(free_words);
			b->area_end = as_word(r.top);
		} else {
			collector_state_of(b) = -1;
			if (b->switch_free_words < needed) {
				time_checkpoint(time_copy);
				runtime_error("Heap full.\n", true);
			}
			b->saved_heap_pointer = b->switch_free_base;
			b->saved_free_words = b->switch_free_words - needed;
			b->area_end = b->switch_free_base + 8 * b->switch_free_words;
		}
		b->capped_real_end = 0;
		if (runtime_flags & FLAG_SHOW_GC)
			write_number_line("Heap use after garbage collection: ", live_bytes, " Bytes.\n");
		run_pending_finalizers();
		b->profile_low = as_word(r.top);
		b->profile_high = area_base + b->semi_bytes;
		write_heap_profile(b, live_bytes, {area_base, as_word(r.bottom), b->profile_low, b->profile_high});
		return;
	}

	word area_base = b->semi_other;
	b->semi_other = b->semi_current;
	b->semi_current = area_base;
	word live = semi_words - free_words;
	word area_end = as_word(r.top);
	b->capped_real_end = 0;
	unsigned __int128 product = static_cast<unsigned __int128>(live) * heap_factor_setting / 512;
	word limit = product > semi_words ? semi_words : static_cast<word>(product);
	if (limit < 4000)
		limit = 4000;
	// A factor below 2 would cap the area below the live data and leave a
	// negative free count; such a cap is not applied.
	if (limit < semi_words && limit > live) {
		area_end -= 8 * (semi_words - limit);
		free_words -= semi_words - limit;
		b->capped_real_end = as_word(r.top);
	}
	b->saved_heap_pointer = as_word(r.bottom);
	b->saved_free_words = static_cast<word>(free_words);
	b->area_end = area_end;
	if (runtime_flags & FLAG_SHOW_GC)
		write_number_line("Heap use after garbage collection: ", live * 8, " Bytes.\n");
	run_pending_finalizers();
	b->profile_low = as_word(r.top);
	b->profile_high = area_base + b->semi_bytes;
	write_heap_profile(b, live * 8, {area_base, as_word(r.bottom), b->profile_low, b->profile_high});
}
