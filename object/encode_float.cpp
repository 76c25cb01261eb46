// The floating-point encoder: scalar SSE2 on xmm0..xmm15 (FPn is xmmn).
//
// Constants of instructions and the four sign/absolute-value masks live in
// the data image and are addressed rip-relative.  A constant belongs to one
// instruction; a mask is placed on first use and shared by the whole file.
//
// NaN rule (graph/opcodes.h): EQ, GT and LT are ordered comparisons, false
// for unordered operands; NE, LE and GE are their exact complements, true
// for unordered operands.  comisd/comiss report unordered as ZF = PF =
// CF = 1, so EQ and LT mask the parity out (jp over, setnp), NE and GE take
// it in (jp to the target, setp), and ja (GT) and jbe (LE) are right alone.
#include "object/encoder.h"

#include <cstring>

#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "object/image_state.h"
#include "object/images.h"
#include "program/model.h"

enum float_mask_kind { SIGN_REAL_MASK, ABS_REAL_MASK, SIGN_FLOAT_MASK, ABS_FLOAT_MASK, FLOAT_MASK_KINDS };

// ORDER float_mask_kind
static const uint32_t float_mask_words[FLOAT_MASK_KINDS][4] = {
	{0, 0x80000000, 0, 0x80000000},
	{0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF},
	{0x80000000, 0x80000000, 0x80000000, 0x80000000},
	{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
};

static label *float_masks[FLOAT_MASK_KINDS];

void reset_encoder_state()
{
	for (label *&mask : float_masks)
		mask = nullptr;
}

static object_section *constant_section()
{
	if (!have_data_section())
		start_data_section();
	return object_writer.current_data_section;
}

// Pads the current data section with zero words to a multiple of 2^log2
// bytes from its start, and raises its alignment to match.
static void align_data(int log2)
{
	object_section *section = constant_section();
	if (section->alignment < log2)
		section->alignment = uint8_t(log2);
	while ((data_offset() - section->start) % (1u << log2) != 0)
		emit_data_word(0);
}

static label *new_constant_label()
{
	label *l = persistent_new<label>();
	std::memset(static_cast<void *>(l), 0, sizeof *l);
	l->flags = LABEL_DATA;
	l->label_index = LABEL_NOT_PLACED;
	place_data_label(l);
	return l;
}

static label *double_constant(double value)
{
	align_data(3);
	label *l = new_constant_label();
	uint64_t bits;
	std::memcpy(&bits, &value, sizeof bits);
	emit_data_word(uint32_t(bits));
	emit_data_word(uint32_t(bits >> 32));
	return l;
}

static label *float32_constant(float value)
{
	constant_section();
	label *l = new_constant_label();
	uint32_t bits;
	std::memcpy(&bits, &value, sizeof bits);
	emit_data_word(bits);
	return l;
}

static label *integer_constant(int64_t value)
{
	constant_section();
	label *l = new_constant_label();
	emit_data_word(uint32_t(value));
	emit_data_word(uint32_t(uint64_t(value) >> 32));
	return l;
}

static label *float_mask(float_mask_kind kind)
{
	if (float_masks[kind] == nullptr) {
		align_data(4);
		float_masks[kind] = new_constant_label();
		for (uint32_t word : float_mask_words[kind])
			emit_data_word(word);
	}
	return float_masks[kind];
}

// Forms

static x86_opcode sse(uint8_t prefix, uint8_t op, rex_rule rex = REX_IF_NEEDED)
{
	return x86_opcode{prefix, rex, 2, {0x0F, op, 0}};
}

static int xmm_of(const parameter &p, const char *routine)
{
	if (p.mode != P_FLOAT_REGISTER)
		internal_error(routine);
	return xmm_register_number(p.data.reg);
}

static void encode_xmm_label(const x86_opcode &op, int x, label *constant)
{
	encode_reg_label(op, x, constant, 0);
}

// op x, source: a float register, memory or a constant.
static void encode_xmm_source(const x86_opcode &op, int x, const parameter &s, const char *routine,
                              const char *indexed_form)
{
	switch (s.mode) {
	case P_FLOAT_REGISTER:
		encode_reg_reg(op, x, xmm_register_number(s.data.reg));
		return;
	case P_INDIRECT:
		encode_reg_mem(op, x, s, routine);
		return;
	case P_INDEXED:
		encode_reg_mem(op, x, s, indexed_form);
		return;
	case P_FLOAT_IMMEDIATE:
		encode_xmm_label(op, x, double_constant(*s.data.float_value));
		return;
	case P_FLOAT32_IMMEDIATE:
		encode_xmm_label(op, x, float32_constant(s.data.float32_value));
		return;
	default:
		internal_error(routine);
	}
}

static x86_opcode double_load()
{
	return movsd_loads_flag ? sse(0xF2, 0x10) : sse(0x66, 0x12);
}

static x86_opcode double_register_move()
{
	return movsd_loads_flag ? sse(0x66, 0x28) : sse(0xF2, 0x10);
}

// Moves

// FMOVE (double) and FMOVES (single).
static void as_fmove(const instruction *i, bool single, const char *routine)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	x86_opcode load = single ? sse(0xF3, 0x10) : double_load();
	if (d.mode == P_FLOAT_REGISTER) {
		int x = xmm_register_number(d.data.reg);
		switch (s.mode) {
		case P_INDIRECT:
		case P_INDEXED:
			encode_xmm_source(load, x, s, routine, "as_f_x");
			return;
		case P_FLOAT_IMMEDIATE:
		case P_FLOAT32_IMMEDIATE:
			if ((s.mode == P_FLOAT32_IMMEDIATE) != single)
				internal_error(routine);
			encode_xmm_source(load, x, s, routine, "as_f_x");
			return;
		case P_FLOAT_REGISTER:
			encode_reg_reg(single ? sse(0, 0x28) : double_register_move(), x, xmm_register_number(s.data.reg));
			return;
		default:
			internal_error(routine);
		}
	}
	if (!is_memory(d))
		internal_error(routine);
	encode_reg_mem(sse(single ? 0xF3 : 0xF2, 0x11), xmm_of(s, routine), d, "as_f_x");
}

// FMOVEX: movups, since the slots of a C entry's frame are not 16-byte
// aligned.
static void as_fmovex(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	if (d.mode == P_FLOAT_REGISTER && is_memory(s))
		encode_reg_mem(sse(0, 0x10), xmm_register_number(d.data.reg), s, "as_f_x");
	else if (is_memory(d))
		encode_reg_mem(sse(0, 0x11), xmm_of(s, "as_fmovex_instruction"), d, "as_f_x");
	else
		internal_error("as_fmovex_instruction");
}

static void as_fmoves2d_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	int x = xmm_of(i->parameters[1], "as_fmoves2d_instruction");
	if (s.mode != P_INDIRECT && s.mode != P_INDEXED && s.mode != P_FLOAT_REGISTER)
		internal_error("as_fmoves2d_instruction");
	encode_xmm_source(sse(0xF3, 0x5A), x, s, "as_fmoves2d_instruction", "as_f_x");
}

// FMOVEL (prefix F2) and FMOVELS (F3): conversions between a 64-bit integer
// and a real, in the direction of the operands.
static void as_fmovel_instruction(const instruction *i, uint8_t prefix, const char *routine)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	if (s.mode == P_FLOAT_REGISTER) {
		if (d.mode != P_REGISTER)
			internal_error(routine);
		encode_reg_reg(sse(prefix, 0x2D, REX_W), x86_register_number(d.data.reg),
		               xmm_register_number(s.data.reg));
		return;
	}
	int x = xmm_of(d, routine);
	x86_opcode cvtsi2 = sse(prefix, 0x2A, REX_W);
	switch (s.mode) {
	case P_REGISTER:
		encode_reg_reg(cvtsi2, x, x86_register_number(s.data.reg));
		return;
	case P_INDIRECT:
		encode_reg_mem(cvtsi2, x, s, routine);
		return;
	case P_INDEXED:
		encode_reg_mem(cvtsi2, x, s, "as_f_x_rexaw");
		return;
	case P_IMMEDIATE:
		encode_xmm_label(cvtsi2, x, integer_constant(s.data.immediate));
		return;
	default:
		internal_error(routine);
	}
}

// Arithmetic

static void as_dyadic_float_instruction(const instruction *i, uint8_t prefix, uint8_t op)
{
	const parameter &s = i->parameters[0];
	int x = xmm_of(i->parameters[1], "as_dyadic_float_instruction");
	if (s.mode == P_FLOAT32_IMMEDIATE)
		internal_error("as_dyadic_float_instruction");
	encode_xmm_source(sse(prefix, op), x, s, "as_dyadic_float_instruction", "as_f_x");
}

static void as_dyadic_float32_instruction(const instruction *i, uint8_t prefix, uint8_t op,
                                          const char *routine)
{
	const parameter &s = i->parameters[0];
	int x = xmm_of(i->parameters[1], routine);
	if (s.mode == P_FLOAT_IMMEDIATE)
		internal_error(routine);
	encode_xmm_source(sse(prefix, op), x, s, routine, prefix == 0 ? "as_f_x1" : "as_f_x");
}

// FNEG, FABS (double) and FNEGS, FABSS (single): the source is brought into
// the destination, then the mask is applied.
static void as_float_mask_instruction(const instruction *i, bool single, uint8_t op,
                                      float_mask_kind mask, const char *routine)
{
	const parameter &s = i->parameters[0];
	int x = xmm_of(i->parameters[1], routine);
	switch (s.mode) {
	case P_FLOAT_REGISTER:
		if (xmm_register_number(s.data.reg) != x)
			encode_reg_reg(single ? sse(0, 0x28) : double_register_move(), x,
			               xmm_register_number(s.data.reg));
		break;
	case P_INDIRECT:
	case P_INDEXED:
		encode_xmm_source(single ? sse(0xF3, 0x10) : double_load(), x, s, routine, "as_f_x");
		break;
	case P_FLOAT_IMMEDIATE:
		if (single)
			internal_error(routine);
		encode_xmm_source(double_load(), x, s, routine, "as_f_x");
		break;
	case P_FLOAT32_IMMEDIATE:
		if (!single)
			internal_error(routine);
		encode_xmm_source(sse(0xF3, 0x10), x, s, routine, "as_f_x");
		break;
	default:
		internal_error(routine);
	}
	encode_xmm_label(sse(single ? 0 : 0x66, op), x, float_mask(mask));
}

// Branches and sets

static void emit_branch(x86_condition condition, const parameter &target)
{
	if (target.mode != P_LABEL)
		internal_error("as_instructions");
	emit_code_byte(0x0F);
	emit_code_byte(uint8_t(0x80 + condition));
	emit_code_word32(uint32_t(target.offset));
	add_code_relocation(RELOCATION_BRANCH, target.data.l);
}

static void as_float_branch(const instruction *i)
{
	const parameter &target = i->parameters[0];
	x86_condition condition = opcode_conditions[i->op];
	switch (i->op) {
	case FBGT: case FBLE:
		emit_branch(condition, target);
		return;
	case FBNE:
	case FBGE:
		// Unordered operands branch: jp to the target as well.
		emit_branch(CC_P, target);
		emit_branch(condition, target);
		return;
	default:
		break;
	}
	// jp over the branch; branch shortening rewrites the 6 when the branch
	// after it becomes short.
	emit_code_byte(0x7A);
	emit_code_byte(0x06);
	add_code_relocation(RELOCATION_PARITY_JUMP, nullptr);
	emit_branch(condition, target);
}

static void encode_setcc(x86_condition condition, int r)
{
	encode_reg_reg(x86_opcode{0, REX_BYTE, 2, {0x0F, uint8_t(0x90 + condition), 0}}, 0, r);
}

static void as_float_set(const instruction *i)
{
	if (i->parameters[0].mode != P_REGISTER)
		internal_error("as_instructions");
	int r = x86_register_number(i->parameters[0].data.reg);
	x86_condition condition = opcode_conditions[i->op];
	switch (i->op) {
	case FSGT: case FSLE: encode_setcc(condition, r); break;
	default: {
		bool unordered_true = i->op == FSNE || i->op == FSGE;
		// setp/setnp bpl; setcc r8; or/and r8, bpl
		encode_setcc(unordered_true ? CC_P : CC_NP, RBP);
		encode_setcc(condition, r);
		encode_reg_reg(x86_opcode{0, REX_BYTE, 1, {uint8_t(unordered_true ? 0x08 : 0x20), 0, 0}}, RBP, r);
		break;
	}
	}
	encode_reg_reg(x86_opcode{0, REX_W, 2, {0x0F, 0xB6, 0}}, r, r);
}

void as_float_instruction(const instruction *i)
{
	switch (family_of(i->op)) {
	case FAMILY_FLOAT_BRANCH: as_float_branch(i); return;
	case FAMILY_FLOAT_SET: as_float_set(i); return;
	default: break;
	}
	switch (i->op) {
	case FMOVE: as_fmove(i, false, "as_fmove_instruction"); return;
	case FMOVEX: as_fmovex(i); return;
	case FMOVES: as_fmove(i, true, "as_fmoves_instruction"); return;
	case FMOVES2D: as_fmoves2d_instruction(i); return;
	case FMOVED2S: as_dyadic_float_instruction(i, 0xF2, 0x5A); return;
	case FMOVEL: as_fmovel_instruction(i, 0xF2, "as_fmovel_instruction"); return;
	case FMOVELS: as_fmovel_instruction(i, 0xF3, "as_fmovels_instruction"); return;
	case FADD: as_dyadic_float_instruction(i, 0xF2, 0x58); return;
	case FSUB: as_dyadic_float_instruction(i, 0xF2, 0x5C); return;
	case FMUL: as_dyadic_float_instruction(i, 0xF2, 0x59); return;
	case FDIV: as_dyadic_float_instruction(i, 0xF2, 0x5E); return;
	case FSQRT: as_dyadic_float_instruction(i, 0xF2, 0x51); return;
	case FCMP: as_dyadic_float_instruction(i, 0x66, 0x2F); return;
	case FADDS: as_dyadic_float32_instruction(i, 0xF3, 0x58, "as_dyadic_float32_instruction"); return;
	case FSUBS: as_dyadic_float32_instruction(i, 0xF3, 0x5C, "as_dyadic_float32_instruction"); return;
	case FMULS: as_dyadic_float32_instruction(i, 0xF3, 0x59, "as_dyadic_float32_instruction"); return;
	case FDIVS: as_dyadic_float32_instruction(i, 0xF3, 0x5E, "as_dyadic_float32_instruction"); return;
	case FSQRTS: as_dyadic_float32_instruction(i, 0xF3, 0x51, "as_dyadic_float32_instruction"); return;
	case FCMPS: as_dyadic_float32_instruction(i, 0, 0x2F, "as_dyadic_float32_instruction1"); return;
	case FNEG: as_float_mask_instruction(i, false, 0x57, SIGN_REAL_MASK, "as_float_neg_instruction"); return;
	case FABS: as_float_mask_instruction(i, false, 0x54, ABS_REAL_MASK, "as_float_abs_instruction"); return;
	case FNEGS: as_float_mask_instruction(i, true, 0x57, SIGN_FLOAT_MASK, "as_float32_neg_instruction"); return;
	case FABSS: as_float_mask_instruction(i, true, 0x54, ABS_FLOAT_MASK, "as_float32_abs_instruction"); return;
	default: internal_error("as_instructions");
	}
}
