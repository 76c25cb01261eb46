// The division, remainder and double-word sequences and the real
// comparisons, run natively: the
// encoded bytes (plain x86-64 without relocations) are wrapped in an adapter
// that loads every register from an array and stores them back, copied into
// an executable page and called.  Results are checked against C++
// arithmetic, and every register the sequence must keep is checked too.
#include "encoder_test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace encoder_test;

namespace {

// x86 number to abstract register.
int32_t abstract_of(int x86)
{
	// Indexed by the x86 encoding number, so entry 4 (rsp) is A(7) and entry 10 (R10) is D(2). The
	// tests choose registers by x86 number because the adapter and the state array use those
	// numbers, and translate here only when building instructions.
	static const int32_t table[16] = {D(0), A(0), A(1), D(1), A(7), A(4), A(5), A(6),
	                                  A(2), A(3), D(2), D(3), D(4), D(5), D(6), D(7)};
	return table[x86];
}

// Writes push directly as bytes: 0x50 plus the low three bits of the number, with the prefix 0x41
// supplying the fourth bit for R8 to R15. R12 becomes 41 54.
void emit_push(int r)
{
	if (r >= 8)
		emit_code_byte(0x41);
	emit_code_byte(uint8_t(0x50 + (r & 7)));
}

// The counterpart of emit_push, based on 0x58; R12 becomes 41 5C.
void emit_pop(int r)
{
	if (r >= 8)
		emit_code_byte(0x41);
	emit_code_byte(uint8_t(0x58 + (r & 7)));
}

// 0x8B is mov from memory to register and 0x89 is mov from register to memory. In both the
// register goes in the reg field, so the two are passed to encode_modrm with the same operand
// order.
const x86_opcode load_op{0, REX_W, 1, {0x8B, 0, 0}};
const x86_opcode store_op{0, REX_W, 1, {0x89, 0, 0}};
// The registers that the System V calling convention makes a callee preserve. They are pushed in
// this order and popped in reverse, so the pop loop's starting index must follow the length of
// this list.
const int callee_saved[] = {RBX, RBP, R12, R13, R14, R15};

using machine_state = uint64_t[16];

// Runs the current instruction list with the registers of state (rsp is
// ignored); afterwards state holds the registers as the code left them.
void run_sequence(machine_state &state)
{
	// The instruction list is encoded again on each call, behind whatever the image already holds.
	// A test can therefore build its instructions once and run them for many inputs without
	// calling start_encoding again.
	std::vector<uint8_t> body;
	{
		// Remembers where this call's code begins, so that only this adapter is copied out and not
		// those of earlier calls.
		uint32_t start = code_offset();
		for (int r : callee_saved)
			emit_push(r);
		// The state pointer arrives in RDI. It is kept on the stack because the sequence under
		// test gets its own value in RDI and may change it.
		emit_push(RDI);
		// RSP is left alone because the pushed values are reached through it. RDI is left for last
		// because it is the base address of these loads.
		for (int r = 0; r < 16; ++r)
			if (r != RSP && r != RDI)
				encode_modrm(load_op, r, rm_base_displacement(RDI, 8 * r));
		// Overwrites the base with its own slot, state[7]. From here until the reload below, the
		// only copy of the state pointer is the one on the stack.
		encode_modrm(load_op, RDI, rm_base_displacement(RDI, 8 * RDI));
		as_instructions(first_instruction);
		// Saves the RDI left by the sequence, which puts the state pointer one word further up, at
		// 8(rsp). This relies on the sequence leaving RSP as it found it.
		emit_push(RDI);
		encode_modrm(load_op, RDI, rm_base_displacement(RSP, 8));
		for (int r = 0; r < 16; ++r)
			if (r != RSP && r != RDI)
				encode_modrm(store_op, r, rm_base_displacement(RDI, 8 * r));
		// RAX has been stored already, so it is free to carry the sequence's RDI from the stack to
		// its slot.
		emit_pop(RAX);
		encode_modrm(store_op, RAX, rm_base_displacement(RDI, 8 * RDI));
		// Removes the saved state pointer, so that the callee-saved values are on top of the stack
		// again.
		emit_pop(RDI);
		for (int k = 5; k >= 0; --k)
			emit_pop(callee_saved[k]);
		// A plain near return to run_sequence.
		emit_code_byte(0xC3);
		body = code_bytes(start);
	}
	// The bytes are moved to another address with no relocation applied, so a sequence that refers
	// to a label or to the data section can't run this way. The check covers all relocations
	// recorded since the last start_encoding.
	ASSERT_TRUE(code_relocations().empty());
	void *page = mmap(nullptr, body.size(), PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(page, MAP_FAILED);
	std::memcpy(page, body.data(), body.size());
	// The array decays to a pointer, which the calling convention passes in RDI, where the adapter
	// expects it.
	reinterpret_cast<void (*)(uint64_t *)>(page)(state);
	munmap(page, body.size());
}

void fill_sentinels(machine_state &state)
{
	// The values differ between registers, so a register that received another's content is
	// noticed as well as one that was overwritten. Register 1 gets 0x5E5E000000001111 and register
	// 15 gets 0x5E5E00000000FFFF.
	for (int r = 0; r < 16; ++r)
		state[r] = 0x5E5E000000000000ull + uint64_t(r) * 0x1111;
}

// Checks that every register outside changed keeps its sentinel value.
void expect_kept(const machine_state &before, const machine_state &after, std::initializer_list<int> changed)
{
	for (int r = 0; r < 16; ++r) {
		// The adapter neither loads nor stores RSP, so its slot says nothing about the sequence. A
		// change of RBP is accepted without being listed in changed.
		if (r == RSP || r == RBP)
			continue;
		bool may_change = false;
		for (int c : changed)
			may_change |= c == r;
		if (!may_change)
			EXPECT_EQ(before[r], after[r]) << "register " << r << " not kept";
	}
}

// Values around zero and around the divisors, the extremes, and exact multiples. 6700417 * 641 is
// 2^32 + 1, so it divides evenly by three of the constant divisors, while 640 and 642 lie on
// either side of a quotient step for 641.
const int64_t signed_dividends[] = {
	INT64_MIN, INT64_MIN + 1, -1000000000000000000LL, -6700417LL * 641, -1000000007, -642, -641, -640,
	-10, -7, -6, -3, -2, -1, 0, 1, 2, 3, 6, 7, 10, 640, 641, 642, 1000000007, 6700417LL * 641,
	1000000000000000000LL, INT64_MAX - 1, INT64_MAX, 0x123456789abcdefLL, -0x123456789abcdefLL,
};

// Includes both sides of 2^32 and of 2^63, where a sequence that treats the dividend as signed or
// as 32 bits wide would give another quotient.
const uint64_t unsigned_dividends[] = {
	0, 1, 2, 3, 6, 7, 10, 640, 641, 999, 1000, 1001, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull,
	0x8000000000000000ull, 0x8000000000000001ull, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFFFFFFFFFFull,
	0x123456789abcdef0ull, 0xfedcba9876543210ull, 18446744073709551557ull,
};

// C++ division truncates toward zero, so the quotient is one too large when there is a remainder
// whose sign differs from the divisor's. For -7 and 3, q is -2 and r is -1, which gives -3. The
// divisor must not be 0, and INT64_MIN must not be paired with -1.
int64_t floor_div(int64_t x, int64_t d)
{
	int64_t q = x / d, r = x % d;
	return (r != 0 && ((r < 0) != (d < 0))) ? q - 1 : q;
}

// Moves a nonzero remainder to the sign of the divisor: -7 and 3 give r = -1 and then 2, while 7
// and -3 give r = 1 and then -2. Together with floor_div this keeps x == q * d + r.
int64_t floor_mod(int64_t x, int64_t d)
{
	int64_t r = x % d;
	return (r != 0 && ((r < 0) != (d < 0))) ? r + d : r;
}

struct arrangement {
	int x;   // dividend and result
	int f;   // free register
};
// RAX and RDX are the fixed operands of the x86 one-operand multiply and divide. The pairs place X
// and F in both of them, in one of them and in neither, since each placement needs different moves
// around the multiplication.
const arrangement constant_arrangements[] = {
	{RAX, RDX}, {RAX, R10}, {RDX, RAX}, {RDX, RCX}, {RBX, RAX}, {RBX, RDX}, {R12, R11}, {RCX, R13},
};

TEST(encoder_division, signed_by_constants)
{
	// Neither 0, 1 nor -1 is in the list, so the C++ expression for the expected value is defined
	// for INT64_MIN too.
	const int64_t divisors[] = {3, 5, 7, 10, 25, 641, 6700417, 1000000007, (1LL << 32) + 1, (1LL << 40) + 3,
	                            INT64_MAX, -3, -7, -10, -641, -1000000007, -INT64_MAX, 2, -2, 4, 1LL << 62};
	for (int remainder : {0, 1})
		for (const arrangement &a : constant_arrangements)
			for (int64_t v : divisors) {
				// One encoding serves all the dividends of this divisor and arrangement.
				start_encoding();
				emit(remainder ? REMI : DIVI, {imm(v), r(abstract_of(a.x)), r(abstract_of(a.f))});
				for (int64_t x : signed_dividends) {
					machine_state before, after;
					fill_sentinels(before);
					before[a.x] = uint64_t(x);
					// The array before stays as the reference for expect_kept, and only the copy
					// is handed to the generated code.
					std::memcpy(after, before, sizeof before);
					run_sequence(after);
					int64_t expected = remainder ? x % v : x / v;
					ASSERT_EQ(int64_t(after[a.x]), expected)
					    << (remainder ? "REMI " : "DIVI ") << x << " by " << v << ", X " << a.x << " F " << a.f;
					// F may hold anything afterwards; the registers not listed must still have
					// their sentinels.
					expect_kept(before, after, {a.x, a.f});
				}
			}
}

TEST(encoder_division, unsigned_by_constants)
{
	// All divisors are below 2^63, so the conversion to the signed immediate keeps their value.
	// The dividends do go above 2^63.
	const uint64_t divisors[] = {3, 5, 6, 7, 10, 12, 641, 1000, 6700417, (1ull << 32) + 1, (1ull << 62) + 1,
	                             0x7FFFFFFFFFFFFFFFull, 0x5555555555555555ull, 2, 8, 1ull << 40, 1ull << 62};
	for (int remainder : {0, 1})
		for (const arrangement &a : constant_arrangements)
			for (uint64_t v : divisors) {
				start_encoding();
				emit(remainder ? REMUI : DIVUI, {imm(int64_t(v)), r(abstract_of(a.x)), r(abstract_of(a.f))});
				for (uint64_t x : unsigned_dividends) {
					machine_state before, after;
					fill_sentinels(before);
					before[a.x] = x;
					std::memcpy(after, before, sizeof before);
					run_sequence(after);
					ASSERT_EQ(after[a.x], remainder ? x % v : x / v)
					    << (remainder ? "REMUI " : "DIVUI ") << x << " by " << v << ", X " << a.x << " F " << a.f;
					expect_kept(before, after, {a.x, a.f});
				}
			}
}

TEST(encoder_division, multipliers_of_the_worked_examples)
{
	// The multiplier for 3 is (2^65 + 1) / 3, rounded up, and the one for 7 is (2^66 - 1) / 7,
	// rounded down. The shift is what remains of the exponent after taking the high 64 bits of the
	// product: 65 - 64 = 1 and 66 - 64 = 2. The divisors 7, 3 and 1000 each select a different
	// method.
	unsigned_magic seven = unsigned_division_magic(7);
	EXPECT_EQ(seven.method, 2);
	EXPECT_EQ(seven.multiplier, 0x9249249249249249ull);
	EXPECT_EQ(seven.shift, 2);
	unsigned_magic three = unsigned_division_magic(3);
	EXPECT_EQ(three.method, 0);
	EXPECT_EQ(three.multiplier, 0xAAAAAAAAAAAAAAABull);
	EXPECT_EQ(three.shift, 1);
	EXPECT_EQ(unsigned_division_magic(1000).method, 1);
}

TEST(encoder_division, powers_of_two)
{
	const int x86s[] = {RAX, RDX, RBX, R13};
	for (int d : x86s)
		for (int k = 0; k < 64; ++k)
			for (int op = 0; op < 4; ++op) {
				// DIV 2^k (k < 63), MOD +-2^k, DIVU 2^k, REMU 2^k (k >= 1).
				int64_t v = int64_t(uint64_t(1) << k);
				// 2^63 is not a positive signed number, so DIV leaves it out, and the two
				// remainder operations start at 2^1.
				if ((op == 0 && k == 63) || ((op == 1 || op == 3) && k == 0))
					continue;
				for (int negative : {0, 1}) {
					if (negative && op != 1)
						continue;
					// Negates in unsigned arithmetic, because for k = 63 v is INT64_MIN, whose
					// signed negation would overflow. The result is then INT64_MIN again.
					int64_t immediate = negative ? int64_t(0 - uint64_t(v)) : v;
					start_encoding();
					static const opcode ops[] = {DIV, MOD, DIVU, REMU};
					emit(ops[op], {imm(immediate), r(abstract_of(d))});
					for (int64_t x : signed_dividends) {
						machine_state before, after;
						fill_sentinels(before);
						before[d] = uint64_t(x);
						std::memcpy(after, before, sizeof before);
						run_sequence(after);
						uint64_t ux = uint64_t(x), uv = uint64_t(v);
						// Widened to 128 bits so that 2^63 can be a positive modulus. A truncated
						// remainder doesn't depend on the divisor's sign, so the same m gives the
						// expected value for +2^k and -2^k. With k = 63, x = INT64_MIN gives 0 and
						// the other dividends give x itself.
						__int128 m = k == 63 ? (__int128(1) << 63) : __int128(v);
						int64_t expected = op == 0   ? x / v
						                   : op == 1 ? int64_t(__int128(x) - (__int128(x) / m) * m)
						                   : op == 2 ? int64_t(ux / uv)
						                             : int64_t(ux % uv);
						ASSERT_EQ(int64_t(after[d]), expected) << opcode_names[ops[op]] << " " << x << " by " << immediate;
						// These forms name no free register, so any other register that the
						// sequence uses must be restored.
						expect_kept(before, after, {d});
					}
				}
			}
}

struct register_arrangement {
	int divisor;
	int x;
	int f;
};
// The divisor, X and F take turns in RAX and RDX. A divisor in either one is in the way of the
// hardware division and has to be moved first, yet must hold its value again at the end.
const register_arrangement register_arrangements[] = {
	{RBX, RAX, R10}, {RDX, RAX, R10}, {RCX, RDX, RBX}, {RAX, RDX, R11}, {RAX, RBX, R10}, {RDX, RBX, RAX},
	{R13, R12, RDX}, {RCX, R12, RAX}, {RDX, RCX, R8},
};

// The unsigned operations use the same bit patterns, so -1 also tests division by 2^64 - 1 and
// INT64_MIN division by 2^63.
const int64_t register_divisors[] = {1, -1, 2, -2, 3, -3, 7, -7, 10, 641, -641, INT64_MAX, INT64_MIN, 1000000007};

TEST(encoder_division, by_registers)
{
	const opcode ops[] = {DIV, MOD, DIVU, REMU, FLOORDIV, FLOORMOD};
	for (opcode op : ops)
		for (const register_arrangement &a : register_arrangements) {
			start_encoding();
			// The floor forms take F as a third operand; the other forms have only the divisor and
			// X.
			if (op == FLOORDIV || op == FLOORMOD)
				emit(op, {r(abstract_of(a.divisor)), r(abstract_of(a.x)), r(abstract_of(a.f))});
			else
				emit(op, {r(abstract_of(a.divisor)), r(abstract_of(a.x))});
			for (int64_t v : register_divisors)
				for (int64_t x : signed_dividends) {
					bool is_signed = op != DIVU && op != REMU;
					// This quotient doesn't fit in 64 bits: C++ leaves it undefined and the
					// processor traps, which the death test below checks. The unsigned operations
					// still run this pair.
					if (is_signed && x == INT64_MIN && v == -1)
						continue;
					machine_state before, after;
					fill_sentinels(before);
					before[a.x] = uint64_t(x);
					before[a.divisor] = uint64_t(v);
					std::memcpy(after, before, sizeof before);
					run_sequence(after);
					uint64_t ux = uint64_t(x), uv = uint64_t(v);
					int64_t expected = op == DIV        ? x / v
					                   : op == MOD      ? x % v
					                   : op == DIVU     ? int64_t(ux / uv)
					                   : op == REMU     ? int64_t(ux % uv)
					                   : op == FLOORDIV ? floor_div(x, v)
					                                    : floor_mod(x, v);
					ASSERT_EQ(int64_t(after[a.x]), expected)
					    << opcode_names[op] << " " << x << " by " << v << " divisor " << a.divisor << " X " << a.x;
					// The divisor register is not listed, so it is checked to hold v as before.
					expect_kept(before, after, {a.x, a.f});
				}
		}
}

TEST(encoder_division, memory_divisors_through_moved_registers)
{
	// The divisor's base is one of the registers the sequence moves.
	static int64_t divisor_word;
	for (int base : {RAX, RDX, RBX})
		for (int d : {RAX, RDX, RBX, R12}) {
			// One register can't hold both the address and the dividend.
			if (base == d)
				continue;
			for (int indexed : {0, 1})
				for (opcode op : {DIV, MOD}) {
					start_encoding();
					// The indexed operand addresses base + 8 + (R13 << 3), the other one base + 8.
					if (indexed)
						emit(op, {idx(8, abstract_of(base), abstract_of(R13), 3), r(abstract_of(d))});
					else
						emit(op, {ind(8, abstract_of(base)), r(abstract_of(d))});
					for (int64_t x : {int64_t(INT64_MIN + 1), int64_t(-7), int64_t(7), int64_t(1000000007)})
						for (int64_t v : {int64_t(3), int64_t(-4), int64_t(641)}) {
							divisor_word = v;
							machine_state before, after;
							fill_sentinels(before);
							before[d] = uint64_t(x);
							before[R13] = 2;
							// Undoes the operand's address arithmetic. With R13 = 2 the index adds
							// 2 << 3 = 16, so the base is set 24 bytes below divisor_word, or 8
							// bytes below without an index. The address is thus in a register and
							// needs no relocation.
							before[base] = uint64_t(reinterpret_cast<uintptr_t>(&divisor_word)) - 8 - (indexed ? 16 : 0);
							std::memcpy(after, before, sizeof before);
							run_sequence(after);
							ASSERT_EQ(int64_t(after[d]), op == DIV ? x / v : x % v)
							    << opcode_names[op] << " base " << base << " X " << d << " indexed " << indexed;
							// The base and the index are not listed, so a base that the sequence
							// moved out of RAX or RDX must be back in place.
							expect_kept(before, after, {d});
						}
				}
		}
}

TEST(encoder_division, floor_division_by_constants)
{
	// FLOORDIV T, X, F, #v: T receives the divisor.
	const int64_t divisors[] = {3, 7, 10, -3, -7, 641, -1000000007, INT64_MAX, 6};
	const int t_registers[] = {RAX, RDX, R11};
	for (int t : t_registers)
		for (const arrangement &a : constant_arrangements) {
			// T, X and F have to be three different registers.
			if (a.x == t || a.f == t)
				continue;
			for (int64_t v : divisors) {
				start_encoding();
				emit(FLOORDIV, {r(abstract_of(t)), r(abstract_of(a.x)), r(abstract_of(a.f)), imm(v)});
				for (int64_t x : signed_dividends) {
					machine_state before, after;
					fill_sentinels(before);
					before[a.x] = uint64_t(x);
					std::memcpy(after, before, sizeof before);
					run_sequence(after);
					ASSERT_EQ(int64_t(after[a.x]), floor_div(x, v)) << x << " by " << v << " T " << t << " X " << a.x;
					// T is allowed to change because it is filled with the divisor; its sentinel
					// on entry shows that the sequence doesn't depend on what it held.
					expect_kept(before, after, {a.x, a.f, t});
				}
			}
		}
}

TEST(encoder_division, double_word)
{
	const int pairs[][2] = {{RDX, RAX}, {RBX, RAX}, {RAX, RDX}, {RAX, RBX}, {RDX, RBX}, {RBX, RDX}, {RBX, R12}};
	const uint64_t values[] = {0, 1, 3, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x123456789abcdef0ull};
	for (const auto &p : pairs) {
		int high = p[0], low = p[1];
		start_encoding();
		// Both registers are factors on entry. Afterwards the first holds the upper 64 bits of the
		// product and the second the lower 64 bits.
		emit(MULUD, {r(abstract_of(high)), r(abstract_of(low))});
		for (uint64_t a : values)
			for (uint64_t b : values) {
				machine_state before, after;
				fill_sentinels(before);
				before[high] = a;
				before[low] = b;
				std::memcpy(after, before, sizeof before);
				run_sequence(after);
				unsigned __int128 product = (unsigned __int128)a * b;
				ASSERT_EQ(after[high], uint64_t(product >> 64)) << "MULUD high " << high << " low " << low;
				ASSERT_EQ(after[low], uint64_t(product));
				expect_kept(before, after, {high, low});
			}
	}
	const int triples[][3] = {{RBX, RDX, RAX}, {RBX, RAX, RDX}, {RCX, RDX, RBX}, {RAX, RDX, RBX}, {RDX, RAX, RBX},
	                          {RCX, RAX, RBX}, {RDX, RBX, RAX}, {RAX, RBX, RDX}, {RCX, RBX, RAX}, {R13, RBX, R12}};
	for (const auto &t : triples) {
		// The dividend is high * 2^64 + low. The quotient replaces low and the remainder replaces
		// high.
		int divisor = t[0], high = t[1], low = t[2];
		start_encoding();
		emit(DIVDU, {r(abstract_of(divisor)), r(abstract_of(high)), r(abstract_of(low))});
		for (uint64_t v : {3ull, 641ull, 0xFFFFFFFFFFFFFFFFull})
			for (uint64_t h : {0ull, 1ull, 2ull})
				for (uint64_t l : values) {
					machine_state before, after;
					fill_sentinels(before);
					before[divisor] = v;
					before[high] = h;
					before[low] = l;
					std::memcpy(after, before, sizeof before);
					run_sequence(after);
					unsigned __int128 dividend = ((unsigned __int128)h << 64) | l;
					ASSERT_EQ(after[low], uint64_t(dividend / v)) << "DIVDU " << divisor << " " << high << " " << low;
					ASSERT_EQ(after[high], uint64_t(dividend % v));
					expect_kept(before, after, {high, low});
				}
	}
}

// Register forms raise the processor's divide error, as the hardware
// division does, for a zero divisor and for -2^63 / -1.
void run_one_division(opcode op, int64_t x, int64_t v)
{
	start_encoding();
	// By the table in abstract_of, D(1) is RBX, D(2) is R10 and D(3) is R11, which is why the
	// state below is filled at RBX and R10.
	if (op == FLOORDIV || op == FLOORMOD)
		emit(op, {r(D(1)), r(D(2)), r(D(3))});
	else
		emit(op, {r(D(1)), r(D(2))});
	machine_state state;
	fill_sentinels(state);
	state[R10] = uint64_t(x);
	state[RBX] = uint64_t(v);
	run_sequence(state);
}

TEST(encoder_division_death, overflow_and_zero_trap)
{
	// EXPECT_EXIT runs the division in a child process, so the signal ends the child and not the
	// test program. The remainder operations trap on INT64_MIN and -1 as well, since the x86
	// instruction computes the quotient along with the remainder.
	for (opcode op : {DIV, MOD, FLOORDIV, FLOORMOD}) {
		EXPECT_EXIT(run_one_division(op, INT64_MIN, -1), testing::KilledBySignal(SIGFPE), "") << opcode_names[op];
		EXPECT_EXIT(run_one_division(op, 5, 0), testing::KilledBySignal(SIGFPE), "") << opcode_names[op];
	}
}

} // namespace

namespace {

// The real comparisons with NaN operands: EQ, GT, LT give 0; their
// complements NE, LE, GE give 1.
TEST(encoder_float, set_on_real_comparison_with_unordered_operands)
{
	// The adapter loads only integer registers, so the sequence fetches its real operands from
	// here, through the address in RBX, which is D(1).
	static double operands[2];
	const double nan = __builtin_nan("");
	// LE and GE are written as negated opposites because a <= b is false for a NaN, whereas these
	// instructions must give 1.
	const struct {
		opcode op;
		bool (*holds)(double, double);
	} sets[] = {
	    {FSEQ, [](double a, double b) { return a == b; }}, {FSNE, [](double a, double b) { return a != b; }},
	    {FSLT, [](double a, double b) { return a < b; }},  {FSLE, [](double a, double b) { return !(a > b); }},
	    {FSGT, [](double a, double b) { return a > b; }},  {FSGE, [](double a, double b) { return !(a < b); }},
	};
	const double values[] = {-1.5, 0.0, 2.0, nan};
	// RSI and R12 need a REX prefix to be named as byte registers on x86; without it the encoding
	// for RSI's low byte would mean DH.
	for (const auto &set : sets)
		for (int destination : {RAX, RSI, R12}) {
			start_encoding();
			emit(FMOVE, {ind(0, D(1)), fr(0)});
			emit(FMOVE, {ind(8, D(1)), fr(9)});
			// The second operand is the left side of the comparison: FP0 holds a and FP9 holds b,
			// so FSLT answers a < b.
			emit(FCMP, {fr(9), fr(0)});
			emit(set.op, {r(abstract_of(destination))});
			for (double a : values)
				for (double b : values) {
					operands[0] = a;
					operands[1] = b;
					machine_state state;
					fill_sentinels(state);
					state[RBX] = uint64_t(reinterpret_cast<uintptr_t>(operands));
					run_sequence(state);
					// Compares all 64 bits, so the sentinel's upper bits must have been cleared
					// and not just the low byte set.
					EXPECT_EQ(state[destination], set.holds(a, b) ? 1u : 0u)
					    << opcode_names[set.op] << " " << a << ", " << b;
				}
		}
}

// Constants and masks in the data image: doubles 8-aligned in their
// section, masks 16-aligned and placed once per file.
TEST(encoder_float, constants_and_masks_in_data)
{
	start_encoding();
	// Takes up offset 0 with one 4-byte word, so the mask that follows has to be padded up to 16.
	emit_data_word(0x11);
	emit(FABS, {fr(1), fr(1)});
	emit(FADD, {fimm(2.5), fr(1)});
	emit(FABS, {fr(2), fr(2)});
	emit(FNEGS, {f32imm(1.0f), fr(3)});
	as_instructions(first_instruction);
	std::vector<uint32_t> words;
	for (uint32_t offset = 0; offset < data_offset(); offset += 4)
		words.push_back(data_word_at(offset));
	uint64_t bits;
	double two_and_a_half = 2.5;
	std::memcpy(&bits, &two_and_a_half, sizeof bits);
	float one = 1.0f;
	uint32_t one_bits;
	std::memcpy(&one_bits, &one, sizeof one_bits);
	// The second FABS adds nothing because it shares the mask at 16. The float constant ends at
	// 44, which leaves one padding word before the next mask.
	const std::vector<uint32_t> expected = {
	    0x11, 0, 0, 0,                                          // the absolute-value mask at 16
	    0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF,
	    uint32_t(bits), uint32_t(bits >> 32),                   // 2.5 at 32
	    one_bits,                                               // 1.0f at 40, no alignment
	    0,                                                      // the single sign mask at 48
	    0x80000000, 0x80000000, 0x80000000, 0x80000000,
	};
	EXPECT_EQ(words, expected);
	EXPECT_EQ(object_writer.current_data_section->alignment, 4);
	std::vector<uint32_t> targets;
	for (const relocation_seen &r : code_relocations()) {
		EXPECT_EQ(r.kind, RELOCATION_RELATIVE_DATA);
		targets.push_back(uint32_t(r.target->offset));
	}
	// In instruction order: FABS uses the mask at 16, FADD the constant at 32, the second FABS the
	// mask at 16 again, and FNEGS first its constant at 40 and then its mask at 48.
	EXPECT_EQ(targets, (std::vector<uint32_t>{16, 32, 16, 40, 48}));
}

} // namespace
