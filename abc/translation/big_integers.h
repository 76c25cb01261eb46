// Exact conversion of big integer and rational literals into the
// representation generated programs use for big integers: one B-stack word
// and an integer array of 64-bit limbs (least significant first).  A value
// that fits a signed word is the word itself and no limbs; otherwise the
// word is the sign (0 or -1) and the limbs hold the magnitude.
#pragma once

#include "abc/translation/node_building.h"

#include <cstdint>
#include <vector>

// The array node of a literal has 3 header words, so this many limbs at most.
constexpr int64_t MAX_BIG_INTEGER_LIMBS = MAX_NODE_WORDS - 3;

struct big_integer_value {
	int64_t word;
	std::vector<uint64_t> limbs;   // empty when word is the value
};

// The literal as read_big_integer returns it: optional '-', decimal digits,
// or "0x"/"0o" and hexadecimal/octal digits.  A value needing more than
// MAX_BIG_INTEGER_LIMBS limbs is the reader error "Node too large".
big_integer_value convert_big_integer(const char *text, int length);

// sign * digits * 10^exponent (sign -1 or 0) as a fraction whose common
// factors 2 and 5 are removed (the only ones a decimal literal brings).
void convert_big_rational(int sign, const char *digits, int length, int exponent,
                          big_integer_value *numerator, big_integer_value *denominator);
