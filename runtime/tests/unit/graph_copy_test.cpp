// Graph copying on hand-built graphs: each graph is copied to a string and
// back; the copy must have the same shape, the same sharing and the same
// cycles as the original, and the original must be exactly as it was (its
// words are snapshotted before).  Some cases also check the flat words.
#include "../../graphcopy/node_shapes.h"
#include "runtime.h"
#include "check.h"
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

extern "C" void thunk0_entry(), thunk1_entry(), thunk5_entry(), thunk_two_pointers_one_basic_entry();

static thread_block block;
static word *heap_pointer;

static void fresh_heap(word heap_bytes = 256 * 1024)
{
	std::memset(&block, 0, sizeof block);
	initialise_thread_block(&block, heap_bytes, 64 * 1024, 0);
	heap_pointer = as_node(block.semi_current);
	fill_static_nodes();
	caf_list_link = 0;
	caf_listp = as_word(caf_list);
}

static word node(std::initializer_list<word> words)
{
	word *n = heap_pointer;
	for (word w : words)
		*heap_pointer++ = w;
	return as_word(n);
}
static word integer(word v) { return node({descriptor_pointer(int_descriptor), v}); }
static word cons(word head, word tail) { return node({descriptor_pointer(cons_descriptor, 2), head, tail}); }
static word nil() { return empty_list_node(); }
static word entry(void (*e)()) { return reinterpret_cast<word>(e); }
static word tuple3(word a, word b, word c)
{
	word block_words = node({b, c});
	return node({descriptor_pointer(tuple_descriptor, 3), a, block_words});
}

// The allocation area: from the last built node to the end of the semispace,
// or `free_words` words of it.
static register_frame frame;
static void open_area(word free_words = 0)
{
	block.saved_heap_pointer = as_word(heap_pointer);
	word all = (block.semi_current + block.semi_bytes - as_word(heap_pointer)) / 8;
	block.saved_free_words = free_words && free_words < all ? free_words : all;
	block.area_end = block.saved_heap_pointer + 8 * block.saved_free_words;
	block.saved_a_stack_pointer = block.a_stack_base;
}

static word to_string(word root)
{
	frame.rcx = root;
	rt_copy_graph_to_string(&block, &frame);
	return frame.rcx;
}
static word to_graph(word string)
{
	frame.rcx = string;
	rt_copy_string_to_graph(&block, &frame);
	return frame.rcx;
}

static bool in_heap(word p) { return p - block.heap_start < block.heap_bytes; }

// Same shape, words and sharing; nodes outside the heap must be the same
// nodes, except the static nodes that stand for heap integers and characters.
static bool same_graph(word a, word b, std::map<word, word> &seen)
{
	if (!in_heap(a))
		return a == b;
	auto found = seen.find(a);
	if (found != seen.end())
		return found->second == b;
	seen[a] = b;
	word *x = as_node(a), *y = as_node(b);
	if (x[0] != y[0])
		return false;
	node_shape s = describe_words(x);
	for (word j = 0; j < s.inline_words; ++j)
		if (*inline_word_address(x, s, j) != *inline_word_address(y, s, j))
			return false;
	for (word i = 0; i < s.pointers; ++i)
		if (!same_graph(*pointer_field_address(x, s, i), *pointer_field_address(y, s, i), seen))
			return false;
	return true;
}

// Copies root there and back and checks the copy and the original.
static word round_trip(word root, word free_words = 0)
{
	open_area(free_words);
	word string = to_string(root);
	CHECK(as_node(string)[0] == descriptor_pointer(string_descriptor));
	CHECK(as_node(string)[1] % 8 == 0);
	std::vector<word> flat(as_node(string), as_node(string) + 2 + as_node(string)[1] / 8);
	word copy = to_graph(string);
	// the string is unchanged by the decoding
	CHECK(std::memcmp(flat.data(), as_node(string), 8 * flat.size()) == 0);
	std::map<word, word> seen;
	CHECK(same_graph(root, copy, seen));
	for (auto &[from, to] : seen)
		if (in_heap(from) && in_heap(to))
			CHECK(from != to);
	return string;
}

static void check_restored(const std::vector<word> &before, word *from)
{
	CHECK(std::memcmp(before.data(), from, 8 * before.size()) == 0);
}

static void test_small_integer()
{
	current_test = "small integer";
	fresh_heap();
	word five = integer(5);
	open_area();
	word s = to_string(five);
	CHECK(as_node(s)[1] == 16);
	CHECK(as_node(s)[2] == descriptor_pointer(int_descriptor) && as_node(s)[3] == 5);
	CHECK(to_graph(s) == as_word(&small_integers[10]));
	CHECK(as_node(five)[0] == descriptor_pointer(int_descriptor));

	word big = integer(100);
	word copy = to_graph(to_string(big));
	CHECK(copy != big && as_node(copy)[1] == 100 && in_heap(copy));
	word c = node({descriptor_pointer(char_descriptor), 'q'});
	open_area();
	CHECK(to_graph(to_string(c)) == as_word(&static_characters[2 * 'q']));
}

static void test_lists_and_sharing()
{
	current_test = "list";
	fresh_heap();
	word list = cons(integer(40), cons(integer(41), cons(integer(42), nil())));
	std::vector<word> before(as_node(block.semi_current), heap_pointer);
	word s = round_trip(list);
	check_restored(before, as_node(block.semi_current));
	// the empty list is an external reference
	CHECK(as_node(s)[2 + as_node(s)[1] / 8 - 1] == nil() + 3);

	current_test = "shared node";
	fresh_heap();
	word x = integer(77);
	word pair = node({descriptor_pointer(cons_descriptor, 2), x, x});
	s = round_trip(pair);
	// header, x's header and value, then the back-reference to x's header
	CHECK(as_node(s)[1] == 32);
	word *flat = as_node(s) + 2;
	CHECK((flat[3] & 3) == 1);
	CHECK(flat[3] == word(-16 + 1));

	current_test = "cycle";
	fresh_heap();
	word *c1 = as_node(cons(integer(50), 0));
	word *c2 = as_node(cons(integer(51), as_word(c1)));
	c1[2] = as_word(c2);
	before.assign(as_node(block.semi_current), heap_pointer);
	round_trip(as_word(c1));
	check_restored(before, as_node(block.semi_current));

	current_test = "self cycle";
	fresh_heap();
	word *self = as_node(cons(integer(3), 0));
	self[2] = as_word(self);
	open_area();
	word copy = to_graph(to_string(as_word(self)));
	CHECK(as_node(copy)[2] == copy && copy != as_word(self));
}

static void test_shapes()
{
	current_test = "static nodes";
	fresh_heap();
	round_trip(tuple3(as_word(static_true_string), nil(), as_word(&small_integers[7])));

	current_test = "string";
	fresh_heap();
	word str = node({descriptor_pointer(string_descriptor), 11, 0, 0});
	std::memcpy(as_node(str) + 2, "hello world", 11);
	round_trip(cons(str, str));

	current_test = "arrays";
	fresh_heap();
	word ints = node({descriptor_pointer(array_descriptor), 3, descriptor_pointer(int_descriptor), 7, 8, 9});
	word bools = node({descriptor_pointer(array_descriptor), 10, descriptor_pointer(bool_descriptor), 0x0101010101010101, 0x0100});
	word shared = integer(1000);
	word boxed = node({descriptor_pointer(array_descriptor), 3, 0, shared, integer(2000), shared});
	word reals = node({descriptor_pointer(array_descriptor), 1, descriptor_pointer(real_descriptor), 0x3ff8000000000000});
	// FinalizerGCTemp elements: one A field, two B fields
	word records = node({descriptor_pointer(array_descriptor), 2, descriptor_pointer(finalizer_gc_temp_descriptor),
	                     shared, 11, 12, integer(3000), 21, 22});
	word empty = node({descriptor_pointer(array_descriptor), 0, 0});
	round_trip(tuple3(ints, tuple3(bools, boxed, reals), cons(records, empty)));

	current_test = "records";
	fresh_heap();
	word plain = node({descriptor_pointer(finalizer_descriptor), 1, 0, 0});
	as_node(plain)[2] = node({2, 3});
	word with_pointer = node({descriptor_pointer(finalizer_gc_temp_descriptor), integer(99), 0});
	as_node(with_pointer)[2] = node({7, 8});
	round_trip(cons(plain, with_pointer));

	current_test = "thunks";
	fresh_heap();
	word t0 = node({entry(thunk0_entry), 0, 0});
	word t1 = node({entry(thunk1_entry), integer(60), 0});
	word t2 = node({entry(thunk_two_pointers_one_basic_entry), t0, t1, 12345});
	word t5 = node({entry(thunk5_entry), t2, t2, integer(61), nil(), t0});
	round_trip(t5);

	current_test = "partial application";
	fresh_heap();
	round_trip(node({descriptor_pointer(tuple_descriptor, 1), integer(64)}));
}

static void test_collections()
{
	current_test = "graph larger than the free area";
	fresh_heap();
	word list = nil();
	for (int k = 0; k < 200; ++k)
		list = cons(integer(100 + k), list);
	open_area();
	word expected = to_string(list);
	word expected_bytes = as_node(expected)[1];
	// again with room for a tenth of it: the copy collects and starts again
	heap_pointer = as_node(block.saved_heap_pointer);
	open_area(60);
	word base = block.semi_current;
	word s = to_string(list);
	CHECK(block.semi_current != base);
	CHECK(as_node(s)[1] == expected_bytes);
	// the list moved, so its copy is checked by its values
	word moved_list = to_graph(s);
	word n = 0;
	for (word p = moved_list; p != nil(); p = as_node(p)[2])
		CHECK(as_node(as_node(p)[1])[1] == 299 - n++);
	CHECK(n == 200);

	current_test = "string larger than the free area";
	block.saved_free_words = 50;
	block.area_end = block.saved_heap_pointer + 8 * 50;
	base = block.semi_current;
	word rebuilt = to_graph(s);
	CHECK(block.semi_current != base);
	n = 0;
	for (word p = rebuilt; p != nil(); p = as_node(p)[2])
		CHECK(as_node(as_node(p)[1])[1] == 299 - n++);
	CHECK(n == 200);
}

// Graphs whose pending fields pile up before their flat words do: the
// encoding's stack is deepest early, and the flat words written later lie
// where it was.
static word five_integers_thunk()
{
	return node({entry(thunk5_entry), integer(201), integer(202), integer(203), integer(204), integer(205)});
}
static word integer_list()
{
	word list = nil();
	for (int k = 0; k < 6; ++k)
		list = cons(integer(300 + k), list);
	return list;
}
static word boxed_integers()
{
	word shared = integer(400);
	return node({descriptor_pointer(array_descriptor), 7, 0, integer(401), shared, integer(402), integer(403),
	             shared, integer(404), tuple3(integer(405), shared, nil())});
}
static word nested_tuples()
{
	word leaf = tuple3(integer(501), integer(502), integer(503));
	return tuple3(tuple3(leaf, integer(504), leaf), tuple3(integer(505), leaf, nil()), integer(506));
}
static word record_array()
{
	return node({descriptor_pointer(array_descriptor), 3, descriptor_pointer(finalizer_gc_temp_descriptor),
	             integer(601), 1, 2, integer(602), 3, 4, integer(603), 5, 6});
}

// Every size of the free area from one word short of the string to well
// past the string and the deepest pending stack: the copy either completes
// in place (the graph back exactly as it was) or collects and starts again,
// and the string is the same either way.  The smallest size that completes
// in place fills the area to its last word; one word less must collect.
static void test_tight_free_areas()
{
	struct graph_case {
		const char *name;
		word (*build)();
	};
	const graph_case cases[] = {
		{"tight: thunk of five integers", five_integers_thunk},
		{"tight: list of integers", integer_list},
		{"tight: boxed array with sharing", boxed_integers},
		{"tight: nested shared tuples", nested_tuples},
		{"tight: record array", record_array},
	};
	for (const graph_case &c : cases) {
		current_test = c.name;
		fresh_heap();
		word root = c.build();
		open_area();
		word *reference = as_node(to_string(root));
		std::vector<word> expected(reference, reference + 2 + reference[1] / 8);
		word string_words = expected.size();
		word fit = 0;
		bool collected_below_fit = false;
		for (word free_words = string_words - 1; free_words <= 2 * string_words + 8; ++free_words) {
			fresh_heap();
			root = c.build();
			std::vector<word> before(as_node(block.semi_current), heap_pointer);
			open_area(free_words);
			word base = block.semi_current;
			word *s = as_node(to_string(root));
			bool collected = block.semi_current != base;
			CHECK(s[1] == expected[1]);
			CHECK(std::memcmp(s, expected.data(), 8 * expected.size()) == 0);
			if (collected) {
				CHECK(fit == 0);
				collected_below_fit = true;
				continue;
			}
			if (fit == 0)
				fit = free_words;
			check_restored(before, as_node(base));
			std::map<word, word> seen;
			CHECK(same_graph(root, to_graph(as_word(s)), seen));
		}
		CHECK(fit > string_words - 1);
		CHECK(collected_below_fit);
	}
}

int main()
{
	test_small_integer();
	test_lists_and_sharing();
	test_shapes();
	test_collections();
	test_tight_free_areas();
	if (failures)
		std::printf("%d failures\n", failures);
	return failures != 0;
}
