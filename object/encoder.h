// The x86-64 encoder: intermediate instructions of one basic block (after
// register allocation) to machine code in the code image, with a code
// relocation for every operand that names a label.
//
// Files: encode_instructions.cpp (as_instructions, the shared encoding forms,
// the integer, move, branch and bit instructions), encode_float.cpp (SSE2,
// with constants and masks in the data image), encode_division.cpp (division,
// remainder, floor division and the double-word sequences, as laid down
// by division_sequences.cpp).
//
// Contract: every register parameter names a machine register (abstract
// numbers -8 to 7, float registers 0 to 15).  rbp (A4) is the encoder's
// scratch register and is left changed by many instructions; rax and rdx
// survive every sequence that borrows them unless they are its destination
// or its free register.  Branches are emitted in their long form; branch
// shortening runs later over the relocation list.
#pragma once

#include <cstdint>

#include "graph/instructions.h"
#include "object/division_sequences.h"

struct instruction;
struct parameter;
struct label;

void as_instructions(instruction *first);

// Forgets the float masks placed in the data image; called whenever the
// object writer starts a new file.
void reset_encoder_state();

// x86-64 register numbers (bit 3 goes into REX).
enum x86_register : uint8_t {
	RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSP = 4, RBP = 5, RSI = 6, RDI = 7,
	R8 = 8, R9 = 9, R10 = 10, R11 = 11, R12 = 12, R13 = 13, R14 = 14, R15 = 15,
};

// Abstract register (A7..A0 = -8..-1, D0..D7 = 0..7) to x86 number.
int x86_register_number(int32_t abstract_register);
int xmm_register_number(int32_t float_register);

// x86 condition numbers.
enum x86_condition : uint8_t {
#define X86_CONDITION(name, suffix) CC_##name,
#include "object/x86_conditions.h"
#undef X86_CONDITION
	CC_NONE,
};
static_assert(CC_O == 0 && CC_E == 4 && CC_P == 10 && CC_G == 15 && CC_NONE == 16,
              "ORDER X86_CONDITIONS: numbering of the condition list");

// Indexed by opcode: the condition a branch jumps on and a set stores.
inline constexpr x86_condition opcode_conditions[] = {
#define OPCODE(name, family, condition) CC_##condition,
#include "graph/opcodes.h"
#undef OPCODE
};
static_assert(sizeof opcode_conditions / sizeof opcode_conditions[0] == NUMBER_OF_OPCODES);

// A row of the opcode list names a condition exactly when its family tests
// the flags.
constexpr bool conditions_match_families()
{
	for (int op = 0; op < NUMBER_OF_OPCODES; ++op) {
		opcode_family f = opcode_families[op];
		bool tests = f == FAMILY_BRANCH || f == FAMILY_SET || f == FAMILY_FLOAT_BRANCH || f == FAMILY_FLOAT_SET;
		if (tests != (opcode_conditions[op] != CC_NONE))
			return false;
	}
	return true;
}
static_assert(conditions_match_families(), "graph/opcodes.h: a condition per branch and set");

// How the REX prefix is formed.
enum rex_rule : uint8_t {
	REX_W,          // always: 0x48 + R, X, B
	REX_IF_NEEDED,  // only when R, X or B is set
	REX_BYTE,       // as REX_IF_NEEDED, and also when a byte register
	                // operand is spl, bpl, sil or dil (x86 number 4 to 7)
};

// Opcode bytes as data: an optional mandatory prefix (F2, F3, 66; 0 none),
// which always precedes REX, then one to three opcode bytes.
struct x86_opcode {
	uint8_t prefix;
	rex_rule rex;
	uint8_t length;
	uint8_t bytes[3];
};

// The operand in the ModRM rm position.
enum rm_kind : uint8_t { RM_REGISTER, RM_MEMORY, RM_RIP };
struct rm_operand {
	rm_kind kind;
	uint8_t base;          // register, or memory base
	int8_t index;          // memory index register, -1 without
	uint8_t scale;         // 0..3
	int32_t displacement;  // memory: displacement; rip: the addend
};

rm_operand rm_register(int x86);
rm_operand rm_base_displacement(int x86_base, int32_t displacement);
// An indirect or indexed parameter; form names the encoder in the internal
// error for an index register of rsp (A7) or another mode.
rm_operand rm_memory(const parameter &p, const char *form);
bool is_memory(const parameter &p);

// The one routine that places prefix, REX, opcode, ModRM, SIB and the
// displacement.  reg is a register number or an opcode extension /n.  An
// RM_RIP operand is followed by a `relative data` relocation of rip_label,
// so it must be the last field of the instruction.
void encode_modrm(const x86_opcode &op, int reg, const rm_operand &rm, label *rip_label = nullptr);

// Shapes used throughout (x86 register numbers).
void encode_reg_reg(const x86_opcode &op, int reg, int rm_reg);
void encode_reg_mem(const x86_opcode &op, int reg, const parameter &memory, const char *form);
void encode_reg_label(const x86_opcode &op, int reg, label *l, int32_t addend);
// 83 /n ib when the value fits a signed byte, else 81 /n id (REX.W).
void encode_reg_imm(int extension, int64_t value, int reg);
// op /n with a memory operand, then the immediate: 1 byte when short_form
// is set and the value fits a signed byte (the opcode then being op + 2),
// else 4 bytes.
void encode_mem_imm(uint8_t op, int extension, int64_t value, const parameter &memory,
                    bool short_form, const char *form);

// Small fixed forms over x86 registers, all REX.W.
void encode_mov_reg_reg(int destination, int source);       // 8B
void encode_mov_reg_imm64(int destination, int64_t value);  // C7 or B8+r
void encode_movabs(int destination, int64_t value);         // B8+r, always
void encode_xchg_rax(int reg);                              // 90+r
void encode_shift_imm(int extension, int reg, int count);  // C1 /n ib
void encode_alu_reg_reg(uint8_t op, int destination, int source);  // op /r, reg = destination

bool fits_signed_byte(int64_t value);
bool fits_signed_word32(int64_t value);
void emit_code_bytes(const uint8_t *bytes, int count);

// Floating-point instructions (encode_float.cpp).
void as_float_instruction(const instruction *i);

// Division, remainder and double-word sequences (encode_division.cpp, from
// the lists of division_sequences.cpp).
void as_division_instruction(const instruction *i);
