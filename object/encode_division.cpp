// The division sequences (division_sequences.cpp) as machine code.  The
// jumps inside a sequence are short and forward: each leaves its
// displacement byte open until the label is reached.
#include "object/encoder.h"

#include "driver/errors.h"
#include "graph/instructions.h"
#include "object/image_state.h"
#include "object/images.h"

// Turns one division instruction into machine code. as_division_instruction has
// build_division_sequence fill an x86_sequence, then encode_step emits its steps strictly in
// order. Opcode bytes and ModRM extensions come from the encodings table, indexed by the step's
// operation. Jumps and labels work through an open_jump array that lives for one instruction: a
// jump records its empty displacement byte, and a later label step patches the recorded jumps that
// name it, so a jump has to be encoded before its label.
static constexpr x86_opcode rex_w(uint8_t op)
{
	return x86_opcode{0, REX_W, 1, {op, 0, 0}};
}

static const division_routine_names encoder_routine_names = {
	"as_div_instruction", "as_rem_instruction", "as_div_rem_i_instruction",
	"as_div_ui_instruction", "as_rem_ui_instruction", "as_floordiv_instruction",
	"as_floormod_instruction", "as_mulud_instruction", "as_divdu_instruction",
};

// Indexed by x86_operation.
struct division_encoding {
	uint8_t op;
	uint8_t extension;
};
static const division_encoding encodings[] = {
#define X86_OPERATION(name, mnemonic, opcode, extension) {opcode, extension},
#include "object/x86_operations.h"
#undef X86_OPERATION
};
static_assert(sizeof encodings / sizeof encodings[0] == X86_OPERATIONS);

// Builds the divisor's address and passes its base and index through the sequence's rename list.
// The first match wins and is applied once, so chained renames are not followed. The list holds
// x86 numbers, since rm_memory has already translated the abstract registers.
static rm_operand divisor_operand(const x86_sequence &s)
{
	rm_operand rm = rm_memory(*s.divisor, "as_parameter");
	for (int k = 0; k < s.rename_count; ++k)
		if (s.rename_from[k] == rm.base) {
			rm.base = uint8_t(s.rename_to[k]);
			break;
		}
	if (rm.index >= 0)
		for (int k = 0; k < s.rename_count; ++k)
			if (s.rename_from[k] == rm.index) {
				rm.index = int8_t(s.rename_to[k]);
				break;
			}
	return rm;
}

struct open_jump {
	uint8_t *displacement;
	// Code offset just after the displacement byte, the point from which the processor counts the
	// jump.
	uint32_t end;
	int label;
};

static void encode_step(const x86_sequence &s, const x86_step &step, open_jump *jumps, int &jump_count)
{
	const division_encoding &e = encodings[step.operation];
	const x86_operand &a = step.operands[0];
	const x86_operand &b = step.operands[1];
	switch (step.operation) {
	case X86_MOV: case X86_ADD: case X86_SUB: case X86_XOR: case X86_AND:
		if (b.kind == X86_REGISTER) {
			encode_alu_reg_reg(e.op, a.reg, b.reg);
		} else if (step.operation == X86_ADD) {
			encode_reg_imm(0, b.value, a.reg);
		} else if (step.operation == X86_AND) {
			// Always 4 bytes of immediate; rax has the short opcode.
			if (a.reg == RAX) {
				emit_code_byte(0x48);
				emit_code_byte(0x25);
			} else {
				encode_reg_reg(rex_w(0x81), e.extension, a.reg);
			}
			emit_code_word32(uint32_t(b.value));
		} else {
			internal_error("encode_division_step");
		}
		return;
	case X86_TEST:
		// TEST is encoded with b in the ModRM reg field and a in r/m; its flags do not depend on
		// the operand order.
		encode_alu_reg_reg(e.op, b.reg, a.reg);
		return;
	case X86_MOV_IMMEDIATE:
		encode_mov_reg_imm64(a.reg, b.value);
		return;
	case X86_MOVABS:
		encode_movabs(a.reg, b.value);
		return;
	case X86_XCHG:
		encode_xchg_rax(b.reg);
		return;
	case X86_LEA:
		encode_modrm(rex_w(e.op), a.reg, rm_operand{RM_MEMORY, uint8_t(b.reg), b.index, 0, 0});
		return;
	case X86_SAR: case X86_SHR: case X86_SHL:
		encode_shift_imm(e.extension, a.reg, int(b.value));
		return;
	case X86_IMUL:
		if (step.operand_count == 2) {
			encode_reg_reg(x86_opcode{0, REX_W, 2, {0x0F, 0xAF, 0}}, a.reg, b.reg);
			return;
		}
		if (step.operand_count == 3) {
			int64_t v = step.operands[2].value;
			bool short_form = fits_signed_byte(v);
			encode_reg_reg(rex_w(short_form ? 0x6B : 0x69), a.reg, b.reg);
			if (short_form)
				emit_code_byte(uint8_t(v));
			else
				emit_code_word32(uint32_t(v));
			return;
		}
		// One-operand IMUL uses the same opcode-plus-extension form as MUL and DIV, so it shares
		// their code.
		[[fallthrough]];
	case X86_MUL: case X86_DIV: case X86_IDIV: case X86_DEC:
		if (a.kind == X86_DIVISOR)
			encode_modrm(rex_w(e.op), e.extension, divisor_operand(s));
		else
			encode_reg_reg(rex_w(e.op), e.extension, a.reg);
		return;
	case X86_CQO:
		emit_code_byte(0x48);
		emit_code_byte(0x99);
		return;
	case X86_JE: case X86_JNS: case X86_JC:
		// The limit matches the size of the array in as_division_instruction; a fifth jump would
		// write past it.
		if (jump_count == 4)
			internal_error("encode_division_step");
		emit_code_byte(e.op);
		emit_code_byte(0);
		jumps[jump_count++] = open_jump{object_writer.code.position - 1, code_offset(), int(a.value)};
		return;
	case X86_LABEL:
		for (int k = 0; k < jump_count; ++k)
			if (jumps[k].label == a.value) {
				// A jump whose displacement byte is at offset 11 has end 12, so a label at 20
				// gives 8. Above 127 the byte would be read as negative and jump backwards.
				uint32_t distance = code_offset() - jumps[k].end;
				if (distance > 127)
					internal_error("encode_division_step");
				*jumps[k].displacement = uint8_t(distance);
			}
		return;
	case X86_OPERATIONS:
		break;
	}
	internal_error("encode_division_step");
}

void as_division_instruction(const instruction *i)
{
	x86_sequence s;
	build_division_sequence(i, encoder_routine_names, s);
	open_jump jumps[4];
	int jump_count = 0;
	for (int k = 0; k < s.count; ++k)
		encode_step(s, s.steps[k], jumps, jump_count);
}
