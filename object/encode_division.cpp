// Division, remainder, floor division and the double-word sequences.
//
// The hardware divides rdx:rax and leaves the quotient in rax and the
// remainder in rdx; the allocator may have put the operands anywhere, so
// every sequence moves values into rax and rdx around the division and puts
// them back.  rax and rdx end with their old values unless one of them is
// the destination (or the instruction's free register); rbp ends changed.
//
// A divisor of 0, and a signed division of -2^63 by -1, raise the
// processor's divide error in the register forms (DIV, MOD, FLOORDIV,
// FLOORMOD alike); the constant forms never see those divisors.
#include "object/encoder.h"

#include <bit>
#include <initializer_list>

#include "driver/errors.h"
#include "graph/instructions.h"
#include "object/images.h"

using uint128 = unsigned __int128;

static constexpr x86_opcode rex_w(uint8_t op)
{
	return x86_opcode{0, REX_W, 1, {op, 0, 0}};
}

static void emit_bytes(std::initializer_list<uint8_t> bytes)
{
	for (uint8_t b : bytes)
		emit_code_byte(b);
}

static void mov(int d, int s) { encode_mov_reg_reg(d, s); }
static void cqo() { emit_bytes({0x48, 0x99}); }
static void sar(int r, int n) { encode_shift_imm(7, r, n); }
static void shr(int r, int n) { encode_shift_imm(5, r, n); }
static void shl(int r, int n) { encode_shift_imm(4, r, n); }
static void add(int d, int s) { encode_alu_reg_reg(0x03, d, s); }
static void sub(int d, int s) { encode_alu_reg_reg(0x2B, d, s); }
static void xor_(int d, int s) { encode_alu_reg_reg(0x33, d, s); }
static void and_(int d, int s) { encode_alu_reg_reg(0x23, d, s); }
static void test(int d, int s) { encode_alu_reg_reg(0x85, s, d); }
static void mul(int r) { encode_reg_reg(rex_w(0xF7), 4, r); }
static void imul1(int r) { encode_reg_reg(rex_w(0xF7), 5, r); }

static void movabs(int r, uint64_t value)
{
	emit_code_byte(uint8_t(0x48 + (r >> 3)));
	emit_code_byte(uint8_t(0xB8 + (r & 7)));
	emit_code_word32(uint32_t(value));
	emit_code_word32(uint32_t(value >> 32));
}

// and r, imm32 (sign-extended): the 48 25 form for rax.
static void and_imm32(int r, uint32_t value)
{
	if (r == RAX) {
		emit_bytes({0x48, 0x25});
	} else {
		encode_reg_reg(rex_w(0x81), 4, r);
	}
	emit_code_word32(value);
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

// Registers whose values moved before the division: the divisor operand
// is read through the new homes.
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

// idiv (extension 7) or div (6) of the divisor parameter.  An indexed
// divisor is renamed like the others: its base and index may well be the
// registers that moved.
static void emit_divide(int extension, const parameter &divisor, const renaming &moved)
{
	switch (divisor.mode) {
	case P_REGISTER:
		encode_reg_reg(rex_w(0xF7), extension, renamed(moved, x86_register_number(divisor.data.reg)));
		return;
	case P_INDIRECT:
	case P_INDEXED: {
		rm_operand rm = rm_memory(divisor, "as_parameter");
		rm.base = uint8_t(renamed(moved, rm.base));
		if (rm.index >= 0)
			rm.index = int8_t(renamed(moved, rm.index));
		encode_modrm(rex_w(0xF7), extension, rm);
		return;
	}
	default:
		internal_error("as_parameter");
	}
}

enum division_result { QUOTIENT, REMAINDER, FLOOR_QUOTIENT, FLOOR_REMAINDER };

// After the division (quotient rax, remainder rdx, divisor in register s,
// which is neither): rounds toward minus infinity.  A non-zero remainder
// whose sign differs from the divisor's means the truncated quotient is one
// too large and the remainder lacks one divisor.
static void emit_floor_correction(division_result result, int s)
{
	test(RDX, RDX);
	if (result == FLOOR_QUOTIENT) {
		emit_bytes({0x74, 0x08});          // je: exact
		xor_(RDX, s);
		emit_bytes({0x79, 0x03});          // jns: same signs
		emit_bytes({0x48, 0xFF, 0xC8});    // dec rax
	} else {
		emit_bytes({0x74, 0x0B});
		mov(RAX, RDX);
		xor_(RAX, s);
		emit_bytes({0x79, 0x03});
		add(RDX, s);
	}
}

// DIV, DIVU, MOD, REMU and the register forms of FLOORDIV and FLOORMOD:
// d holds the dividend and receives the result.
static void divide_in_place(int d, const parameter &divisor, bool unsigned_flag, division_result result)
{
	int extension = unsigned_flag ? 6 : 7;
	bool quotient = result == QUOTIENT || result == FLOOR_QUOTIENT;
	bool floor = result == FLOOR_QUOTIENT || result == FLOOR_REMAINDER;
	auto extend = [&] {
		if (unsigned_flag)
			xor_(RDX, RDX);
		else
			cqo();
	};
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
		encode_xchg_rax(d);
	}
	extend();
	emit_divide(extension, divisor, moved);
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
			encode_xchg_rax(d);
		} else {
			mov(RAX, d);
			mov(d, RDX);
		}
		mov(RDX, RBP);
	}
}

// Immediate divisors: powers of two only (others are DIVI and friends).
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

void as_div_instruction(const instruction *i, int unsigned_flag)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], "as_div_instruction");
	if (s.mode == P_IMMEDIATE)
		divide_by_power_of_two(d, s.data.immediate, unsigned_flag, "as_div_instruction");
	else
		divide_in_place(d, s, unsigned_flag, QUOTIENT);
}

void as_rem_instruction(const instruction *i, int unsigned_flag)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], "as_rem_instruction");
	if (s.mode == P_IMMEDIATE)
		remainder_by_power_of_two(d, s.data.immediate, unsigned_flag, "as_rem_instruction");
	else
		divide_in_place(d, s, unsigned_flag, REMAINDER);
}

// FLOORDIV divisor, X, F; or FLOORDIV T, X, F, #v with T a free register:
// the constant is loaded into T and divided by like a register divisor.
void as_floordiv_instruction(const instruction *i)
{
	const char *routine = "as_floordiv_instruction";
	if (i->parameter_count != 3 && i->parameter_count != 4)
		internal_error(routine);
	int x = reg_of(i->parameters[1], routine);
	int divisor = reg_of(i->parameters[0], routine);
	if (divisor == x)
		internal_error(routine);
	if (i->parameter_count == 4) {
		if (i->parameters[3].mode != P_IMMEDIATE)
			internal_error(routine);
		encode_mov_reg_imm64(divisor, i->parameters[3].data.immediate);
	}
	divide_in_place(x, i->parameters[0], false, FLOOR_QUOTIENT);
}

void as_floormod_instruction(const instruction *i)
{
	const char *routine = "as_floormod_instruction";
	if (i->parameter_count != 3)
		internal_error(routine);
	int x = reg_of(i->parameters[1], routine);
	if (reg_of(i->parameters[0], routine) == x)
		internal_error(routine);
	divide_in_place(x, i->parameters[0], false, FLOOR_REMAINDER);
}

// Multiplier choices

signed_magic signed_division_magic(uint64_t m)
{
	const uint64_t t = uint64_t(1) << 63;
	uint64_t a = t - 1 - t % m;
	int p = 63;
	uint64_t q1 = t / a, r1 = t - q1 * a;
	uint64_t q2 = t / m, r2 = t - q2 * m;
	uint64_t delta;
	do {
		++p;
		q1 *= 2;
		r1 *= 2;
		if (r1 >= a) {
			++q1;
			r1 -= a;
		}
		q2 *= 2;
		r2 *= 2;
		if (r2 >= m) {
			++q2;
			r2 -= m;
		}
		delta = m - r2;
	} while (q1 < delta || (q1 == delta && r1 == 0));
	return signed_magic{int64_t(q2 + 1), p - 64};
}

static int ceiling_log2(uint64_t v)
{
	return v <= 1 ? 0 : 64 - std::countl_zero(v - 1);
}

// lo and hi bracket the multiplier; both are halved while that keeps them
// apart, which lowers the shift.
static void reduce_multiplier(uint128 &lo, uint128 &hi, int &s)
{
	while (lo / 2 < hi / 2 && s > 0) {
		lo /= 2;
		hi /= 2;
		--s;
	}
}

unsigned_magic unsigned_division_magic(uint64_t v)
{
	const uint128 one = 1;
	int l = ceiling_log2(v);
	uint128 f = uint128(v) * (~uint64_t(0) / v);
	uint128 lo = (one << (64 + l)) / v;
	uint128 hi = ((one << (64 + l)) + (one << (64 + l)) / f) / v;
	int s = l;
	reduce_multiplier(lo, hi, s);
	if (hi < (one << 64))
		return unsigned_magic{uint64_t(hi), s, 0};
	if (v % 2 == 0) {
		// The dividend is shifted right once first, so it has 63 bits.
		uint64_t w = v / 2;
		int l2 = ceiling_log2(w);
		lo = (one << (64 + l2)) / w;
		hi = ((one << (64 + l2)) + (one << (l2 + 1))) / w;
		s = l2;
		reduce_multiplier(lo, hi, s);
		return unsigned_magic{uint64_t(hi), s, 1};
	}
	return unsigned_magic{uint64_t((one << (63 + l)) / v), l - 1, 2};
}

// r = r - rdx * m, with rdx the quotient; scratch may be loaded with m.
static void multiply_and_subtract(int r, uint64_t m, int scratch)
{
	int bits = std::popcount(m);
	if (bits >= 3) {
		if (m <= uint64_t(INT32_MAX)) {
			bool short_form = m <= 127;
			encode_reg_reg(rex_w(short_form ? 0x6B : 0x69), RDX, RDX);
			if (short_form)
				emit_code_byte(uint8_t(m));
			else
				emit_code_word32(uint32_t(m));
		} else {
			movabs(scratch, m);
			encode_reg_reg(x86_opcode{0, REX_W, 2, {0x0F, 0xAF, 0}}, RDX, scratch);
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

// DIVI (remainder_flag 0) and REMI: #v, X, F.
void as_div_rem_i_instruction(const instruction *i, int remainder_flag)
{
	const char *routine = "as_div_rem_i_instruction";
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
				// lea rax, [rdx + rbp]
				encode_modrm(rex_w(0x8D), RAX, rm_operand{RM_MEMORY, RDX, RBP, 0, 0});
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

// Places the dividend for the unsigned multiply: afterwards the multiplier
// register and the mul operand are set.  Method 2 forms x + 1 in rax.
static void place_unsigned_dividend(int x, int f, int method, int &multiplier_register, int &operand)
{
	if (method == 2) {
		if (x == RDX) {
			if (f != RAX)
				mov(f, RAX);
			encode_mov_reg_imm64(RAX, 1);
			add(RAX, RDX);
		} else if (x == RAX) {
			emit_bytes({0x48, 0x83, 0xC0, 0x01});
			if (f != RDX)
				mov(f, RDX);
		} else if (f != RAX) {
			mov(RBP, RAX);
			encode_mov_reg_imm64(RAX, 1);
			if (f != RDX)
				mov(f, RDX);
			add(RAX, x);
		} else {
			encode_mov_reg_imm64(RAX, 1);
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

static void multiply_high(const unsigned_magic &magic, int multiplier_register, int operand)
{
	movabs(multiplier_register, magic.multiplier);
	if (magic.method == 2)
		emit_bytes({0x72, 0x03});   // jb over the mul: x + 1 wrapped to 0
	mul(operand);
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
	// No multiplier of 64 bits exists for powers of two; they are shifts.
	return is_power_of_two(v);
}

void as_div_ui_instruction(const instruction *i)
{
	uint64_t v;
	int x, f;
	if (unsigned_constant_operands(i, "as_div_ui_instruction", v, x, f)) {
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

void as_rem_ui_instruction(const instruction *i)
{
	uint64_t v;
	int x, f;
	if (unsigned_constant_operands(i, "as_rem_ui_instruction", v, x, f)) {
		remainder_by_power_of_two(x, int64_t(v), true, "as_rem_ui_instruction");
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

// MULUD A, B: A receives the high and B the low 64 bits of A * B.
void as_mulud_instruction(const instruction *i)
{
	int a = reg_of(i->parameters[0], "as_mulud_instruction");
	int b = reg_of(i->parameters[1], "as_mulud_instruction");
	if (a == b)
		internal_error("as_mulud_instruction");
	if (b == RAX && a == RDX) {
		mul(RDX);
	} else if (b == RAX) {
		mov(RBP, RDX);
		mul(a);
		mov(a, RDX);
		mov(RDX, RBP);
	} else if (a == RAX && b == RDX) {
		mul(RDX);
		encode_xchg_rax(RDX);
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
		encode_xchg_rax(b);
		mov(RBP, RDX);
		mul(a);
		encode_xchg_rax(b);
		mov(a, RDX);
		mov(RDX, RBP);
	}
}

// DIVDU S, H, L: the unsigned 128-bit H:L divided by S; quotient to L,
// remainder to H.
void as_divdu_instruction(const instruction *i)
{
	const char *routine = "as_divdu_instruction";
	if (i->parameter_count != 3)
		internal_error(routine);
	int s = reg_of(i->parameters[0], routine);
	int h = reg_of(i->parameters[1], routine);
	int l = reg_of(i->parameters[2], routine);
	if (s == h || s == l || h == l)
		internal_error(routine);
	auto div = [&](const renaming &moved) {
		encode_reg_reg(rex_w(0xF7), 6, renamed(moved, s));
	};
	if (h == RDX && l == RAX) {
		div({0, {}, {}});
	} else if (h == RAX && l == RDX) {
		encode_xchg_rax(RDX);
		div({0, {}, {}});
		encode_xchg_rax(RDX);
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
		encode_xchg_rax(l);
		mov(RBP, RDX);
		mov(RDX, h);
		div({2, {RAX, RDX}, {l, RBP}});
		mov(h, RDX);
		encode_xchg_rax(l);
		mov(RDX, RBP);
	}
}
