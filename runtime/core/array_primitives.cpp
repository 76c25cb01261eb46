// Array primitives: creation of arrays of every element kind and copies of
// value tables into array nodes, and the heap allocation that the array and
// string primitives share.
//
//   array node:  __ARRAY__ + 2 | element count | element descriptor | elements
//   string node: __STRING__ + 2 | length in bytes | bytes, padded to 8
//
// Element descriptors: 0 node pointers (one word each), dINT + 2 and REAL + 2
// one word each, BOOL + 2 one byte each, INT32 + 2 and REAL32 + 2 four bytes
// each (areas rounded up to whole words), a record descriptor pointer: the
// record's words in place, A fields first.  Counts arrive as signed words; a
// negative count makes an empty array.
#include "primitives.h"
#include <cstring>

word *allocate_words(thread_block *b, register_frame *f, word n, std::initializer_list<word register_frame::*> roots)
{
	// No request beyond the whole heap can succeed; refusing it here keeps
	// the collector's arithmetic away from overflowing sizes.
	if (n > b->heap_bytes / 8)
		runtime_error("Heap full.\n", true);
	if (n > b->saved_free_words) {
		word *sp = as_node(b->saved_a_stack_pointer);
		word k = 0;
		for (word register_frame::*r : roots)
			sp[k++] = f->*r;
		b->saved_a_stack_pointer += 8 * k;
		b->saved_free_words -= n;
		gc_collect(b, f);
		b->saved_free_words += n;
		b->saved_a_stack_pointer -= 8 * k;
		k = 0;
		for (word register_frame::*r : roots)
			f->*r = sp[k++];
	}
	word *p = as_node(b->saved_heap_pointer);
	b->saved_heap_pointer += 8 * n;
	b->saved_free_words -= n;
	return p;
}

word *new_string_node(thread_block *b, register_frame *f, word n, std::initializer_list<word register_frame::*> roots)
{
	word *s = allocate_words(b, f, string_node_words(n), roots);
	s[0] = descriptor_pointer(string_descriptor);
	s[1] = n;
	return s;
}

namespace {

word element_count(word count) { return static_cast<long long>(count) < 0 ? 0 : count; }

// Element words of count elements of `bytes` bytes, without overflow for
// absurd counts (which then fail as "Heap full.").
word element_area_words(word count, word bytes)
{
	if (count > (word(1) << 56))
		return word(1) << 56;
	return (count * bytes + 7) / 8;
}

word *new_array(thread_block *b, register_frame *f, word count, word element_descriptor, word words,
                std::initializer_list<word register_frame::*> roots)
{
	word *a = allocate_words(b, f, 3 + words, roots);
	a[0] = descriptor_pointer(array_descriptor);
	a[1] = count;
	a[2] = element_descriptor;
	return a;
}

word *new_basic_array(thread_block *b, register_frame *f, word count, const char *descriptor, word bytes)
{
	return new_array(b, f, count, descriptor_pointer(descriptor), element_area_words(count, bytes), {});
}

void fill_bytes(word *area, word count, std::uint8_t value)
{
	std::memset(area, value, count);
}

// The value is a local, so that the stores cannot be taken to change it
// (they might alias the register frame it came from) and the loop runs at
// memset speed.
void fill_words(word *area, word count, word value)
{
	for (word i = 0; i < count; ++i)
		area[i] = value;
}

void fill_words32(word *area, word count, std::uint32_t value)
{
	std::uint32_t *p = reinterpret_cast<std::uint32_t *>(area);
	for (word i = 0; i < count; ++i)
		p[i] = value;
}

word record_words(word count, word words_per_record)
{
	if (words_per_record != 0 && count > (word(1) << 56) / words_per_record)
		return word(1) << 56;
	return count * words_per_record;
}

} // namespace

extern "C" {

void rt_create_array(thread_block *b, register_frame *f)
{
	word count = element_count(f->rax);
	word *a = new_array(b, f, count, 0, element_area_words(count, 8), {&register_frame::rcx});
	fill_words(a + 3, count, f->rcx);
	f->rcx = as_word(a);
}

void rt_create_arrayI(thread_block *b, register_frame *f)
{
	word count = element_count(f->rbx);
	word *a = new_basic_array(b, f, count, int_descriptor, 8);
	fill_words(a + 3, count, f->rax);
	f->rcx = as_word(a);
}

void rt_create_arrayI32(thread_block *b, register_frame *f)
{
	word count = element_count(f->rbx);
	word *a = new_basic_array(b, f, count, int32_descriptor, 4);
	fill_words32(a + 3, count, std::uint32_t(f->rax));
	if (count & 1)
		reinterpret_cast<std::uint32_t *>(a + 3)[count] = 0;
	f->rcx = as_word(a);
}

void rt_create_arrayR(thread_block *b, register_frame *f)
{
	word count = element_count(f->rax);
	word *a = new_basic_array(b, f, count, real_descriptor, 8);
	double v = frame_real(f, 0);
	word bits;
	std::memcpy(&bits, &v, 8);
	fill_words(a + 3, count, bits);
	f->rcx = as_word(a);
}

static void fill_real32_array(thread_block *b, register_frame *f, float v)
{
	word count = element_count(f->rax);
	word *a = new_basic_array(b, f, count, real32_descriptor, 4);
	std::uint32_t bits;
	std::memcpy(&bits, &v, 4);
	fill_words32(a + 3, count, bits);
	if (count & 1)
		reinterpret_cast<std::uint32_t *>(a + 3)[count] = 0;
	f->rcx = as_word(a);
}

void rt_create_arrayR32(thread_block *b, register_frame *f) { fill_real32_array(b, f, float(frame_real(f, 0))); }

void rt_create_arrayRs(thread_block *b, register_frame *f)
{
	float v;
	std::memcpy(&v, &f->xmm0, 4);
	fill_real32_array(b, f, v);
}

void rt_create_arrayB(thread_block *b, register_frame *f)
{
	word count = element_count(f->rbx);
	word *a = new_basic_array(b, f, count, bool_descriptor, 1);
	fill_bytes(a + 3, count, std::uint8_t(f->rax));
	f->rcx = as_word(a);
}

void rt_create_arrayC(thread_block *b, register_frame *f)
{
	word count = element_count(f->rbx);
	word *s = new_string_node(b, f, count, {});
	fill_bytes(s + 2, count, std::uint8_t(f->rax));
	f->rcx = as_word(s);
}

void rt__create_arrayI(thread_block *b, register_frame *f)
{
	f->rcx = as_word(new_basic_array(b, f, element_count(f->rax), int_descriptor, 8));
}

void rt__create_arrayR(thread_block *b, register_frame *f)
{
	f->rcx = as_word(new_basic_array(b, f, element_count(f->rax), real_descriptor, 8));
}

void rt__create_arrayB(thread_block *b, register_frame *f)
{
	f->rcx = as_word(new_basic_array(b, f, element_count(f->rax), bool_descriptor, 1));
}

void rt__create_arrayRs(thread_block *b, register_frame *f)
{
	f->rcx = as_word(new_basic_array(b, f, element_count(f->rax), real32_descriptor, 4));
}

void rt__create_arrayC(thread_block *b, register_frame *f)
{
	f->rcx = as_word(new_string_node(b, f, element_count(f->rax), {}));
}

// rax = count, rbx = record descriptor pointer, r10 = words per record,
// r11 = pointer fields, rcx = the node every pointer field gets.
void rt__create_r_array(thread_block *b, register_frame *f)
{
	word count = element_count(f->rax), words = f->r10, pointers = f->r11 < f->r10 ? f->r11 : f->r10;
	word *a = new_array(b, f, count, f->rbx, record_words(count, words), {&register_frame::rcx});
	word node = f->rcx;
	if (pointers == words)
		fill_words(a + 3, count * words, node);
	else
		for (word i = 0; i < count; ++i)
			for (word j = 0; j < pointers; ++j)
				a[3 + i * words + j] = node;
	f->rcx = as_word(a);
}

// As _create_r_array, with the initial element's A fields on the A stack
// (first field on top) and its B fields on the machine stack above the
// return address (first field nearest).  The A fields are popped here; the
// assembly entry drops the B fields.
void rt_create_R_array(thread_block *b, register_frame *f)
{
	word count = element_count(f->rax), words = f->r10, pointers = f->r11 < f->r10 ? f->r11 : f->r10;
	word *a = new_array(b, f, count, f->rbx, record_words(count, words), {});
	const word *a_fields = as_node(b->saved_a_stack_pointer);
	const word *b_fields = as_node(f->machine_sp);
	for (word i = 0; i < count; ++i) {
		word *e = a + 3 + i * words;
		for (word j = 0; j < pointers; ++j)
			e[j] = a_fields[-1 - static_cast<long long>(j)];
		for (word j = pointers; j < words; ++j)
			e[j] = b_fields[j - pointers];
	}
	b->saved_a_stack_pointer -= 8 * pointers;
	f->rcx = as_word(a);
}

// rcx = the first of n values (outside the heap), n 16 bytes before it.
static void copy_value_table(thread_block *b, register_frame *f, const char *descriptor)
{
	const word *values = as_node(f->rcx);
	word count = element_count(values[-2]);
	word *a = new_basic_array(b, f, count, descriptor, 8);
	std::memcpy(a + 3, values, 8 * count);
	f->rcx = as_word(a);
}

void rt_int_array_to_node(thread_block *b, register_frame *f) { copy_value_table(b, f, int_descriptor); }
void rt_real_array_to_node(thread_block *b, register_frame *f) { copy_value_table(b, f, real_descriptor); }
}
