// Division, remainder, floor division and the double-word instructions as
// short lists of x86 operations over machine registers.  The lists are made
// once (division_sequences.cpp) and read by both writers: encode_division.cpp
// turns them into bytes, assembly/masm_division.cpp into text, so the object
// file and the assembly file cannot disagree about a sequence.
#pragma once

#include <cstdint>

struct instruction;
struct parameter;

enum x86_operation : uint8_t {
#define X86_OPERATION(name, mnemonic, opcode, extension) X86_##name,
#include "object/x86_operations.h"
#undef X86_OPERATION
	X86_OPERATIONS
};

enum x86_operand_kind : uint8_t {
	X86_REGISTER,
	X86_DIVISOR,        // the instruction's memory divisor, renamed
	X86_BASE_INDEX,     // memory [reg + index]
	X86_IMMEDIATE,
	X86_LOCAL_LABEL,    // 0, 1, ... within the sequence
};

struct x86_operand {
	x86_operand_kind kind;
	int8_t reg;
	int8_t index;
	int64_t value;
};

struct x86_step {
	x86_operation operation;
	uint8_t operand_count;
	x86_operand operands[3];
};

constexpr int MAX_X86_STEPS = 40;

// The divisor operand is read after rax, rdx or the dividend moved: its
// base and index registers are renamed from -> to.
struct x86_sequence {
	int count;
	int label_count;
	const parameter *divisor;
	int rename_count;
	int rename_from[3];
	int rename_to[3];
	x86_step steps[MAX_X86_STEPS];
};

// The writer's routine names its internal errors report.
struct division_routine_names {
	const char *div;
	const char *rem;
	const char *div_rem_i;
	const char *div_ui;
	const char *rem_ui;
	const char *floordiv;
	const char *floormod;
	const char *mulud;
	const char *divdu;
};

// Of DIV, DIVU, MOD, REMU, DIVI, REMI, DIVUI, REMUI, FLOORDIV, FLOORMOD,
// MULUD and DIVDU.
void build_division_sequence(const instruction *i, const division_routine_names &names,
                             x86_sequence &sequence);

// The multiplier choices, exposed for tests.
struct signed_magic {
	int64_t multiplier;
	int shift;
};
signed_magic signed_division_magic(uint64_t divisor_magnitude);
struct unsigned_magic {
	uint64_t multiplier;
	int shift;
	int method;  // 0: plain; 1: pre-shift of the dividend; 2: x + 1 with carry
};
unsigned_magic unsigned_division_magic(uint64_t divisor);
