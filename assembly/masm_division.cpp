// Division, remainder, floor division and the double-word sequences as
// text.  Routine by routine this follows object/encode_division.cpp, which
// states why each move is made; the multipliers come from the encoder's own
// signed_division_magic and unsigned_division_magic, and the short jumps
// of the encoder (floor correction, the skipped mul of method 2) become
// jumps to internal labels.
#include "assembly/masm_internal.h"

#include <bit>
#include <cinttypes>

#include "driver/errors.h"
#include "graph/instructions.h"
#include "object/encoder.h"

static const char *r64(int x86) { return register_name_64(x86); }

static void mov(int d, int s) { w_as_printf("\tmov\t%s,%s\n", r64(d), r64(s)); }
static void cqo() { w_as_printf("\tcqo\n"); }
static void shift(const char *mnemonic, int r, int n) { w_as_printf("\t%s\t%s,%d\n", mnemonic, r64(r), n & 63); }
static void sar(int r, int n) { shift("sar", r, n); }
static void shr(int r, int n) { shift("shr", r, n); }
static void shl(int r, int n) { shift("shl", r, n); }
static void alu(const char *mnemonic, int d, int s) { w_as_printf("\t%s\t%s,%s\n", mnemonic, r64(d), r64(s)); }
static void add(int d, int s) { alu("add", d, s); }
static void sub(int d, int s) { alu("sub", d, s); }
static void xor_(int d, int s) { alu("xor", d, s); }
static void and_(int d, int s) { alu("and", d, s); }
static void test(int d, int s) { alu("test", d, s); }
static void xchg_rax(int r) { alu("xchg", RAX, r); }
static void mul(int r) { w_as_printf("\tmul\t%s\n", r64(r)); }
static void imul1(int r) { w_as_printf("\timul\t%s\n", r64(r)); }

// The encoder always writes these as movabs (B8+r, 8 bytes); the values
// (multipliers, wide masks) lie beyond 32 bits, where the assembler picks
// the same form for a plain mov.
static void movabs(int r, uint64_t value)
{
	w_as_printf("\tmov\t%s,%" PRIu64 "\n", r64(r), value);
}

static void mov_imm(int r, int64_t value)
{
	char text[MASM_OPERAND_SIZE];
	format_immediate(text, value);
	w_as_printf("\tmov\t%s,%s\n", r64(r), text);
}

static void and_imm32(int r, uint32_t value)
{
	char text[MASM_OPERAND_SIZE];
	format_immediate(text, int64_t(int32_t(value)));
	w_as_printf("\tand\t%s,%s\n", r64(r), text);
}

static int reg_of(const parameter &p, const char *routine)
{
	if (p.mode != P_REGISTER)
		internal_error(routine);
	return x86_register_number(p.data.reg);
}

static bool is_power_of_two(uint64_t v)
{
	return v != 0 && (v & (v - 1)) == 0;
}

struct renaming {
	int count;
	int from[3];
	int to[3];
};

static int renamed(const renaming &r, int reg)
{
	for (int k = 0; k < r.count; ++k)
		if (r.from[k] == reg)
			return r.to[k];
	return reg;
}

static void emit_divide(const char *mnemonic, const parameter &divisor, const renaming &moved)
{
	char memory[MASM_OPERAND_SIZE];
	switch (divisor.mode) {
	case P_REGISTER:
		w_as_printf("\t%s\t%s\n", mnemonic, r64(renamed(moved, x86_register_number(divisor.data.reg))));
		return;
	case P_INDIRECT:
	case P_INDEXED:
		format_memory(memory, divisor, moved.from, moved.to, moved.count);
		w_as_printf("\t%s\tqword ptr %s\n", mnemonic, memory);
		return;
	default:
		internal_error("w_as_parameter");
	}
}

enum division_result { QUOTIENT, REMAINDER, FLOOR_QUOTIENT, FLOOR_REMAINDER };

static void emit_floor_correction(division_result result, int s)
{
	int32_t done = new_internal_label();
	test(RDX, RDX);
	w_as_printf("\tje\ti_%d\n", done);
	if (result == FLOOR_QUOTIENT) {
		xor_(RDX, s);
		w_as_printf("\tjns\ti_%d\n", done);
		w_as_printf("\tdec\trax\n");
	} else {
		mov(RAX, RDX);
		xor_(RAX, s);
		w_as_printf("\tjns\ti_%d\n", done);
		add(RDX, s);
	}
	w_as_internal_label_definition(done);
}

static void divide_in_place(int d, const parameter &divisor, bool unsigned_flag, division_result result)
{
	const char *divide = unsigned_flag ? "div" : "idiv";
	bool quotient = result == QUOTIENT || result == FLOOR_QUOTIENT;
	bool floor = result == FLOOR_QUOTIENT || result == FLOOR_REMAINDER;
	renaming moved;
	if (d == RDX) {
		moved = {1, {RAX}, {RBP}};
		mov(RBP, RAX);
		mov(RAX, RDX);
	} else if (d == RAX) {
		moved = {1, {RDX}, {RBP}};
		mov(RBP, RDX);
	} else {
		moved = {3, {RAX, RDX, d}, {d, RBP, RAX}};
		mov(RBP, RDX);
		xchg_rax(d);
	}
	if (unsigned_flag)
		xor_(RDX, RDX);
	else
		cqo();
	emit_divide(divide, divisor, moved);
	if (floor)
		emit_floor_correction(result, renamed(moved, x86_register_number(divisor.data.reg)));
	if (d == RDX) {
		if (quotient)
			mov(RDX, RAX);
		mov(RAX, RBP);
	} else if (d == RAX) {
		if (!quotient)
			mov(RAX, RDX);
		mov(RDX, RBP);
	} else {
		if (quotient) {
			xchg_rax(d);
		} else {
			mov(RAX, d);
			mov(d, RDX);
		}
		mov(RDX, RBP);
	}
}

static void divide_by_power_of_two(int d, int64_t value, bool unsigned_flag, const char *routine)
{
	uint64_t v = uint64_t(value);
	if (unsigned_flag) {
		if (!is_power_of_two(v))
			internal_error(routine);
		if (v > 1)
			shr(d, std::countr_zero(v));
		return;
	}
	if (value <= 0 || !is_power_of_two(v))
		internal_error(routine);
	int k = std::countr_zero(v);
	if (k == 0)
		return;
	mov(RBP, d);
	if (k == 1) {
		sar(RBP, 63);
		sub(d, RBP);
		sar(d, 1);
		return;
	}
	if (k <= 31) {
		sar(d, 63);
		and_imm32(d, uint32_t((uint64_t(1) << k) - 1));
	} else {
		sar(d, k - 1);
		shr(d, 64 - k);
	}
	add(d, RBP);
	sar(d, k);
}

static void remainder_by_power_of_two(int d, int64_t value, bool unsigned_flag, const char *routine)
{
	uint64_t v = uint64_t(value);
	if (!unsigned_flag)
		v = value < 0 ? 0 - v : v;
	if (v < 2 || !is_power_of_two(v))
		internal_error(routine);
	int k = std::countr_zero(v);
	if (unsigned_flag) {
		if (v <= (uint64_t(1) << 31)) {
			and_imm32(d, uint32_t(v - 1));
		} else {
			movabs(RBP, v - 1);
			and_(d, RBP);
		}
		return;
	}
	mov(RBP, d);
	if (k == 1) {
		and_imm32(d, 1);
		sar(RBP, 63);
		xor_(d, RBP);
		sub(d, RBP);
		return;
	}
	sar(RBP, 63);
	add(d, RBP);
	if (k <= 31) {
		and_imm32(RBP, uint32_t(v - 1));
		and_imm32(d, uint32_t(v - 1));
	} else {
		shr(RBP, 64 - k);
		shl(d, 64 - k);
		shr(d, 64 - k);
	}
	sub(d, RBP);
}

void w_as_div_instruction(const instruction *i, int unsigned_flag)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], "w_as_div_instruction");
	if (s.mode == P_IMMEDIATE)
		divide_by_power_of_two(d, s.data.immediate, unsigned_flag, "w_as_div_instruction");
	else
		divide_in_place(d, s, unsigned_flag, QUOTIENT);
}

void w_as_rem_instruction(const instruction *i, int unsigned_flag)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], "w_as_rem_instruction");
	if (s.mode == P_IMMEDIATE)
		remainder_by_power_of_two(d, s.data.immediate, unsigned_flag, "w_as_rem_instruction");
	else
		divide_in_place(d, s, unsigned_flag, REMAINDER);
}

void w_as_floordiv_instruction(const instruction *i)
{
	const char *routine = "w_as_floordiv_instruction";
	if (i->parameter_count != 3 && i->parameter_count != 4)
		internal_error(routine);
	int x = reg_of(i->parameters[1], routine);
	int divisor = reg_of(i->parameters[0], routine);
	if (divisor == x)
		internal_error(routine);
	if (i->parameter_count == 4) {
		if (i->parameters[3].mode != P_IMMEDIATE)
			internal_error(routine);
		mov_imm(divisor, i->parameters[3].data.immediate);
	}
	divide_in_place(x, i->parameters[0], false, FLOOR_QUOTIENT);
}

void w_as_floormod_instruction(const instruction *i)
{
	const char *routine = "w_as_floormod_instruction";
	if (i->parameter_count != 3)
		internal_error(routine);
	int x = reg_of(i->parameters[1], routine);
	if (reg_of(i->parameters[0], routine) == x)
		internal_error(routine);
	divide_in_place(x, i->parameters[0], false, FLOOR_REMAINDER);
}

static void multiply_and_subtract(int r, uint64_t m, int scratch)
{
	int bits = std::popcount(m);
	if (bits >= 3) {
		if (m <= uint64_t(INT32_MAX)) {
			w_as_printf("\timul\trdx,rdx,%" PRIu64 "\n", m);
		} else {
			movabs(scratch, m);
			alu("imul", RDX, scratch);
		}
		sub(r, RDX);
		return;
	}
	int previous = 0;
	for (uint64_t rest = m; rest != 0; rest &= rest - 1) {
		int bit = std::countr_zero(rest);
		if (bit != previous)
			shl(RDX, bit - previous);
		previous = bit;
		sub(r, RDX);
	}
}

void w_as_div_rem_i_instruction(const instruction *i, int remainder_flag)
{
	const char *routine = "w_as_div_rem_i_instruction";
	const parameter &divisor = i->parameters[0];
	if (i->parameter_count != 3 || divisor.mode != P_IMMEDIATE)
		internal_error(routine);
	int64_t v = divisor.data.immediate;
	int x = reg_of(i->parameters[1], routine);
	int f = reg_of(i->parameters[2], routine);
	if (x == f || v == 0 || v == 1 || v == -1 || v == INT64_MIN)
		internal_error(routine);
	uint64_t m = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
	signed_magic magic = signed_division_magic(m);

	int multiplier_register, operand, copy;
	if (x == RDX) {
		if (f != RAX)
			mov(f, RAX);
		mov(RBP, RDX);
		multiplier_register = RAX, operand = RDX, copy = RBP;
	} else if (x == RAX) {
		if (f != RDX)
			mov(f, RDX);
		mov(RBP, RAX);
		multiplier_register = RDX, operand = RDX, copy = RBP;
	} else {
		if (f != RAX) {
			mov(RBP, RAX);
			if (f != RDX)
				mov(f, RDX);
		} else {
			mov(RBP, RDX);
		}
		multiplier_register = RAX, operand = x, copy = x;
	}
	movabs(multiplier_register, uint64_t(magic.multiplier));
	imul1(operand);
	if (remainder_flag)
		mov(RAX, copy);
	if (magic.multiplier < 0)
		add(RDX, copy);
	int t = remainder_flag && copy == x ? RAX : copy;
	if (!remainder_flag && v < 0)
		sar(t, 63);
	else
		shr(t, 63);
	if (magic.shift > 0)
		sar(RDX, magic.shift);

	if (!remainder_flag) {
		if (x == RDX) {
			if (v > 0) {
				add(RDX, RBP);
			} else {
				sub(RBP, RDX);
				mov(RDX, RBP);
			}
		} else if (x == RAX) {
			if (v > 0) {
				w_as_printf("\tlea\trax,[rdx+rbp]\n");
			} else {
				mov(RAX, RBP);
				sub(RAX, RDX);
			}
		} else if (v > 0) {
			add(x, RDX);
		} else {
			sub(x, RDX);
		}
	} else {
		add(RDX, t);
		int r = (x == RAX || x == RDX) ? RAX : x;
		multiply_and_subtract(r, m, t);
		if (r != x)
			mov(x, r);
	}

	if (x == RDX) {
		if (f != RAX)
			mov(RAX, f);
	} else if (x == RAX) {
		if (f != RDX)
			mov(RDX, f);
	} else if (f == RAX) {
		mov(RDX, RBP);
	} else {
		mov(RAX, RBP);
		if (f != RDX)
			mov(RDX, f);
	}
}

static void place_unsigned_dividend(int x, int f, int method, int &multiplier_register, int &operand)
{
	if (method == 2) {
		if (x == RDX) {
			if (f != RAX)
				mov(f, RAX);
			mov_imm(RAX, 1);
			add(RAX, RDX);
		} else if (x == RAX) {
			w_as_printf("\tadd\trax,1\n");
			if (f != RDX)
				mov(f, RDX);
		} else if (f != RAX) {
			mov(RBP, RAX);
			mov_imm(RAX, 1);
			if (f != RDX)
				mov(f, RDX);
			add(RAX, x);
		} else {
			mov_imm(RAX, 1);
			mov(RBP, RDX);
			add(RAX, x);
		}
		multiplier_register = RDX, operand = RDX;
		return;
	}
	if (x == RDX) {
		if (f != RAX)
			mov(f, RAX);
		multiplier_register = RAX, operand = RDX;
	} else if (x == RAX) {
		if (f != RDX)
			mov(f, RDX);
		multiplier_register = RDX, operand = RDX;
	} else {
		if (f == RAX) {
			mov(RBP, RDX);
		} else {
			mov(RBP, RAX);
			if (f != RDX)
				mov(f, RDX);
		}
		multiplier_register = RAX, operand = x;
	}
}

// Method 2: when x + 1 wrapped to 0 the carry is set and rdx already holds
// the high half the mul would give.
static void multiply_high(const unsigned_magic &magic, int multiplier_register, int operand)
{
	movabs(multiplier_register, magic.multiplier);
	if (magic.method == 2) {
		int32_t over = new_internal_label();
		w_as_printf("\tjc\ti_%d\n", over);
		mul(operand);
		w_as_internal_label_definition(over);
	} else {
		mul(operand);
	}
}

static bool unsigned_constant_operands(const instruction *i, const char *routine, uint64_t &v, int &x, int &f)
{
	const parameter &divisor = i->parameters[0];
	if (i->parameter_count != 3 || divisor.mode != P_IMMEDIATE)
		internal_error(routine);
	v = uint64_t(divisor.data.immediate);
	x = reg_of(i->parameters[1], routine);
	f = reg_of(i->parameters[2], routine);
	if (x == f || v < 2 || v >= (uint64_t(1) << 63))
		internal_error(routine);
	return is_power_of_two(v);
}

void w_as_div_ui_instruction(const instruction *i)
{
	uint64_t v;
	int x, f;
	if (unsigned_constant_operands(i, "w_as_div_ui_instruction", v, x, f)) {
		shr(x, std::countr_zero(v));
		return;
	}
	unsigned_magic magic = unsigned_division_magic(v);
	if (magic.method == 1)
		shr(x, 1);
	int multiplier_register, operand;
	place_unsigned_dividend(x, f, magic.method, multiplier_register, operand);
	multiply_high(magic, multiplier_register, operand);
	if (x == RDX) {
		if (f != RAX)
			mov(RAX, f);
	} else if (x == RAX) {
		mov(RAX, RDX);
		if (f != RDX)
			mov(RDX, f);
	} else {
		mov(x, RDX);
		if (f == RAX) {
			mov(RDX, RBP);
		} else {
			mov(RAX, RBP);
			if (f != RDX)
				mov(RDX, f);
		}
	}
	if (magic.shift > 0)
		shr(x, magic.shift);
}

void w_as_rem_ui_instruction(const instruction *i)
{
	uint64_t v;
	int x, f;
	if (unsigned_constant_operands(i, "w_as_rem_ui_instruction", v, x, f)) {
		remainder_by_power_of_two(x, int64_t(v), true, "w_as_rem_ui_instruction");
		return;
	}
	unsigned_magic magic = unsigned_division_magic(v);
	int r = x;
	if (x == RAX || x == RDX) {
		mov(RBP, x);
		r = RBP;
	}
	int multiplier_register, operand;
	if (magic.method != 1) {
		place_unsigned_dividend(x, f, magic.method, multiplier_register, operand);
	} else if (x == RDX) {
		shr(RDX, 1);
		if (f != RAX)
			mov(f, RAX);
		multiplier_register = RAX, operand = RDX;
	} else if (x == RAX) {
		shr(RAX, 1);
		if (f != RDX)
			mov(f, RDX);
		multiplier_register = RDX, operand = RDX;
	} else if (f == RDX) {
		mov(RDX, x);
		mov(RBP, RAX);
		shr(RDX, 1);
		multiplier_register = RAX, operand = RDX;
	} else {
		if (f != RAX)
			mov(RBP, RAX);
		mov(RAX, x);
		if (f == RAX)
			mov(RBP, RDX);
		else
			mov(f, RDX);
		shr(RAX, 1);
		multiplier_register = RDX, operand = RDX;
	}
	multiply_high(magic, multiplier_register, operand);
	if (magic.shift > 0)
		shr(RDX, magic.shift);
	multiply_and_subtract(r, v, RAX);
	if (x == RDX) {
		if (f != RAX)
			mov(RAX, f);
		mov(RDX, RBP);
	} else if (x == RAX) {
		if (f != RDX)
			mov(RDX, f);
		mov(RAX, RBP);
	} else if (f == RAX) {
		mov(RDX, RBP);
	} else {
		mov(RAX, RBP);
		if (f != RDX)
			mov(RDX, f);
	}
}

void w_as_mulud_instruction(const instruction *i)
{
	int a = reg_of(i->parameters[0], "w_as_mulud_instruction");
	int b = reg_of(i->parameters[1], "w_as_mulud_instruction");
	if (a == b)
		internal_error("w_as_mulud_instruction");
	if (b == RAX && a == RDX) {
		mul(RDX);
	} else if (b == RAX) {
		mov(RBP, RDX);
		mul(a);
		mov(a, RDX);
		mov(RDX, RBP);
	} else if (a == RAX && b == RDX) {
		mul(RDX);
		xchg_rax(RDX);
	} else if (a == RAX) {
		mov(RBP, RDX);
		mul(b);
		mov(b, RAX);
		mov(RAX, RDX);
		mov(RDX, RBP);
	} else if (a == RDX) {
		mov(RBP, RAX);
		mov(RAX, b);
		mul(RDX);
		mov(b, RAX);
		mov(RAX, RBP);
	} else if (b == RDX) {
		mov(RBP, RAX);
		mov(RAX, RDX);
		mul(a);
		mov(a, RDX);
		mov(RDX, RAX);
		mov(RAX, RBP);
	} else {
		xchg_rax(b);
		mov(RBP, RDX);
		mul(a);
		xchg_rax(b);
		mov(a, RDX);
		mov(RDX, RBP);
	}
}

void w_as_divdu_instruction(const instruction *i)
{
	const char *routine = "w_as_divdu_instruction";
	if (i->parameter_count != 3)
		internal_error(routine);
	int s = reg_of(i->parameters[0], routine);
	int h = reg_of(i->parameters[1], routine);
	int l = reg_of(i->parameters[2], routine);
	if (s == h || s == l || h == l)
		internal_error(routine);
	auto div = [&](const renaming &moved) { w_as_printf("\tdiv\t%s\n", r64(renamed(moved, s))); };
	if (h == RDX && l == RAX) {
		div({0, {}, {}});
	} else if (h == RAX && l == RDX) {
		xchg_rax(RDX);
		div({0, {}, {}});
		xchg_rax(RDX);
	} else if (h == RDX) {
		mov(RBP, RAX);
		mov(RAX, l);
		div({1, {RAX}, {RBP}});
		mov(l, RAX);
		mov(RAX, RBP);
	} else if (h == RAX) {
		mov(RBP, RDX);
		mov(RDX, RAX);
		mov(RAX, l);
		div({1, {RDX}, {RBP}});
		mov(l, RAX);
		mov(RAX, RDX);
		mov(RDX, RBP);
	} else if (l == RDX) {
		mov(RBP, RAX);
		mov(RAX, RDX);
		mov(RDX, h);
		div({1, {RAX}, {RBP}});
		mov(h, RDX);
		mov(RDX, RAX);
		mov(RAX, RBP);
	} else if (l == RAX) {
		mov(RBP, RDX);
		mov(RDX, h);
		div({1, {RDX}, {RBP}});
		mov(h, RDX);
		mov(RDX, RBP);
	} else {
		xchg_rax(l);
		mov(RBP, RDX);
		mov(RDX, h);
		div({2, {RAX, RDX}, {l, RBP}});
		mov(h, RDX);
		xchg_rax(l);
		mov(RDX, RBP);
	}
}
