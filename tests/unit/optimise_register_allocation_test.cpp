// The local register allocator: virtual registers end up in D0, D1, A0, A1,
// A2 (or FP0 to FP14), the value needed farthest ahead is evicted, and
// spilled values travel through slots below A7 as it was at block entry.
#include "driver/flags.h"
#include "graph/linearize.h"
#include "optimise/register_allocation.h"
#include "optimise_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct allocation_case {
	const char *name;
	std::function<void()> build;
	int address_count, data_count, float_count;
	uint32_t a_live, d_live, f_live, double_entry;
	const char *expected;
	int32_t spill_offset_after;   // free_spill_offset starts at 0
};

parameter r(int32_t reg) { return p_register(reg); }
parameter fr(int32_t reg) { return p_float_register(reg); }
parameter imm(int64_t v) { return p_immediate(v); }

void define(int32_t reg, int64_t value) { i_op2(MOVE, imm(value), r(reg)); }
void add(int32_t s, int32_t d) { i_op2(ADD, r(s), r(d)); }

const allocation_case allocation_cases[] = {
	{"within_the_machine_registers_nothing_changes",
	 [] { define(D(3), 1); define(A(2), 2); add(D(3), A(2)); }, 8, 8, 15, 0, 0, 0, 0,
	 "MOVE #1,D3\nMOVE #2,A2\nADD D3,A2\n", 0},
	// D8 .. D12 fill the five candidates; D13 evicts D8, the value used
	// last.  When D8 comes back, the dead D13 is dropped without a store.
	{"the_sixth_value_evicts_the_one_needed_farthest_ahead",
	 [] {
		 for (int k = 0; k < 6; ++k)
			 define(D(8 + k), k + 1);
		 for (int k = 12; k >= 8; --k)
			 add(D(k + 1), D(k));
		 i_move_r_id(D(8), 8, REGISTER_A5);
	 }, 8, 14, 8, 0, 0, 0, 0,
	 "MOVE #1,D0\nMOVE #2,D1\nMOVE #3,A0\nMOVE #4,A1\nMOVE #5,A2\n"
	 "MOVE D0,-8(A7)\nMOVE #6,D0\n"
	 "ADD D0,A2\nADD A2,A1\nADD A1,A0\nADD A0,D1\n"
	 "MOVE -8(A7),D0\nADD D1,D0\nMOVE D0,8(A5)\n", -8},
	// D8 is reloaded for a read only; evicting it again needs no store, and
	// its next reload uses the same slot.
	{"an_unchanged_reloaded_value_is_evicted_without_a_store",
	 [] {
		 for (int k = 0; k < 6; ++k)
			 define(D(8 + k), k + 1);
		 for (int k = 12; k >= 9; --k)
			 add(D(k + 1), D(k));
		 i_op2(CMP, imm(0), r(D(8)));
		 for (int k = 0; k < 4; ++k)
			 define(D(14 + k), 10 + k);
		 for (int k = 0; k < 3; ++k)
			 add(D(14 + k), D(17));
		 i_move_r_id(D(17), 0, REGISTER_A5);
		 i_move_r_id(D(9), 8, REGISTER_A5);
		 i_op2(CMP, imm(1), r(D(8)));
	 }, 8, 18, 8, 0, 0, 0, 0,
	 "MOVE #1,D0\nMOVE #2,D1\nMOVE #3,A0\nMOVE #4,A1\nMOVE #5,A2\n"
	 "MOVE D0,-8(A7)\nMOVE #6,D0\n"
	 "ADD D0,A2\nADD A2,A1\nADD A1,A0\nADD A0,D1\n"
	 "MOVE -8(A7),D0\nCMP #0,D0\n"
	 "MOVE #10,A0\nMOVE #11,A1\nMOVE #12,A2\nMOVE #13,D0\n"
	 "ADD A0,D0\nADD A1,D0\nADD A2,D0\nMOVE D0,(A5)\nMOVE D1,8(A5)\n"
	 "MOVE -8(A7),D0\nCMP #1,D0\n",
	 -8},
	// D0 arrives with a value that is read only by the last instruction;
	// D12 takes its register and EXG moves D12 out of D0's way.
	{"an_entry_value_read_late_is_spilled_and_reloaded",
	 [] {
		 for (int k = 0; k < 5; ++k)
			 define(D(8 + k), k + 1);
		 add(D(12), D(8));
		 add(D(8), D(9));
		 add(D(9), D(10));
		 add(D(10), D(11));
		 i_op2(EXG, r(D(12)), r(D(0)));
	 }, 8, 13, 8, 0, 1, 0, 0,
	 "MOVE #1,D1\nMOVE #2,A0\nMOVE #3,A1\nMOVE #4,A2\n"
	 "MOVE D0,-8(A7)\nMOVE #5,D0\n"
	 "ADD D0,D1\nADD D1,A0\nADD A0,A1\nADD A1,A2\n"
	 "MOVE D0,D1\nMOVE -8(A7),D0\nEXG D1,D0\n", -8},
	{"a_live_register_that_was_spilled_is_reloaded_at_the_end",
	 [] {
		 for (int k = 0; k < 5; ++k)
			 define(D(8 + k), k + 1);
		 for (int k = 0; k < 5; ++k)
			 i_op2(CMP, imm(0), r(D(8 + k)));
	 }, 8, 13, 8, 0, 1, 0, 0,
	 "MOVE #1,D1\nMOVE #2,A0\nMOVE #3,A1\nMOVE #4,A2\n"
	 "MOVE D0,-8(A7)\nMOVE #5,D0\n"
	 "CMP #0,D1\nCMP #0,A0\nCMP #0,A1\nCMP #0,A2\nCMP #0,D0\n"
	 "MOVE -8(A7),D0\n", -8},
	// The count of a register shift is moved through rcx (A0): the shifted
	// value must not live there.
	{"the_value_of_a_register_shift_leaves_a0",
	 [] {
		 define(D(8), 3); define(D(9), 1); define(D(10), 5);
		 i_op3(ROL_S, r(D(8)), r(D(10)), r(D(11)));
		 add(D(10), D(9));
	 }, 8, 12, 8, 0, 0, 0, 0,
	 "MOVE #3,D0\nMOVE #1,D1\nMOVE #5,A0\nMOVE A0,A1\nROL_S D0,A1,A0\nADD A1,D1\n", 0},
	{"ror_s_is_allocated_like_rol_s",
	 [] {
		 define(D(8), 3); define(D(9), 1); define(D(10), 5);
		 i_op3(ROR_S, r(D(8)), r(D(10)), r(D(11)));
		 add(D(10), D(9));
	 }, 8, 12, 8, 0, 0, 0, 0,
	 "MOVE #3,D0\nMOVE #1,D1\nMOVE #5,A0\nMOVE A0,A1\nROR_S D0,A1,A0\nADD A1,D1\n", 0},
	// Dividend and scratch of a division by a constant get two registers
	// even when every candidate is busy.
	{"divi_dividend_and_scratch_are_distinct",
	 [] {
		 for (int k = 0; k < 5; ++k)
			 define(D(8 + k), k + 1);
		 i_op3(DIVI, imm(7), r(D(8)), r(D(13)));
		 for (int k = 0; k < 5; ++k)
			 i_move_r_id(D(8 + k), 8 * k, REGISTER_A5);
	 }, 8, 14, 8, 0, 0, 0, 0,
	 "MOVE #1,D0\nMOVE #2,D1\nMOVE #3,A0\nMOVE #4,A1\nMOVE #5,A2\n"
	 "MOVE A2,-8(A7)\nDIVI #7,D0,A2\n"
	 "MOVE D0,(A5)\nMOVE D1,8(A5)\nMOVE A0,16(A5)\nMOVE A1,24(A5)\n"
	 "MOVE -8(A7),D0\nMOVE D0,32(A5)\n", -8},
	// Memory operands read their registers, also through an index pair
	// that two instructions share; A5 never leaves its register.
	{"registers_of_memory_operands_are_read",
	 [] {
		 i_op2(MOVE, p_indirect(-8, REGISTER_A5), r(A(8)));
		 define(D(8), 2);
		 parameter x = p_indexed(16, 3, REGISTER_A3, D(8));
		 i_op2(MOVE, x, r(D(9)));
		 i_op2(MOVE, x, r(D(10)));
		 add(D(10), D(9));
		 i_move_r_id(D(9), 0, A(8));
	 }, 9, 11, 8, 0, 0, 0, 0,
	 "MOVE -8(A5),D0\nMOVE #2,D1\nMOVE 16(a3,d1*8),A0\nMOVE 16(a3,d1*8),A1\nADD A1,A0\nMOVE A0,(D0)\n", 0},
	// Float32 values take 4-byte slots and move with FMOVES, doubles take
	// 8 bytes and FMOVE.
	{"float_values_spill_by_their_type",
	 [] {
		 i_op2(FMOVE, p_float_immediate(1.5), fr(8));
		 for (int k = 0; k < 15; ++k)
			 i_op2(FMOVES, p_float32_immediate(float(k)), fr(9 + k));
		 i_op2(FMOVES, p_float32_immediate(99.0f), fr(24));
		 i_op2(FADDS, fr(24), fr(24));
		 for (int k = 14; k >= 0; --k)
			 i_op2(FADDS, fr(9 + k), fr(9 + k));
		 i_op2(FMOVE, fr(8), p_indirect(0, REGISTER_A5));
	 }, 8, 8, 25, 0, 0, 0, 0,
	 nullptr, -12},
};

// The expected listing of float_values_spill_by_their_type: FP8 (a
// double, needed last) is evicted by the fifteenth float32, FP9 (the
// float32 needed last) by the sixteenth.
std::string float_spill_listing()
{
	std::string s = "FMOVE #1.5,FP0\n";
	for (int k = 0; k < 14; ++k)
		s += "FMOVES #" + std::to_string(k) + ",FP" + std::to_string(k + 1) + "\n";
	s += "FMOVE FP0,-8(A7)\nFMOVES #14,FP0\n";
	s += "FMOVES FP1,-12(A7)\nFMOVES #99,FP1\nFADDS FP1,FP1\n";
	s += "FADDS FP0,FP0\n";
	for (int k = 13; k >= 1; --k)
		s += "FADDS FP" + std::to_string(k + 1) + ",FP" + std::to_string(k + 1) + "\n";
	s += "FMOVES -12(A7),FP0\nFADDS FP0,FP0\n";
	s += "FMOVE -8(A7),FP0\nFMOVE FP0,(A5)\n";
	return s;
}

class register_allocation : public testing::TestWithParam<allocation_case> {};

TEST_P(register_allocation, rewrites_the_block)
{
	const allocation_case &c = GetParam();
	start_instruction_list();
	parallel_flag = 0;
	free_spill_offset = 0;
	c.build();
	allocate_block_registers(c.address_count, c.data_count, c.float_count, c.a_live, c.d_live, c.f_live,
	                         c.double_entry);
	if (c.expected != nullptr) {
		EXPECT_EQ(current_listing(), c.expected);
	} else {
		EXPECT_EQ(current_listing(), float_spill_listing());
	}
	EXPECT_EQ(free_spill_offset, c.spill_offset_after);
}

INSTANTIATE_TEST_SUITE_P(cases, register_allocation, testing::ValuesIn(allocation_cases),
                         [](const testing::TestParamInfo<allocation_case> &info) { return info.param.name; });

} // namespace

namespace {

void start_allocation()
{
	start_instruction_list();
	parallel_flag = 0;
	free_spill_offset = 0;
}

// Positions beyond 16 bits: the entry value of D0, read only at the end of
// a block of 100 000 instructions, is still the value needed farthest ahead
// and is the one spilled, once, and reloaded before its read.
TEST(register_allocation, positions_do_not_wrap_in_long_blocks)
{
	start_allocation();
	for (int k = 0; k < 5; ++k)
		define(D(8 + k), k);
	for (int n = 0; n < 100000; ++n)
		add(D(8 + n % 5), D(8 + (n + 1) % 5));
	add(D(0), D(8));
	allocate_block_registers(8, 13, 8, 0, 0, 0, 0);
	int stores = 0, loads = 0;
	for (instruction *i = first_instruction; i != nullptr; i = i->next) {
		if (i->op == MOVE && i->parameters[1].mode == P_INDIRECT)
			++stores;
		if (i->op == MOVE && i->parameters[0].mode == P_INDIRECT)
			++loads;
	}
	EXPECT_EQ(stores, 1);
	EXPECT_EQ(loads, 1);
	EXPECT_EQ(free_spill_offset, -8);
	instruction *load = last_instruction->previous;
	ASSERT_EQ(load->op, MOVE);
	EXPECT_EQ(load->parameters[0].offset, -8);
	EXPECT_EQ(load->parameters[1].data.reg, REGISTER_D0);
}

// The spill area lies below both stack tops: slots start below the first
// free offset the block end set.
TEST(register_allocation, slots_start_below_the_first_free_offset)
{
	start_allocation();
	free_spill_offset = -16;
	for (int k = 0; k < 6; ++k)
		define(D(8 + k), k);
	for (int k = 0; k < 6; ++k)
		i_move_r_id(D(8 + k), 8 * k, REGISTER_A5);
	allocate_block_registers(8, 14, 8, 0, 0, 0, 0);
	EXPECT_EQ(free_spill_offset, -24);
	EXPECT_NE(current_listing().find("MOVE A2,-24(A7)\n"), std::string::npos);
}

struct error_case {
	const char *name;
	std::function<void()> build;
	const char *message;
};

const error_case error_cases[] = {
	{"call_inside_the_block", [] { define(D(8), 1); i_jsr_l(nullptr); }, "store_next_uses"},
	{"btst_is_not_allocated", [] { define(D(8), 1); i_op2(BTST, imm(2), p_indirect(0, A(0))); },
	 "store_next_uses"},
	{"virtual_read_before_written", [] { add(D(8), D(0)); }, "store_next_uses"},
	{"register_beyond_the_defined_count", [] { define(D(20), 1); }, "store_next_uses"},
	// Six integer registers in one instruction: five candidates cannot hold
	// them.
	{"more_operands_than_candidates",
	 [] {
		 for (int k = 0; k < 3; ++k) {
			 define(A(8 + k), 0);
			 define(D(8 + k), 0);
		 }
		 i_op4(FLOORDIV, p_indexed(0, 0, A(8), D(8)), p_indexed(0, 0, A(9), D(9)),
		       p_indexed(0, 0, A(10), D(10)), imm(3));
	 },
	 "allocate_registers"},
};

class register_allocation_death : public testing::TestWithParam<error_case> {};

TEST_P(register_allocation_death, internal_error)
{
	const error_case &c = GetParam();
	start_allocation();
	c.build();
	EXPECT_EXIT(allocate_block_registers(11, 11, 8, 0, 0, 0, 0), testing::ExitedWithCode(255),
	            std::string("Internal error in function: ") + c.message);
}

INSTANTIATE_TEST_SUITE_P(cases, register_allocation_death, testing::ValuesIn(error_cases),
                         [](const testing::TestParamInfo<error_case> &info) { return info.param.name; });

} // namespace
