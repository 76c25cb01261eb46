// State and printers shared by the files of the assembly writer.
#pragma once

#include <cstdint>
#include <cstdio>

struct label;
struct parameter;
struct instruction;

enum masm_section : uint8_t { MASM_NO_SECTION, MASM_CODE, MASM_DATA };

struct masm_gc_stub {
	masm_gc_stub *next;
	int32_t entry_number;      // i_%d of the stub; the return label is + 1
	int kind;                  // collect_0 .. collect_3
};

enum masm_mask : uint8_t {
	SIGN_REAL_MASK, ABS_REAL_MASK, SIGN_FLOAT_MASK, ABS_FLOAT_MASK, MASM_MASKS
};

struct masm_writer_state {
	std::FILE *file;
	masm_section section;
	// Shared by every internal label "i_%d": constants, float branches,
	// heap checks, the jumps inside division sequences.
	int32_t next_internal_label;
	masm_gc_stub *first_stub;
	masm_gc_stub *last_stub;
	bool mask_declared[MASM_MASKS];
	// The open db line of a byte run: items on it (0: no line open) and
	// whether a quoted run is open.
	int byte_items;
	bool quote_open;
};

extern masm_writer_state masm_writer;

void w_as_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void switch_to_code();
void switch_to_data();
int32_t new_internal_label();
// "l_%d", the name, or an internal error of routine.
const char *w_as_label_name(const label *l, const char *routine);
void w_as_internal_label_definition(int32_t n);  // code: "i_%d:"

// Indexed by x86_condition (object/encoder.h): what follows j or set.
inline constexpr const char *condition_suffixes[] = {
#define X86_CONDITION(name, suffix) suffix,
#include "object/x86_conditions.h"
#undef X86_CONDITION
};
static_assert(sizeof condition_suffixes / sizeof condition_suffixes[0] == 16);

// Register names by x86 register number (rax 0 .. r15 15).
const char *register_name_64(int x86);
const char *register_name_32(int x86);
const char *register_name_8(int x86);
// Of an abstract register (A7 .. D7).
const char *abstract_register_name(int32_t r);

// w_as_parameter into a buffer of at least MASM_OPERAND_SIZE bytes; memory
// operands of indirect and indexed parameters, "offset" labels, immediates.
constexpr int MASM_OPERAND_SIZE = 160;
void format_parameter(char *buffer, const parameter &p);
// A memory parameter with base or index registers renamed (division).
void format_memory(char *buffer, const parameter &p, const int *rename_from, const int *rename_to,
                   int rename_count);
void format_immediate(char *buffer, int64_t value);

// Float constants in the data section; the label number of the constant.
int32_t w_as_double_constant(double value);
int32_t w_as_float_constant(float value);
int32_t w_as_integer_constant(int64_t value);

// Floating-point instructions, and the division sequences of
// object/division_sequences.cpp.
void w_as_float_instruction(const instruction *i);
void w_as_division_instruction(const instruction *i);
