/*
 * Hands out register numbers from three global bitmaps, one per register class, and takes them
 * back. A caller's number becomes a bit index, which selects a word in the set's chain and a bit
 * in that word. All operations change the sets in place, so reset_register_sets has to run before
 * each block.
 */
#include "graph/register_sets.h"

#include "driver/flags.h"
#include "driver/phases.h"
#include "driver/pools.h"

register_set address_register_set;
register_set data_register_set;
register_set float_register_set;

static int32_t register_index(const register_set *set, int32_t r)
{
	// ~ maps A0 (-1) to 0 and A1 (-2) to 1; a number of the other class comes out negative, which
	// the callers reject.
	return set->address_class ? ~r : r;
}

static int32_t register_number(const register_set *set, int32_t index)
{
	return set->address_class ? ~index : index;
}

// The word holding the bit of index, extending the chain up to it.
static register_word *word_of(register_set *set, int32_t index)
{
	register_word *w = &set->first;
	for (int32_t k = index >> 5; k > 0; k--) {
		if (w->next == nullptr) {
			register_word *extra = block_new<register_word>();
			extra->next = nullptr;
			extra->free_bits = 0;
			w->next = extra;
		}
		w = w->next;
	}
	return w;
}

static void reset_register_set(register_set *set, uint32_t free_bits, bool address_class)
{
	set->first.next = nullptr;
	set->first.free_bits = free_bits;
	set->hint = 0;
	set->count = 8;
	set->address_class = address_class;
}

void reset_register_sets()
{
	reset_register_set(&address_register_set, 0x03, true);
	reset_register_set(&data_register_set, parallel_flag ? 0x3f : 0x7f, false);
	reset_register_set(&float_register_set, 0x7f, false);
}

void init_register_sets()
{
	reset_register_sets();
}

int32_t allocate_register(register_set *set)
{
	// After a reset the address set yields -1, then -2, skips the clear bits 2 to 7 and defines
	// index 8, returned as -9.
	for (int32_t index = set->hint; index < set->count; index++) {
		register_word *w = word_of(set, index);
		uint32_t bit = uint32_t(1) << (index & 31);
		if (w->free_bits & bit) {
			w->free_bits &= ~bit;
			set->hint = index + 1;
			return register_number(set, index);
		}
	}
	int32_t index = set->count++;
	word_of(set, index);
	set->hint = set->count;
	return register_number(set, index);
}

void free_register(register_set *set, int32_t r)
{
	int32_t index = register_index(set, r);
	if (index < 0)
		return;
	// Freeing index 12 at count 8 makes the count 13; 8 to 11 become defined but stay taken until
	// freed.
	if (index >= set->count)
		set->count = index + 1;
	word_of(set, index)->free_bits |= uint32_t(1) << (index & 31);
	if (index < set->hint)
		set->hint = index;
}

void take_register(register_set *set, int32_t r)
{
	int32_t index = register_index(set, r);
	if (index < 0)
		return;
	// Raising the count keeps allocate_register from defining this number again; the hint may
	// stay, being only a lower bound.
	if (index >= set->count)
		set->count = index + 1;
	word_of(set, index)->free_bits &= ~(uint32_t(1) << (index & 31));
}

bool register_is_free(const register_set *set, int32_t r)
{
	int32_t index = register_index(set, r);
	if (index < 0 || index >= set->count)
		return false;
	// Walks the chain without extending it.
	const register_word *w = &set->first;
	for (int32_t k = index >> 5; k > 0 && w != nullptr; k--)
		w = w->next;
	return w != nullptr && (w->free_bits & (uint32_t(1) << (index & 31))) != 0;
}

bool take_if_free(register_set *set, int32_t r)
{
	if (!register_is_free(set, r))
		return false;
	take_register(set, r);
	return true;
}
