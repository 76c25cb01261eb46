// String primitives and eqD.  String node: __STRING__ + 2 | length in bytes
// | bytes, padded to a multiple of 8.  Every result is a fresh node (2 +
// ceil(length / 8) words) except the shared empty string of an empty slice;
// the inputs are never changed.
#include "primitives.h"
#include <cstring>

namespace {

word string_length(word s) { return as_node(s)[1]; }
const char *string_bytes(word s) { return reinterpret_cast<const char *>(as_node(s) + 2); }
char *string_bytes(word *s) { return reinterpret_cast<char *>(s + 2); }

// -1, 0 or 1: bytes as unsigned values, a prefix before the longer string.
long long compare_strings(word x, word y)
{
	word lx = string_length(x), ly = string_length(y);
	int c = std::memcmp(string_bytes(x), string_bytes(y), lx < ly ? lx : ly);
	if (c != 0)
		return c < 0 ? -1 : 1;
	return lx < ly ? -1 : lx > ly ? 1 : 0;
}

} // namespace

extern "C" {

// rdx = first, rcx = second (r8, a third node, is not read).
void rt_cat_string(thread_block *b, register_frame *f)
{
	word lx = string_length(f->rdx), ly = string_length(f->rcx);
	word *s = new_string_node(b, f, lx + ly, {&register_frame::rcx, &register_frame::rdx});
	std::memcpy(string_bytes(s), string_bytes(f->rdx), lx);
	std::memcpy(string_bytes(s) + lx, string_bytes(f->rcx), ly);
	f->rcx = as_word(s);
}

void rt_cmp_string(thread_block *, register_frame *f) { f->rax = static_cast<word>(compare_strings(f->rdx, f->rcx)); }

void rt_eqAC(thread_block *, register_frame *f)
{
	word l = string_length(f->rdx);
	f->rax = l == string_length(f->rcx) && std::memcmp(string_bytes(f->rdx), string_bytes(f->rcx), l) == 0;
}

// rcx = string, rbx = first index, rax = last index (inclusive), clipped to
// the string.
void rt_slice_string(thread_block *b, register_frame *f)
{
	long long length = static_cast<long long>(string_length(f->rcx));
	long long first = static_cast<long long>(f->rbx), last = static_cast<long long>(f->rax);
	if (first < 0)
		first = 0;
	if (last >= length)
		last = length - 1;
	if (first >= length || last < first) {
		f->rcx = as_word(static_empty_string);
		return;
	}
	word n = word(last - first + 1);
	word *s = new_string_node(b, f, n, {&register_frame::rcx});
	std::memcpy(string_bytes(s), string_bytes(f->rcx) + first, n);
	f->rcx = as_word(s);
}

// rcx = string, rbx = index, al = the new character.
void rt_update_string(thread_block *b, register_frame *f)
{
	long long index = static_cast<long long>(f->rbx);
	word length = string_length(f->rcx);
	if (index < 0)
		runtime_error("Index negative in UPDATE string.\n", true);
	if (word(index) >= length)
		runtime_error("Index too high in UPDATE string.\n", true);
	word *s = new_string_node(b, f, length, {&register_frame::rcx});
	std::memcpy(string_bytes(s), string_bytes(f->rcx), length);
	string_bytes(s)[index] = char(f->rax);
	f->rcx = as_word(s);
}

// rcx = address of a 64-bit length and its bytes, outside the heap.
void rt_string_to_string_node(thread_block *b, register_frame *f)
{
	const word *source = as_node(f->rcx);
	word *s = new_string_node(b, f, source[0], {});
	std::memcpy(string_bytes(s), source + 1, source[0]);
	f->rcx = as_word(s);
}

// rdx, rcx = nodes in head normal form: the same descriptor pointer and, for
// the boxed basic values, the same value.
void rt_eqD(thread_block *, register_frame *f)
{
	const word *x = as_node(f->rdx), *y = as_node(f->rcx);
	bool equal = x[0] == y[0];
	if (equal) {
		if (x[0] == descriptor_pointer(int_descriptor) || x[0] == descriptor_pointer(char_descriptor))
			equal = x[1] == y[1];
		else if (x[0] == descriptor_pointer(bool_descriptor))
			equal = std::uint8_t(x[1]) == std::uint8_t(y[1]);
		else if (x[0] == descriptor_pointer(real_descriptor)) {
			double u, v;
			std::memcpy(&u, x + 1, 8);
			std::memcpy(&v, y + 1, 8);
			equal = u == v;
		}
	}
	f->rax = equal;
}
}
