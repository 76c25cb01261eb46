// Collector tests below the level of whole programs: graphs are built by
// hand in the from-space, copied, and the old semispace is poisoned before
// the result is checked, so a stale pointer shows as a wrong value or as a
// node that the heap walk rejects.
#include "runtime.h"
#include "check.h"
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

// Runs the collector on small hand-made graphs and compares what survives with what was built. A
// copy test calls fresh_heap, builds nodes at heap_pointer, publishes its roots with set_roots and
// then calls collect; afterwards it must go through roots, whose slots the collector updates,
// because addresses taken earlier point into poisoned memory. The block, the heap pointer and the
// old bounds are shared by all tests, so this order matters. repeated_collections instead
// allocates from the block's own counters and goes through gc_collect.
extern "C" void thunk0_entry(), thunk1_entry(), thunk5_entry(), thunk_two_pointers_one_basic_entry();
extern "C" void select1_entry(), select2_entry(), select3_entry();

static thread_block block;
static word *heap_pointer;
static word from_low, from_high;

static void fresh_heap(word heap_bytes = 256 * 1024)
{
	std::memset(&block, 0, sizeof block);
	initialise_thread_block(&block, heap_bytes, 64 * 1024, 0);
	heap_pointer = as_node(block.semi_current);
	fill_static_nodes();
	// Empties the list of constant records, so that records linked by an earlier test are no
	// longer roots.
	caf_list_link = 0;
	caf_listp = as_word(caf_list);
}

static word node(std::initializer_list<word> words)
{
	// Nested node calls have finished before this runs, so inner nodes lie below the outer one and
	// its words stay contiguous.
	word *n = heap_pointer;
	for (word w : words)
		*heap_pointer++ = w;
	return as_word(n);
}
static word integer(word v) { return node({descriptor_pointer(int_descriptor), v}); }
static word entry(void (*e)()) { return reinterpret_cast<word>(e); }

static word *roots;
static void set_roots(std::initializer_list<word> r)
{
	roots = as_node(block.a_stack_base);
	word *s = roots;
	for (word w : r)
		*s++ = w;
	// The stack grows upwards and the pointer is one past the last root: three roots leave it 24
	// bytes above the base.
	block.saved_a_stack_pointer = as_word(s);
}

// Copies, then poisons the from-space.
static void collect()
{
	block.saved_heap_pointer = as_word(heap_pointer);
	from_low = block.semi_current;
	from_high = block.semi_current + block.semi_bytes;
	gc_copy_phase(&block);
	// Poisoned words are odd, so one read as the first word of a node also fails the low-bit check
	// in check_heap.
	std::memset(as_node(from_low), 0xab, block.semi_bytes);
}

// gc_copy_phase does not exchange the semispaces, so the copies are in semi_other; after
// gc_collect they are in semi_current.
static bool in_to_space(word p) { return p >= block.semi_other && p < block.semi_other + block.semi_bytes; }
static bool in_old_space(word p) { return p >= from_low && p < from_high; }

// Walks everything reachable from the roots: every node is well formed and
// lies in the to-space or outside the heap, never in the old semispace.
static void check_heap(word root_count)
{
	std::set<word> seen;
	std::vector<word> work(roots, roots + root_count);
	while (!work.empty()) {
		word p = work.back();
		work.pop_back();
		// Visiting a node once is what ends the walk on cyclic graphs.
		if (!seen.insert(p).second)
			continue;
		CHECK(!in_old_space(p));
		// The contents are poison, so following them would lead to wild addresses.
		if (in_old_space(p))
			return;
		const word *n = as_node(p);
		word x = n[0];
		CHECK((x & 1) == 0);
		// Bit 1 clear means a code entry, hence an unevaluated node; bit 1 set means a descriptor.
		if (!(x & 2)) {
			std::int32_t a = entry_arity(x);
			CHECK(a >= -4 && a < 0x10000);
			CHECK(a != ARITY_INDIRECTION);
			// The low byte counts the arguments and the next byte those that are not pointers:
			// 0x103 gives 3 - 1 = 2 pointers, which come first. A negative arity has one pointer.
			word pointers = a < 0 ? 1 : (a & 0xff) - ((a >> 8) & 0xff);
			if ((a & 0xff) == 0 && a >= 0)
				pointers = 0;
			for (word i = 0; i < pointers; ++i)
				work.push_back(n[1 + i]);
			continue;
		}
		unsigned k = descriptor_arity(x);
		// A zero element descriptor marks an array of pointers, with the count in word 1 and the
		// elements from word 3.
		if (x == descriptor_pointer(array_descriptor) && n[2] == 0) {
			for (word i = 0; i < n[1]; ++i)
				work.push_back(n[3 + i]);
			continue;
		}
		if (k == 0)
			continue;
		unsigned pointers = k;
		// From 256 on, the arity is 256 plus the number of argument words, and the pointers among
		// them are counted separately.
		if (k >= 256) {
			k -= 256;
			pointers = descriptor_missing_bytes(x);
		}
		for (unsigned i = 0; i < pointers; ++i) {
			// Up to two arguments sit in the node itself. With more, word 2 points to a block
			// holding all but the first: for k = 3 the arguments are n[1], block[0] and block[1].
			word arg = (k <= 2 || i == 0) ? n[1 + i] : as_node(n[2])[i - 1];
			work.push_back(arg);
		}
		if (k > 2)
			CHECK(!in_old_space(n[2]));
	}
}

static word value_of(word p) { return as_node(p)[1]; }

static void shared_argument_blocks()
{
	current_test = "shared_argument_blocks";
	fresh_heap();
	// An argument block without a descriptor, shared by two tuples; the collector must copy it
	// once and give both the same new address.
	word b = node({integer(100), integer(200)});
	word n1 = node({descriptor_pointer(tuple_descriptor, 3), integer(1), b});
	word n2 = node({descriptor_pointer(tuple_descriptor, 3), integer(5), b});
	// These words are not pointers, so they must arrive unchanged although the block itself moves.
	word c = node({0x11, 0x22});
	word r1 = node({descriptor_pointer(finalizer_descriptor) , 7, c});
	word r2 = node({descriptor_pointer(finalizer_descriptor), 8, c});
	word d = node({0x33, 0x44});
	word big = integer(300);
	word s1 = node({descriptor_pointer(finalizer_gc_temp_descriptor), big, d});
	word s2 = node({descriptor_pointer(finalizer_gc_temp_descriptor), big, d});
	set_roots({n1, n2, r1, r2, s1, s2});
	collect();
	check_heap(6);
	word *m1 = as_node(roots[0]), *m2 = as_node(roots[1]);
	CHECK(m1[2] == m2[2]);
	CHECK(in_to_space(m1[2]));
	CHECK(value_of(as_node(m1[2])[0]) == 100 && value_of(as_node(m1[2])[1]) == 200);
	CHECK(value_of(m1[1]) == 1 && value_of(m2[1]) == 5);
	word *q1 = as_node(roots[2]), *q2 = as_node(roots[3]);
	CHECK(q1[2] == q2[2]);
	CHECK(as_node(q1[2])[0] == 0x11 && as_node(q1[2])[1] == 0x22);
	CHECK(q1[1] == 7 && q2[1] == 8);
	word *t1 = as_node(roots[4]), *t2 = as_node(roots[5]);
	CHECK(t1[2] == t2[2] && t1[1] == t2[1]);
	CHECK(as_node(t1[2])[0] == 0x33 && as_node(t1[2])[1] == 0x44);
	CHECK(value_of(t1[1]) == 300);
}

static void selectors_on_evaluated_tuples()
{
	current_test = "selectors_on_evaluated_tuples";
	fresh_heap();
	word pair = node({descriptor_pointer(tuple_descriptor, 2), integer(40), integer(50)});
	word first = node({entry(select1_entry), pair, 0});
	word second = node({entry(select2_entry), pair, 0});
	word block3 = node({integer(60), integer(70)});
	// The second and third components lie in block3, so select2 should yield 60 and select3 should
	// yield 70.
	word triple = node({descriptor_pointer(tuple_descriptor, 3), integer(55), block3});
	word third = node({entry(select3_entry), triple, 0});
	word middle = node({entry(select2_entry), triple, 0});
	word lazy = node({entry(thunk1_entry), integer(90), 0});
	// Its argument is an unevaluated thunk, so there is no tuple to select from and the selector
	// has to survive.
	word blocked = node({entry(select1_entry), lazy, 0});
	// the tuple itself is reached first, so its block has moved already
	set_roots({first, second, third, middle, blocked, pair});
	collect();
	check_heap(6);
	CHECK(as_node(roots[0])[0] == descriptor_pointer(int_descriptor) && value_of(roots[0]) == 40);
	CHECK(value_of(roots[1]) == 50);
	CHECK(value_of(roots[2]) == 70);
	CHECK(value_of(roots[3]) == 60);
	CHECK(as_node(roots[4])[0] == entry(select1_entry));
	CHECK(value_of(as_node(roots[4])[1]) == 90 || as_node(as_node(roots[4])[1])[0] == entry(thunk1_entry));
	// The selector's root and the tuple's first component must be one node, not two copies of 40.
	CHECK(as_node(roots[5])[1] == roots[0]);
}

static void indirection_chains()
{
	current_test = "indirection_chains";
	fresh_heap();
	word target = integer(77);
	word i2 = node({entry(__indirection), target, 0});
	word i1 = node({entry(__indirection), i2, 0});
	word loop_a = node({entry(__indirection), 0, 0});
	word loop_b = node({entry(__indirection), loop_a, 0});
	// Closes the loop only now, because loop_b had no address when loop_a was built.
	as_node(loop_a)[1] = loop_b;
	set_roots({i1, i2, loop_a});
	collect();
	// Leaves out the third root: a loop of indirections has no target to be replaced by, and the
	// walk rejects indirections.
	check_heap(2);
	CHECK(roots[0] == roots[1]);
	CHECK(as_node(roots[0])[0] == descriptor_pointer(int_descriptor) && value_of(roots[0]) == 77);
	CHECK(in_to_space(roots[2]));
}

static void static_and_shared_nodes()
{
	current_test = "static_and_shared_nodes";
	fresh_heap();
	word text = node({descriptor_pointer(string_descriptor), 5, 0});
	std::memcpy(as_node(text) + 2, "hello", 5);
	set_roots({as_word(static_true_string), text, integer(32), integer(33),
	           node({descriptor_pointer(char_descriptor), 'x'}), node({descriptor_pointer(nil_descriptor)}),
	           node({descriptor_pointer(real_descriptor), 0x4004000000000000})});
	collect();
	check_heap(7);
	CHECK(roots[0] == as_word(static_true_string));
	CHECK(in_to_space(roots[1]) && std::memcmp(as_node(roots[1]) + 2, "hello", 5) == 0 && value_of(roots[1]) == 5);
	// Static integers take two words each, so 32 is at index 64; 33 is beyond those the collector
	// replaces and is copied.
	CHECK(roots[2] == as_word(&small_integers[64]));
	CHECK(in_to_space(roots[3]) && value_of(roots[3]) == 33);
	CHECK(roots[4] == as_word(&static_characters[2 * 'x']));
	// The heap's own empty list is replaced by the static one, so lists can be tested for their
	// end by address.
	CHECK(roots[5] == empty_list_node());
	CHECK(in_to_space(roots[6]) && value_of(roots[6]) == 0x4004000000000000);
}

static void thunks_and_cycles()
{
	current_test = "thunks_and_cycles";
	fresh_heap();
	word t0 = node({entry(thunk0_entry), 0, 0});
	word t5 = node({entry(thunk5_entry), integer(101), integer(102), integer(103), integer(104), integer(105)});
	// The last argument is plain data; it must be copied as it is and never followed.
	word tb = node({entry(thunk_two_pointers_one_basic_entry), integer(201), integer(202), 12345});
	word c1 = node({descriptor_pointer(cons_descriptor, 2), integer(1), 0});
	word c2 = node({descriptor_pointer(cons_descriptor, 2), integer(2), c1});
	as_node(c1)[2] = c2;
	set_roots({t0, t5, tb, c1});
	collect();
	check_heap(4);
	CHECK(as_node(roots[0])[0] == entry(thunk0_entry));
	for (word i = 0; i < 5; ++i)
		CHECK(value_of(as_node(roots[1])[1 + i]) == 101 + i);
	CHECK(value_of(as_node(roots[2])[1]) == 201 && value_of(as_node(roots[2])[2]) == 202);
	CHECK(as_node(roots[2])[3] == 12345);
	word *d1 = as_node(roots[3]);
	// Two steps along the copied tails return to the same cell, so the cycle was closed and not
	// copied twice.
	CHECK(as_node(as_node(d1[2])[2]) == d1);
}

// Whole collections through gc_collect: a list kept on the A stack while
// garbage is allocated; after each collection every cell is in the new
// semispace and the list still holds its values.
static void repeated_collections()
{
	current_test = "repeated_collections";
	fresh_heap(256 * 1024);
	register_frame frame{};
	word list = empty_list_node();
	block.saved_free_words = (block.area_end - block.saved_heap_pointer) / 8;
	int collections = 0;
	auto allocate = [&](word words) -> word * {
		if (block.saved_free_words < words) {
			// Subtracted before the collection, so the count wraps below zero and shows the
			// shortage; it is not subtracted again afterwards.
			block.saved_free_words -= words;
			word *a = as_node(block.a_stack_base);
			a[0] = list;
			block.saved_a_stack_pointer = as_word(a + 1);
			gc_collect(&block, &frame);
			// The list has moved, so its new address must be fetched from the root slot.
			list = a[0];
			++collections;
			for (word l = list; l != empty_list_node(); l = as_node(l)[2])
				CHECK(l >= block.semi_current && l < block.semi_current + block.semi_bytes);
		} else
			block.saved_free_words -= words;
		word *n = as_node(block.saved_heap_pointer);
		block.saved_heap_pointer += 8 * words;
		return n;
	};
	for (word i = 1; i <= 1000; ++i) {
		// Dropped at once as garbage. Each round takes 105 words, 840,000 bytes over the loop
		// against a heap of 262,144, which forces collections.
		allocate(100);
		// One request holds two nodes, a two-word integer and, from cell + 2, the three-word list
		// cell that points to it.
		word *cell = allocate(5);
		cell[0] = descriptor_pointer(int_descriptor);
		cell[1] = i;
		cell[2] = descriptor_pointer(cons_descriptor, 2);
		cell[3] = as_word(cell);
		cell[4] = list;
		list = as_word(cell + 2);
	}
	word sum = 0, count = 0;
	for (word l = list; l != empty_list_node(); l = as_node(l)[2], ++count)
		sum += value_of(as_node(l)[1]);
	CHECK(count == 1000 && sum == 1000 * 1001 / 2);
	CHECK(collections > 5);
}

// Two records linked the way fillcaf links them: the word before the last
// record gets the new one, caf_listp follows. Both are roots; the empty
// record the list starts with contributes nothing.
static void constant_applicative_forms()
{
	current_test = "constant_applicative_forms";
	fresh_heap();
	// Word 0 is the link, word 1 the number of values and the rest the values; records point at
	// word 1, so the link is at index -1.
	static word first[3], second[4];
	word *records[] = {first + 1, second + 1};
	word counts[] = {1, 2};
	for (int i = 0; i < 2; ++i) {
		word *r = records[i];
		r[0] = counts[i];
		// The link goes into the previous record, so it must be written before caf_listp moves on.
		as_node(caf_listp)[-1] = as_word(r);
		caf_listp = as_word(r);
	}
	first[2] = integer(1000);
	second[2] = integer(2000);
	second[3] = node({descriptor_pointer(cons_descriptor, 2), integer(3000), empty_list_node()});
	// With an empty A stack, the values can survive only through the records.
	set_roots({});
	collect();
	CHECK(in_to_space(first[2]) && value_of(first[2]) == 1000);
	CHECK(in_to_space(second[2]) && value_of(second[2]) == 2000);
	CHECK(in_to_space(second[3]) && value_of(as_node(second[3])[1]) == 3000);
	CHECK(as_node(second[3])[2] == empty_list_node());
	fresh_heap();
}

// A failed check does not stop its test, so later messages may be consequences of the first.
int main()
{
	constant_applicative_forms();
	shared_argument_blocks();
	selectors_on_evaluated_tuples();
	indirection_chains();
	static_and_shared_nodes();
	thunks_and_cycles();
	repeated_collections();
	if (failures)
		std::printf("%d checks failed\n", failures);
	return failures ? 1 : 0;
}
