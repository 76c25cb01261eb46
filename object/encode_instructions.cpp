// as_instructions and the integer encoder: moves, arithmetic, logic,
// comparisons, branches, shifts and bit instructions.
//
// Every instruction is encoded at once in its final form (branches long),
// in one forward pass with no look-ahead.  The order of work for one
// instruction is prefix, REX, opcode, ModRM/SIB/displacement, immediate and
// last the relocation, so a relocation always sits on the 4-byte field just
// emitted.
#include "object/encoder.h"

#include "abi/contract.h"
#include "driver/errors.h"
#include "graph/instructions.h"
#include "object/image_state.h"
#include "object/images.h"
#include "program/model.h"

// ORDER REGISTERS: indexed by abstract register + 8 (A7 first, D7 last).
static constexpr uint8_t x86_register_table[16] = {
	RSP, RDI, RSI, RBP, R9, R8, RDX, RCX,     // A7 .. A0
	RAX, RBX, R10, R11, R12, R13, R14, R15,   // D0 .. D7
};
static_assert(sizeof x86_register_table == 16);
// The fixed roles the run-time relies on.
#define REGISTER(role, abstract, x86, number) \
	static_assert(x86_register_table[REGISTER_##abstract + 8] == number, "register of " #role);
#include "abi/layout.def"

// Maps an abstract register, -8 (A7) to 7 (D7), to its x86 number: A7 gives index 0 and RSP, D0
// gives index 8 and RAX.
int x86_register_number(int32_t abstract_register)
{
	// Virtual registers are gone after allocation; one left over is a
	// fault of the allocator, not of the input.
	if (abstract_register < REGISTER_A7 || abstract_register > REGISTER_D7)
		internal_error("as_instructions");
	return x86_register_table[abstract_register + 8];
}

int xmm_register_number(int32_t float_register)
{
	if (float_register < 0 || float_register > 15)
		internal_error("as_instructions");
	return float_register;
}

// The range of a one-byte immediate or displacement, which the processor sign-extends: 127 fits,
// but 128 would come back as -128.
bool fits_signed_byte(int64_t value)
{
	return value >= -128 && value <= 127;
}

// The same test for four-byte fields in 64-bit instructions. 0x80000000 does not fit, because sign
// extension would turn it into a negative number.
bool fits_signed_word32(int64_t value)
{
	return value >= INT32_MIN && value <= INT32_MAX;
}

void emit_code_bytes(const uint8_t *bytes, int count)
{
	for (int k = 0; k < count; ++k)
		emit_code_byte(bytes[k]);
}

// Operands

rm_operand rm_register(int x86)
{
	return rm_operand{RM_REGISTER, uint8_t(x86), -1, 0, 0};
}

rm_operand rm_base_displacement(int x86_base, int32_t displacement)
{
	return rm_operand{RM_MEMORY, uint8_t(x86_base), -1, 0, displacement};
}

bool is_memory(const parameter &p)
{
	return p.mode == P_INDIRECT || p.mode == P_INDEXED;
}

rm_operand rm_memory(const parameter &p, const char *form)
{
	switch (p.mode) {
	case P_INDIRECT:
		return rm_base_displacement(x86_register_number(p.data.reg), p.offset);
	case P_INDEXED: {
		// rsp cannot be an index: SIB index 100 means "none".
		if (p.data.index->data_register == REGISTER_A7)
			internal_error(form);
		rm_operand rm;
		rm.kind = RM_MEMORY;
		rm.base = uint8_t(x86_register_number(p.data.index->address_register));
		rm.index = int8_t(x86_register_number(p.data.index->data_register));
		// For an indexed operand the offset is packed: the low two bits are the base-2 logarithm
		// of the scale and the rest is the displacement. An offset of 34 gives scale code 2, a
		// factor of 4, and displacement 8.
		rm.scale = uint8_t(p.offset & 3);
		rm.displacement = p.offset >> 2;
		return rm;
	}
	default:
		internal_error(form);
	}
}

// The one place for REX, ModRM, SIB and displacement.

static bool is_byte_register_needing_rex(int x86)
{
	// In byte instructions without a REX prefix, numbers 4 to 7 mean ah, ch, dh and bh. With a REX
	// prefix they mean spl, bpl, sil and dil.
	return x86 >= 4 && x86 <= 7;
}

// Joins an opcode with its operands. reg is a register number or the /n opcode extension,
// rip_label is used for RM_RIP alone, and an immediate is left for the caller to emit afterwards.
// For example, mov rax, [r12+8] becomes 49 8B 44 24 08: REX.W with B for r12, the opcode, ModRM
// with mod 1, the SIB byte r12 requires, and the displacement.
void encode_modrm(const x86_opcode &op, int reg, const rm_operand &rm, label *rip_label)
{
	// ModRM and SIB have room for three bits of each register number; bit 3 of reg, index and base
	// goes into REX.R, REX.X and REX.B, worth 4, 2 and 1.
	int r = (reg >> 3) & 1;
	int x = rm.kind == RM_MEMORY && rm.index >= 0 ? (rm.index >> 3) & 1 : 0;
	int b = rm.kind == RM_RIP ? 0 : (rm.base >> 3) & 1;
	int bits = r * 4 + x * 2 + b;

	if (op.prefix != 0)
		emit_code_byte(op.prefix);
	switch (op.rex) {
	case REX_W:
		emit_code_byte(uint8_t(0x48 + bits));
		break;
	case REX_IF_NEEDED:
		if (bits != 0)
			emit_code_byte(uint8_t(0x40 + bits));
		break;
	case REX_BYTE:
		// bits may be 0 here, which emits a bare 0x40 whose presence alone selects sil or bpl. The
		// base of a memory operand is a full address register, not a byte register, so it counts
		// only for RM_REGISTER.
		if (bits != 0 || is_byte_register_needing_rex(reg) ||
		    (rm.kind == RM_REGISTER && is_byte_register_needing_rex(rm.base)))
			emit_code_byte(uint8_t(0x40 + bits));
		break;
	}
	emit_code_bytes(op.bytes, op.length);

	int reg_field = (reg & 7) << 3;
	switch (rm.kind) {
	case RM_REGISTER:
		emit_code_byte(uint8_t(0xC0 + reg_field + (rm.base & 7)));
		return;
	case RM_RIP:
		// mod 00 with r/m 101 is the rip-relative form. The field holds just the addend; the
		// relocation ties it to the label.
		emit_code_byte(uint8_t(0x05 + reg_field));
		emit_code_word32(uint32_t(rm.displacement));
		add_code_relocation(RELOCATION_RELATIVE_DATA, rip_label);
		return;
	case RM_MEMORY:
		break;
	}

	int base = rm.base & 7;
	int32_t d = rm.displacement;
	// rbp and r13 as base have no mod 00 form (it means rip or no base).
	int mod = (d == 0 && base != 5) ? 0 : fits_signed_byte(d) ? 1 : 2;
	if (rm.index >= 0) {
		emit_code_byte(uint8_t(mod * 64 + reg_field + 4));
		// scale is already the two-bit code, not the factor. Base rbx (3) with index rsi (6) and
		// scale code 2 gives 128 + 48 + 3 = 0xB3.
		emit_code_byte(uint8_t(rm.scale * 64 + (rm.index & 7) * 8 + base));
	} else if (base == 4) {
		// rsp and r12 as base need a SIB byte without index.
		emit_code_byte(uint8_t(mod * 64 + reg_field + 4));
		emit_code_byte(0x24);
	} else {
		emit_code_byte(uint8_t(mod * 64 + reg_field + base));
	}
	// With mod 0 no displacement follows, so the operand ends here.
	if (mod == 1)
		emit_code_byte(uint8_t(d));
	else if (mod == 2)
		emit_code_word32(uint32_t(d));
}

// Shapes

constexpr x86_opcode op1(rex_rule rex, uint8_t a)
{
	return x86_opcode{0, rex, 1, {a, 0, 0}};
}

constexpr x86_opcode op2(rex_rule rex, uint8_t a, uint8_t b)
{
	return x86_opcode{0, rex, 2, {a, b, 0}};
}

void encode_reg_reg(const x86_opcode &op, int reg, int rm_reg)
{
	encode_modrm(op, reg, rm_register(rm_reg));
}

void encode_reg_mem(const x86_opcode &op, int reg, const parameter &memory, const char *form)
{
	encode_modrm(op, reg, rm_memory(memory, form));
}

void encode_reg_label(const x86_opcode &op, int reg, label *l, int32_t addend)
{
	encode_modrm(op, reg, rm_operand{RM_RIP, 0, -1, 0, addend}, l);
}

// Applies an operation of the 81/83 group, chosen by extension (0 is ADD, 5 SUB, 7 CMP), to a
// register. The one-byte form is taken when the value fits. A value beyond the signed 32-bit range
// would lose its upper half, so the caller must rule that out.
void encode_reg_imm(int extension, int64_t value, int reg)
{
	if (fits_signed_byte(value)) {
		encode_reg_reg(op1(REX_W, 0x83), extension, reg);
		emit_code_byte(uint8_t(value));
	} else {
		encode_reg_reg(op1(REX_W, 0x81), extension, reg);
		emit_code_word32(uint32_t(value));
	}
}

void encode_mem_imm(uint8_t op, int extension, int64_t value, const parameter &memory,
                    bool short_form, const char *form)
{
	// Adding 2 turns 81 into 83, the same group with a one-byte immediate. C7 has no such partner,
	// so MOVE passes short_form as false.
	if (short_form && fits_signed_byte(value)) {
		encode_reg_mem(op1(REX_W, uint8_t(op + 2)), extension, memory, form);
		emit_code_byte(uint8_t(value));
	} else {
		encode_reg_mem(op1(REX_W, op), extension, memory, form);
		emit_code_word32(uint32_t(value));
	}
}

void encode_mov_reg_reg(int destination, int source)
{
	encode_reg_reg(op1(REX_W, 0x8B), destination, source);
}

void encode_alu_reg_reg(uint8_t op, int destination, int source)
{
	encode_reg_reg(op1(REX_W, op), destination, source);
}

// Takes the 7-byte mov with a sign-extended 32-bit immediate when the value allows it, otherwise
// the 10-byte movabs.
void encode_mov_reg_imm64(int destination, int64_t value)
{
	if (fits_signed_word32(value)) {
		encode_reg_reg(op1(REX_W, 0xC7), 0, destination);
		emit_code_word32(uint32_t(value));
	} else {
		encode_movabs(destination, value);
	}
}

// Emits the full eight-byte immediate whatever the value, low word first. The register number is
// split between REX.B and the opcode byte: r9 gives 49 B9.
void encode_movabs(int destination, int64_t value)
{
	emit_code_byte(uint8_t(0x48 + (destination >> 3)));
	emit_code_byte(uint8_t(0xB8 + (destination & 7)));
	emit_code_word32(uint32_t(value));
	emit_code_word32(uint32_t(uint64_t(value) >> 32));
}

// The short exchange with rax needs no ModRM byte; rbx (3) gives 48 93.
void encode_xchg_rax(int reg)
{
	emit_code_byte(uint8_t(0x48 + (reg >> 3)));
	emit_code_byte(uint8_t(0x90 + (reg & 7)));
}

void encode_shift_imm(int extension, int reg, int count)
{
	encode_reg_reg(op1(REX_W, 0xC1), extension, reg);
	// For 64-bit operands the processor uses six bits of the count, so masking leaves the effect
	// unchanged.
	emit_code_byte(uint8_t(count & 63));
}

static void emit_field_with_relocation(code_relocation_kind kind, label *target, uint32_t field)
{
	emit_code_word32(field);
	add_code_relocation(kind, target);
}

// Register operands of the instruction being encoded.
static int reg_of(const parameter &p, const char *routine)
{
	if (p.mode != P_REGISTER)
		internal_error(routine);
	return x86_register_number(p.data.reg);
}

// Moves

// MOVE into a register, and the count load of the shifts.
static void as_move_parameter_reg(const parameter &s, int d)
{
	switch (s.mode) {
	case P_REGISTER:
		encode_mov_reg_reg(d, x86_register_number(s.data.reg));
		return;
	// A label's address is computed relative to rip by LEA, not loaded as an immediate.
	case P_LABEL_IMMEDIATE:
		encode_reg_label(op1(REX_W, 0x8D), d, s.data.l, s.offset);
		return;
	case P_INDIRECT:
	case P_INDEXED:
		encode_reg_mem(op1(REX_W, 0x8B), d, s, "as_x_r");
		return;
	case P_IMMEDIATE:
		encode_mov_reg_imm64(d, s.data.immediate);
		return;
	case P_POST_INCREMENT:
		// Post-increment through A7, which is rsp, is a pop. Pop is 64 bits wide by default, so r8
		// to r15 need just the 0x41 prefix for their high bit.
		if (s.data.reg != REGISTER_A7)
			internal_error("as_move_parameter_reg");
		if (d >= 8)
			emit_code_byte(0x41);
		emit_code_byte(uint8_t(0x58 + (d & 7)));
		return;
	default:
		internal_error("as_move_parameter_reg");
	}
}

// Selects the form by destination first and source second. Post-increment and pre-decrement of A7
// become pop and push. Moves from memory to memory, and immediates too wide for 32 bits that go to
// memory or the stack, pass through rbp, so rbp must hold no live value across such a move.
static void as_move_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	switch (d.mode) {
	case P_REGISTER:
		as_move_parameter_reg(s, x86_register_number(d.data.reg));
		return;
	case P_LABEL:
		encode_reg_label(op1(REX_W, 0x89), reg_of(s, "as_move_instruction"), d.data.l, 0);
		return;
	case P_INDIRECT:
	case P_INDEXED:
		switch (s.mode) {
		case P_REGISTER:
			encode_reg_mem(op1(REX_W, 0x89), x86_register_number(s.data.reg), d, "as_x_r");
			return;
		case P_LABEL_IMMEDIATE:
			encode_reg_mem(op1(REX_W, 0xC7), 0, d, "as_i_x");
			emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, s.data.l, uint32_t(s.offset));
			return;
		case P_INDIRECT:
		case P_INDEXED:
			// x86 has no mov from memory to memory. The load overwrites rbp before the store, so
			// the destination address must not use rbp.
			encode_reg_mem(op1(REX_W, 0x8B), RBP, s, "as_x_r");
			encode_reg_mem(op1(REX_W, 0x89), RBP, d, "as_x_r");
			return;
		case P_IMMEDIATE:
			if (fits_signed_word32(s.data.immediate)) {
				encode_mem_imm(0xC7, 0, s.data.immediate, d, false, "as_i_x");
			} else {
				encode_movabs(RBP, s.data.immediate);
				encode_reg_mem(op1(REX_W, 0x89), RBP, d, "as_x_r");
			}
			return;
		case P_POST_INCREMENT:
			if (s.data.reg != REGISTER_A7)
				internal_error("as_move_instruction");
			// The processor raises rsp before it computes the address of a popped memory operand,
			// so an rsp-based destination is relative to the new rsp.
			encode_reg_mem(op1(REX_IF_NEEDED, 0x8F), 0, d, "as_x_rex");
			return;
		default:
			internal_error("as_move_instruction");
		}
	case P_PRE_DECREMENT:
		if (d.data.reg != REGISTER_A7)
			internal_error("as_move_instruction 2");
		switch (s.mode) {
		case P_REGISTER: {
			// r12 gives 41 54: the prefix carries bit 3 and the opcode byte the low three bits.
			int r = x86_register_number(s.data.reg);
			if (r >= 8)
				emit_code_byte(0x41);
			emit_code_byte(uint8_t(0x50 + (r & 7)));
			return;
		}
		case P_LABEL_IMMEDIATE:
			emit_code_byte(0x68);
			emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, s.data.l, uint32_t(s.offset));
			return;
		case P_INDIRECT:
		case P_INDEXED:
			encode_reg_mem(op1(REX_IF_NEEDED, 0xFF), 6, s, "as_x_rex");
			return;
		case P_IMMEDIATE: {
			int64_t v = s.data.immediate;
			// Picks the shortest push that holds the value. The one-byte and four-byte immediates
			// are both sign-extended to a full eight-byte slot; anything wider is loaded into rbp
			// and pushed from there (55).
			if (fits_signed_byte(v)) {
				emit_code_byte(0x6A);
				emit_code_byte(uint8_t(v));
			} else if (fits_signed_word32(v)) {
				emit_code_byte(0x68);
				emit_code_word32(uint32_t(v));
			} else {
				encode_movabs(RBP, v);
				emit_code_byte(0x55);
			}
			return;
		}
		default:
			internal_error("as_move_instruction 2");
		}
	default:
		internal_error("as_move_instruction");
	}
}

// MOVEB (byte), MOVEQB (dword) stores and the narrow loads.
static void as_narrow_store(const instruction *i, uint8_t register_op, int immediate_size,
                            const char *routine)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	if (!is_memory(d))
		internal_error(routine);
	switch (s.mode) {
	case P_REGISTER:
		// The REX rule of byte stores also serves the dword store:
		// a redundant 0x40 for esi/edi/esp/ebp is harmless.
		encode_reg_mem(op1(REX_BYTE, register_op), x86_register_number(s.data.reg), d, "as_br_x");
		return;
	case P_IMMEDIATE:
		// The immediate is cut to the width of the store without a range check: a byte store of
		// 0x1FF writes 0xFF, and the dword store keeps the low 32 bits.
		if (immediate_size == 1) {
			encode_reg_mem(op1(REX_IF_NEEDED, 0xC6), 0, d, "as_x_rex");
			emit_code_byte(uint8_t(s.data.immediate));
		} else {
			encode_reg_mem(op1(REX_IF_NEEDED, 0xC7), 0, d, "as_x_rex");
			emit_code_word32(uint32_t(s.data.immediate));
		}
		return;
	default:
		internal_error(routine);
	}
}

static void as_narrow_load(const instruction *i, x86_opcode op, bool register_source,
                           const char *routine)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], routine);
	// Only LOADSQB passes register_source; for the other narrow loads a register source ends in
	// internal_error.
	if (s.mode == P_REGISTER && register_source)
		encode_reg_reg(op, d, x86_register_number(s.data.reg));
	else if (is_memory(s))
		encode_reg_mem(op, d, s, op.length == 2 ? "as_017_x_r" : "as_x_r");
	else
		internal_error(routine);
}

static void as_lea_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], "as_lea_instruction");
	switch (s.mode) {
	// A label address used more than once in a block is loaded once by an
	// LEA of the label plus its offset: the same lea as a label's own.
	case P_LABEL:
	case P_LABEL_IMMEDIATE:
		encode_reg_label(op1(REX_W, 0x8D), d, s.data.l, s.offset);
		return;
	case P_INDIRECT:
	case P_INDEXED:
		encode_reg_mem(op1(REX_W, 0x8D), d, s, "as_x_r");
		return;
	default:
		internal_error("as_lea_instruction");
	}
}

// Arithmetic and logic

enum alu_row : uint8_t { ALU_ADD, ALU_SUB, ALU_ADC, ALU_SBB, ALU_AND, ALU_OR, ALU_EOR };

// How one two-operand operation is encoded. reg_op has the destination in the ModRM reg field, so
// it serves register and memory sources alike; immediates use the 81/83 group with extension, or
// rax_op when the destination is rax.
struct alu_encoding {
	uint8_t reg_op;        // op d, r/m
	uint8_t extension;     // /n of 81 and 83
	uint8_t rax_op;        // AND, OR, EOR: REX.W op id into rax; 0 none
	const char *routine;
};

// ORDER alu_row
static const alu_encoding alu_encodings[] = {
	{0x03, 0, 0, "as_add_instruction"},
	{0x2B, 5, 0, "as_sub_instruction"},
	{0x13, 2, 0, "as_adc_instruction"},
	{0x1B, 3, 0, "as_sbb_instruction"},
	{0x23, 4, 0x25, "as_logic_instruction"},
	{0x0B, 1, 0x0D, "as_logic_instruction"},
	{0x33, 6, 0x35, "as_logic_instruction"},
};
static_assert(sizeof alu_encodings / sizeof alu_encodings[0] == ALU_EOR + 1);

static void as_alu_instruction(const instruction *i, alu_row row)
{
	const alu_encoding &e = alu_encodings[row];
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], e.routine);
	switch (s.mode) {
	case P_REGISTER:
		encode_alu_reg_reg(e.reg_op, d, x86_register_number(s.data.reg));
		return;
	case P_INDIRECT:
	case P_INDEXED:
		encode_reg_mem(op1(REX_W, e.reg_op), d, s, "as_x_r");
		return;
	case P_IMMEDIATE: {
		int64_t v = s.data.immediate;
		// The processor sign-extends 32 bits; a wider value would be cut
		// silently, so the linearizer must have put it in a register.
		if (!fits_signed_word32(v))
			internal_error(e.routine);
		// ADD, SUB, ADC and SBB shrink a small immediate to one byte, while AND, OR and EOR keep
		// four. Adding 5 to rbx gives 48 83 C3 05; AND of rbx with 5 gives 48 81 E3 05 00 00 00.
		if (e.rax_op == 0) {
			encode_reg_imm(e.extension, v, d);
		} else if (d == RAX) {
			emit_code_byte(0x48);
			emit_code_byte(e.rax_op);
			emit_code_word32(uint32_t(v));
		} else {
			encode_reg_reg(op1(REX_W, 0x81), e.extension, d);
			emit_code_word32(uint32_t(v));
		}
		return;
	}
	case P_LABEL_IMMEDIATE:
		// A descriptor address as an operand: the image lies below 2 GiB,
		// so the sign-extended 32-bit address is the address.
		if (e.rax_op != 0 && d == RAX) {
			emit_code_byte(0x48);
			emit_code_byte(e.rax_op);
		} else {
			encode_reg_reg(op1(REX_W, 0x81), e.extension, d);
		}
		// The field is four bytes wide even for a small offset, because the relocation has to fit
		// a whole address into it.
		emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, s.data.l, uint32_t(s.offset));
		return;
	default:
		internal_error(e.routine);
	}
}

static void as_mul_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], "as_mul_instruction");
	switch (s.mode) {
	case P_REGISTER:
		encode_reg_reg(op2(REX_W, 0x0F, 0xAF), d, x86_register_number(s.data.reg));
		return;
	case P_INDIRECT:
	case P_INDEXED:
		encode_reg_mem(op2(REX_W, 0x0F, 0xAF), d, s, "as_017_x_r");
		return;
	case P_IMMEDIATE: {
		int64_t v = s.data.immediate;
		if (!fits_signed_word32(v))
			internal_error("as_mul_instruction");
		bool short_form = fits_signed_byte(v);
		// The immediate form of IMUL names source and destination separately, so d is given twice.
		// Multiplying rbx by 10 gives 48 6B DB 0A.
		encode_reg_reg(op1(REX_W, short_form ? 0x6B : 0x69), d, d);
		if (short_form)
			emit_code_byte(uint8_t(v));
		else
			emit_code_word32(uint32_t(v));
		return;
	}
	case P_LABEL_IMMEDIATE:
		encode_reg_reg(op1(REX_W, 0x69), d, d);
		emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, s.data.l, uint32_t(s.offset));
		return;
	default:
		internal_error("as_mul_instruction");
	}
}

// An exchange is symmetric, so rax on either side allows the short form.
static void as_exg_instruction(const instruction *i)
{
	int a = reg_of(i->parameters[0], "as_instructions");
	int b = reg_of(i->parameters[1], "as_instructions");
	if (a == RAX)
		encode_xchg_rax(b);
	else if (b == RAX)
		encode_xchg_rax(a);
	else
		encode_reg_reg(op1(REX_W, 0x87), b, a);
}

static void encode_test_reg(int r)
{
	encode_reg_reg(op1(REX_W, 0x85), r, r);
}

// Compares the second parameter with the first: the flags are those of d - s, and the conditions
// of later branches and sets read them in that order. d may be in memory only when s is an
// immediate or a label address, since an instruction can address memory just once.
static void as_cmp_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	switch (s.mode) {
	case P_REGISTER:
	case P_INDIRECT:
	case P_INDEXED: {
		int r = reg_of(d, "as_cmp_instruction");
		if (s.mode == P_REGISTER)
			encode_reg_reg(op1(REX_W, 0x3B), r, x86_register_number(s.data.reg));
		else
			encode_reg_mem(op1(REX_W, 0x3B), r, s, "as_x_r");
		return;
	}
	case P_LABEL_IMMEDIATE:
		if (d.mode == P_REGISTER) {
			int r = x86_register_number(d.data.reg);
			if (r == RAX) {
				emit_code_byte(0x48);
				emit_code_byte(0x3D);
			} else {
				encode_reg_reg(op1(REX_W, 0x81), 7, r);
			}
		} else if (is_memory(d)) {
			encode_reg_mem(op1(REX_W, 0x81), 7, d, "as_i_x");
		} else {
			internal_error("as_cmp_instruction");
		}
		emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, s.data.l, uint32_t(s.offset));
		return;
	case P_IMMEDIATE: {
		int64_t v = s.data.immediate;
		if (!fits_signed_word32(v))
			internal_error("as_cmp_i_parameter");
		if (d.mode == P_REGISTER) {
			int r = x86_register_number(d.data.reg);
			// TEST of a register with itself sets the zero, sign, carry and overflow flags as a
			// comparison with 0 does, and is one byte shorter.
			if (v == 0)
				encode_test_reg(r);
			else
				encode_reg_imm(7, v, r);
		} else if (is_memory(d)) {
			encode_mem_imm(0x81, 7, v, d, true, "as_i_x2");
		} else {
			internal_error("as_cmp_i_parameter");
		}
		return;
	}
	default:
		internal_error("as_cmp_instruction");
	}
}

// Compares with zero. A memory operand is compared in place with a one-byte immediate 0, so no
// register is needed.
static void as_tst_instruction(const instruction *i)
{
	const parameter &d = i->parameters[0];
	if (d.mode == P_REGISTER)
		encode_test_reg(x86_register_number(d.data.reg));
	else if (is_memory(d))
		encode_mem_imm(0x81, 7, 0, d, true, "as_i_x2");
	else
		internal_error("as_cmp_i_parameter");
}

static void as_btst_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	// The mask is one byte; a wider one would test bits the byte lacks.
	if (s.mode != P_IMMEDIATE || s.data.immediate < -128 || s.data.immediate > 255)
		internal_error("as_btst_instruction");
	// The signed and unsigned spellings of a byte give the same mask: -1 and 255 both become 0xFF.
	// Only the low byte of the operand is tested, which in memory is the byte at the address
	// itself.
	uint8_t mask = uint8_t(s.data.immediate);
	if (d.mode == P_REGISTER) {
		int r = x86_register_number(d.data.reg);
		if (r == RAX) {
			emit_code_byte(0xA8);
		} else {
			// REX_BYTE is needed here: without a prefix, testing rsi's low byte would test dh
			// instead.
			encode_reg_reg(op1(REX_BYTE, 0xF6), 0, r);
		}
	} else if (d.mode == P_INDIRECT) {
		encode_reg_mem(op1(REX_IF_NEEDED, 0xF6), 0, d, "as_id_rex");
	} else {
		internal_error("as_btst_instruction");
	}
	emit_code_byte(mask);
}

// Emits the six-byte conditional jump. The condition code is the low part of the second opcode
// byte, so code 4 gives 0F 84, je. The target's offset goes into the field as an addend.
static void as_branch(x86_condition condition, const parameter &target)
{
	if (target.mode != P_LABEL)
		internal_error("as_instructions");
	emit_code_byte(0x0F);
	emit_code_byte(uint8_t(0x80 + condition));
	emit_field_with_relocation(RELOCATION_BRANCH, target.data.l, uint32_t(target.offset));
}

static void as_set_condition(x86_condition condition, const parameter &target)
{
	int r = reg_of(target, "as_instructions");
	encode_reg_reg(op2(REX_BYTE, 0x0F, uint8_t(0x90 + condition)), 0, r);
	// setcc writes just the low byte, so the rest of the register is cleared afterwards. Clearing
	// it beforehand with xor would destroy the flags that setcc reads.
	encode_reg_reg(op2(REX_W, 0x0F, 0xB6), r, r);
}

// JMP (is_call false) and JSR.
static void as_jump_or_call(const parameter &p, bool is_call, const char *routine)
{
	switch (p.mode) {
	case P_LABEL:
		// The offset of a jump or call label is its register-use word, read
		// by the register allocator; the target is the label itself.
		emit_code_byte(is_call ? 0xE8 : 0xE9);
		emit_field_with_relocation(is_call ? RELOCATION_CALL : RELOCATION_JUMP, p.data.l, 0);
		return;
	case P_REGISTER:
		encode_reg_reg(op1(REX_IF_NEEDED, 0xFF), is_call ? 2 : 4, x86_register_number(p.data.reg));
		return;
	case P_INDIRECT:
		// With offset 0 the operand is a 64-bit code pointer, and one instruction jumps or calls
		// through memory.
		if (p.offset == 0) {
			encode_reg_mem(op1(REX_IF_NEEDED, 0xFF), is_call ? 2 : 4, p, "as_id_rex");
		} else {
			// A code address stored in a 32-bit field (the image lies
			// below 4 GiB).
			encode_reg_mem(op1(REX_W, 0x63), RBP, p, "as_x_r");
			// D5 is call rbp and E5 is jmp rbp. The sign-extending load has just put the target
			// into rbp, whose previous value is lost.
			emit_code_byte(0xFF);
			emit_code_byte(is_call ? 0xD5 : 0xE5);
		}
		return;
	default:
		internal_error(routine);
	}
}

static void emit_call_of(label *l)
{
	emit_code_byte(0xE8);
	emit_field_with_relocation(RELOCATION_CALL, l, 0);
}

// A jump that first calls profile_t and then goes on as JMP does. A label with a non-zero offset
// gets no call here: the jump goes straight to the label plus that offset.
static void as_jmpp_instruction(const instruction *i)
{
	const parameter &p = i->parameters[0];
	if (p.mode == P_LABEL && p.offset != 0) {
		// Jumps past the entry's profiling call.
		emit_code_byte(0xE9);
		emit_field_with_relocation(RELOCATION_JUMP, p.data.l, uint32_t(p.offset));
		return;
	}
	if (p.mode != P_LABEL && p.mode != P_REGISTER && p.mode != P_INDIRECT)
		internal_error("as_jmpp_instruction");
	// The call is made before the target is read, so a target in a register or in memory must
	// still be intact when profile_t returns.
	emit_call_of(external_runtime_label("profile_t"));
	as_jump_or_call(p, false, "as_jmpp_instruction");
}

// Shifts: ASR, LSL, LSR, ROL, ROR and their _S forms.

static int shift_extension(opcode op)
{
	switch (op) {
	case ASR: case ASR_S: return 7;
	case LSL: case LSL_S: return 4;
	case LSR: case LSR_S: return 5;
	case ROL: case ROL_S: return 0;
	case ROR: case ROR_S: return 1;
	default: internal_error("as_shift_instruction");
	}
}

// Shifts by cl, of which the processor uses the low six bits for a 64-bit operand.
static void encode_shift_cl(int extension, int reg)
{
	encode_reg_reg(op1(REX_W, 0xD3), extension, reg);
}

static void as_shift_instruction(const instruction *i)
{
	int n = shift_extension(i->op);
	const parameter &count = i->parameters[0];
	int d = reg_of(i->parameters[1], "as_shift_instruction");
	if (count.mode == P_IMMEDIATE) {
		// REGISTER_A0 is rcx, the one register x86 takes a variable count from, so such a count
		// needs no moves.
		encode_shift_imm(n, d, int(count.data.immediate & 63));
	} else if (count.mode == P_REGISTER && count.data.reg == REGISTER_A0) {
		encode_shift_cl(n, d);
	} else {
		// rcx is saved in rbp, takes the count, and is restored after the shift. Neither the count
		// nor the destination may depend on rbp, which is overwritten first.
		encode_mov_reg_reg(RBP, RCX);
		as_move_parameter_reg(count, RCX);
		// rcx's own value now lives in rbp.
		encode_shift_cl(n, d == RCX ? RBP : d);
		// If the destination is rcx, rbp now holds the shifted value and this move delivers the
		// result. Otherwise it restores the old rcx.
		encode_mov_reg_reg(RCX, RBP);
	}
}

// The _S form brings a scratch register t as its third parameter and saves rcx there, where
// as_shift_instruction uses rbp. The variable count must already be in a register.
static void as_shift_s_instruction(const instruction *i)
{
	if (i->parameter_count != 3)
		internal_error("as_shift_s_instruction");
	int n = shift_extension(i->op);
	const parameter &count = i->parameters[0];
	int d = reg_of(i->parameters[1], "as_shift_s_instruction");
	int t = reg_of(i->parameters[2], "as_shift_s_instruction");
	if (count.mode == P_IMMEDIATE) {
		encode_shift_imm(n, d, int(count.data.immediate & 63));
		return;
	}
	int c = reg_of(count, "as_shift_s_instruction");
	if (c == RCX) {
		encode_shift_cl(n, d);
	} else if (t == RCX) {
		// With rcx itself as the scratch register, its old value is not needed, so nothing is
		// saved or restored.
		encode_mov_reg_reg(RCX, c);
		encode_shift_cl(n, d);
	} else {
		// A destination in rcx is shifted in t, which holds its value while
		// rcx holds the count.
		encode_mov_reg_reg(t, RCX);
		// t must differ from c, since it was overwritten before c is read here. With count rbx,
		// destination rcx and t rsi the sequence is mov rsi, rcx; mov rcx, rbx; shift rsi by cl;
		// mov rcx, rsi.
		encode_mov_reg_reg(RCX, c);
		encode_shift_cl(n, d == RCX ? t : d);
		encode_mov_reg_reg(RCX, t);
	}
}

// Sets (AB, bts) or clears (B3, btr) one bit of d. The bit number s goes into the ModRM reg field
// and d into r/m. For a register operand the processor takes the number modulo 64, so 65 selects
// bit 1.
static void as_bit_instruction(const instruction *i, uint8_t op)
{
	int s = reg_of(i->parameters[0], "as_instructions");
	int d = reg_of(i->parameters[1], "as_instructions");
	encode_reg_reg(op2(REX_W, 0x0F, op), s, d);
}

// Works in two loads through the same register: the first fetches the index stored at the label,
// the second replaces the index with the slot's contents.
static void as_loadtls_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	if (s.mode != P_LABEL)
		internal_error("as_instructions");
	int r = reg_of(i->parameters[1], "as_instructions");
	encode_reg_label(op1(REX_W, 0x8B), r, s.data.l, 0);
	// mov r, gs:[TEB_TLS_SLOTS + r*8]: the thread's TLS slot that the index selects.
	emit_code_byte(0x65);
	// r is both destination and index, so r8 to r15 need REX.R and REX.X together: 0x48 + 4 + 2 =
	// 0x4E.
	emit_code_byte(r >= 8 ? 0x4E : 0x48);
	emit_code_byte(0x8B);
	emit_code_byte(uint8_t((r & 7) * 8 + 4));
	// Scale 8, index r, and base 101, which with mod 00 means no base but a 32-bit displacement.
	// Without a SIB byte that encoding would be rip-relative. For r9 the bytes are 65 4E 8B 0C CD,
	// then the displacement.
	emit_code_byte(uint8_t(0xC5 + (r & 7) * 8));
	emit_code_word32(uint32_t(TEB_TLS_SLOTS));
}

// NEG and NOT share opcode F7 and differ in the extension, 3 and 2.
static void as_neg_not_instruction(const instruction *i, int extension)
{
	int r = reg_of(i->parameters[0], "as_instructions");
	encode_reg_reg(op1(REX_W, 0xF7), extension, r);
}

// Dispatches by family first: division and floating point go to their own encoders, and branches
// and sets take their condition from opcode_conditions. Plain opcodes are then told apart one by
// one, and an opcode without a case ends in internal_error.
static void as_instruction(const instruction *i)
{
	switch (family_of(i->op)) {
	case FAMILY_DIVISION:
		as_division_instruction(i);
		return;
	case FAMILY_FLOAT: case FAMILY_FLOAT_BRANCH: case FAMILY_FLOAT_SET:
		as_float_instruction(i);
		return;
	case FAMILY_BRANCH:
		as_branch(opcode_conditions[i->op], i->parameters[0]);
		return;
	case FAMILY_SET:
		as_set_condition(opcode_conditions[i->op], i->parameters[0]);
		return;
	case FAMILY_PLAIN: case FAMILY_UNUSED:
		break;
	}
	switch (i->op) {
	case MOVE: as_move_instruction(i); return;
	case MOVEB:
		// The destination decides the direction: a register means a zero-extending byte load,
		// anything else a byte store.
		if (i->parameters[1].mode == P_REGISTER)
			as_narrow_load(i, op2(REX_W, 0x0F, 0xB6), false, "as_moveb_instruction");
		else
			as_narrow_store(i, 0x88, 1, "as_moveb_instruction");
		return;
	// 0F BF sign-extends 16 bits to 64, unlike the 0F B6 of MOVEB, which zero-extends.
	case MOVEDB: as_narrow_load(i, op2(REX_W, 0x0F, 0xBF), false, "as_movedb_instruction"); return;
	case MOVEQB: as_narrow_store(i, 0x89, 4, "as_moveqb_instruction"); return;
	// Opcode 63 with REX.W sign-extends 32 bits to 64.
	case LOADSQB: as_narrow_load(i, op1(REX_W, 0x63), true, "as_loadsqb_instruction"); return;
	case LEA: as_lea_instruction(i); return;
	case ADD: as_alu_instruction(i, ALU_ADD); return;
	case SUB: as_alu_instruction(i, ALU_SUB); return;
	case ADC: as_alu_instruction(i, ALU_ADC); return;
	case SBB: as_alu_instruction(i, ALU_SBB); return;
	case AND: as_alu_instruction(i, ALU_AND); return;
	case OR: as_alu_instruction(i, ALU_OR); return;
	case EOR: as_alu_instruction(i, ALU_EOR); return;
	case MUL: as_mul_instruction(i); return;
	case NEG: as_neg_not_instruction(i, 3); return;
	case NOT: as_neg_not_instruction(i, 2); return;
	case EXG: as_exg_instruction(i); return;
	case CMP: as_cmp_instruction(i); return;
	case TST: as_tst_instruction(i); return;
	case BTST: as_btst_instruction(i); return;
	case JMP: as_jump_or_call(i->parameters[0], false, "as_jmp_instruction"); return;
	case JSR: as_jump_or_call(i->parameters[0], true, "as_jsr_instruction"); return;
	case JMPP: as_jmpp_instruction(i); return;
	case RTS: emit_code_byte(0xC3); return;
	case RTSI: {
		int64_t v = i->parameters[0].data.immediate;
		// ret imm16 cannot release more; a silent cut would corrupt the stack.
		if (i->parameters[0].mode != P_IMMEDIATE || v < 0 || v > 0xFFFF)
			internal_error("as_instructions");
		// Returns and then releases v bytes of stack. The count goes out low byte first: 24 gives
		// C2 18 00.
		emit_code_byte(0xC2);
		emit_code_byte(uint8_t(v));
		emit_code_byte(uint8_t(v >> 8));
		return;
	}
	case RTSP:
		// A jump, not a call, so the return address stays on top of the stack for profile_r.
		emit_code_byte(0xE9);
		emit_field_with_relocation(RELOCATION_JUMP, external_runtime_label("profile_r"), 0);
		return;
	// Emits one raw byte, the low eight bits of the immediate.
	case WORD: emit_code_byte(uint8_t(i->parameters[0].data.immediate)); return;
	case ASR: case LSL: case LSR: case ROL: case ROR: as_shift_instruction(i); return;
	case ASR_S: case LSL_S: case LSR_S: case ROL_S: case ROR_S: as_shift_s_instruction(i); return;
	case BSET: as_bit_instruction(i, 0xAB); return;
	case BCLR: as_bit_instruction(i, 0xB3); return;
	case LOADTLS: as_loadtls_instruction(i); return;
	default:
		// EXT, FCOS, FSIN, FTAN, FTST, FREM, SCHEDULE and unknown numbers.
		internal_error("as_instructions");
	}
}

// Encodes the list in link order, which becomes the order of the code. An empty list emits
// nothing.
void as_instructions(instruction *first)
{
	for (const instruction *i = first; i != nullptr; i = i->next)
		as_instruction(i);
}
