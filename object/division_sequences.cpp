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
#include "object/division_sequences.h"

#include <bit>
#include <initializer_list>

#include "driver/errors.h"
#include "graph/instructions.h"
#include "object/encoder.h"

using uint128 = unsigned __int128;

// The sequence being built; one at a time.
static x86_sequence *sequence;

static x86_operand reg_operand(int r) { return x86_operand{X86_REGISTER, int8_t(r), -1, 0}; }
static x86_operand immediate_operand(int64_t v) { return x86_operand{X86_IMMEDIATE, -1, -1, v}; }
static x86_operand label_operand(int n) { return x86_operand{X86_LOCAL_LABEL, -1, -1, n}; }

static void step(x86_operation operation, std::initializer_list<x86_operand> operands)
{
	if (sequence->count == MAX_X86_STEPS)
		internal_error("build_division_sequence");
	x86_step &s = sequence->steps[sequence->count++];
	s.operation = operation;
	s.operand_count = uint8_t(operands.size());
	int k = 0;
	for (const x86_operand &o : operands)
		s.operands[k++] = o;
}

static void mov(int d, int s) { step(X86_MOV, {reg_operand(d), reg_operand(s)}); }
static void mov_imm(int r, int64_t v) { step(X86_MOV_IMMEDIATE, {reg_operand(r), immediate_operand(v)}); }
static void movabs(int r, uint64_t v) { step(X86_MOVABS, {reg_operand(r), immediate_operand(int64_t(v))}); }
static void cqo() { step(X86_CQO, {}); }
static void sar(int r, int n) { step(X86_SAR, {reg_operand(r), immediate_operand(n)}); }
static void shr(int r, int n) { step(X86_SHR, {reg_operand(r), immediate_operand(n)}); }
static void shl(int r, int n) { step(X86_SHL, {reg_operand(r), immediate_operand(n)}); }
static void add(int d, int s) { step(X86_ADD, {reg_operand(d), reg_operand(s)}); }
static void add_imm(int d, int64_t v) { step(X86_ADD, {reg_operand(d), immediate_operand(v)}); }
static void sub(int d, int s) { step(X86_SUB, {reg_operand(d), reg_operand(s)}); }
static void xor_(int d, int s) { step(X86_XOR, {reg_operand(d), reg_operand(s)}); }
static void and_(int d, int s) { step(X86_AND, {reg_operand(d), reg_operand(s)}); }
// The value is sign-extended from 32 bits, as the processor does.
static void and_imm32(int r, uint32_t v) { step(X86_AND, {reg_operand(r), immediate_operand(int32_t(v))}); }
static void test(int d, int s) { step(X86_TEST, {reg_operand(d), reg_operand(s)}); }
static void xchg_rax(int r) { step(X86_XCHG, {reg_operand(RAX), reg_operand(r)}); }
static void lea(int d, int base, int index)
{
	step(X86_LEA, {reg_operand(d), x86_operand{X86_BASE_INDEX, int8_t(base), int8_t(index), 0}});
}
static void mul(int r) { step(X86_MUL, {reg_operand(r)}); }
static void imul1(int r) { step(X86_IMUL, {reg_operand(r)}); }
static void imul(int d, int s) { step(X86_IMUL, {reg_operand(d), reg_operand(s)}); }
static void imul_imm(int d, int s, int64_t v) { step(X86_IMUL, {reg_operand(d), reg_operand(s), immediate_operand(v)}); }
static void dec(int r) { step(X86_DEC, {reg_operand(r)}); }
static int new_label() { return sequence->label_count++; }
static void jump(x86_operation condition, int l) { step(condition, {label_operand(l)}); }
static void define_label(int l) { step(X86_LABEL, {label_operand(l)}); }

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

// idiv or div of the divisor parameter.  An indexed divisor is renamed
// like the others: its base and index may well be the registers that moved.
// A divisor that is neither register nor memory is left to the writer's
// memory operand, which reports it.
static void emit_divide(x86_operation divide, const parameter &divisor, const renaming &moved)
{
	if (divisor.mode == P_REGISTER) {
		step(divide, {reg_operand(renamed(moved, x86_register_number(divisor.data.reg)))});
		return;
	}
	sequence->divisor = &divisor;
	sequence->rename_count = moved.count;
	for (int k = 0; k < moved.count; ++k) {
		sequence->rename_from[k] = moved.from[k];
		sequence->rename_to[k] = moved.to[k];
	}
	step(divide, {x86_operand{X86_DIVISOR, -1, -1, 0}});
}

enum division_result { QUOTIENT, REMAINDER, FLOOR_QUOTIENT, FLOOR_REMAINDER };

// After the division (quotient rax, remainder rdx, divisor in register s,
// which is neither): rounds toward minus infinity.  A non-zero remainder
// whose sign differs from the divisor's means the truncated quotient is one
// too large and the remainder lacks one divisor.
static void emit_floor_correction(division_result result, int s)
{
	int done = new_label();
	test(RDX, RDX);
	jump(X86_JE, done);                 // exact
	if (result == FLOOR_QUOTIENT) {
		xor_(RDX, s);
		jump(X86_JNS, done);            // same signs
		dec(RAX);
	} else {
		mov(RAX, RDX);
		xor_(RAX, s);
		jump(X86_JNS, done);
		add(RDX, s);
	}
	define_label(done);
}

// DIV, DIVU, MOD, REMU and the register forms of FLOORDIV and FLOORMOD:
// d holds the dividend and receives the result.
static void divide_in_place(int d, const parameter &divisor, bool unsigned_flag, division_result result)
{
	x86_operation divide = unsigned_flag ? X86_DIV : X86_IDIV;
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
		xchg_rax(d);
	}
	extend();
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

static void div_instruction(const instruction *i, bool unsigned_flag, const char *routine)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], routine);
	if (s.mode == P_IMMEDIATE)
		divide_by_power_of_two(d, s.data.immediate, unsigned_flag, routine);
	else
		divide_in_place(d, s, unsigned_flag, QUOTIENT);
}

static void rem_instruction(const instruction *i, bool unsigned_flag, const char *routine)
{
	const parameter &s = i->parameters[0];
	int d = reg_of(i->parameters[1], routine);
	if (s.mode == P_IMMEDIATE)
		remainder_by_power_of_two(d, s.data.immediate, unsigned_flag, routine);
	else
		divide_in_place(d, s, unsigned_flag, REMAINDER);
}

// FLOORDIV divisor, X, F; or FLOORDIV T, X, F, #v with T a free register:
// the constant is loaded into T and divided by like a register divisor.
static void floordiv_instruction(const instruction *i, const char *routine)
{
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

static void floormod_instruction(const instruction *i, const char *routine)
{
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
			imul_imm(RDX, RDX, int64_t(m));
		} else {
			movabs(scratch, m);
			imul(RDX, scratch);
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
static void div_rem_i_instruction(const instruction *i, bool remainder_flag, const char *routine)
{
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
				lea(RAX, RDX, RBP);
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
			mov_imm(RAX, 1);
			add(RAX, RDX);
		} else if (x == RAX) {
			add_imm(RAX, 1);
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
		int over = new_label();
		jump(X86_JC, over);
		mul(operand);
		define_label(over);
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
	// No multiplier of 64 bits exists for powers of two; they are shifts.
	return is_power_of_two(v);
}

static void div_ui_instruction(const instruction *i, const char *routine)
{
	uint64_t v;
	int x, f;
	if (unsigned_constant_operands(i, routine, v, x, f)) {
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

static void rem_ui_instruction(const instruction *i, const char *routine)
{
	uint64_t v;
	int x, f;
	if (unsigned_constant_operands(i, routine, v, x, f)) {
		remainder_by_power_of_two(x, int64_t(v), true, routine);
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
static void mulud_instruction(const instruction *i, const char *routine)
{
	int a = reg_of(i->parameters[0], routine);
	int b = reg_of(i->parameters[1], routine);
	if (a == b)
		internal_error(routine);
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

// DIVDU S, H, L: the unsigned 128-bit H:L divided by S; quotient to L,
// remainder to H.
static void divdu_instruction(const instruction *i, const char *routine)
{
	if (i->parameter_count != 3)
		internal_error(routine);
	int s = reg_of(i->parameters[0], routine);
	int h = reg_of(i->parameters[1], routine);
	int l = reg_of(i->parameters[2], routine);
	if (s == h || s == l || h == l)
		internal_error(routine);
	auto div = [&](const renaming &moved) { step(X86_DIV, {reg_operand(renamed(moved, s))}); };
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

void build_division_sequence(const instruction *i, const division_routine_names &names,
                             x86_sequence &built)
{
	built.count = 0;
	built.label_count = 0;
	built.divisor = nullptr;
	built.rename_count = 0;
	sequence = &built;
	switch (i->op) {
	case DIV: div_instruction(i, false, names.div); return;
	case DIVU: div_instruction(i, true, names.div); return;
	case MOD: rem_instruction(i, false, names.rem); return;
	case REMU: rem_instruction(i, true, names.rem); return;
	case DIVI: div_rem_i_instruction(i, false, names.div_rem_i); return;
	case REMI: div_rem_i_instruction(i, true, names.div_rem_i); return;
	case DIVUI: div_ui_instruction(i, names.div_ui); return;
	case REMUI: rem_ui_instruction(i, names.rem_ui); return;
	case FLOORDIV: floordiv_instruction(i, names.floordiv); return;
	case FLOORMOD: floormod_instruction(i, names.floormod); return;
	case MULUD: mulud_instruction(i, names.mulud); return;
	case DIVDU: divdu_instruction(i, names.divdu); return;
	default: internal_error("build_division_sequence");
	}
}
