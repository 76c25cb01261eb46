// Big integer and rational literals (pushZ, pushZR, jmp_not_eqZ): the
// literal is converted exactly at translation time and pushed as a B word
// and an integer array of limbs built in the heap.
//
// Every magnitude is bounded before it is computed: a literal whose value
// cannot fit the largest node is a reader error, so neither the time nor the
// memory of a conversion grows beyond a few megabytes of work.
#include "abc/translation/big_integers.h"

#include "abc/reader/reader.h"
#include "abc/translation/labels.h"
#include "abc/translation/node_building.h"
#include "abc/translation/stack_model.h"
#include "abc/translation/translate.h"
#include "graph/node.h"

namespace {

using magnitude = std::vector<uint64_t>;   // least significant limb first, no high zero limbs

// Scratch values of a rational may be larger than the final limbs (the
// numerator before the common factors are removed, a power of 5 before the
// power of 2 is shifted in); four times the final limit covers them all.
constexpr int64_t WORK_LIMBS = 4 * MAX_BIG_INTEGER_LIMBS;

[[noreturn]] void too_large()
{
	reader_error("Node too large at line %d\n");
}

void normalise(magnitude &m)
{
	while (!m.empty() && m.back() == 0)
		m.pop_back();
}

void check_work_size(const magnitude &m)
{
	if (int64_t(m.size()) > WORK_LIMBS)
		too_large();
}

// m = m * factor + addend
void multiply_add(magnitude &m, uint64_t factor, uint64_t addend)
{
	unsigned __int128 carry = addend;
	for (uint64_t &limb : m) {
		carry += static_cast<unsigned __int128>(limb) * factor;
		limb = static_cast<uint64_t>(carry);
		carry >>= 64;
	}
	if (carry != 0)
		m.push_back(static_cast<uint64_t>(carry));
	check_work_size(m);
}

// m = m / divisor; returns the remainder.
uint64_t divide(magnitude &m, uint64_t divisor)
{
	unsigned __int128 remainder = 0;
	for (size_t i = m.size(); i-- > 0;) {
		unsigned __int128 part = remainder << 64 | m[i];
		m[i] = static_cast<uint64_t>(part / divisor);
		remainder = part % divisor;
	}
	normalise(m);
	return static_cast<uint64_t>(remainder);
}

uint64_t remainder_of(const magnitude &m, uint64_t divisor)
{
	unsigned __int128 remainder = 0;
	for (size_t i = m.size(); i-- > 0;)
		remainder = (remainder << 64 | m[i]) % divisor;
	return static_cast<uint64_t>(remainder);
}

void shift_left(magnitude &m, int64_t bits)
{
	if (m.empty() || bits == 0)
		return;
	if (int64_t(m.size()) + bits / 64 + 1 > WORK_LIMBS)
		too_large();
	int64_t limbs = bits / 64;
	int shift = int(bits % 64);
	magnitude r(m.size() + size_t(limbs) + 1, 0);
	for (size_t i = 0; i < m.size(); ++i) {
		r[i + size_t(limbs)] |= m[i] << shift;
		if (shift != 0)
			r[i + size_t(limbs) + 1] |= m[i] >> (64 - shift);
	}
	normalise(r);
	m.swap(r);
}

void shift_right(magnitude &m, int64_t bits)
{
	int64_t limbs = bits / 64;
	int shift = int(bits % 64);
	if (limbs >= int64_t(m.size())) {
		m.clear();
		return;
	}
	magnitude r(m.size() - size_t(limbs), 0);
	for (size_t i = 0; i < r.size(); ++i) {
		r[i] = m[i + size_t(limbs)] >> shift;
		if (shift != 0 && i + size_t(limbs) + 1 < m.size())
			r[i] |= m[i + size_t(limbs) + 1] << (64 - shift);
	}
	normalise(r);
	m.swap(r);
}

int64_t trailing_zero_bits(const magnitude &m)
{
	int64_t bits = 0;
	for (uint64_t limb : m) {
		if (limb != 0)
			return bits + __builtin_ctzll(limb);
		bits += 64;
	}
	return bits;
}

int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return c - 'A' + 10;
}

// The magnitude of a run of digits in base 8, 10 or 16.  limit_limbs bounds
// the result: digit counts that must give more are refused before any work.
magnitude convert_digits(const char *digits, int64_t length, int base, int64_t limit_limbs)
{
	while (length > 1 && *digits == '0') {
		++digits;
		--length;
	}
	// The least number of bits that length significant digits need, less one.
	int64_t bits_below = base == 16 ? 4 * (length - 1) : base == 8 ? 3 * (length - 1) : (length - 1) * 3321 / 1000;
	if (bits_below >= 64 * limit_limbs)
		too_large();
	magnitude m;
	if (base == 10) {
		// 19 decimal digits at a time: 10^19 < 2^64
		int64_t i = 0;
		while (i < length) {
			int64_t run = (length - i) % 19 == 0 ? 19 : (length - i) % 19;
			uint64_t chunk = 0, scale = 1;
			for (int64_t j = 0; j < run; ++j) {
				chunk = chunk * 10 + uint64_t(digits[i + j] - '0');
				scale *= 10;
			}
			multiply_add(m, scale, chunk);
			i += run;
		}
	} else {
		int bits_per_digit = base == 16 ? 4 : 3;
		int64_t bits = 0;
		for (int64_t i = length; i-- > 0;) {
			uint64_t v = uint64_t(digit_value(digits[i]));
			int64_t limb = bits / 64;
			int shift = int(bits % 64);
			if (int64_t(m.size()) <= limb + 1)
				m.resize(size_t(limb + 2), 0);
			m[size_t(limb)] |= v << shift;
			if (shift + bits_per_digit > 64)
				m[size_t(limb + 1)] |= v >> (64 - shift);
			bits += bits_per_digit;
		}
	}
	normalise(m);
	if (int64_t(m.size()) > limit_limbs)
		too_large();
	return m;
}

// The pushZ representation of sign * m.
big_integer_value with_sign(bool negative, magnitude &&m)
{
	big_integer_value v;
	const uint64_t top_bit = uint64_t(1) << 63;
	if (m.empty()) {
		v.word = 0;
	} else if (m.size() == 1 && (m[0] < top_bit || (negative && m[0] == top_bit))) {
		v.word = negative ? int64_t(0 - m[0]) : int64_t(m[0]);
	} else {
		if (int64_t(m.size()) > MAX_BIG_INTEGER_LIMBS)
			too_large();
		v.word = negative ? -1 : 0;
		v.limbs = std::move(m);
	}
	return v;
}

// m = m * 5^count
void multiply_by_power_of_5(magnitude &m, int64_t count)
{
	constexpr uint64_t five_27 = 7450580596923828125ull;   // 5^27 < 2^64
	for (; count >= 27; count -= 27)
		multiply_add(m, five_27, 0);
	uint64_t factor = 1;
	for (; count > 0; --count)
		factor *= 5;
	multiply_add(m, factor, 0);
}

// Divides m by 5 as often as it goes, at most limit times; returns the count.
int64_t remove_factors_of_5(magnitude &m, int64_t limit)
{
	constexpr uint64_t five_27 = 7450580596923828125ull;
	int64_t count = 0;
	while (limit - count >= 27 && remainder_of(m, five_27) == 0) {
		divide(m, five_27);
		count += 27;
	}
	while (count < limit && !m.empty() && remainder_of(m, 5) == 0) {
		divide(m, 5);
		++count;
	}
	return count;
}

// The words of the array node of a value: __ARRAY__, the count, dINT, the
// limbs.
node *array_of_limbs(const big_integer_value &v)
{
	int count = int(v.limbs.size());
	node *array = count == 0 ? nullptr : new_create_n(3 + count);
	node *header[3] = {
		descriptor_node(runtime_label(RL_array_descriptor), 0),
		new_load_i(count),
		basic_descriptor_node(INT_DESCRIPTOR),
	};
	if (array == nullptr)
		return create_of_words(header, 3);
	for (int i = 0; i < 3; ++i)
		array->slots[i].n = header[i];
	for (int i = 0; i < count; ++i)
		array->slots[3 + i].n = new_load_i(int64_t(v.limbs[size_t(i)]));
	return array;
}

void push_big_integer(const big_integer_value &v)
{
	push_b_value(new_load_i(v.word));
	push_a_value(array_of_limbs(v));
}

// One comparison of jmp_not_eqZ: equal or on to the label.
void compare_or_jump(node *value, int64_t expected, const char *target)
{
	push_b_value(new_dyadic(cmp_eq_node, new_load_i(expected), value));
	translate_jmp_false(target);
}

} // namespace

big_integer_value convert_big_integer(const char *text, int length)
{
	bool negative = length > 0 && text[0] == '-';
	if (negative) {
		++text;
		--length;
	}
	int base = 10;
	if (length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
		base = text[1] == 'x' ? 16 : 8;
		text += 2;
		length -= 2;
	}
	return with_sign(negative, convert_digits(text, length, base, MAX_BIG_INTEGER_LIMBS));
}

void convert_big_rational(int sign, const char *digits, int length, int exponent,
                          big_integer_value *numerator, big_integer_value *denominator)
{
	bool negative = sign != 0;
	while (length > 1 && *digits == '0') {
		++digits;
		--length;
	}
	int64_t e = exponent;
	while (e < 0 && length > 1 && digits[length - 1] == '0') {
		--length;
		++e;
	}
	if (length == 1 && digits[0] == '0') {
		*numerator = with_sign(false, magnitude());
		*denominator = with_sign(false, magnitude{1});
		return;
	}
	if (e > 0) {
		// t followed by e zeros: the digit count alone decides whether it fits
		int64_t bits_below = (length + e - 1) * 3321 / 1000;
		if (bits_below >= 64 * MAX_BIG_INTEGER_LIMBS)
			too_large();
		magnitude n = convert_digits(digits, length, 10, MAX_BIG_INTEGER_LIMBS);
		multiply_by_power_of_5(n, e);
		shift_left(n, e);
		*numerator = with_sign(negative, std::move(n));
		*denominator = with_sign(false, magnitude{1});
		return;
	}
	if (e == 0) {
		*numerator = with_sign(negative, convert_digits(digits, length, 10, MAX_BIG_INTEGER_LIMBS));
		*denominator = with_sign(false, magnitude{1});
		return;
	}
	// t no longer ends in 0, so the numerator lacks a factor 2 or a factor 5
	// and the reduced denominator keeps 2^-e or 5^-e: at least -e bits.
	int64_t places = -e;
	if (places >= 64 * MAX_BIG_INTEGER_LIMBS)
		too_large();
	magnitude n = convert_digits(digits, length, 10, WORK_LIMBS);
	int64_t twos = trailing_zero_bits(n);
	if (twos > places)
		twos = places;
	shift_right(n, twos);
	int64_t fives = remove_factors_of_5(n, places);
	magnitude d{1};
	multiply_by_power_of_5(d, places - fives);
	shift_left(d, places - twos);
	*numerator = with_sign(negative, std::move(n));
	*denominator = with_sign(false, std::move(d));
}

void translate_pushZ(const char *integer, int length)
{
	push_big_integer(convert_big_integer(integer, length));
}

void translate_pushZR(int sign, const char *digits, int length, int exponent)
{
	big_integer_value numerator, denominator;
	convert_big_rational(sign, digits, length, exponent, &numerator, &denominator);
	push_big_integer(denominator);
	push_big_integer(numerator);
}

void translate_jmp_not_eqZ(const char *integer, int length, const char *target)
{
	big_integer_value v = convert_big_integer(integer, length);
	if (v.limbs.empty()) {
		compare_or_jump(get_b_element(0), v.word, target);
		compare_or_jump(new_load_id(8, get_a_element(0)), 0, target);
		return;
	}
	compare_or_jump(new_load_id(8, get_a_element(0)), int64_t(v.limbs.size()), target);
	for (size_t j = 0; j < v.limbs.size(); ++j)
		compare_or_jump(new_load_id(int32_t(24 + 8 * j), get_a_element(0)), int64_t(v.limbs[j]), target);
	compare_or_jump(get_b_element(0), v.word, target);
}
