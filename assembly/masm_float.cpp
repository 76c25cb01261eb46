// Floating-point instructions as text, as encode_float.cpp encodes them.
// Constants go into the data section behind internal labels; the four
// masks are external labels that the run-time defines with the contents
// the object file places in its own data.
#include "assembly/masm_internal.h"

#include "driver/errors.h"
#include "driver/flags.h"
#include "graph/instructions.h"
#include "object/encoder.h"

// ORDER masm_mask
static const char *const mask_names[MASM_MASKS] = {
	"sign_real_mask", "abs_real_mask", "sign_float_mask", "abs_float_mask",
};

// Returns the name of a mask and prints its extrn line at first use. The declared flags live in
// masm_writer, so init_assembly_writer clears them for a new file. Call it before printing any
// part of the instruction, because it may write a line of its own.
static const char *mask_operand(masm_mask mask)
{
	if (!masm_writer.mask_declared[mask]) {
		w_as_printf("\t%s\t%s:near\n", "extrn", mask_names[mask]);
		masm_writer.mask_declared[mask] = true;
	}
	return mask_names[mask];
}

// The routine name passed in is the one reported if the operand is not a float register, so errors
// point at the calling instruction.
static int xmm_of(const parameter &p, const char *routine)
{
	if (p.mode != P_FLOAT_REGISTER)
		internal_error(routine);
	return xmm_register_number(p.data.reg);
}

// The source of an SSE instruction: xmm, memory with its size, a constant.
static void format_float_source(char *buffer, const parameter &s, const char *size, const char *routine)
{
	char memory[MASM_OPERAND_SIZE];
	char *end = buffer + MASM_OPERAND_SIZE;
	switch (s.mode) {
	case P_FLOAT_REGISTER:
		std::snprintf(buffer, MASM_OPERAND_SIZE, "xmm%d", xmm_register_number(s.data.reg));
		return;
	case P_INDIRECT:
	case P_INDEXED:
		format_parameter(memory, s);
		// Operands are far shorter than the buffer.
		std::snprintf(buffer, size_t(end - buffer), "%.8s ptr %.140s", size, memory);
		return;
	case P_FLOAT_IMMEDIATE:
		// Formatting a constant has a side effect: it writes the value into the data section and
		// switches back to code. The caller must not have begun its own line by then.
		std::snprintf(buffer, MASM_OPERAND_SIZE, "qword ptr i_%d", w_as_double_constant(*s.data.float_value));
		return;
	case P_FLOAT32_IMMEDIATE:
		std::snprintf(buffer, MASM_OPERAND_SIZE, "dword ptr i_%d", w_as_float_constant(s.data.float32_value));
		return;
	default:
		internal_error(routine);
	}
}

static void w_as_xmm_source(const char *mnemonic, int x, const parameter &s, const char *size,
                            const char *routine)
{
	char source[MASM_OPERAND_SIZE];
	// The operand is formatted completely before the mnemonic is printed; otherwise the lines of a
	// constant would land in the middle of the instruction.
	format_float_source(source, s, size, routine);
	w_as_printf("\t%s\txmm%d,%s\n", mnemonic, x, source);
}

// Both forms load the low 8 bytes; movsd from memory also clears the upper half of the register,
// while movlpd keeps it.
static const char *double_load() { return movsd_loads_flag ? "movsd" : "movlpd"; }
// The counterpart between registers: movapd copies all 16 bytes, while movsd replaces only the low
// half and so depends on the old contents of the destination.
static const char *double_register_move() { return movsd_loads_flag ? "movapd" : "movsd"; }

// FMOVE (double) and FMOVES (single).
static void w_as_fmove(const instruction *i, bool single, const char *routine)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	const char *size = single ? "dword" : "qword";
	if (d.mode == P_FLOAT_REGISTER) {
		int x = xmm_register_number(d.data.reg);
		switch (s.mode) {
		case P_INDIRECT:
		case P_INDEXED:
			w_as_xmm_source(single ? "movss" : double_load(), x, s, size, routine);
			return;
		case P_FLOAT_IMMEDIATE:
		case P_FLOAT32_IMMEDIATE:
			// The constant must have the width of the move: FMOVES with P_FLOAT_IMMEDIATE gives
			// false != true and is an internal error.
			if ((s.mode == P_FLOAT32_IMMEDIATE) != single)
				internal_error(routine);
			w_as_xmm_source(single ? "movss" : double_load(), x, s, size, routine);
			return;
		case P_FLOAT_REGISTER:
			w_as_xmm_source(single ? "movaps" : double_register_move(), x, s, size, routine);
			return;
		default:
			internal_error(routine);
		}
	}
	// What remains is a store. Its source must be an xmm register, which xmm_of checks, so a
	// constant or a memory operand cannot be stored directly.
	if (d.mode != P_INDIRECT && d.mode != P_INDEXED)
		internal_error(routine);
	char memory[MASM_OPERAND_SIZE];
	format_parameter(memory, d);
	// movsd_loads_flag has no say here: it chooses between forms of loads and register moves only.
	w_as_printf("\t%s\t%s ptr %s,xmm%d\n", single ? "movss" : "movsd", size, memory, xmm_of(s, routine));
}

// Moves 16 bytes between an xmm register and memory, in either direction. movups puts no alignment
// requirement on the address.
static void w_as_fmovex(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	char memory[MASM_OPERAND_SIZE];
	if (d.mode == P_FLOAT_REGISTER && (s.mode == P_INDIRECT || s.mode == P_INDEXED)) {
		w_as_xmm_source("movups", xmm_register_number(d.data.reg), s, "xmmword", "w_as_fmovex_instruction");
		return;
	}
	// A move between two xmm registers also ends here as an internal error, since only a load has
	// returned above.
	if (d.mode != P_INDIRECT && d.mode != P_INDEXED)
		internal_error("w_as_fmovex_instruction");
	format_parameter(memory, d);
	w_as_printf("\tmovups\txmmword ptr %s,xmm%d\n", memory, xmm_of(s, "w_as_fmovex_instruction"));
}

// FMOVEL (cvtsd2si, cvtsi2sd) and FMOVELS (cvtss2si, cvtsi2ss).
static void w_as_fmovel(const instruction *i, bool single, const char *routine)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	// The source mode decides the direction. From real to integer, cvtsd2si rounds by the current
	// rounding mode instead of truncating: with the default mode 2.5 gives 2 and 3.5 gives 4.
	if (s.mode == P_FLOAT_REGISTER) {
		if (d.mode != P_REGISTER)
			internal_error(routine);
		w_as_printf("\t%s\t%s,xmm%d\n", single ? "cvtss2si" : "cvtsd2si", abstract_register_name(d.data.reg),
		            xmm_register_number(s.data.reg));
		return;
	}
	int x = xmm_of(d, routine);
	const char *mnemonic = single ? "cvtsi2ss" : "cvtsi2sd";
	char source[MASM_OPERAND_SIZE];
	switch (s.mode) {
	case P_REGISTER:
		w_as_printf("\t%s\txmm%d,%s\n", mnemonic, x, abstract_register_name(s.data.reg));
		return;
	case P_INDIRECT:
	case P_INDEXED:
		format_parameter(source, s);
		// The size must be spelled out, since a memory operand alone does not tell a 32-bit
		// integer from a 64-bit one.
		w_as_printf("\t%s\txmm%d,qword ptr %s\n", mnemonic, x, source);
		return;
	case P_IMMEDIATE:
		// The conversion has no immediate form, so the integer is placed in memory. The call is an
		// argument, so its data lines are out before this line is printed.
		w_as_printf("\t%s\txmm%d,qword ptr i_%d\n", mnemonic, x, w_as_integer_constant(s.data.immediate));
		return;
	default:
		internal_error(routine);
	}
}

// Serves every instruction of the shape "xmm, source". For the arithmetic ones parameter 1 is both
// left operand and destination: FSUB computes parameter 1 minus parameter 0.
static void w_as_dyadic_float(const instruction *i, const char *mnemonic, bool single, const char *routine)
{
	const parameter &s = i->parameters[0];
	int x = xmm_of(i->parameters[1], routine);
	// Only a constant of the wrong width is caught here; other unsuitable modes fail in
	// format_float_source.
	if (s.mode == (single ? P_FLOAT_IMMEDIATE : P_FLOAT32_IMMEDIATE))
		internal_error(routine);
	w_as_xmm_source(mnemonic, x, s, single ? "dword" : "qword", routine);
}

static void w_as_fmoves2d(const instruction *i)
{
	const parameter &s = i->parameters[0];
	int x = xmm_of(i->parameters[1], "w_as_fmoves2d_instruction");
	// Constants are refused here, because format_float_source would accept them.
	if (s.mode != P_INDIRECT && s.mode != P_INDEXED && s.mode != P_FLOAT_REGISTER)
		internal_error("w_as_fmoves2d_instruction");
	w_as_xmm_source("cvtss2sd", x, s, "dword", "w_as_fmoves2d_instruction");
}

// FNEG, FABS, FNEGS, FABSS: the source into the destination, then the mask.
static void w_as_float_mask(const instruction *i, bool single, const char *mnemonic, masm_mask mask,
                            const char *routine)
{
	const parameter &s = i->parameters[0];
	int x = xmm_of(i->parameters[1], routine);
	switch (s.mode) {
	case P_FLOAT_REGISTER:
		// With source and destination in the same register no copy is needed, and the mask is
		// applied in place.
		if (xmm_register_number(s.data.reg) != x)
			w_as_xmm_source(single ? "movaps" : double_register_move(), x, s, "", routine);
		break;
	case P_INDIRECT:
	case P_INDEXED:
		w_as_xmm_source(single ? "movss" : double_load(), x, s, single ? "dword" : "qword", routine);
		break;
	case P_FLOAT_IMMEDIATE:
	case P_FLOAT32_IMMEDIATE:
		if ((s.mode == P_FLOAT32_IMMEDIATE) != single)
			internal_error(routine);
		// The empty size is harmless: for a constant, format_float_source writes qword or dword
		// itself.
		w_as_xmm_source(single ? "movss" : double_load(), x, s, "", routine);
		break;
	default:
		internal_error(routine);
	}
	// Fetched before the line is printed, since the first use of a mask emits its extrn line. The
	// instruction then reads 16 bytes: xor with a sign mask flips the sign, and with an abs mask
	// clears it.
	const char *mask_label = mask_operand(mask);
	w_as_printf("\t%s\txmm%d,oword ptr %s\n", mnemonic, x, mask_label);
}

// The conditions after comisd/comiss, as the encoder treats unordered
// operands (graph/opcodes.h): EQ and LT skip the branch on parity, NE and
// GE branch on parity as well, GT and LE need no parity test.
static void w_as_float_branch(const instruction *i)
{
	const parameter &target = i->parameters[0];
	if (target.mode != P_LABEL)
		internal_error("w_as_branch_parameter");
	const char *name = w_as_label_name(target.data.l, "w_as_branch_parameter");
	const char *condition = condition_suffixes[opcode_conditions[i->op]];
	switch (i->op) {
	case FBGT: case FBLE:
		w_as_printf("\tj%s\t%s\n", condition, name);
		return;
	// Two jumps to one target act as an "or": the branch is taken if the operands are unordered or
	// the condition holds.
	case FBNE:
	case FBGE:
		w_as_printf("\tjp\t%s\n", name);
		w_as_printf("\tj%s\t%s\n", condition, name);
		return;
	// FBEQ and FBLT come here. A comparison with NaN sets zero, parity and carry together, so an
	// equality jump alone would be taken; the parity jump leads past it to a fresh label.
	default: {
		int32_t over = new_internal_label();
		w_as_printf("\tjp\ti_%d\n", over);
		w_as_printf("\tj%s\t%s\n", condition, name);
		w_as_internal_label_definition(over);
		return;
	}
	}
}

static void w_as_float_set(const instruction *i)
{
	if (i->parameters[0].mode != P_REGISTER)
		internal_error("w_as_instructions");
	int r = x86_register_number(i->parameters[0].data.reg);
	const char *r8 = register_name_8(r);
	const char *condition = condition_suffixes[opcode_conditions[i->op]];
	switch (i->op) {
	case FSGT: case FSLE: w_as_printf("\tset%s\t%s\n", condition, r8); break;
	default: {
		// NE and GE are true for unordered operands, EQ and LT false. With NaN, FSEQ gets 0 from
		// setnp and 1 from the equality test, and their "and" is 0.
		bool unordered_true = i->op == FSNE || i->op == FSGE;
		// The low byte of rbp is scratch and is overwritten. Both set instructions leave the flags
		// alone, so they can read the same comparison; the or/and changes the flags and must come
		// last.
		w_as_printf("\t%s\tbpl\n", unordered_true ? "setp" : "setnp");
		w_as_printf("\tset%s\t%s\n", condition, r8);
		w_as_printf("\t%s\t%s,bpl\n", unordered_true ? "or" : "and", r8);
		break;
	}
	}
	// A set instruction writes only 8 bits; the extension clears the rest, so the whole register
	// is 0 or 1.
	w_as_printf("\tmovzx\t%s,%s\n", register_name_64(r), r8);
}

// Branches and sets are picked by family, everything else by opcode. They read the flags that FCMP
// or FCMPS leaves, so no flag-changing instruction may come between the comparison and its use.
void w_as_float_instruction(const instruction *i)
{
	switch (family_of(i->op)) {
	case FAMILY_FLOAT_BRANCH: w_as_float_branch(i); return;
	case FAMILY_FLOAT_SET: w_as_float_set(i); return;
	default: break;
	}
	switch (i->op) {
	case FMOVE: w_as_fmove(i, false, "w_as_fmove_instruction"); return;
	case FMOVEX: w_as_fmovex(i); return;
	case FMOVES: w_as_fmove(i, true, "w_as_fmoves_instruction"); return;
	case FMOVES2D: w_as_fmoves2d(i); return;
	// The width argument describes the source, which is a double here although the result is
	// single.
	case FMOVED2S: w_as_dyadic_float(i, "cvtsd2ss", false, "w_as_dyadic_float_instruction"); return;
	case FMOVEL: w_as_fmovel(i, false, "w_as_fmovel_instruction"); return;
	case FMOVELS: w_as_fmovel(i, true, "w_as_fmovels_instruction"); return;
	case FADD: w_as_dyadic_float(i, "addsd", false, "w_as_dyadic_float_instruction"); return;
	case FSUB: w_as_dyadic_float(i, "subsd", false, "w_as_dyadic_float_instruction"); return;
	case FMUL: w_as_dyadic_float(i, "mulsd", false, "w_as_dyadic_float_instruction"); return;
	case FDIV: w_as_dyadic_float(i, "divsd", false, "w_as_dyadic_float_instruction"); return;
	case FSQRT: w_as_dyadic_float(i, "sqrtsd", false, "w_as_dyadic_float_instruction"); return;
	case FCMP: w_as_dyadic_float(i, "comisd", false, "w_as_dyadic_float_instruction"); return;
	case FADDS: w_as_dyadic_float(i, "addss", true, "w_as_dyadic_float32_instruction"); return;
	case FSUBS: w_as_dyadic_float(i, "subss", true, "w_as_dyadic_float32_instruction"); return;
	case FMULS: w_as_dyadic_float(i, "mulss", true, "w_as_dyadic_float32_instruction"); return;
	case FDIVS: w_as_dyadic_float(i, "divss", true, "w_as_dyadic_float32_instruction"); return;
	case FSQRTS: w_as_dyadic_float(i, "sqrtss", true, "w_as_dyadic_float32_instruction"); return;
	case FCMPS: w_as_dyadic_float(i, "comiss", true, "w_as_dyadic_float32_instruction"); return;
	case FNEG: w_as_float_mask(i, false, "xorpd", SIGN_REAL_MASK, "w_as_float_neg_instruction"); return;
	case FABS: w_as_float_mask(i, false, "andpd", ABS_REAL_MASK, "w_as_float_abs_instruction"); return;
	case FNEGS: w_as_float_mask(i, true, "xorps", SIGN_FLOAT_MASK, "w_as_float32_neg_instruction"); return;
	case FABSS: w_as_float_mask(i, true, "andps", ABS_FLOAT_MASK, "w_as_float32_abs_instruction"); return;
	default: internal_error("w_as_instructions");
	}
}
