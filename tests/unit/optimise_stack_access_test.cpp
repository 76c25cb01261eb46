// The stack access optimisation: pushes, pops and A7 adjustments replace the
// block-end move of A7, and no access is ever left below the moving A7.
#include "optimise/stack_access.h"
#include "optimise_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct stack_case {
	const char *name;
	std::function<void()> build;
	// Bytes the end of the block still has to add to A7, handed to the pass by pointer. A negative
	// value leaves the stack deeper.
	int32_t b_displacement;
	const char *expected;
	// What the pass leaves in that variable: the input minus the net movement of A7 by the
	// rewritten instructions. With 0 going in and a LEA of -24, 24 remains to be added back.
	int32_t remaining;
};

// An ADD from memory becomes neither a push nor a pop here, so with a negative offset each one
// depends on a LEA to bring its word within reach.
void add_below(int n, int32_t offset)
{
	for (int k = 0; k < n; ++k)
		i_op2(ADD, p_indirect(offset, REGISTER_A7), p_register(D(0)));
}

// Offsets in build count from A7 at block entry, those in expected from A7 as already moved: after
// one push, entry offset 16 is written 24(A7).
const stack_case stack_cases[] = {
	{"push_of_one_word", [] { i_move_r_id(D(0), -8, REGISTER_A7); }, -8,
	 "MOVE D0,-(A7)\n", 0},
	{"pop_of_the_top_word", [] { i_move_id_r(0, REGISTER_A7, D(0)); }, 8,
	 "MOVE (A7)+,D0\n", 0},
	{"no_pop_when_the_word_is_read_again",
	 [] { i_move_id_r(0, REGISTER_A7, D(0)); i_op2(ADD, p_indirect(0, REGISTER_A7), p_register(D(1))); }, 8,
	 "MOVE (A7),D0\nADD (A7),D1\n", 8},
	{"no_pop_when_the_block_keeps_the_word", [] { i_move_id_r(0, REGISTER_A7, D(0)); }, 0,
	 "MOVE (A7),D0\n", 0},
	{"store_two_words_below_the_top", [] { i_move_r_id(D(0), -16, REGISTER_A7); }, -16,
	 "LEA -16(A7),A7\nMOVE D0,(A7)\n", 0},
	{"load_below_the_top", [] { i_move_id_r(-24, REGISTER_A7, D(0)); }, 0,
	 "LEA -24(A7),A7\nMOVE (A7),D0\n", 24},
	{"words_above_the_top_after_pushes",
	 [] { i_move_r_id(D(0), -8, REGISTER_A7); i_move_id_r(16, REGISTER_A7, D(1)); }, -8,
	 "MOVE D0,-(A7)\nMOVE 24(A7),D1\n", 0},
	{"other_instructions_share_one_adjustment",
	 [] { i_op2(ADD, p_indirect(-16, REGISTER_A7), p_register(D(0)));
	      // This operand is above the deepest one, so the same LEA serves it: -8 + 16 = 8.
	      i_op2(CMP, p_indirect(-8, REGISTER_A7), p_register(D(1))); }, 0,
	 "LEA -16(A7),A7\nADD (A7),D0\nCMP 8(A7),D1\n", 16},
	{"a_later_lower_operand_deepens_the_pending_adjustment",
	 [] { i_op2(ADD, p_indirect(-8, REGISTER_A7), p_register(D(0)));
	      // The LEA already stands before the ADD, so lowering it from -8 to -24 also changes the
	      // ADD's operand to -8 + 24 = 16.
	      i_op2(SUB, p_indirect(-24, REGISTER_A7), p_register(D(1))); }, 0,
	 "LEA -24(A7),A7\nADD 16(A7),D0\nSUB (A7),D1\n", 24},
	{"a_move_settles_the_pending_adjustment",
	 [] { i_op2(ADD, p_indirect(-16, REGISTER_A7), p_register(D(0)));
	      // With A7 at -16 this store is exactly one word lower and becomes a push, so the LEA
	      // isn't deepened to -24.
	      i_move_r_id(D(1), -24, REGISTER_A7); }, -24,
	 "LEA -16(A7),A7\nADD (A7),D0\nMOVE D1,-(A7)\n", 0},
	{"memory_to_memory_far_below",
	 [] { i_op2(MOVE, p_indirect(8, REGISTER_A7), p_indirect(-24, REGISTER_A7)); }, -24,
	 "LEA -24(A7),A7\nMOVE 32(A7),(A7)\n", 0},
	{"memory_to_memory_pop_and_store_above",
	 [] { i_op2(MOVE, p_indirect(0, REGISTER_A7), p_indirect(16, REGISTER_A7)); }, 16,
	 "MOVE (A7)+,8(A7)\n", 8},
	// The copy's destination is the word just below the source: popping
	// the source first would leave the destination out of reach.
	{"memory_to_memory_copy_below_is_never_a_pop",
	 [] { i_op2(MOVE, p_indirect(0, REGISTER_A7), p_indirect(-8, REGISTER_A7)); }, 8,
	 "MOVE (A7),-(A7)\n", 16},
	{"spill_store_and_reload",
	 [] { i_move_r_id(D(0), -8, REGISTER_A7); i_op2(ADD, p_immediate(1), p_register(D(0)));
	      // The last read of the word, and the block ends with A7 above it, so a pop undoes the
	      // push and nothing remains.
	      i_move_id_r(-8, REGISTER_A7, D(1)); }, 0,
	 "MOVE D0,-(A7)\nADD #1,D0\nMOVE (A7)+,D1\n", 0},
	{"a_stack_and_other_registers_untouched",
	 [] { i_move_id_r(-8, REGISTER_A5, A(0)); i_move_r_id(D(0), -8, A(1)); }, -8,
	 "MOVE -8(A5),A0\nMOVE D0,-8(A1)\n", -8},
	{"three_parameter_operand", [] { i_op3(DIVI, p_immediate(7), p_register(D(0)), p_register(D(1)));
	                                 // Only the ADD touches the stack, so the LEA comes directly
	                                 // before it and not at the start of the block.
	                                 i_op2(ADD, p_indirect(-8, REGISTER_A7), p_register(D(0))); }, 0,
	 "DIVI #7,D0,D1\nLEA -8(A7),A7\nADD (A7),D0\n", 8},
};

class stack_access : public testing::TestWithParam<stack_case> {};

TEST_P(stack_access, rewrites_the_block)
{
	const stack_case &c = GetParam();
	start_instruction_list();
	c.build();
	// A copy, because the pass writes its result through the pointer and the case is const.
	int32_t b_displacement = c.b_displacement;
	optimize_stack_access(0, &b_displacement);
	EXPECT_EQ(current_listing(), c.expected);
	EXPECT_EQ(b_displacement, c.remaining);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(cases, stack_access, testing::ValuesIn(stack_cases),
                         [](const testing::TestParamInfo<stack_case> &info) { return info.param.name; });

std::string repeat(const char *line, int n)
{
	std::string s;
	for (int k = 0; k < n; ++k)
		s += line;
	return s;
}

// One pending adjustment waits for at most 32 operands; the thirty-third
// settles it.  An operand that is then still below A7 starts a new one, so
// that nothing is ever addressed below the stack pointer.
TEST(stack_access, thirty_third_operand_settles_the_adjustment)
{
	start_instruction_list();
	// The last operand is at the same depth, so once the LEA is settled it is already at (A7) and
	// needs no second one.
	add_below(33, -8);
	int32_t b_displacement = 0;
	optimize_stack_access(0, &b_displacement);
	EXPECT_EQ(current_listing(), "LEA -8(A7),A7\n" + repeat("ADD (A7),D0\n", 33));
	EXPECT_EQ(b_displacement, 8);

	start_instruction_list();
	// 31 + 1 operands still fit one adjustment, so the last may deepen it to -16 and the earlier
	// ones become -8 + 16 = 8.
	add_below(31, -8);
	add_below(1, -16);
	b_displacement = 0;
	optimize_stack_access(0, &b_displacement);
	EXPECT_EQ(current_listing(), "LEA -16(A7),A7\n" + repeat("ADD 8(A7),D0\n", 31) + "ADD (A7),D0\n");

	start_instruction_list();
	// Here the first 32 fill the adjustment, which stays at -8; the next operand is 8 bytes lower
	// and gets its own LEA.
	add_below(32, -8);
	add_below(1, -16);
	b_displacement = 0;
	optimize_stack_access(0, &b_displacement);
	EXPECT_EQ(current_listing(),
	          "LEA -8(A7),A7\n" + repeat("ADD (A7),D0\n", 32) + "LEA -8(A7),A7\nADD (A7),D0\n");
	// Both LEAs count: 0 + 8 + 8.
	EXPECT_EQ(b_displacement, 16);
}

TEST(stack_access_death, shapes_the_translation_never_makes)
{
	start_instruction_list();
	// The table's DIVI passes with three operands, but an ADD with three ends the process with an
	// internal error, even though all are registers.
	i_op3(ADD, p_register(D(0)), p_register(D(1)), p_register(D(2)));
	int32_t b_displacement = 0;
	EXPECT_EXIT(optimize_stack_access(0, &b_displacement), testing::ExitedWithCode(255),
	            "Internal error in function: compute_maximum_b_stack_offsets");
}

} // namespace
