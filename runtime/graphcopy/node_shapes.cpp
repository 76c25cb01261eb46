// Node shapes of the graph copier, from the layouts shared with generated
// code: descriptor pointers (bit 1 set) carry the number of arguments at
// p - 2 (256 + fields for records, whose A field count is at p), thunk
// entries their arity word at e - 4 (low byte argument words, second byte
// the basic ones among them, negative for selectors and the indirection).
#include "node_shapes.h"

namespace {

word words_for_bytes(word bytes) { return (bytes + 7) / 8; }

bool is_basic_descriptor(word header)
{
	return header >= descriptor_pointer(real_descriptor) && header <= descriptor_pointer(char_descriptor);
}

// Field i of a record or the argument i of a constructor node.
word *argument_address(word *p, word arguments, word i)
{
	if (i == 0 || arguments <= 2)
		return p + 1 + i;
	return as_node(p[2]) + (i - 1);
}

} // namespace

node_shape describe_node(word header, word w1, word w2)
{
	node_shape s{};
	if (!(header & 2)) {
		std::int32_t arity = entry_arity(header);
		word n = arity < 0 ? 1 : word(arity & 0xff);
		word b = arity < 0 ? 0 : word((arity >> 8) & 0xff);
		if (b > n)
			b = n;
		s.kind = shape_thunk;
		s.b_arguments = b;
		s.inline_words = b;
		s.pointers = n - b;
		s.node_words = n + 1 < 3 ? 3 : n + 1;
		return s;
	}
	word k = descriptor_arity(header);
	if (k >= 256) {
		s.kind = shape_record;
		s.fields = k - 256;
		s.a_fields = descriptor_missing_bytes(header);
		s.inline_words = s.fields - s.a_fields;
		s.pointers = s.a_fields;
		s.node_words = s.fields <= 2 ? 1 + s.fields : 3;
		s.block_words = s.fields <= 2 ? 0 : s.fields - 1;
		return s;
	}
	if (k > 0) {
		s.kind = shape_constructor;
		s.pointers = k;
		s.node_words = k <= 2 ? 1 + k : 3;
		s.block_words = k <= 2 ? 0 : k - 1;
		return s;
	}
	if (header == descriptor_pointer(string_descriptor)) {
		s.kind = shape_string;
		s.inline_words = 1 + words_for_bytes(w1);
		s.node_words = 2 + words_for_bytes(w1);
		return s;
	}
	if (header == descriptor_pointer(array_descriptor)) {
		s.count = w1;
		if (w2 == 0) {
			s.kind = shape_boxed_array;
			s.inline_words = 2;
			s.pointers = w1;
			s.node_words = 3 + w1;
		} else if (descriptor_arity(w2) >= 256) {
			s.kind = shape_record_array;
			s.fields = descriptor_arity(w2) - 256;
			s.a_fields = descriptor_missing_bytes(w2);
			s.inline_words = 2 + w1 * (s.fields - s.a_fields);
			s.pointers = w1 * s.a_fields;
			s.node_words = 3 + w1 * s.fields;
		} else {
			s.kind = shape_basic_array;
			s.inline_words = 2 + basic_element_words(w1, w2);
			s.node_words = 1 + s.inline_words;
		}
		return s;
	}
	if (is_basic_descriptor(header)) {
		s.kind = shape_basic;
		s.inline_words = 1;
		s.node_words = 2;
		return s;
	}
	// a constructor without arguments: its static node, or one word where
	// the descriptor has none
	s.kind = shape_constructor;
	s.node_words = static_node_of(header) ? 0 : 1;
	return s;
}

node_shape describe_words(const word *p)
{
	word h = p[0];
	if (h == descriptor_pointer(string_descriptor))
		return describe_node(h, p[1], 0);
	if (h == descriptor_pointer(array_descriptor))
		return describe_node(h, p[1], p[2]);
	return describe_node(h, 0, 0);
}

word *inline_word_address(word *p, const node_shape &s, word j)
{
	switch (s.kind) {
	case shape_thunk:
		return p + 1 + s.pointers + j;
	case shape_record:
		return argument_address(p, s.fields, s.a_fields + j);
	case shape_record_array: {
		if (j < 2)
			return p + 1 + j;
		word b = s.fields - s.a_fields, e = (j - 2) / b;
		return p + 3 + e * s.fields + s.a_fields + (j - 2) % b;
	}
	default:
		return p + 1 + j;
	}
}

word *pointer_field_address(word *p, const node_shape &s, word i)
{
	switch (s.kind) {
	case shape_thunk:
		return p + 1 + i;
	case shape_record:
		return argument_address(p, s.fields, i);
	case shape_constructor:
		return argument_address(p, s.pointers, i);
	case shape_boxed_array:
		return p + 3 + i;
	case shape_record_array:
		return p + 3 + (i / s.a_fields) * s.fields + i % s.a_fields;
	default:
		return nullptr;
	}
}

word static_node_for(word header, word value)
{
	if (header == descriptor_pointer(int_descriptor) && value <= 32)
		return as_word(&small_integers[2 * value]);
	if (header == descriptor_pointer(char_descriptor))
		return as_word(&static_characters[2 * (value & 0xff)]);
	if ((header & 2) && descriptor_arity(header) == 0 && header > descriptor_pointer(char_descriptor))
		return static_node_of(header);
	return 0;
}
