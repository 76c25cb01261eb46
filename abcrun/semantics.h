// The value rules of abcrun that deserve a table of tests of their own:
// integer division and remainder, conversions of reals to integers, the
// text form of reals.  Also the printing and application routines that the
// interpreter loop calls.
#pragma once

#include <cstdint>
#include <string>

namespace abcrun {

// Element kinds of select, update, replace and the array creations, decided
// from the element type operand when the program is loaded.
enum element_kind {
	ELEMENT_INT,
	ELEMENT_INT32,
	ELEMENT_REAL,
	ELEMENT_REAL32,
	ELEMENT_FLOAT,
	ELEMENT_BOOL,
	ELEMENT_CHAR,
	ELEMENT_NODE,
	ELEMENT_RECORD,
};
element_kind element_kind_of(const std::string &type_name);

// divI, remI, divU, remU, floordivI, modI of top (dividend) and second
// (divisor).  False for a zero divisor.  The one quotient that does not fit,
// the most negative integer divided by -1, wraps around.
bool integer_division(uint16_t opcode, uint64_t top, uint64_t second, uint64_t *result);

// RtoI: to the nearest integer, ties to even; NaN and values beyond the
// 64-bit range give the most negative integer (what the processor's
// conversion yields).
int64_t real_to_integer_nearest(double d);
// An integral real to an integer, with the same rule for the out-of-range.
int64_t real_to_integer_rounded(double d);
double real_function(uint16_t opcode, double d);

// The text form of a real: 15 significant digits, fixed or scientific.
std::string real_text(double d);

void print_symbol(uint64_t node, bool sc);
void print_descriptor_name(uint64_t pointer);
std::string symbol_name(uint64_t descriptor_pointer);
// jsr_ap n for n >= 2: the function node on top, the arguments below it,
// first argument first; leaves the result on top.
void apply_nodes(int64_t n);

} // namespace abcrun
