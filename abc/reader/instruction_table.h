// The table of ABC instruction and directive names.
//
// Built once before reading starts and only read afterwards.  500 cells with
// coalesced chains: a name's chain starts at the cell of its hash (the sum of
// its bytes as signed 8-bit values, modulo 500) and continues in whatever
// cells were free when its later names were entered.
#pragma once

#include "abc/reader/operand_patterns.h"

// Type-erased translation routine; the pattern casts it back to its
// routine_<pattern> type before calling it.
using translation_routine = void (*)();

struct instruction_entry {
	const char *name;
	operand_pattern pattern;
	translation_routine routine; // nullptr only for .implab and in the reader-only build
};

constexpr int INSTRUCTION_TABLE_SIZE = 500;

struct instruction_hash_cell {
	instruction_hash_cell *next;
	instruction_entry *entry;
};
static_assert(sizeof(instruction_hash_cell) * INSTRUCTION_TABLE_SIZE == 8000);

extern instruction_hash_cell *instruction_hash_table;

// Also builds identifier_chars.  Only the first call does anything.
void build_instruction_table();
void enter_instruction(const char *name, operand_pattern pattern, translation_routine routine);
const instruction_entry *lookup_instruction(const char *name);
int instruction_hash(const char *name);
