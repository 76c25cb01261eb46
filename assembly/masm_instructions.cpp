// w_as_instructions: the instruction list of one block as MASM lines, the
// same machine instructions that encode_instructions.cpp encodes.  Where
// the text takes another route (an address immediate goes through rbp with
// lea), rbp is the encoder's scratch register anyway.
#include "assembly/masm_internal.h"
#include "assembly/masm_writer.h"

#include <cinttypes>

#include "abi/contract.h"
#include "driver/errors.h"
#include "graph/instructions.h"
#include "object/encoder.h"
#include "program/model.h"

// ORDER x86_register (rax 0 .. r15 15).
static const char *const names_64[16] = {
	"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
	"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15",
};
static const char *const names_32[16] = {
	"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi",
	"r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d",
};
// Entries 4 to 7 are spl, bpl, sil and dil rather than ah to bh, so one number names the low byte
// of the same register in all three tables.
static const char *const names_8[16] = {
	"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil",
	"r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b",
};
// The tables are indexed by register number, so a reordered enum would print wrong registers
// without any error; this stops the build instead.
static_assert(RAX == 0 && RSP == 4 && R8 == 8 && R15 == 15);

const char *register_name_64(int x86) { return names_64[x86 & 15]; }
const char *register_name_32(int x86) { return names_32[x86 & 15]; }
const char *register_name_8(int x86) { return names_8[x86 & 15]; }

// Abstract numbers follow another order than the tables, so they are mapped first; indexing
// names_64 with r directly would name the wrong register.
const char *abstract_register_name(int32_t r)
{
	return names_64[x86_register_number(r)];
}

// Operands

void format_immediate(char *buffer, int64_t value)
{
	// Values that fit 32 bits keep their sign, so -1 prints as -1. Wider ones print as their
	// unsigned 64-bit pattern: -2147483649 becomes 18446744071562067967, the same bits.
	if (value >= INT32_MIN && value <= INT32_MAX)
		std::snprintf(buffer, MASM_OPERAND_SIZE, "%" PRId64, value);
	else
		std::snprintf(buffer, MASM_OPERAND_SIZE, "%" PRIu64, uint64_t(value));
}

// The first match wins and its result is not looked up again, so a swap such as from {0, 2} to {2,
// 0} works. With count 0 the arrays are not read and may be null.
static int renamed(int reg, const int *from, const int *to, int count)
{
	for (int k = 0; k < count; ++k)
		if (from[k] == reg)
			return to[k];
	return reg;
}

// A zero displacement is left out and a negative one is put in parentheses: 8 on rax gives 8[rax],
// -8 gives (-8)[rax].
static void format_displacement(char *buffer, int32_t d, const char *inside)
{
	if (d == 0)
		std::snprintf(buffer, MASM_OPERAND_SIZE, "[%s]", inside);
	else if (d > 0)
		std::snprintf(buffer, MASM_OPERAND_SIZE, "%d[%s]", d, inside);
	else
		std::snprintf(buffer, MASM_OPERAND_SIZE, "(%d)[%s]", d, inside);
}

// from and to hold x86 numbers, not abstract ones, because renaming happens after the mapping.
// Modes other than indirect and indexed end in an internal error.
void format_memory(char *buffer, const parameter &p, const int *from, const int *to, int count)
{
	char inside[64];
	if (p.mode == P_INDIRECT) {
		int base = renamed(x86_register_number(p.data.reg), from, to, count);
		format_displacement(buffer, p.offset, names_64[base]);
		return;
	}
	if (p.mode != P_INDEXED)
		internal_error("w_as_parameter");
	int base = renamed(x86_register_number(p.data.index->address_register), from, to, count);
	int index = renamed(x86_register_number(p.data.index->data_register), from, to, count);
	// An indexed offset packs two values: the low two bits are the log2 of the scale, the rest is
	// the displacement. 67 gives scale 8 and displacement 16, so 16[rax+rcx*8]; -30 gives scale 4
	// and displacement -8.
	int scale = p.offset & 3;
	if (scale == 0)
		std::snprintf(inside, sizeof inside, "%s+%s", names_64[base], names_64[index]);
	else
		std::snprintf(inside, sizeof inside, "%s+%s*%d", names_64[base], names_64[index], 1 << scale);
	format_displacement(buffer, p.offset >> 2, inside);
}

// The + flag writes the sign for both directions, so offsets 16 and -8 on a label f give f+16 and
// f-8.
static void format_label_plus_offset(char *buffer, const label *l, int32_t offset, const char *routine)
{
	const char *name = w_as_label_name(l, routine);
	if (offset == 0)
		std::snprintf(buffer, MASM_OPERAND_SIZE, "%s", name);
	else
		std::snprintf(buffer, MASM_OPERAND_SIZE, "%s%+d", name, offset);
}

// Gives one operand without a size prefix; callers add "qword ptr" or the like where no register
// fixes the width. The stack modes P_POST_INCREMENT and P_PRE_DECREMENT are rejected here, since
// they become pop and push in the move code.
void format_parameter(char *buffer, const parameter &p)
{
	switch (p.mode) {
	case P_REGISTER:
		std::snprintf(buffer, MASM_OPERAND_SIZE, "%s", abstract_register_name(p.data.reg));
		return;
	// The offset field is not printed in this mode; P_LABEL_IMMEDIATE is the one that adds it.
	case P_LABEL:
		std::snprintf(buffer, MASM_OPERAND_SIZE, "offset %s", w_as_label_name(p.data.l, "w_as_parameter"));
		return;
	case P_LABEL_IMMEDIATE: {
		char label_text[MASM_OPERAND_SIZE - 8];
		format_label_plus_offset(label_text, p.data.l, p.offset, "w_as_parameter");
		std::snprintf(buffer, MASM_OPERAND_SIZE, "offset %s", label_text);
		return;
	}
	case P_INDIRECT:
	case P_INDEXED:
		format_memory(buffer, p, nullptr, nullptr, 0);
		return;
	case P_IMMEDIATE:
		format_immediate(buffer, p.data.immediate);
		return;
	default:
		internal_error("w_as_parameter");
	}
}

// The post-increment and pre-decrement modes do not count as memory here, although they touch the
// stack, because format_memory cannot print them.
static bool is_memory_parameter(const parameter &p)
{
	return p.mode == P_INDIRECT || p.mode == P_INDEXED;
}

static void line2(const char *mnemonic, const char *destination, const char *source)
{
	w_as_printf("\t%s\t%s,%s\n", mnemonic, destination, source);
}

static void line1(const char *mnemonic, const char *operand)
{
	w_as_printf("\t%s\t%s\n", mnemonic, operand);
}

// Doubles as the check that an operand is a register; routine is the name reported when it is not.
static int x86_of(const parameter &p, const char *routine)
{
	if (p.mode != P_REGISTER)
		internal_error(routine);
	return x86_register_number(p.data.reg);
}

// Moves

// MOVE into a register, and the count load of the shifts.
static void w_as_move_to_register(const parameter &s, const char *d, const char *routine)
{
	char text[MASM_OPERAND_SIZE];
	switch (s.mode) {
	case P_REGISTER:
	case P_INDIRECT:
	case P_INDEXED:
	case P_IMMEDIATE:
		format_parameter(text, s);
		line2("mov", d, text);
		return;
	// lea yields the address itself; a mov from the bare label would load what is stored there.
	case P_LABEL_IMMEDIATE:
		format_label_plus_offset(text, s.data.l, s.offset, routine);
		line2("lea", d, text);
		return;
	// pop works on the stack pointer alone, so any other post-increment register is an internal
	// error.
	case P_POST_INCREMENT:
		if (s.data.reg != REGISTER_A7)
			internal_error(routine);
		line1("pop", d);
		return;
	default:
		internal_error(routine);
	}
}

// Chooses by destination first and by source within it, because the destination decides whether
// the move is a load, a store or a push. Combinations without a case end in an internal error.
static void w_as_move_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	char source[MASM_OPERAND_SIZE], destination[MASM_OPERAND_SIZE];
	switch (d.mode) {
	case P_REGISTER:
		w_as_move_to_register(s, abstract_register_name(d.data.reg), "w_as_move_instruction");
		return;
	// A store to a named label takes a register source only; x86_of rejects the others.
	case P_LABEL:
		line2("mov", w_as_label_name(d.data.l, "w_as_move_instruction"),
		      names_64[x86_of(s, "w_as_move_instruction")]);
		return;
	case P_INDIRECT:
	case P_INDEXED:
		format_parameter(destination, d);
		switch (s.mode) {
		case P_REGISTER:
			line2("mov", destination, abstract_register_name(s.data.reg));
			return;
		// An address cannot be stored by one lea, which writes registers only, so it is built in
		// rbp and then stored.
		case P_LABEL_IMMEDIATE:
			format_label_plus_offset(source, s.data.l, s.offset, "w_as_move_instruction");
			line2("lea", "rbp", source);
			line2("mov", destination, "rbp");
			return;
		// mov has no form with two memory operands, so the value passes through rbp.
		case P_INDIRECT:
		case P_INDEXED:
			format_parameter(source, s);
			line2("mov", "rbp", source);
			line2("mov", destination, "rbp");
			return;
		case P_IMMEDIATE:
			format_immediate(source, s.data.immediate);
			// A store to memory holds at most a 32-bit immediate, which the processor
			// sign-extends. -5 is stored directly, while 2147483648 would turn negative and
			// therefore goes through rbp. The direct form needs "qword ptr" since neither operand
			// shows a width.
			if (fits_signed_word32(s.data.immediate)) {
				w_as_printf("\tmov\tqword ptr %s,%s\n", destination, source);
			} else {
				line2("mov", "rbp", source);
				line2("mov", destination, "rbp");
			}
			return;
		case P_POST_INCREMENT:
			if (s.data.reg != REGISTER_A7)
				internal_error("w_as_move_instruction");
			w_as_printf("\tpop\tqword ptr %s\n", destination);
			return;
		default:
			internal_error("w_as_move_instruction");
		}
	case P_PRE_DECREMENT:
		if (d.data.reg != REGISTER_A7)
			internal_error("w_as_move_instruction");
		switch (s.mode) {
		case P_REGISTER:
		case P_LABEL_IMMEDIATE:
			format_parameter(source, s);
			line1("push", source);
			return;
		case P_INDIRECT:
		case P_INDEXED:
			format_parameter(source, s);
			w_as_printf("\tpush\tqword ptr %s\n", source);
			return;
		case P_IMMEDIATE:
			format_immediate(source, s.data.immediate);
			// push sign-extends a 32-bit immediate just as the store above does, so wider values
			// take the same detour through rbp.
			if (fits_signed_word32(s.data.immediate)) {
				line1("push", source);
			} else {
				line2("mov", "rbp", source);
				line1("push", "rbp");
			}
			return;
		default:
			internal_error("w_as_move_instruction");
		}
	default:
		internal_error("w_as_move_instruction");
	}
}

// MOVEB and MOVEQB stores; size names the immediate's width.
static void w_as_narrow_store(const instruction *i, const char *const *names, const char *size)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	char destination[MASM_OPERAND_SIZE], source[MASM_OPERAND_SIZE];
	if (!is_memory_parameter(d))
		internal_error("w_as_move_instruction");
	format_parameter(destination, d);
	switch (s.mode) {
	case P_REGISTER:
		// The width of the store comes from the table passed in: names_8 writes one byte, names_32
		// writes four. An immediate has no such width, hence the size word in the next case.
		line2("mov", destination, names[x86_register_number(s.data.reg)]);
		return;
	case P_IMMEDIATE:
		format_immediate(source, s.data.immediate);
		w_as_printf("\tmov\t%s ptr %s,%s\n", size, destination, source);
		return;
	default:
		internal_error("w_as_move_instruction");
	}
}

// Fills the whole 64-bit destination: the mnemonic decides between zero and sign extension, and
// size tells how much memory is read. The source must be memory.
static void w_as_narrow_load(const instruction *i, const char *mnemonic, const char *size)
{
	const parameter &s = i->parameters[0];
	char source[MASM_OPERAND_SIZE];
	int d = x86_of(i->parameters[1], "w_as_move_instruction");
	if (!is_memory_parameter(s))
		internal_error("w_as_move_instruction");
	format_parameter(source, s);
	w_as_printf("\t%s\t%s,%s ptr %s\n", mnemonic, names_64[d], size, source);
}

// Sign-extends 32 bits to 64 from a register or from memory: 0xFFFFFFFF becomes -1. A register
// source is named by its 32-bit name because only its low half is read.
static void w_as_loadsqb_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	char source[MASM_OPERAND_SIZE];
	int d = x86_of(i->parameters[1], "w_as_loadsqb_instruction");
	if (s.mode == P_REGISTER) {
		line2("movsxd", names_64[d], names_32[x86_register_number(s.data.reg)]);
	} else if (is_memory_parameter(s)) {
		format_parameter(source, s);
		w_as_printf("\tmovsxd\t%s,dword ptr %s\n", names_64[d], source);
	} else {
		internal_error("w_as_loadsqb_instruction");
	}
}

static void w_as_lea_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	char source[MASM_OPERAND_SIZE];
	int d = x86_of(i->parameters[1], "w_as_lea_instruction");
	// Unlike in format_parameter, the offset of a plain P_LABEL counts here and is added to the
	// address.
	if (s.mode == P_LABEL || s.mode == P_LABEL_IMMEDIATE)
		format_label_plus_offset(source, s.data.l, s.offset, "w_as_lea_instruction");
	else if (is_memory_parameter(s))
		format_parameter(source, s);
	else
		internal_error("w_as_lea_instruction");
	line2("lea", names_64[d], source);
}

// Two-operand instructions: d, s.
static void w_as_dyadic(const char *mnemonic, const instruction *i)
{
	char source[MASM_OPERAND_SIZE], destination[MASM_OPERAND_SIZE];
	// Parameters are stored source first, while MASM wants the destination first, so the two are
	// swapped on output. For SUB this means that parameter 0 is subtracted from parameter 1.
	format_parameter(source, i->parameters[0]);
	format_parameter(destination, i->parameters[1]);
	line2(mnemonic, destination, source);
}

// Parameter 1 is the left operand of the comparison and parameter 0 the right one, which matters
// to the ordered conditions that follow.
static void w_as_cmp_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	char source[MASM_OPERAND_SIZE], destination[MASM_OPERAND_SIZE];
	format_parameter(destination, d);
	// cmp has no 64-bit immediate form, so the address is first formed in rbp.
	if (s.mode == P_LABEL_IMMEDIATE) {
		format_label_plus_offset(source, s.data.l, s.offset, "w_as_cmp_instruction");
		line2("lea", "rbp", source);
		line2("cmp", destination, "rbp");
		return;
	}
	format_parameter(source, s);
	// Testing a register against itself sets the zero, sign, carry and overflow flags as a
	// comparison with 0 does, so later conditions read the same result.
	if (s.mode == P_IMMEDIATE && d.mode == P_REGISTER && s.data.immediate == 0)
		line2("test", destination, destination);
	else if (s.mode == P_IMMEDIATE && is_memory_parameter(d))
		w_as_printf("\tcmp\tqword ptr %s,%s\n", destination, source);
	else
		line2("cmp", destination, source);
}

// Compares its single operand with 0. Both forms leave the same condition flags, so a following
// branch need not know which one was printed.
static void w_as_tst_instruction(const instruction *i)
{
	const parameter &d = i->parameters[0];
	char destination[MASM_OPERAND_SIZE];
	if (d.mode == P_REGISTER) {
		const char *r = abstract_register_name(d.data.reg);
		line2("test", r, r);
	} else if (is_memory_parameter(d)) {
		format_parameter(destination, d);
		w_as_printf("\tcmp\tqword ptr %s,0\n", destination);
	} else {
		internal_error("w_as_tst_instruction");
	}
}

static void w_as_btst_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	const parameter &d = i->parameters[1];
	char destination[MASM_OPERAND_SIZE];
	if (s.mode != P_IMMEDIATE)
		internal_error("w_as_instructions");
	// The immediate is a mask and not a bit number: 4 tests bit 2. Only its low eight bits are
	// used, so the test reads just the low byte of the register or memory operand.
	int mask = int(s.data.immediate & 0xFF);
	if (d.mode == P_REGISTER) {
		w_as_printf("\ttest\t%s,%d\n", names_8[x86_register_number(d.data.reg)], mask);
	} else if (d.mode == P_INDIRECT) {
		format_parameter(destination, d);
		w_as_printf("\ttest\tbyte ptr %s,%d\n", destination, mask);
	} else {
		internal_error("w_as_instructions");
	}
}

// The offset of a jump's or call's label is the register-use word for the
// register allocator, not a displacement; only JMPP gives it a meaning.
static void w_as_branch(const char *mnemonic, const parameter &target)
{
	if (target.mode != P_LABEL)
		internal_error("w_as_branch_parameter");
	line1(mnemonic, w_as_label_name(target.data.l, "w_as_branch_parameter"));
}

// set writes only the low byte, so movzx must clear the rest to make the register 0 or 1. It comes
// afterwards because clearing the register beforehand with xor would destroy the flags being read.
static void w_as_set_condition(const char *condition, const parameter &target)
{
	int r = x86_of(target, "w_as_instructions");
	w_as_printf("\tset%s\t%s\n", condition, names_8[r]);
	line2("movzx", names_64[r], names_8[r]);
}

// JMP and JSR.
static void w_as_jump_or_call(const parameter &p, const char *mnemonic)
{
	char text[MASM_OPERAND_SIZE];
	switch (p.mode) {
	case P_LABEL: {
		// The offset of a jump or call label is its register-use word.
		parameter target = p;
		target.offset = 0;
		w_as_branch(mnemonic, target);
		return;
	}
	case P_REGISTER:
		line1(mnemonic, abstract_register_name(p.data.reg));
		return;
	case P_INDIRECT:
		format_parameter(text, p);
		// With offset 0 the bracketed register is used as it stands. With offset 8 on rax, the
		// 32-bit field at 8[rax] is sign-extended into rbp and the transfer goes through rbp.
		if (p.offset == 0) {
			w_as_printf("\t%s\tnear ptr %s\n", mnemonic, text);
		} else {
			// A code address stored in a 32-bit field.
			w_as_printf("\tmovsxd\trbp,dword ptr %s\n", text);
			w_as_printf("\t%s\tnear ptr rbp\n", mnemonic);
		}
		return;
	default:
		internal_error("w_as_jump_parameter");
	}
}

static void w_as_jmpp_instruction(const instruction *i)
{
	const parameter &p = i->parameters[0];
	if (p.mode == P_LABEL && p.offset != 0) {
		// Past the entry's profiling call.
		char text[MASM_OPERAND_SIZE];
		format_label_plus_offset(text, p.data.l, p.offset, "w_as_jmpp_instruction");
		line1("jmp", text);
		return;
	}
	// The mode is checked before the call is printed. A target held in a register is read only
	// after profile_t returns, so this sequence relies on profile_t preserving it.
	if (p.mode != P_LABEL && p.mode != P_REGISTER && p.mode != P_INDIRECT)
		internal_error("w_as_jmpp_instruction");
	line1("call", "profile_t");
	w_as_jump_or_call(p, "jmp");
}

// Shifts

static const char *shift_mnemonic(opcode op)
{
	// The plain and the _S opcodes share a mnemonic; they differ in how the count reaches cl,
	// which the two functions below handle.
	switch (op) {
	case ASR: case ASR_S: return "sar";
	case LSL: case LSL_S: return "shl";
	case LSR: case LSR_S: return "shr";
	case ROL: case ROL_S: return "rol";
	case ROR: case ROR_S: return "ror";
	default: internal_error("w_as_instructions");
	}
}

static void w_as_shift_instruction(const instruction *i)
{
	const char *mnemonic = shift_mnemonic(i->op);
	const parameter &count = i->parameters[0];
	int d = x86_of(i->parameters[1], "w_as_instructions");
	if (count.mode == P_IMMEDIATE) {
		// Only counts 0 to 63 have a meaning for a 64-bit register; the mask matches what the
		// processor does with a count in cl, so 65 shifts by 1.
		w_as_printf("\t%s\t%s,%d\n", mnemonic, names_64[d], int(count.data.immediate & 63));
	} else if (count.mode == P_REGISTER && count.data.reg == REGISTER_A0) {
		line2(mnemonic, names_64[d], "cl");
	} else {
		// A variable count must be in cl, so rcx is saved in rbp first. The save leaves rcx
		// intact, so a count operand addressed through rcx is still read correctly.
		line2("mov", "rbp", "rcx");
		w_as_move_to_register(count, "rcx", "w_as_instructions");
		// rcx's own value now lives in rbp.
		line2(mnemonic, names_64[d == RCX ? RBP : d], "cl");
		// Restores rcx, or delivers the result if rcx was the destination. With rcx = 5 and a
		// count of 3, rbp takes 5, shl makes it 40, and this line puts 40 into rcx.
		line2("mov", "rcx", "rbp");
	}
}

// Takes a third parameter, a scratch register t, and uses it instead of rbp to keep rcx. The count
// must be an immediate or a register.
static void w_as_shift_s_instruction(const instruction *i)
{
	if (i->parameter_count != 3)
		internal_error("w_as_shift_s_instruction");
	const char *mnemonic = shift_mnemonic(i->op);
	const parameter &count = i->parameters[0];
	int d = x86_of(i->parameters[1], "w_as_shift_s_instruction");
	int t = x86_of(i->parameters[2], "w_as_shift_s_instruction");
	if (count.mode == P_IMMEDIATE) {
		w_as_printf("\t%s\t%s,%d\n", mnemonic, names_64[d], int(count.data.immediate & 63));
		return;
	}
	int c = x86_of(count, "w_as_shift_s_instruction");
	if (c == RCX) {
		line2(mnemonic, names_64[d], "cl");
	} else if (t == RCX) {
		line2("mov", "rcx", names_64[c]);
		line2(mnemonic, names_64[d], "cl");
	} else {
		// t receives rcx before the count is read, so t must be neither the count's register nor
		// d. If d is rcx, the shift works on the copy in t and the last move brings the result
		// back.
		line2("mov", names_64[t], "rcx");
		line2("mov", "rcx", names_64[c]);
		line2(mnemonic, names_64[d == RCX ? t : d], "cl");
		line2("mov", "rcx", names_64[t]);
	}
}

static void w_as_loadtls_instruction(const instruction *i)
{
	const parameter &s = i->parameters[0];
	if (s.mode != P_LABEL)
		internal_error("w_as_instructions");
	int r = x86_of(i->parameters[1], "w_as_instructions");
	// One register serves twice: it first takes the slot index stored at the label, then is
	// overwritten by the entry that index selects in the thread's slot array. Each slot is 8
	// bytes, hence the scale.
	w_as_printf("\tmov\t%s,qword ptr %s\n", names_64[r], w_as_label_name(s.data.l, "w_as_instructions"));
	w_as_printf("\tmov\t%s,qword ptr gs:[%llXh+%s*8]\n", names_64[r], TEB_TLS_SLOTS, names_64[r]);
}

static void w_as_instruction(const instruction *i)
{
	char text[MASM_OPERAND_SIZE];
	// The family settles divisions, floats, branches and sets first; the remaining opcodes go on
	// to the second switch, where one without a case is an internal error.
	switch (family_of(i->op)) {
	case FAMILY_DIVISION:
		w_as_division_instruction(i);
		return;
	case FAMILY_FLOAT: case FAMILY_FLOAT_BRANCH: case FAMILY_FLOAT_SET:
		w_as_float_instruction(i);
		return;
	case FAMILY_BRANCH:
		std::snprintf(text, sizeof text, "j%s", condition_suffixes[opcode_conditions[i->op]]);
		w_as_branch(text, i->parameters[0]);
		return;
	case FAMILY_SET:
		w_as_set_condition(condition_suffixes[opcode_conditions[i->op]], i->parameters[0]);
		return;
	case FAMILY_PLAIN: case FAMILY_UNUSED:
		break;
	}
	switch (i->op) {
	case MOVE: w_as_move_instruction(i); return;
	case MOVEB:
		// The destination tells the direction: a register means a zero-extending load, anything
		// else a store. The helpers reject a move between two registers.
		if (i->parameters[1].mode == P_REGISTER)
			w_as_narrow_load(i, "movzx", "byte");
		else
			w_as_narrow_store(i, names_8, "byte");
		return;
	case MOVEDB: w_as_narrow_load(i, "movsx", "word"); return;
	case MOVEQB: w_as_narrow_store(i, names_32, "dword"); return;
	case LOADSQB: w_as_loadsqb_instruction(i); return;
	case LEA: w_as_lea_instruction(i); return;
	case ADD: w_as_dyadic("add", i); return;
	case SUB: w_as_dyadic("sub", i); return;
	case AND: w_as_dyadic("and", i); return;
	case OR: w_as_dyadic("or", i); return;
	case EOR: w_as_dyadic("xor", i); return;
	case ADC: w_as_dyadic("adc", i); return;
	case SBB: w_as_dyadic("sbb", i); return;
	case MUL: w_as_dyadic("imul", i); return;
	case EXG: w_as_dyadic("xchg", i); return;
	// For bts and btr the source is a bit number, unlike the mask that BTST takes.
	case BSET: w_as_dyadic("bts", i); return;
	case BCLR: w_as_dyadic("btr", i); return;
	case NEG: line1("neg", names_64[x86_of(i->parameters[0], "w_as_instructions")]); return;
	case NOT: line1("not", names_64[x86_of(i->parameters[0], "w_as_instructions")]); return;
	case CMP: w_as_cmp_instruction(i); return;
	case TST: w_as_tst_instruction(i); return;
	case BTST: w_as_btst_instruction(i); return;
	case JMP: w_as_jump_or_call(i->parameters[0], "jmp"); return;
	case JSR: w_as_jump_or_call(i->parameters[0], "call"); return;
	case JMPP: w_as_jmpp_instruction(i); return;
	case RTS: w_as_printf("\tret\n"); return;
	// ret with an operand also removes that many bytes from the stack after taking the return
	// address.
	case RTSI:
		format_immediate(text, i->parameters[0].data.immediate);
		line1("ret", text);
		return;
	// A jump instead of a call leaves the caller's return address on top of the stack for
	// profile_r.
	case RTSP: line1("jmp", "profile_r"); return;
	// Despite its name this emits a single byte, through db.
	case WORD:
		format_immediate(text, i->parameters[0].data.immediate);
		line1("db", text);
		return;
	case ASR: case LSL: case LSR: case ROL: case ROR: w_as_shift_instruction(i); return;
	case ASR_S: case LSL_S: case LSR_S: case ROL_S: case ROR_S: w_as_shift_s_instruction(i); return;
	case LOADTLS: w_as_loadtls_instruction(i); return;
	default:
		// EXT, FCOS, FSIN, FTAN, FTST, FREM, SCHEDULE and unknown numbers.
		internal_error("w_as_instructions");
	}
}

void w_as_instructions(const instruction *first)
{
	// Text comes out in list order, and an empty list prints nothing.
	for (const instruction *i = first; i != nullptr; i = i->next)
		w_as_instruction(i);
}
