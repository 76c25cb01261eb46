// The sets of free registers while one block is linearized: one per class.
//
// A set is a chain of 32-bit words of free bits (bit i of word k: register
// 32k + i is free), the lowest number that may be free, and the number of
// registers defined so far.  Registers at or above the count are undefined;
// allocate_register defines the next one when none below the count is free,
// which is how virtual registers (8 and up) appear.  Address registers are
// passed and returned as their abstract numbers (An = -(n + 1)); the set
// keeps their indices n.
#pragma once

#include <cstdint>

struct register_word {
	register_word *next;
	uint32_t free_bits;
};

struct register_set {
	register_word first;       // registers 0 to 31; later words from block_pool
	int32_t hint;              // no register below this index is free
	int32_t count;             // registers defined so far
	bool address_class;        // numbers are complemented indices
};

extern register_set address_register_set;
extern register_set data_register_set;
extern register_set float_register_set;

int32_t allocate_register(register_set *set);
void free_register(register_set *set, int32_t r);
void take_register(register_set *set, int32_t r);
// Takes r when it is free; reports whether it was.
bool take_if_free(register_set *set, int32_t r);
bool register_is_free(const register_set *set, int32_t r);
// At every block start: A0, A1 free; D0 to D6 (D0 to D5 with -p) free;
// FP0 to FP6 free; counts 8, hints 0.
void reset_register_sets();

// Shorthands of the linearizer.
inline int32_t new_address_register() { return allocate_register(&address_register_set); }
inline int32_t new_data_register() { return allocate_register(&data_register_set); }
inline int32_t new_float_register() { return allocate_register(&float_register_set); }
// The set of an integer register number's class.
inline register_set *register_set_of(int32_t r)
{
	return r < 0 ? &address_register_set : &data_register_set;
}
