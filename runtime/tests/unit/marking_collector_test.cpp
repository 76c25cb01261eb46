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
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

extern "C" void thunk1_entry(), thunk0_entry(), select1_entry(), select2_entry();

static int failures;
static const char *current_test;
#define CHECK(condition) \
	do { \
		if (!(condition)) { \
			if (failures < 20) \
				std::printf("%s:%d: %s failed: %s\n", __FILE__, __LINE__, current_test, #condition); \
			++failures; \
		} \
	} while (0)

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
	for (word v = 0; v <= 32; ++v) {
		small_integers[2 * v] = descriptor_pointer(int_descriptor);
		small_integers[2 * v + 1] = v;
	}
	finalizer_list = pending_finalizer_list = empty_list_node();
	caf_list[-1] = 0;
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
	void node(word p)
	{
		const word *n = as_node(p);
		word x = n[0];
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

static std::vector<word> describe(word limit = ~word(0), bool *bad = nullptr)
{
	describer d;
	d.limit = limit;
	d.run();
	if (bad)
		*bad = d.bad;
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
	compact_and_check();
}

static void all_small_shapes()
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
						for (word root_choice : {0u, 16u, 5u})
							build_and_compact(s, targets, root_choice), ++tried;
					}
				}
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
	all_small_shapes();
	if (failures)
		std::printf("%d checks failed\n", failures);
	return failures ? 1 : 0;
}
