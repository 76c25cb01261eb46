// C++ view of the shared layouts in abi/layout.def, and the run-time's data
// labels defined in data.S. The assembly entries read the same table, so a
// field moved here moves there too.
#pragma once
#include <cstddef>
#include <cstdint>

using word = std::uint64_t;

#include "abi/contract.h"

struct thread_block {
#define THREAD_FIELD(name, offset) word name;
#include "abi/layout.def"
	word reserved[(512 - 336) / 8];
};

struct register_frame {
#define FRAME_FIELD(name, offset) word name;
#include "abi/layout.def"
	word xmm_rest[2 * 6 - 1];
};
#define FRAME_FIELD(name, offset) static_assert(offsetof(register_frame, name) == offset, #name);
#include "abi/layout.def"
static_assert(sizeof(register_frame) == FRAME_BYTES);
static_assert(FRAME_BYTES % 16 == 0 && offsetof(register_frame, xmm0) % 16 == 0);

inline double &frame_real(register_frame *f, int i) { return *reinterpret_cast<double *>(&f->xmm0 + 2 * i); }

#define THREAD_FIELD(name, offset) static_assert(offsetof(thread_block, name) == offset, #name);
#include "abi/layout.def"
static_assert(sizeof(thread_block) == THREAD_BLOCK_BYTES);

// The collector state is one byte of its word.
inline std::int8_t &collector_state_of(thread_block *b)
{
	return *reinterpret_cast<std::int8_t *>(&b->collector_state);
}

extern "C" {
// run-time settings (a contiguous block, see layout.def)
#define SETTING(name, offset) extern word name;
#include "abi/layout.def"

// descriptors: a node of arity 0 carries the label's address + 2
// (C++ names differ from the labels, which clash with <windows.h> types)
extern char array_descriptor[] asm("__ARRAY__");
extern char string_descriptor[] asm("__STRING__");
extern char real_descriptor[] asm("REAL");
extern char int_descriptor[] asm("dINT");
extern char real32_descriptor[] asm("REAL32");
extern char int32_descriptor[] asm("INT32");
extern char bool_descriptor[] asm("BOOL");
extern char char_descriptor[] asm("CHAR");
extern char file_descriptor[] asm("FILE");
extern char empty_descriptor[] asm("EMPTY");
extern char nil_descriptor[] asm("__Nil");
extern char cons_descriptor[] asm("Cons");
extern char tuple_descriptor[] asm("__Tuple");
extern char indirection_descriptor[] asm("__ind");
extern char array_constructor_descriptor[] asm("ARRAY");
extern char finalizer_descriptor[] asm("Finalizer");
extern char finalizer_gc_temp_descriptor[] asm("FinalizerGCTemp");
extern word small_integers[], static_characters[];
extern word static_true_string[], static_false_string[], static_empty_string[];
// caf_list_link is the word before caf_list: the link of the list's first,
// empty record.
extern word caf_list_link, caf_list[];
extern word tlsp_tls_index, caf_listp, finalizer_list, end_a_stack, end_b_stack;
extern word pending_finalizer_list, run_failed;
extern thread_block main_thread_block;

// code labels
void __indirection();
void __cycle__in__spine();
}

inline word descriptor_pointer(const char *descriptor, int arguments = 0)
{
	return reinterpret_cast<word>(descriptor) + 2 + 8 * arguments;
}
inline word *as_node(word w) { return reinterpret_cast<word *>(w); }
inline word as_word(const void *p) { return reinterpret_cast<word>(p); }
inline word empty_list_node() { return descriptor_pointer(nil_descriptor) - 10; }
// The shared static node of a descriptor pointer p with no arguments
// present, 8 bytes before the descriptor, or 0 when there is none: code
// generated in parallel mode leaves that word out, so the word is taken for
// the node only when it holds p itself.
inline word static_node_of(word p)
{
	word n = p - 10;
	return *reinterpret_cast<const word *>(n) == p ? n : 0;
}

// From a descriptor pointer p carried by a node:
// arguments present at p-2, the curry entry at p+2.
inline unsigned descriptor_arity(word p) { return *reinterpret_cast<const std::uint16_t *>(p - 2); }
inline unsigned descriptor_missing_bytes(word p) { return *reinterpret_cast<const std::uint16_t *>(p); }
// node entry prefix
inline std::int32_t entry_arity(word e) { return *reinterpret_cast<const std::int32_t *>(e - 4); }
inline word entry_descriptor(word e) { return *reinterpret_cast<const std::uint32_t *>(e - 8); }

// Words of `count` elements of an array whose element descriptor pointer is
// `element`: packed bytes for booleans, half words for the 32-bit kinds, a
// word each otherwise.
inline word basic_element_words(word count, word element)
{
	if (element == descriptor_pointer(bool_descriptor))
		return (count + 7) / 8;
	if (element == descriptor_pointer(int32_descriptor) || element == descriptor_pointer(real32_descriptor))
		return (count + 1) / 2;
	return count;
}
