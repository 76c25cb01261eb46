// Decoding of malformed flat forms, one per run, named by the program's
// first argument: a genuine flat form of a known graph is made by copying
// that graph to a string, one word of it (or its length) is spoiled, and
// the string is copied back to a graph.  Every spoiled form must end the
// run with the run-time error, never with a fault or a graph of garbage;
// "valid" decodes the unspoiled form.
#include "../../graphcopy/node_shapes.h"
#include "runtime.h"
#include <windows.h>
#include <cstring>
#include <string>

namespace {

word *heap;

word node(std::initializer_list<word> words)
{
	word *n = heap;
	for (word w : words)
		*heap++ = w;
	return as_word(n);
}
word integer(word v) { return node({descriptor_pointer(int_descriptor), v}); }
word cons(word head, word tail) { return node({descriptor_pointer(cons_descriptor, 2), head, tail}); }

void say(const char *text) { write_output_text(text); }

// Flat words of Cons 100 (Cons "hello" (Cons {200, <the 100>} (Cons {7,8,9} Nil))):
//  0 Cons  1 dINT  2 100  3 Cons  4 __STRING__  5 length 5  6 "hello"  7 Cons
//  8 __ARRAY__  9 count 2  10 element 0  11 dINT  12 200  13 back to 1
// 14 Cons  15 __ARRAY__  16 count 3  17 dINT  18 7  19 8  20 9  21 Nil + 3
constexpr word flat_words = 22;

word back_reference(word from, word to) { return 8 * to + 1 - 8 * from; }

} // namespace

extern "C" void run_decode_scenario(thread_block *b)
{
	std::string scenario = argument_count > 1 ? argument_vector[1] : "";
	heap = as_node(b->saved_heap_pointer);
	word hundred = integer(100);
	word hello = node({descriptor_pointer(string_descriptor), 5, 0});
	std::memcpy(as_node(hello) + 2, "hello", 5);
	word boxed = node({descriptor_pointer(array_descriptor), 2, 0, integer(200), hundred});
	word ints = node({descriptor_pointer(array_descriptor), 3, descriptor_pointer(int_descriptor), 7, 8, 9});
	word root = cons(hundred, cons(hello, cons(boxed, cons(ints, empty_list_node()))));
	word used = word(heap - as_node(b->saved_heap_pointer));
	b->saved_heap_pointer = as_word(heap);
	b->saved_free_words -= used;

	register_frame frame{};
	frame.rcx = root;
	rt_copy_graph_to_string(b, &frame);
	word *string = as_node(frame.rcx);
	word *flat = string + 2;
	if (string[1] != 8 * flat_words || flat[13] != back_reference(13, 1)) {
		say("unexpected flat form\n");
		return;
	}
	struct spoil {
		const char *name;
		word index;       // flat word, or flat_words for the string's length word
		word value;
	};
	const word wild_descriptor = 0x7ff000000002, wild_entry = 0x40;
	const spoil spoils[] = {
		{"back_forward", 13, back_reference(13, 14)},
		{"back_before_start", 13, back_reference(13, 0) - 8},
		{"back_to_inline_word", 13, back_reference(13, 2)},
		{"back_to_back_reference", 21, back_reference(21, 13)},
		{"back_to_itself", 13, 1},
		{"back_misaligned", 13, back_reference(13, 1) + 4},
		{"external_in_heap", 21, frame.rcx + 3},
		{"external_wild", 21, 0x10 + 3},
		{"descriptor_wild", 1, wild_descriptor},
		{"entry_null", 1, 0},
		{"entry_wild", 1, wild_entry},
		{"string_length", 5, 1000},
		{"string_length_huge", 5, word(1) << 63},
		{"boxed_count", 9, 50},
		{"boxed_count_huge", 9, ~word(0)},
		{"basic_count", 16, 20},
		{"basic_count_huge", 16, word(1) << 61},
		{"element_descriptor_wild", 17, wild_descriptor},
		{"element_descriptor_cons", 17, descriptor_pointer(cons_descriptor, 2)},
		{"truncated", flat_words, 8 * (flat_words - 1)},
		{"trailing_word", flat_words, 8 * (flat_words + 1)},
		{"empty", flat_words, 0},
		{"not_whole_words", flat_words, 8 * flat_words - 3},
		{"length_beyond_heap", flat_words, word(1) << 62},
	};
	if (scenario != "valid") {
		const spoil *s = nullptr;
		for (const spoil &c : spoils)
			if (scenario == c.name)
				s = &c;
		if (s == nullptr) {
			say("unknown scenario\n");
			return;
		}
		flat[flat_words] = empty_list_node() + 3;   // a word past the end, for trailing_word
		if (s->index == flat_words)
			string[1] = s->value;
		else
			flat[s->index] = s->value;
	}
	b->saved_heap_pointer += 8;
	b->saved_free_words -= 1;
	rt_copy_string_to_graph(b, &frame);
	word *copy = as_node(frame.rcx);
	word *copied_boxed = as_node(as_node(as_node(copy[2])[2])[1]);
	bool same = copy[0] == descriptor_pointer(cons_descriptor, 2) && as_node(copy[1])[1] == 100 &&
	            copy[1] != hundred && copied_boxed[4] == copy[1] && as_node(copied_boxed[3])[1] == 200;
	say(same ? "decoded\n" : "decoded wrongly\n");
}
