// Real and float denotations.
//
// Decimal denotations are collected as text and converted by the C library,
// which rounds correctly.  Hexadecimal integers (read_real after "0x") are
// converted here, digit by digit, so that their length is not bounded by the
// text buffer: the value is rounded once, to nearest with ties to even.
#include "abc/reader/reader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct denotation_text {
	char text[TOKEN_BUFFER_SIZE];
	int length;
	const char *too_long_format;
};

// The magnitude of a hexadecimal integer: its leading bits (at least 61 of
// them once there are that many), the number of bits dropped below them and
// whether any dropped bit was set.
struct hex_magnitude {
	uint64_t leading_bits;
	int64_t dropped_bits;
	bool dropped_nonzero;
};

}

static void store_denotation_char(denotation_text *d, int c)
{
	d->text[d->length++] = static_cast<char>(c);
	if (d->length == MAX_TOKEN_LENGTH)
		reader_error(d->too_long_format);
}

static void store_digits(denotation_text *d)
{
	if (!is_digit(current_char))
		reader_error("Digit expected in real at line %d\n");
	while (is_digit(current_char)) {
		store_denotation_char(d, current_char);
		next_char();
	}
}

// Beyond this many dropped bits every double is infinite already.
constexpr int64_t MAX_DROPPED_BITS = 1 << 20;

static void add_hex_digit(hex_magnitude *m, int digit)
{
	if (m->leading_bits < (uint64_t(1) << 60))
		m->leading_bits = m->leading_bits * 16 + static_cast<uint64_t>(digit);
	else {
		// At least 61 bits are kept, more than 53 plus the rounding bit, so a
		// dropped digit only tells whether the value lies above a tie.
		if (m->dropped_bits < MAX_DROPPED_BITS)
			m->dropped_bits += 4;
		if (digit != 0)
			m->dropped_nonzero = true;
	}
}

static double hex_magnitude_to_double(const hex_magnitude *m)
{
	uint64_t bits = m->leading_bits;
	int64_t exponent = m->dropped_bits;
	int width = 0;
	while (width < 64 && (bits >> width) != 0)
		++width;
	if (width > 53) {
		int excess = width - 53;
		uint64_t half = uint64_t(1) << (excess - 1);
		uint64_t rest = bits & ((uint64_t(1) << excess) - 1);
		bits >>= excess;
		exponent += excess;
		bool above_half = rest > half || (rest == half && m->dropped_nonzero);
		bool tie = rest == half && !m->dropped_nonzero;
		if (above_half || (tie && (bits & 1) != 0)) {
			++bits;
			if (bits == (uint64_t(1) << 53)) {
				bits >>= 1;
				++exponent;
			}
		}
	}
	return std::ldexp(static_cast<double>(bits), static_cast<int>(exponent));
}

static double read_hex_real(bool negative)
{
	if (hex_digit_value(current_char) < 0)
		reader_error("Hex digit expected in real at line %d\n");
	hex_magnitude m = {0, 0, false};
	while (hex_digit_value(current_char) >= 0) {
		add_hex_digit(&m, hex_digit_value(current_char));
		next_char();
	}
	skip_blanks();
	double value = hex_magnitude_to_double(&m);
	return negative ? -value : value;
}

// Sign, digits, then a fraction or an exponent or both.  Answers true when
// the denotation turned out to be hexadecimal (read_real only), which then
// has been read into *hex_value.
static bool read_decimal_denotation(denotation_text *d, bool hex_allowed, const char *point_or_e_format,
                                    double *hex_value)
{
	d->length = 0;
	bool negative = false;
	if (current_char == '-') {
		negative = true;
		store_denotation_char(d, '-');
		next_char();
	} else if (current_char == '+')
		next_char();
	if (hex_allowed && current_char == '0') {
		next_char();
		if (current_char == 'x') {
			next_char();
			*hex_value = read_hex_real(negative);
			return true;
		}
		store_denotation_char(d, '0');
		while (is_digit(current_char)) {
			store_denotation_char(d, current_char);
			next_char();
		}
	} else
		store_digits(d);
	bool point_or_exponent = false;
	if (current_char == '.') {
		point_or_exponent = true;
		store_denotation_char(d, '.');
		next_char();
		store_digits(d);
	}
	if (current_char == 'e' || current_char == 'E') {
		point_or_exponent = true;
		store_denotation_char(d, 'e');
		next_char();
		if (current_char == '-') {
			store_denotation_char(d, '-');
			next_char();
		} else if (current_char == '+')
			next_char();
		store_digits(d);
	}
	if (!point_or_exponent)
		reader_error(point_or_e_format);
	d->text[d->length] = '\0';
	skip_blanks();
	return false;
}

double read_real()
{
	denotation_text d;
	d.too_long_format = "Real denotation too long at line %d\n";
	double value;
	if (read_decimal_denotation(&d, true, "'.' or 'E' expected in real at line %d\n", &value))
		return value;
	return std::strtod(d.text, nullptr);
}

float read_float()
{
	denotation_text d;
	d.too_long_format = "Float denotation too long at line %d\n";
	double unused;
	read_decimal_denotation(&d, false, "'.' or 'E' expected in float at line %d\n", &unused);
	float value;
	if (std::sscanf(d.text, "%g", &value) != 1)
		reader_error("Error in float denotation at line %d\n");
	return value;
}
