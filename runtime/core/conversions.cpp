// Conversions of basic values into string nodes, called from generated
// code by name (an ABC file spells the labels with single underscores):
//
//   int_to_string              rax = integer        decimal, "-" for negatives
//   real_to_string             xmm0 = real          the printed form of reals
//   bool_to_string             al = boolean         the static "True" / "False"
//   descriptor_name_to_string  rax = descriptor pointer or name record
//   characters_to_string       rcx = address, rax = length
//
// The result is in rcx; every other register comes back as it was given.
#include "primitives.h"
#include <cstring>
#include <vector>

namespace {

void text_to_string_node(thread_block *b, register_frame *f, const char *text, word length)
{
	word *s = new_string_node(b, f, length, {});
	std::memcpy(s + 2, text, length);
	f->rcx = as_word(s);
}

// The name record (32-bit length, characters) that a descriptor pointer p
// names: a record descriptor keeps its address at p - 6, any other
// descriptor its name at p + w + 10, w being the 16-bit word at p.  An
// address that is not a descriptor pointer (2 modulo 4) is a name record.
const std::uint32_t *name_record(word p)
{
	if ((p & 3) != 2)
		return reinterpret_cast<const std::uint32_t *>(p);
	if (descriptor_arity(p) >= 256)
		return reinterpret_cast<const std::uint32_t *>(word(*reinterpret_cast<const std::uint32_t *>(p - 6)));
	return reinterpret_cast<const std::uint32_t *>(p + descriptor_missing_bytes(p) + 10);
}

} // namespace

extern "C" {

void rt_int_to_string(thread_block *b, register_frame *f)
{
	char text[24];
	write_integer_text(static_cast<long long>(f->rax), text);
	text_to_string_node(b, f, text, std::strlen(text));
}

void rt_real_to_string(thread_block *b, register_frame *f)
{
	char text[40];
	write_real_text(frame_real(f, 0), text);
	text_to_string_node(b, f, text, std::strlen(text));
}

void rt_bool_to_string(thread_block *, register_frame *f)
{
	f->rcx = as_word(std::uint8_t(f->rax) ? static_true_string : static_false_string);
}

void rt_descriptor_name_to_string(thread_block *b, register_frame *f)
{
	const std::uint32_t *name = name_record(f->rax);
	text_to_string_node(b, f, reinterpret_cast<const char *>(name + 1), name[0]);
}

// Bytes inside the heap would move in a collection that the allocation
// causes; they are copied aside first when one is due.
void rt_characters_to_string(thread_block *b, register_frame *f)
{
	word length = static_cast<long long>(f->rax) < 0 ? 0 : f->rax;
	const char *bytes = reinterpret_cast<const char *>(f->rcx);
	std::vector<char> aside;
	bool in_heap = f->rcx >= b->heap_start && f->rcx < b->heap_start + b->heap_bytes;
	if (in_heap && string_node_words(length) > b->saved_free_words) {
		aside.assign(bytes, bytes + length);
		bytes = aside.data();
	}
	word *s = new_string_node(b, f, length, {});
	std::memcpy(s + 2, bytes, length);
	f->rcx = as_word(s);
}
}
