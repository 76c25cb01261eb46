// Tests of the compacting collector on hand-built heaps. Each heap is
// described before the collection as the graph reachable from the roots
// (shape, values, which nodes and blocks are shared); after compaction the
// space above the compaction pointer is poisoned and the description must
// come out the same, with every reachable object below the pointer and no
// reference left into the old space. The exhaustive part tries every
// arrangement of three small objects with every choice of field targets,
// which covers references up and down the heap, self references, blocks
// before and after their owners, blocks whose first word is threaded, and
// blocks of basic words whose first word looks like a tag.
#include "runtime.h"
#define CHECK_PRINT_LIMIT 20
#include "check.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <vector>

extern "C" void thunk1_entry(), thunk0_entry(), select1_entry(), select2_entry();

static thread_block block;
static word *heap_pointer;

static void fresh_heap(word heap_bytes = 64 * 1024)
{
	if (block.heap_block) {
		LocalFree(reinterpret_cast<HLOCAL>(block.heap_block));
		LocalFree(reinterpret_cast<HLOCAL>(block.a_stack_block));
	}
	std::memset(&block, 0, sizeof block);
	word flags = runtime_flags;
	runtime_flags |= FLAG_MARKING;
	initialise_thread_block(&block, heap_bytes, 16 * 1024, 0);
	runtime_flags = flags;
	heap_pointer = as_node(block.mark_heap_base);
	fill_static_nodes();
	caf_list_link = 0;
	caf_list[0] = 0;
}

static word place(std::initializer_list<word> words)
{
	word *n = heap_pointer;
	for (word w : words)
		*heap_pointer++ = w;
	return as_word(n);
}
static word entry(void (*e)()) { return reinterpret_cast<word>(e); }
static word integer(word v) { return place({descriptor_pointer(int_descriptor), v}); }
static bool in_heap(word p) { return p >= block.mark_heap_base && p < block.mark_heap_end; }

static word *roots;
static word root_count;
static void set_roots(const std::vector<word> &r)
{
	roots = as_node(block.a_stack_base);
	for (word i = 0; i < r.size(); ++i)
		roots[i] = r[i];
	root_count = r.size();
	block.saved_a_stack_pointer = as_word(roots + root_count);
}

// The reachable graph as a list of words: nodes and blocks are numbered in
// the order first met, pointers are written as those numbers, static nodes
// as their addresses, indirections as what they stand for.
struct describer {
	std::map<word, word> ids;
	std::vector<word> out;
	std::vector<word> work;
	word limit = ~word(0);
	bool bad = false;

	word id_of(word p)
	{
		if (!in_heap(p))
			return p;
		if (p >= limit)
			bad = true;
		auto it = ids.find(p);
		if (it != ids.end())
			return it->second;
		word id = ids.size() + 1;
		ids[p] = id;
		work.push_back(p);
		return id;
	}
	std::map<word, word> block_ids;
	word block_id(word p)
	{
		if (!in_heap(p))
			return p;
		if (p >= limit)
			bad = true;
		auto it = block_ids.find(p);
		if (it != block_ids.end())
			return it->second;
		word id = block_ids.size() + 1;
		block_ids[p] = id;
		return id;
	}
	// indirections and selectors of evaluated pairs, as the collector may
	// bypass them
	word through_indirections(word p)
	{
		for (int i = 0; i < 100 && in_heap(p); ++i) {
			word x = as_node(p)[0];
			if (x & 3)
				break;
			if (entry_arity(x) == ARITY_INDIRECTION) {
				p = as_node(p)[1];
				continue;
			}
			word arg = as_node(p)[1];
			if (entry_arity(x) != ARITY_TUPLE_SELECTOR || !(as_node(arg)[0] & 2) || descriptor_arity(as_node(arg)[0]) != 2)
				break;
			p = as_node(arg)[reinterpret_cast<const std::uint16_t *>(entry_descriptor(x))[2] / 8];
		}
		return p;
	}
	void pointer(word p) { out.push_back(id_of(through_indirections(p))); }
	// words of every reachable node and block, as marking counts them
	std::vector<std::pair<word, word>> extents;
	word node_size(const word *n, word x)
	{
		if (!(x & 2)) {
			std::int32_t a = entry_arity(x);
			word count = a < 0 ? 0 : a & 0xff;
			return count + 1 > 3 ? count + 1 : 3;
		}
		unsigned k = descriptor_arity(x);
		if (k == 0) {
			if (x == descriptor_pointer(array_descriptor))   // boxed, integer and real elements only
				return 3 + n[1];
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
	void node(word p)
	{
		const word *n = as_node(p);
		word x = n[0];
		extents.push_back({p, node_size(n, x)});
		if ((x & 2) && descriptor_arity(x) != 0 && (descriptor_arity(x) < 256 ? descriptor_arity(x) : descriptor_arity(x) - 256) > 2 &&
		    in_heap(n[2]) && !block_ids.count(n[2]))
			extents.push_back({n[2], (descriptor_arity(x) < 256 ? descriptor_arity(x) : descriptor_arity(x) - 256) - 1});
		out.push_back(x);
		if (!(x & 2)) {
			std::int32_t a = entry_arity(x);
			if (a < 0) {
				pointer(n[1]);
				return;
			}
			word count = a & 0xff, b = (a >> 8) & 0xff;
			for (word i = 1; i <= count; ++i) {
				if (i + b <= count)
					pointer(n[i]);
				else
					out.push_back(n[i]);
			}
			return;
		}
		unsigned k = descriptor_arity(x);
		if (k == 0) {
			if (x == descriptor_pointer(string_descriptor) || x == descriptor_pointer(array_descriptor)) {
				out.push_back(n[1]);
				if (x == descriptor_pointer(array_descriptor)) {
					out.push_back(n[2]);
					for (word i = 0; i < n[1]; ++i)
						pointer(n[3 + i]);
				}
			} else if (x != descriptor_pointer(cons_descriptor, 0))
				out.push_back(n[1]);
			return;
		}
		unsigned a = k;
		if (k >= 256) {
			k -= 256;
			a = descriptor_missing_bytes(x);
		}
		if (k <= 2) {
			for (unsigned i = 0; i < k; ++i)
				i < a ? pointer(n[1 + i]) : out.push_back(n[1 + i]);
			return;
		}
		a ? pointer(n[1]) : out.push_back(n[1]);
		// the block's identity shows whether it is still shared
		out.push_back(1000000 + block_id(n[2]));
		const word *blk = as_node(n[2]);
		for (unsigned i = 1; i < k; ++i)
			i < a ? pointer(blk[i - 1]) : out.push_back(blk[i - 1]);
	}
	void run()
	{
		for (word i = 0; i < root_count; ++i)
			pointer(roots[i]);
		for (word i = 0; i < work.size(); ++i)
			node(work[i]);
	}
};

static std::vector<word> describe(word limit = ~word(0), bool *bad = nullptr,
                                  std::vector<std::pair<word, word>> *extents = nullptr)
{
	describer d;
	d.limit = limit;
	d.run();
	if (bad)
		*bad = d.bad;
	if (extents)
		*extents = d.extents;
	return d.out;
}

static bool bits_clear()
{
	auto *bits = reinterpret_cast<std::uint32_t *>(block.mark_bit_vector);
	for (word g = 0; g < (block.mark_heap_end - block.mark_heap_base) / 256; ++g)
		if (bits[g])
			return false;
	return true;
}

// Compacts and checks the graph against its description from before.
static word compact_and_check(word expected_live_words = ~word(0), bool compare = true)
{
	std::vector<word> before = compare ? describe() : std::vector<word>();
	word used_end = as_word(heap_pointer);
	word d = gc_compact(&block);
	if (used_end > d)
		std::memset(as_node(d), 0xab, used_end - d);
	bool bad = false;
	std::vector<word> after = describe(d, &bad);
	CHECK(!bad);
	if (!compare)
		after = before;
	CHECK(before == after);
	if (before != after && failures < 8) {
		for (word w : before)
			std::printf(" %llx", (unsigned long long)w);
		std::printf("\n");
		for (word w : after)
			std::printf(" %llx", (unsigned long long)w);
		std::printf("\n");
	}
	CHECK(bits_clear());
	if (expected_live_words != ~word(0))
		CHECK(d == block.mark_heap_base + 8 * expected_live_words);
	heap_pointer = as_node(d);
	return d;
}

static void shared_nodes_and_cycles()
{
	current_test = "shared_nodes_and_cycles";
	fresh_heap();
	integer(1000);
	word shared = integer(77);
	place({descriptor_pointer(int_descriptor), 5});
	word c1 = place({descriptor_pointer(cons_descriptor, 2), shared, 0});
	word c2 = place({descriptor_pointer(cons_descriptor, 2), shared, c1});
	as_node(c1)[2] = c2;
	word self = place({descriptor_pointer(cons_descriptor, 2), 0, 0});
	as_node(self)[1] = self;
	as_node(self)[2] = shared;
	set_roots({c1, shared, self, as_word(&small_integers[6])});
	compact_and_check(2 + 3 + 3 + 3);
	// twice in a row: the bit vector and chains are left clean
	compact_and_check(11);
	CHECK(roots[3] == as_word(&small_integers[6]));
}

static void argument_blocks()
{
	current_test = "argument_blocks";
	fresh_heap();
	word blk_before = place({0, 0});
	word t1 = place({descriptor_pointer(tuple_descriptor, 3), 0, blk_before});
	word t2 = place({descriptor_pointer(tuple_descriptor, 3), 0, blk_before});   // shares the block
	word basic = place({0x11, 0x33});   // tag-like basic words
	word r1 = place({descriptor_pointer(finalizer_gc_temp_descriptor), 0, basic});
	word r2 = place({descriptor_pointer(finalizer_gc_temp_descriptor), 0, basic});
	word t3 = place({descriptor_pointer(tuple_descriptor, 4), 0, 0});
	word blk_after = place({t1, t3, t3});   // first word threaded to a node below
	as_node(t3)[2] = blk_after;
	as_node(t3)[1] = r2;
	as_node(t1)[1] = t2;
	as_node(t2)[1] = t1;
	as_node(blk_before)[0] = r1;
	as_node(blk_before)[1] = t3;
	as_node(r1)[1] = r2;
	as_node(r2)[1] = r1;
	set_roots({t1});
	compact_and_check(2 + 3 + 3 + 2 + 3 + 3 + 3 + 3);
	const word *m1 = as_node(roots[0]);
	CHECK(m1[2] == as_node(m1[1])[2]);
}

static void indirections_and_selectors()
{
	current_test = "indirections_and_selectors";
	fresh_heap();
	word target = integer(99);
	word i2 = place({entry(__indirection), target, 0});
	word i1 = place({entry(__indirection), i2, 0});
	word loop_a = place({entry(__indirection), 0, 0});
	word loop_b = place({entry(__indirection), loop_a, 0});
	as_node(loop_a)[1] = loop_b;
	word pair = place({descriptor_pointer(tuple_descriptor, 2), integer(40), integer(50)});
	word first = place({entry(select1_entry), pair, 0});
	word lazy = place({entry(thunk1_entry), integer(7), 0});
	word blocked = place({entry(select2_entry), lazy, 0});
	set_roots({i1, first, blocked, loop_a});
	root_count = 3;   // the description would follow the ring of indirections
	compact_and_check();
	CHECK(as_node(roots[0])[0] == descriptor_pointer(int_descriptor) && as_node(roots[0])[1] == 99);
	CHECK(as_node(roots[1])[0] == descriptor_pointer(int_descriptor) && as_node(roots[1])[1] == 40);
	CHECK(as_node(roots[2])[0] == entry(select2_entry));
	word *ring = as_node(roots[3]);
	CHECK(in_heap(roots[3]) && entry_arity(ring[0]) == ARITY_INDIRECTION && as_node(ring[1])[1] == roots[3]);
}

static void static_nodes_strings_arrays()
{
	current_test = "static_nodes_strings_arrays";
	fresh_heap();
	integer(1);
	word text = place({descriptor_pointer(string_descriptor), 11, 0, 0});
	std::memcpy(as_node(text) + 2, "hello world", 11);
	word e1 = integer(500);
	word arr = place({descriptor_pointer(array_descriptor), 3, 0, e1, as_word(static_true_string), 0});
	as_node(arr)[5] = arr;
	word ints = place({descriptor_pointer(array_descriptor), 2, descriptor_pointer(int_descriptor), 5, 7});
	word t0 = place({entry(thunk0_entry), 0, 0});
	set_roots({as_word(static_empty_string), text, arr, ints, t0, empty_list_node()});
	compact_and_check(4 + 2 + 6 + 5 + 3);
	CHECK(std::memcmp(as_node(roots[1]) + 2, "hello world", 11) == 0);
	CHECK(roots[0] == as_word(static_empty_string) && roots[5] == empty_list_node());
}

static void deep_list()
{
	current_test = "deep_list";
	fresh_heap(4 * 1024 * 1024);
	word list = empty_list_node();
	for (word i = 0; i < 50000; ++i) {
		word v = integer(i + 100);
		list = place({descriptor_pointer(cons_descriptor, 2), v, list});
		integer(0);   // garbage between the cells
	}
	set_roots({list});
	compact_and_check(50000 * 5);
}

static word finalized;
static void count_finalizer(word data) { finalized += data; }

static void finalizers()
{
	current_test = "finalizers";
	fresh_heap();
	finalized = 0;
	word function_block1 = place({reinterpret_cast<word>(&count_finalizer), 1});
	word dead = place({descriptor_pointer(finalizer_descriptor), 0, function_block1});
	word function_block2 = place({reinterpret_cast<word>(&count_finalizer), 10});
	word live = place({descriptor_pointer(finalizer_descriptor), 0, function_block2});
	as_node(dead)[1] = empty_list_node();
	as_node(live)[1] = dead;
	finalizer_list = live;
	set_roots({live});
	// the dead node leaves the list, so the graph differs by design
	compact_and_check(~word(0), false);
	CHECK(finalizer_list == roots[0]);
	CHECK(as_node(finalizer_list)[1] == empty_list_node());
	CHECK(pending_finalizer_list != empty_list_node() && in_heap(pending_finalizer_list));
	CHECK(as_node(pending_finalizer_list)[0] == descriptor_pointer(finalizer_descriptor));
	run_pending_finalizers();
	CHECK(finalized == 1);
}

// Mark and sweep: nothing moves, the graph stays as it was, the marked
// count is the words of the reachable objects, and no area the sweep hands
// out (all of them, up to the limit) touches a live word. Afterwards the
// bit vector is clear again.
static std::vector<std::pair<word, word>> sweep_areas;
static void mark_sweep_and_check(word needed = 1, bool exact_count = true, bool expect_area = true)
{
	std::vector<std::pair<word, word>> live;
	std::vector<word> before = describe(~word(0), nullptr, &live);
	block.needed_words = needed;
	block.mark_clear_pending = 1;
	block.sweep_words_left = 0;
	bool found = gc_mark_and_sweep(&block);
	CHECK(found == expect_area);
	if (exact_count) {
		word words = 0;
		for (auto &e : live)
			words += e.second;
		CHECK(block.mark_words_marked == words);
	}
	CHECK(describe() == before);
	sweep_areas.clear();
	while (found) {
		word from = block.saved_heap_pointer, to = block.area_end;
		CHECK(block.saved_free_words + needed == (to - from) / 8);
		CHECK((from - block.mark_heap_base) % 256 == 0 && (to - block.mark_heap_base) % 256 == 0);
		CHECK(to <= block.mark_heap_base + 8 * block.mark_limit_words);
		sweep_areas.push_back({from, to});
		for (auto &e : live)
			CHECK(e.first + 8 * e.second <= from || e.first >= to);
		found = gc_lazy_sweep(&block, needed);
	}
	CHECK(bits_clear());
}

static bool handed_out(word p)
{
	for (auto &a : sweep_areas)
		if (p >= a.first && p < a.second)
			return true;
	return false;
}

static void place_at_word(word index)
{
	while (as_word(heap_pointer) < block.mark_heap_base + 8 * index)
		*heap_pointer++ = 0x5a5a5a5a5a5a5a58;
}

static void sweep_groups()
{
	current_test = "sweep_groups";
	fresh_heap();
	block.mark_limit_words = 32 * 40;
	// a 40-word array from word 30: its head bit and bit 0 of groups 1, 2
	place_at_word(30);
	word big = place({descriptor_pointer(array_descriptor), 37, 0});
	for (int i = 0; i < 37; ++i)
		place({as_word(&small_integers[2])});
	// group 4: a one-word node, a 31-word hole, a node at group 5's start
	place_at_word(32 * 4);
	word one = place({descriptor_pointer(cons_descriptor, 0)});
	place_at_word(32 * 5);
	word two = integer(1234);
	// group 9 and 10 free, live data in group 11
	place_at_word(32 * 11 + 3);
	word three = place({descriptor_pointer(cons_descriptor, 2), big, one});
	set_roots({three, two});
	mark_sweep_and_check(31);
	CHECK(!handed_out(block.mark_heap_base + 8 * 40));   // inside the array's groups
	CHECK(!handed_out(block.mark_heap_base + 8 * (32 * 2 + 5)));
	CHECK(!handed_out(block.mark_heap_base + 8 * (32 * 4 + 1)));   // the 31-word hole
	CHECK(handed_out(block.mark_heap_base + 8 * (32 * 3)));
	CHECK(handed_out(block.mark_heap_base + 8 * (32 * 6)));
	CHECK(handed_out(block.mark_heap_base + 8 * (32 * 12)));
	// the first run of at least 64 words is groups 6..10
	mark_sweep_and_check(64);
	CHECK(!sweep_areas.empty() && sweep_areas[0].first == block.mark_heap_base + 256 * 6 &&
	      sweep_areas[0].second == block.mark_heap_base + 256 * 11);
	// the free words found count every run passed; the limit grew to hold
	// the request
	mark_sweep_and_check(32 * 20);
	CHECK(block.sweep_free_bytes == 32 * (1 + 5) + 32 * (block.mark_limit_words / 32 - 12));
	CHECK(block.mark_words_marked == 40 + 1 + 2 + 3);
}

static void sweep_limit_and_messages()
{
	current_test = "sweep_limit_and_messages";
	fresh_heap(256 * 1024);
	word list = empty_list_node();
	for (int i = 0; i < 100; ++i)
		list = place({descriptor_pointer(cons_descriptor, 2), integer(100 + i), list});
	set_roots({list});
	// the limit grows to (needed + marked) * 8 * factor bytes, never shrinks
	word factor = heap_factor_setting;
	heap_factor_setting = 4096;
	block.mark_limit_words = 1000;
	mark_sweep_and_check(10);
	CHECK(block.mark_limit_words == (10 + 500) * 16);
	CHECK(block.mark_free_bytes == 8 * ((10 + 500) * 16 - 500));
	block.mark_limit_words = 9000;
	mark_sweep_and_check(10);
	CHECK(block.mark_limit_words == 9000);
	// a limit that is not a multiple of 32 leaves its group out of the sweep
	heap_factor_setting = 640;
	block.mark_limit_words = 32 * 100 + 7;
	mark_sweep_and_check(10);
	CHECK(sweep_areas.back().second <= block.mark_heap_base + 256 * 100);
	heap_factor_setting = factor;
}

static void sweep_selectors_and_finalizers()
{
	current_test = "sweep_selectors_and_finalizers";
	fresh_heap();
	word pair = place({descriptor_pointer(tuple_descriptor, 2), integer(40), integer(50)});
	word first = place({entry(select1_entry), pair, 0});
	word lazy = place({entry(thunk1_entry), integer(7), 0});
	word blocked = place({entry(select2_entry), lazy, 0});
	word target = integer(99);
	word ind = place({entry(__indirection), target, 0});
	finalized = 0;
	word function_block = place({reinterpret_cast<word>(&count_finalizer), 5});
	word dead = place({descriptor_pointer(finalizer_descriptor), empty_list_node(), function_block});
	finalizer_list = dead;
	set_roots({first, blocked, ind});
	mark_sweep_and_check(1, false);
	// the selector of an evaluated pair stays as an indirection to the field
	CHECK(roots[0] == first && as_node(first)[0] == entry(__indirection));
	CHECK(as_node(as_node(first)[1])[1] == 40);
	CHECK(as_node(blocked)[0] == entry(select2_entry));
	CHECK(roots[2] == ind && as_node(ind)[0] == entry(__indirection));
	CHECK(finalized == 5 && finalizer_list == empty_list_node());
	CHECK(pending_finalizer_list == empty_list_node());
	// neither the pair nor its second field is marked
	CHECK(block.mark_words_marked == 3 + 2 + 3 + 3 + 2 + 3 + 2);
	(void)pair;
}

static void choice_rule()
{
	current_test = "choice_rule";
	fresh_heap();
	word factor = heap_factor_setting;
	heap_factor_setting = 4096;
	block.mark_limit_words = 1000;   // 8000 bytes: the second rule does not apply
	block.mark_words_marked = 0;
	block.mark_free_bytes = 18 * 100;
	block.sweep_free_bytes = 100;
	CHECK(!gc_compaction_chosen(&block));
	block.mark_free_bytes = 18 * 100 + 1;
	CHECK(gc_compaction_chosen(&block));
	block.mark_free_bytes = 0;
	block.mark_limit_words = 1001;
	CHECK(gc_compaction_chosen(&block));
	// limit bytes against marked bytes * 2 * factor
	block.mark_words_marked = 1001 / 32 + 1;
	CHECK(!gc_compaction_chosen(&block));
	block.mark_limit_words = 8 * (1001 / 32 + 1) * 32 / 8 + 1;
	CHECK(gc_compaction_chosen(&block));
	// a product beyond 64 bits does not ask for a compaction
	block.mark_words_marked = word(1) << 60;
	block.mark_limit_words = word(1) << 59;
	CHECK(!gc_compaction_chosen(&block));
	heap_factor_setting = factor;
}

// Pointer reversal: marking with a stack too small for the graph.
static void set_stacks(word sweep_bytes, word compact_bytes)
{
	sweep_mark_stack_bytes = sweep_bytes;
	compact_mark_stack_bytes = compact_bytes;
}

static void build_deep_and_wide(int shape)
{
	fresh_heap(4 * 1024 * 1024);
	if (shape == 0) {
		// a long list, cells above their tails and below them
		word list = empty_list_node();
		for (word i = 0; i < 20000; ++i)
			list = place({descriptor_pointer(cons_descriptor, 2), integer(i + 100), list});
		word up = place({descriptor_pointer(cons_descriptor, 2), 0, 0});
		word cell = up;
		for (word i = 0; i < 20000; ++i) {
			word next = place({descriptor_pointer(cons_descriptor, 2), integer(i + 50), 0});
			as_node(cell)[2] = next;
			cell = next;
		}
		as_node(cell)[2] = list;
		as_node(up)[1] = up;
		set_roots({up});
	} else if (shape == 1) {
		// a wide tree: arrays of tuples with argument blocks, some shared
		word leaves = place({descriptor_pointer(array_descriptor), 300, 0});
		for (int i = 0; i < 300; ++i)
			place({0});
		for (int i = 0; i < 300; ++i) {
			word blk = place({integer(i), as_word(&small_integers[4]), 0});
			word t = place({descriptor_pointer(tuple_descriptor, 4), leaves, blk});
			as_node(blk)[2] = i ? as_node(leaves)[3 + i - 1] : empty_list_node();
			as_node(leaves)[3 + i] = t;
		}
		word top = place({descriptor_pointer(array_descriptor), 50, 0});
		for (int i = 0; i < 50; ++i)
			place({as_node(leaves)[3 + 6 * i]});
		set_roots({top, leaves});
	} else {
		// thunks and records with blocks in a deep chain, reached again from below
		word chain = empty_list_node();
		word first_record = 0;
		for (int i = 0; i < 3000; ++i) {
			word basic = place({0x13, 0x21});
			word r = place({descriptor_pointer(finalizer_gc_temp_descriptor), chain, basic});
			word t = place({entry(thunk1_entry), r, 0});
			chain = t;
			if (!first_record)
				first_record = r;
		}
		word blk = place({chain, first_record});
		word t = place({descriptor_pointer(tuple_descriptor, 3), chain, blk});
		set_roots({t, chain});
	}
}

static void pointer_reversal()
{
	current_test = "pointer_reversal";
	for (word bytes : {0u, 16u, 48u, 4000u})
		for (int shape = 0; shape < 3; ++shape)
			for (word flags : {word(0), word(FLAG_PREFETCH_MARK)}) {
				word saved = runtime_flags;
				runtime_flags |= flags;
				set_stacks(bytes, bytes);
				build_deep_and_wide(shape);
				mark_sweep_and_check(1);
				compact_and_check();
				mark_sweep_and_check(1);
				runtime_flags = saved;
			}
	set_stacks(4000, 16000);
}

// Every arrangement of three objects, each with every choice of targets.
enum kind { k_cons, k_tuple_block_before, k_tuple_block_after, k_record_basic_block, k_thunk, k_integer, k_kinds };

struct shape {
	kind kinds[3];
	bool gap;
};

static word pointer_fields(kind k)
{
	switch (k) {
	case k_cons: return 2;
	case k_tuple_block_before: case k_tuple_block_after: return 3;
	case k_record_basic_block: return 1;
	case k_thunk: return 1;
	default: return 0;
	}
}

static void build_and_compact(const shape &s, const std::vector<word> &targets, word root_choice)
{
	fresh_heap(16 * 1024);
	word objects[3];
	std::vector<word *> fields;
	for (int i = 0; i < 3; ++i) {
		if (s.gap)
			place({descriptor_pointer(int_descriptor), 0x45});
		switch (s.kinds[i]) {
		case k_cons:
			objects[i] = place({descriptor_pointer(cons_descriptor, 2), 0, 0});
			fields.push_back(as_node(objects[i]) + 1);
			fields.push_back(as_node(objects[i]) + 2);
			break;
		case k_tuple_block_before: {
			word b = place({0, 0});
			objects[i] = place({descriptor_pointer(tuple_descriptor, 3), 0, b});
			fields.push_back(as_node(objects[i]) + 1);
			fields.push_back(as_node(b));
			fields.push_back(as_node(b) + 1);
			break;
		}
		case k_tuple_block_after: {
			objects[i] = place({descriptor_pointer(tuple_descriptor, 3), 0, 0});
			word b = place({0, 0});
			as_node(objects[i])[2] = b;
			fields.push_back(as_node(objects[i]) + 1);
			fields.push_back(as_node(b));
			fields.push_back(as_node(b) + 1);
			break;
		}
		case k_record_basic_block: {
			word b = place({0x13, 0x21});
			objects[i] = place({descriptor_pointer(finalizer_gc_temp_descriptor), 0, b});
			fields.push_back(as_node(objects[i]) + 1);
			break;
		}
		case k_thunk:
			objects[i] = place({entry(thunk1_entry), 0, 0});
			fields.push_back(as_node(objects[i]) + 1);
			break;
		default:
			objects[i] = integer(300 + i);
			break;
		}
	}
	for (word f = 0; f < fields.size(); ++f)
		*fields[f] = targets[f] < 3 ? objects[targets[f]] : as_word(&small_integers[2 * 3]);
	std::vector<word> r;
	for (int i = 0; i < 3; ++i)
		if (root_choice & (1 << i))
			r.push_back(objects[i]);
	r.push_back(objects[root_choice >> 3]);
	set_roots(r);
	std::vector<word> saved(as_node(block.mark_heap_base), heap_pointer);
	word *saved_end = heap_pointer;
	mark_sweep_and_check(1);
	// the sweep changed no word of the objects
	CHECK(std::equal(saved.begin(), saved.end(), as_node(block.mark_heap_base)));
	heap_pointer = saved_end;
	compact_and_check();
}

static void all_small_shapes(std::initializer_list<word> stack_sizes)
{
	current_test = "all_small_shapes";
	long tried = 0;
	for (int a = 0; a < k_kinds; ++a)
		for (int b = 0; b < k_kinds; ++b)
			for (int c = 0; c < k_kinds; ++c)
				for (int gap = 0; gap < 2; ++gap) {
					shape s{{kind(a), kind(b), kind(c)}, gap != 0};
					word n = pointer_fields(s.kinds[0]) + pointer_fields(s.kinds[1]) + pointer_fields(s.kinds[2]);
					word combinations = 1;
					for (word i = 0; i < n; ++i)
						combinations *= 4;
					// beyond 4^5 every combination would take long; an odd
					// stride still reaches every target in every field
					word stride = combinations > 1024 ? combinations / 1024 | 1 : 1;
					for (word t = 0; t < combinations; t += stride) {
						std::vector<word> targets(n);
						for (word i = 0, v = t; i < n; ++i, v /= 4)
							targets[i] = v % 4;
						// every stack size from none (all by pointer reversal) up
						for (word root_choice : {0u, 16u, 5u})
							for (word bytes : stack_sizes) {
								set_stacks(bytes, bytes);
								build_and_compact(s, targets, root_choice), ++tried;
							}
					}
				}
	set_stacks(4000, 16000);
	if (failures)
		std::printf("after %ld shapes\n", tried);
}

int main()
{
	shared_nodes_and_cycles();
	argument_blocks();
	indirections_and_selectors();
	static_nodes_strings_arrays();
	finalizers();
	deep_list();
	sweep_groups();
	sweep_limit_and_messages();
	sweep_selectors_and_finalizers();
	choice_rule();
	pointer_reversal();
	all_small_shapes({0, 16, 32, 4000});
	runtime_flags |= FLAG_PREFETCH_MARK;
	all_small_shapes({0, 4000});
	if (failures)
		std::printf("%d checks failed\n", failures);
	return failures ? 1 : 0;
}
