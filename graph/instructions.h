// Intermediate instructions: a doubly linked list per basic block of
// 68000-style two-address instructions over abstract registers.  By the
// 68000 convention the source parameter comes first, the destination last.
//
// Records come from persistent_pool: code is encoded only after the whole
// file has been read.  Offsets are 32 bits wide here (wider than the 16 bits
// the listing and the encodings strictly need) so that no valid input can
// silently truncate a displacement; the encoder checks what the machine
// format can hold.
#pragma once

#include <cstdint>

struct label;

enum opcode : int16_t {
#define OPCODE(name, family, condition) name,
#include "graph/opcodes.h"
#undef OPCODE
	NUMBER_OF_OPCODES
};
static_assert(ADD == 0 && BEQ == 3 && BO == 14 && FBEQ == 21 && MOVE == 52 && SEQ == 60 &&
              BTST == 86 && RTSI == 101 && MOVEQB == 115 && LOADTLS == 116,
              "ORDER OPCODES: numbering of the opcode list");

extern const char *const opcode_names[];

// The families of the opcode list (graph/opcodes.h).
enum opcode_family : uint8_t {
	FAMILY_PLAIN,
	FAMILY_BRANCH,        // on the integer flags
	FAMILY_SET,           // 0 or 1 from the integer flags
	FAMILY_FLOAT,         // SSE2 arithmetic, comparisons and moves
	FAMILY_FLOAT_BRANCH,  // on the flags of FCMP/FCMPS
	FAMILY_FLOAT_SET,
	FAMILY_DIVISION,      // laid down as an x86 sequence
	FAMILY_UNUSED,        // never produced, no encoding
};

inline constexpr opcode_family opcode_families[] = {
#define OPCODE(name, family, condition) FAMILY_##family,
#include "graph/opcodes.h"
#undef OPCODE
};
static_assert(sizeof opcode_families / sizeof opcode_families[0] == NUMBER_OF_OPCODES);

// Numbers outside the list belong to no family that has an encoding.
constexpr opcode_family family_of(opcode op)
{
	return op >= 0 && op < NUMBER_OF_OPCODES ? opcode_families[op] : FAMILY_UNUSED;
}

constexpr bool is_conditional_branch_opcode(opcode op)
{
	opcode_family f = family_of(op);
	return f == FAMILY_BRANCH || f == FAMILY_FLOAT_BRANCH;
}

// The families that the object and assembly writers hand to their division
// and float encoders.
constexpr bool is_division_opcode(opcode op)
{
	return family_of(op) == FAMILY_DIVISION;
}

constexpr bool is_float_opcode(opcode op)
{
	opcode_family f = family_of(op);
	return f == FAMILY_FLOAT || f == FAMILY_FLOAT_BRANCH || f == FAMILY_FLOAT_SET;
}

// Abstract registers: data registers are 0, 1, 2, ... (Dn = n); address
// registers are -1, -2, ... (An = -(n + 1)).  Numbers 0 to 7 of each class
// are machine registers; higher ones are virtual until register allocation.
constexpr int32_t address_register(int n) { return -(n + 1); }
constexpr int32_t data_register(int n) { return n; }
constexpr int address_register_index(int32_t r) { return ~r; }
enum : int32_t {
	REGISTER_A0 = -1, REGISTER_A1 = -2, REGISTER_A2 = -3, REGISTER_A3 = -4,
	REGISTER_A4 = -5, REGISTER_A5 = -6, REGISTER_A6 = -7, REGISTER_A7 = -8,
	REGISTER_D0 = 0, REGISTER_D1 = 1, REGISTER_D2 = 2, REGISTER_D3 = 3,
	REGISTER_D4 = 4, REGISTER_D5 = 5, REGISTER_D6 = 6, REGISTER_D7 = 7,
};
// Fixed roles (the REGISTER rows of abi/layout.def): A3 thread-local block,
// A4 encoder scratch (never allocated), A5 A-stack pointer, A6 heap pointer,
// A7 B-stack (machine) pointer, D7 free heap words.

enum parameter_mode : uint8_t {
	P_REGISTER = 0,
	P_LABEL = 1,
	P_LABEL_IMMEDIATE = 2,
	P_INDIRECT = 3,
	P_IMMEDIATE = 4,
	P_FLOAT_IMMEDIATE = 5,
	P_FLOAT_REGISTER = 6,
	P_INDEXED = 7,
	P_POST_INCREMENT = 8,
	P_PRE_DECREMENT = 9,
	P_FLOAT32_IMMEDIATE = 10,
};

struct index_registers {
	int32_t address_register;
	int32_t data_register;
};

struct parameter {
	parameter_mode mode;
	// indirect: displacement; indexed: offset * 4 + scale shift;
	// label_immediate: label offset
	int32_t offset;
	union {
		int32_t reg;            // register, indirect, float register, post/pre
		int64_t immediate;
		label *l;
		double *float_value;
		float float32_value;
		index_registers *index;
	} data;
};

struct instruction {
	instruction *next;
	instruction *previous;
	opcode op;
	int16_t parameter_count;
	parameter parameters[4];   // only parameter_count are allocated
};

// The current block's instruction list, built by the linearizer and the
// translation of control flow.  Stored in the block record when the block
// ends (and then reset).
extern instruction *first_instruction;
extern instruction *last_instruction;

// Parameter constructors.
parameter p_register(int32_t r);
parameter p_label(label *l);
parameter p_label_immediate(label *l, int32_t offset);
parameter p_indirect(int32_t offset, int32_t address_reg);
parameter p_immediate(int64_t value);
parameter p_float_immediate(double value);   // the double lives in persistent_pool
parameter p_float_register(int32_t fr);
parameter p_indexed(int32_t offset, int scale_shift, int32_t address_reg, int32_t data_reg);
parameter p_post_increment(int32_t address_reg);
parameter p_pre_decrement(int32_t address_reg);
parameter p_float32_immediate(float value);

// Generic builders: append an instruction behind last_instruction.
instruction *new_instruction(opcode op, int parameter_count);
instruction *i_op0(opcode op);
instruction *i_op1(opcode op, parameter a);
instruction *i_op2(opcode op, parameter source, parameter destination);
instruction *i_op3(opcode op, parameter a, parameter b, parameter c);
instruction *i_op4(opcode op, parameter a, parameter b, parameter c, parameter d);

// Named builders in the style i_<opcode>_<modes> (r register, i immediate,
// id indirect, x indexed, l label, li label immediate, fr float register,
// fi float immediate, pd pre-decrement, pi post-increment).
inline instruction *i_move_r_r(int32_t s, int32_t d) { return i_op2(MOVE, p_register(s), p_register(d)); }
inline instruction *i_move_id_r(int32_t off, int32_t a, int32_t d) { return i_op2(MOVE, p_indirect(off, a), p_register(d)); }
inline instruction *i_move_r_id(int32_t s, int32_t off, int32_t a) { return i_op2(MOVE, p_register(s), p_indirect(off, a)); }
inline instruction *i_move_i_r(int64_t v, int32_t d) { return i_op2(MOVE, p_immediate(v), p_register(d)); }
inline instruction *i_move_r_pd(int32_t s) { return i_op2(MOVE, p_register(s), p_pre_decrement(REGISTER_A7)); }
inline instruction *i_move_pi_r(int32_t d) { return i_op2(MOVE, p_post_increment(REGISTER_A7), p_register(d)); }
inline instruction *i_move_li_r(label *l, int32_t off, int32_t d) { return i_op2(MOVE, p_label_immediate(l, off), p_register(d)); }
inline instruction *i_lea_l_r(label *l, int32_t d) { return i_op2(LEA, p_label(l), p_register(d)); }
inline instruction *i_lea_id_r(int32_t off, int32_t a, int32_t d) { return i_op2(LEA, p_indirect(off, a), p_register(d)); }
inline instruction *i_add_i_r(int64_t v, int32_t d) { return i_op2(ADD, p_immediate(v), p_register(d)); }
inline instruction *i_sub_i_r(int64_t v, int32_t d) { return i_op2(SUB, p_immediate(v), p_register(d)); }
inline instruction *i_jsr_l(label *l) { return i_op1(JSR, p_label(l)); }
inline instruction *i_jmp_l(label *l) { return i_op1(JMP, p_label(l)); }
inline instruction *i_jmp_id(int32_t off, int32_t a) { return i_op1(JMP, p_indirect(off, a)); }
inline instruction *i_jsr_id(int32_t off, int32_t a) { return i_op1(JSR, p_indirect(off, a)); }
inline instruction *i_rts() { return i_op0(RTS); }

// Insertion and removal inside a list (register allocation, stack access
// optimisation).
instruction *insert_instruction_before(instruction *next, opcode op, int parameter_count);
instruction *insert_instruction_after(instruction *previous, opcode op, int parameter_count);

// The listing line of one instruction (option -l), without the newline.
void print_instruction(const instruction *i);
