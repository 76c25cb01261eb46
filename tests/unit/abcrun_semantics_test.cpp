// The value rules of the reference interpreter abcrun, case by case:
// integer division and remainder at the edges, conversions of reals, and the
// printed form of reals.
#include "abcrun/opcodes.h"
#include "abcrun/semantics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace abcrun;

namespace {

struct division_case {
	uint16_t opcode;
	int64_t top, second, result;
};

TEST(AbcrunSemantics, IntegerDivisionRoundsAsEachInstructionSays)
{
	const int64_t min = std::numeric_limits<int64_t>::min();
	const division_case cases[] = {
		// truncating division and the remainder with the sign of the dividend
		{OP("divI"), -7, 2, -3},
		{OP("divI"), 7, -2, -3},
		{OP("remI"), -7, 2, -1},
		{OP("remI"), 7, -2, 1},
		// rounding toward minus infinity and the remainder with the sign of the divisor
		{OP("floordivI"), -7, 2, -4},
		{OP("floordivI"), 7, -2, -4},
		{OP("floordivI"), -8, 2, -4},
		{OP("floordivI"), 7, 2, 3},
		{OP("modI"), -7, 2, 1},
		{OP("modI"), -7, -2, -1},
		{OP("modI"), 7, -2, -1},
		{OP("modI"), -8, 2, 0},
		// the one quotient that does not fit wraps around
		{OP("divI"), min, -1, min},
		{OP("remI"), min, -1, 0},
		{OP("floordivI"), min, -1, min},
		{OP("modI"), min, -1, 0},
		{OP("floordivI"), min, 2, min / 2},
		{OP("modI"), min, 3, 1},
		// unsigned
		{OP("divU"), -1, 2, static_cast<int64_t>(0x7fffffffffffffffull)},
		{OP("remU"), -1, 10, 5},
		{OP("divU"), min, -1, 0},
	};
	for (const division_case &c : cases) {
		uint64_t r = 0;
		ASSERT_TRUE(integer_division(c.opcode, static_cast<uint64_t>(c.top), static_cast<uint64_t>(c.second), &r));
		EXPECT_EQ(static_cast<int64_t>(r), c.result)
			<< instruction_names[c.opcode] << " " << c.top << " " << c.second;
	}
	uint64_t r;
	EXPECT_FALSE(integer_division(OP("divI"), 1, 0, &r));
	EXPECT_FALSE(integer_division(OP("modI"), 1, 0, &r));
}

TEST(AbcrunSemantics, RealsToIntegers)
{
	const int64_t min = std::numeric_limits<int64_t>::min();
	EXPECT_EQ(real_to_integer_nearest(2.5), 2); // ties to even
	EXPECT_EQ(real_to_integer_nearest(3.5), 4);
	EXPECT_EQ(real_to_integer_nearest(-2.5), -2);
	EXPECT_EQ(real_to_integer_nearest(-0.4), 0);
	EXPECT_EQ(real_to_integer_nearest(std::nan("")), min);
	EXPECT_EQ(real_to_integer_nearest(1e19), min);
	EXPECT_EQ(real_to_integer_nearest(-9223372036854775808.0), min);
	EXPECT_EQ(real_to_integer_rounded(std::floor(-1.5)), -2);
	EXPECT_EQ(real_to_integer_rounded(std::ceil(-1.5)), -1);
	EXPECT_EQ(real_to_integer_rounded(std::trunc(-1.5)), -1);
}

struct real_case {
	double value;
	const char *text;
};

TEST(AbcrunSemantics, RealsPrintWithFifteenSignificantDigits)
{
	const real_case cases[] = {
		{1.5, "1.5"},
		{100, "100"},
		{0.0001, "0.0001"},
		{0.00001, "1e-05"},
		{1e15, "1e+15"},
		{1e14, "100000000000000"},
		{999999999999999.0, "999999999999999"},
		{9999999999999999.0, "1e+16"}, // rounds up to a new first digit
		{1152921504606846976.0, "1.15292150460685e+18"},
		{123.456, "123.456"},
		{-2.5, "-2.5"},
		{-0.0, "0"},
		{0.0, "0"},
		{1e100, "1e+100"},
		{-1.5e-120, "-1.5e-120"},
		{99999999999999.9, "99999999999999.9"},
		{0.1, "0.1"},
		{1.0 / 3, "0.333333333333333"},
		{2.0 / 3, "0.666666666666667"},
		{0.000123456789012345678, "0.000123456789012346"},
		{5e-324, "4.94065645841247e-324"},
		{1.7976931348623157e308, "1.79769313486232e+308"},
		{std::nan(""), "#NAN"},
		{HUGE_VAL, "#INF"},
		{-HUGE_VAL, "-#INF"},
	};
	for (const real_case &c : cases)
		EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(AbcrunSemantics, ElementKindsByTypeName)
{
	EXPECT_EQ(element_kind_of("INT"), ELEMENT_INT);
	EXPECT_EQ(element_kind_of("PROCID"), ELEMENT_INT);
	EXPECT_EQ(element_kind_of("CHAR"), ELEMENT_CHAR);
	EXPECT_EQ(element_kind_of("__"), ELEMENT_NODE);
	EXPECT_EQ(element_kind_of("STRING"), ELEMENT_NODE);
	EXPECT_EQ(element_kind_of("FLOAT"), ELEMENT_FLOAT);
	EXPECT_EQ(element_kind_of("rPoint"), ELEMENT_RECORD);
}

} // namespace
