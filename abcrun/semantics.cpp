// Value rules: integer division, conversions of reals, the text form of
// reals, element kinds.
#include "abcrun/semantics.h"
#include "abcrun/opcodes.h"

#include <cmath>
#include <cstdio>

namespace abcrun {

// Stateless helpers that work on plain values and touch neither the heap nor the stacks. Type
// names map to element kinds, with an unlisted name taken as a record. Division, real functions
// and real-to-integer conversion follow one opcode or call each, and real_text supplies the text
// for both printed reals and real-to-string conversion.
element_kind element_kind_of(const std::string &t)
{
	if (t == "INT" || t == "PROCID")
		return ELEMENT_INT;
	if (t == "INT32")
		return ELEMENT_INT32;
	if (t == "REAL")
		return ELEMENT_REAL;
	if (t == "REAL32")
		return ELEMENT_REAL32;
	if (t == "FLOAT")
		return ELEMENT_FLOAT;
	if (t == "BOOL")
		return ELEMENT_BOOL;
	if (t == "CHAR")
		return ELEMENT_CHAR;
	if (t == "STRING" || t == "ARRAY" || t == "WORLD" || t == "__")
		return ELEMENT_NODE;
	return ELEMENT_RECORD;
}

// Returns false on a zero divisor and leaves *result unwritten, so the caller must test the return
// value first.
bool integer_division(uint16_t opcode, uint64_t top, uint64_t second, uint64_t *result)
{
	if (second == 0)
		return false;
	int64_t x = static_cast<int64_t>(top), d = static_cast<int64_t>(second);
	// The quotient 2^63 does not fit in int64_t and dividing would be undefined, so each signed
	// case answers with the wrapped quotient (top itself) or remainder 0.
	bool overflow = x == INT64_MIN && d == -1;
	switch (opcode) {
	case OP("divU"):
		*result = top / second;
		return true;
	case OP("remU"):
		*result = top % second;
		return true;
	case OP("divI"):
		*result = overflow ? top : static_cast<uint64_t>(x / d);
		return true;
	case OP("remI"):
		*result = overflow ? 0 : static_cast<uint64_t>(x % d);
		return true;
	case OP("floordivI"): {
		if (overflow) {
			*result = top;
			return true;
		}
		int64_t q = x / d;
		// C++ truncates toward zero: -7 / 2 gives -3 with remainder -1, so the differing signs
		// lower it to -4.
		if ((x % d != 0) && ((x < 0) != (d < 0)))
			--q;
		*result = static_cast<uint64_t>(q);
		return true;
	}
	default: { // modI: the sign of the divisor
		if (overflow) {
			*result = 0;
			return true;
		}
		int64_t r = x % d;
		if (r != 0 && ((r < 0) != (d < 0)))
			r += d;
		*result = static_cast<uint64_t>(r);
		return true;
	}
	}
}

int64_t real_to_integer_rounded(double d)
{
	// Negated so that NaN, which fails both comparisons, also yields INT64_MIN; the cast below
	// truncates.
	if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
		return INT64_MIN;
	return static_cast<int64_t>(d);
}

int64_t real_to_integer_nearest(double d)
{
	return real_to_integer_rounded(std::nearbyint(d));
}

double real_function(uint16_t opcode, double d)
{
	switch (opcode) {
	case OP("acosR"):
		return std::acos(d);
	case OP("asinR"):
		return std::asin(d);
	case OP("atanR"):
		return std::atan(d);
	case OP("cosR"):
		return std::cos(d);
	case OP("sinR"):
		return std::sin(d);
	case OP("tanR"):
		return std::tan(d);
	case OP("expR"):
		return std::exp(d);
	case OP("lnR"):
		return std::log(d);
	default:
		return std::log10(d);
	}
}

std::string real_text(double d)
{
	std::string s;
	if (std::isnan(d))
		return "#NAN";
	if (d < 0) {
		s = "-";
		d = -d;
	}
	if (std::isinf(d))
		return s + "#INF";
	// Negative zero also lands here, without a sign.
	if (d == 0)
		return "0";
	// The 15 significant digits, correctly rounded, and the exponent of the
	// first one.
	char buffer[64];
	std::snprintf(buffer, sizeof buffer, "%.14e", d);
	std::string digits;
	digits.push_back(buffer[0]);
	digits.append(buffer + 2, 14);
	// The exponent follows the digit, point, 14 decimals and 'e'; it already includes any carry
	// from rounding.
	int e = std::atoi(buffer + 17);
	while (digits.size() > 1 && digits.back() == '0')
		digits.pop_back();
	if (e > 14 || e < -4) {
		s += digits[0];
		if (digits.size() > 1) {
			s += '.';
			s.append(digits, 1, std::string::npos);
		}
		s += 'e';
		s += e < 0 ? '-' : '+';
		int a = e < 0 ? -e : e;
		if (a < 10)
			s += '0';
		s += std::to_string(a);
		return s;
	}
	if (e < 0) {
		s += "0.";
		// 0.00012 has e = -4 and digits "12", giving three zeros after the point.
		s.append(-e - 1, '0');
		s += digits;
		return s;
	}
	if (static_cast<int>(digits.size()) <= e + 1) {
		s += digits;
		s.append(e + 1 - digits.size(), '0');
		return s;
	}
	s.append(digits, 0, e + 1);
	s += '.';
	s.append(digits, e + 1, std::string::npos);
	return s;
}

} // namespace abcrun
