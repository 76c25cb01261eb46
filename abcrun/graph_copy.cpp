// Copying a graph into a string node and back: the flat form is the
// graph's nodes in preorder, each a header word (word 0), its basic words
// inline and then the encodings of its pointer fields; a node met again is a
// back-reference (its header's byte position + 1 minus this word's, bits 01),
// a node outside the heap its address + 3 (bits 11).
#include "abcrun/abcrun.h"

#include <unordered_map>
#include <vector>

namespace abcrun {

// Nodes from here up to heap_end are copied by content; others stay plain addresses in the flat
// form.
static uint64_t heap_start()
{
	return heap_base;
}

// Address of field i, counted from 0, of a head normal form with k fields. For k = 4, field 0 is
// in the node and field 3 is 16 bytes into the block that the third word points to.
static inline uint64_t argument(uint64_t node, uint64_t k, uint64_t i)
{
	if (i == 0 || k <= 2)
		return node + 8 + 8 * i;
	return word(node + 16) + 8 * (i - 1);
}

// The shape of a node: basic words inline and the addresses of its pointer
// fields, in order.
struct shape {
	std::vector<uint64_t> inline_words;
	std::vector<uint64_t> pointer_fields; // addresses of the fields
};

static bool is_basic_descriptor(uint64_t d)
{
	return d == rt.INT + 2 || d == rt.CHAR + 2 || d == rt.BOOL + 2 || d == rt.REAL + 2 || d == rt.INT32 + 2 ||
	       d == rt.REAL32 + 2 || d == rt.FLOAT + 2;
}

// Lists basic words before pointer fields, even where the node has them the other way round.
// copy_string_to_graph reads in this same order, so a change of layout has to be made in both.
static void shape_of(uint64_t node, shape &s)
{
	uint64_t w0 = word(node);
	if (!(w0 & 2)) {
		// Without bit 2 the word is a code entry, and the arity word lies four bytes before it.
		int32_t arity = static_cast<int32_t>(word32(w0 - 4));
		if (arity < 0) {
			s.pointer_fields.push_back(node + 8);
			return;
		}
		// An arity word of 259 (3 + 256) gives n = 3 and b = 1: two pointers, then one basic word.
		uint64_t n = arity & 255, b = (arity >> 8) & 255;
		if (b > n)
			b = n;
		for (uint64_t i = n - b; i < n; ++i)
			s.inline_words.push_back(word(node + 8 + 8 * i));
		for (uint64_t i = 0; i < n - b; ++i)
			s.pointer_fields.push_back(node + 8 + 8 * i);
		return;
	}
	if (is_basic_descriptor(w0)) {
		s.inline_words.push_back(word(node + 8));
		return;
	}
	if (w0 == rt.FILE_ + 2) {
		s.inline_words.push_back(word(node + 8));
		s.inline_words.push_back(word(node + 16));
		return;
	}
	if (w0 == rt.STRING + 2) {
		uint64_t length = word(node + 8);
		s.inline_words.push_back(length);
		for (uint64_t i = 0; i < (length + 7) / 8; ++i)
			s.inline_words.push_back(word(node + 16 + 8 * i));
		return;
	}
	if (w0 == rt.ARRAY + 2) {
		uint64_t count = word(node + 8), e = word(node + 16);
		s.inline_words.push_back(count);
		s.inline_words.push_back(e);
		uint64_t words;
		// A zero element descriptor means that the elements are pointers to nodes.
		if (e == 0) {
			for (uint64_t i = 0; i < count; ++i)
				s.pointer_fields.push_back(node + 24 + 8 * i);
			return;
		}
		// Packed elements are copied by whole words: 9 booleans take 2, and so do three 32-bit
		// numbers.
		if (e == rt.BOOL + 2)
			words = (count + 7) / 8;
		else if (e == rt.INT32 + 2 || e == rt.REAL32 + 2)
			words = (count + 1) / 2;
		else if (half(e - 2) >= 256) {
			// Elements lie whole in the array, but the flat form has the basic words of all
			// elements first and then their pointer fields.
			uint64_t fields = half(e - 2) - 256, na = half(e);
			for (uint64_t i = 0; i < count; ++i)
				for (uint64_t j = na; j < fields; ++j)
					s.inline_words.push_back(word(node + 24 + 8 * (fields * i + j)));
			for (uint64_t i = 0; i < count; ++i)
				for (uint64_t j = 0; j < na; ++j)
					s.pointer_fields.push_back(node + 24 + 8 * (fields * i + j));
			return;
		} else
			words = count;
		for (uint64_t i = 0; i < words; ++i)
			s.inline_words.push_back(word(node + 24 + 8 * i));
		return;
	}
	uint64_t k = half(w0 - 2);
	if (k >= 256) {
		uint64_t fields = k - 256, na = half(w0);
		for (uint64_t j = na; j < fields; ++j)
			s.inline_words.push_back(word(argument(node, fields, j)));
		for (uint64_t j = 0; j < na; ++j)
			s.pointer_fields.push_back(argument(node, fields, j));
		return;
	}
	for (uint64_t i = 0; i < k; ++i)
		s.pointer_fields.push_back(argument(node, k, i));
}

uint64_t copy_graph_to_string(uint64_t root)
{
	std::vector<uint64_t> flat;
	std::unordered_map<uint64_t, uint64_t> header_positions; // node -> byte position
	std::vector<uint64_t> pending{root};
	while (!pending.empty()) {
		uint64_t p = pending.back();
		pending.pop_back();
		uint64_t position = 8 * flat.size();
		if (p < heap_start() || p >= heap_end) {
			// Node addresses are multiples of 4, so adding 3 sets both low bits and can be undone
			// by subtracting 3.
			flat.push_back(p + 3);
			continue;
		}
		auto seen = header_positions.find(p);
		if (seen != header_positions.end()) {
			// A header at byte 8 met again at byte 40 gives 8 + 1 - 40 = -31, whose low bits are
			// 01.
			flat.push_back(seen->second + 1 - position);
			continue;
		}
		// Entered before the fields are visited, so that a cycle ends in a back-reference.
		header_positions.emplace(p, position);
		flat.push_back(word(p));
		shape s;
		shape_of(p, s);
		flat.insert(flat.end(), s.inline_words.begin(), s.inline_words.end());
		// Pushed last to first, so the first field is popped next and the order is preorder.
		for (size_t i = s.pointer_fields.size(); i-- > 0;)
			pending.push_back(word(s.pointer_fields[i]));
	}
	return new_string(reinterpret_cast<const char *>(flat.data()), 8 * flat.size());
}

uint64_t copy_string_to_graph(uint64_t string)
{
	uint64_t count = word(string + 8) / 8;
	uint64_t base = string + 16;
	std::unordered_map<uint64_t, uint64_t> nodes; // header byte position -> node
	uint64_t result = 0;
	std::vector<uint64_t> slots; // addresses to store into; 0 stands for the result
	slots.push_back(0);
	uint64_t i = 0;
	auto store = [&](uint64_t slot, uint64_t node) {
		if (slot == 0)
			result = node;
		else
			word(slot) = node;
	};
	while (!slots.empty() && i < count) {
		uint64_t slot = slots.back();
		slots.pop_back();
		uint64_t position = 8 * i;
		uint64_t w = word(base + 8 * i++);
		if ((w & 3) == 1) {
			// Undoes the relative form: 40 - 31 - 1 = 8, the position of a header already read.
			store(slot, nodes[position + w - 1]);
			continue;
		}
		if ((w & 3) == 3) {
			store(slot, w - 3);
			continue;
		}
		// A header: the node is rebuilt with the shape its header gives,
		// reading the inline words from the string.
		uint64_t node;
		std::vector<uint64_t> fields;
		auto next = [&]() { return word(base + 8 * i++); };
		if (!(w & 2)) {
			int32_t arity = static_cast<int32_t>(word32(w - 4));
			uint64_t n = arity < 0 ? 1 : arity & 255, b = arity < 0 ? 0 : (arity >> 8) & 255;
			if (b > n)
				b = n;
			// Even a node with no arguments gets three words, enough to be overwritten later by
			// any head normal form.
			node = allocate(n < 2 ? 3 : n + 1);
			word(node) = w;
			for (uint64_t j = n - b; j < n; ++j)
				word(node + 8 + 8 * j) = next();
			for (uint64_t j = 0; j < n - b; ++j)
				fields.push_back(node + 8 + 8 * j);
		} else if (w == rt.INT + 2 || w == rt.CHAR + 2) {
			uint64_t v = next();
			// Static nodes are 16 bytes apart, so integer 5 is at small_integers + 80. The
			// comparison is unsigned, so negative integers fail it and get a heap node.
			node = w == rt.CHAR + 2 ? rt.static_characters + 16 * (v & 255)
			       : v <= 32 ? rt.small_integers + 16 * v : 0;
			if (node == 0 || (w == rt.CHAR + 2 && v > 255)) {
				node = allocate(2);
				word(node) = w;
				word(node + 8) = v;
			}
		} else if (is_basic_descriptor(w)) {
			node = allocate(2);
			word(node) = w;
			word(node + 8) = next();
		} else if (w == rt.FILE_ + 2) {
			node = allocate(3);
			word(node) = w;
			word(node + 8) = next();
			word(node + 16) = next();
		} else if (w == rt.STRING + 2) {
			uint64_t length = next();
			node = allocate(2 + (length + 7) / 8);
			word(node) = w;
			word(node + 8) = length;
			for (uint64_t j = 0; j < (length + 7) / 8; ++j)
				word(node + 16 + 8 * j) = next();
		} else if (w == rt.ARRAY + 2) {
			uint64_t n = next(), e = next();
			uint64_t words;
			bool record = e != 0 && half(e - 2) >= 256;
			uint64_t fields_per = record ? half(e - 2) - 256 : 1, na = record ? half(e) : 0;
			if (e == 0 || record)
				words = n * fields_per;
			else if (e == rt.BOOL + 2)
				words = (n + 7) / 8;
			else if (e == rt.INT32 + 2 || e == rt.REAL32 + 2)
				words = (n + 1) / 2;
			else
				words = n;
			node = allocate(3 + words);
			word(node) = w;
			word(node + 8) = n;
			word(node + 16) = e;
			if (e == 0) {
				for (uint64_t j = 0; j < n; ++j)
					fields.push_back(node + 24 + 8 * j);
			} else if (record) {
				for (uint64_t j = 0; j < n; ++j)
					for (uint64_t f = na; f < fields_per; ++f)
						word(node + 24 + 8 * (fields_per * j + f)) = next();
				for (uint64_t j = 0; j < n; ++j)
					for (uint64_t f = 0; f < na; ++f)
						fields.push_back(node + 24 + 8 * (fields_per * j + f));
			} else
				for (uint64_t j = 0; j < words; ++j)
					word(node + 24 + 8 * j) = next();
		} else {
			uint64_t k = half(w - 2);
			bool record = k >= 256;
			uint64_t n = record ? k - 256 : k, na = record ? half(w) : n;
			if (n == 0 && !record) {
				// A constructor without fields is not allocated: its static node starts 8 bytes
				// before the descriptor, and w is the descriptor address plus 2.
				node = w - 2 - 8;
			} else {
				node = allocate(n <= 2 ? 1 + n : 3);
				word(node) = w;
				// Field 0 stays in the node; the block takes the other n - 1.
				if (n > 2)
					word(node + 16) = allocate(n - 1);
				for (uint64_t j = na; j < n; ++j)
					word(argument(node, n, j)) = next();
				for (uint64_t j = 0; j < na; ++j)
					fields.push_back(argument(node, n, j));
			}
		}
		// Recorded before its fields are read, since one of them may refer back to this node.
		nodes[position] = node;
		store(slot, node);
		for (size_t j = fields.size(); j-- > 0;)
			slots.push_back(fields[j]);
	}
	return result;
}

} // namespace abcrun
