// Exact conversion of big integer and rational literals: the B word and
// limbs of hand-computed cases, an independent decimal-against-hexadecimal
// cross-check, and the bounds that keep huge literals and exponents cheap.
#include "abc/translation/big_integers.h"
#include "reader_test_support.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads literals with the reader's big number routines, converts them, and compares the resulting
// word and limbs. A value that fits a signed 64-bit word is held in word with no limbs; otherwise
// word is 0 or -1 for the sign and limbs hold the magnitude, lowest limb first. read_integer and
// read_rational do reading and conversion inside one reader_messages call, so an error from either
// step ends up in the same message text. Random limbs printed in two bases check the conversions
// against each other, and the last test bounds size and time.
struct integer_case {
	std::string text;
	int64_t word;
	std::vector<uint64_t> limbs;
};

// Takes the text and a place for the messages, unlike the reader's own read_integer without
// arguments. If an error is thrown, the zero value set up at the start is returned.
big_integer_value read_integer(const std::string &text, std::string *messages)
{
	big_integer_value v{};
	*messages = reader_messages(text, [&] {
		int length;
		const char *digits = read_big_integer(&length);
		v = convert_big_integer(digits, length);
	});
	return v;
}

struct rational_result {
	big_integer_value numerator, denominator;
	std::string messages;
};

rational_result read_rational(const std::string &text)
{
	rational_result r{};
	r.messages = reader_messages(text, [&] {
		int sign, length, exponent;
		const char *digits = read_big_rational(&sign, &length, &exponent);
		// Runs inside the lambda because the conversion can raise a reader error too, such as
		// "Node too large", and the digits it needs come straight from the read before it.
		convert_big_rational(sign, digits, length, exponent, &r.numerator, &r.denominator);
	});
	return r;
}

// 2^63, the smallest magnitude that does not fit a positive signed word.
const uint64_t top = uint64_t(1) << 63;

TEST(big_integers, literals)
{
	// The two signs have different limits: -2^63 still fits the word, while +2^63 needs a limb.
	// One below the negative limit gives word -1 and the limb 2^63 + 1. Negative zero becomes
	// plain 0, and 2^128 gives the limbs 0, 0, 1.
	const integer_case cases[] = {
		{"0", 0, {}},
		{"-0", 0, {}},
		{"000000000000000000000000000000000000042", 42, {}},
		{"+17", 17, {}},
		{"9223372036854775807", INT64_MAX, {}},
		{"9223372036854775808", 0, {top}},
		{"-9223372036854775808", INT64_MIN, {}},
		{"-9223372036854775809", -1, {top + 1}},
		{"18446744073709551615", 0, {UINT64_MAX}},
		{"18446744073709551616", 0, {0, 1}},
		{"-18446744073709551616", -1, {0, 1}},
		{"340282366920938463463374607431768211456", 0, {0, 0, 1}},
		{"340282366920938463463374607431768211455", 0, {UINT64_MAX, UINT64_MAX}},
		{"0x10000000000000000", 0, {0, 1}},
		{"0x7fffffffffffffff", INT64_MAX, {}},
		{"0x8000000000000000", 0, {top}},
		{"-0x8000000000000000", INT64_MIN, {}},
		{"0x0000000000000000000000000000ff", 255, {}},
		{"0xFfFf", 0xffff, {}},
		{"0o777", 511, {}},
		{"0o1000000000000000000000", 0, {top}},             // 2^63: 21 zeros of 3 bits
		{"0o2000000000000000000000", 0, {0, 1}},            // 2^64: a digit across two limbs
		{"0o3777777777777777777777", 0, {UINT64_MAX, 1}},
		{"-0o1", -1, {}},
	};
	for (const integer_case &c : cases) {
		std::string messages;
		big_integer_value v = read_integer(c.text, &messages);
		EXPECT_EQ(messages, "") << c.text;
		EXPECT_EQ(v.word, c.word) << c.text;
		EXPECT_EQ(v.limbs, c.limbs) << c.text;
	}
}

// Decimal text of a magnitude by repeated division (independent of the
// conversion under test, which multiplies).
std::string decimal_text(std::vector<uint64_t> m)
{
	std::string digits;
	while (!m.empty()) {
		unsigned __int128 remainder = 0;
		// Long division by 10 from the highest limb down. The remainder is below 10, so remainder
		// and limb together fit 128 bits and the quotient fits one limb. For 2^64, limbs {0, 1},
		// the first pass leaves 1844674407370955161 and the digit 6.
		for (size_t i = m.size(); i-- > 0;) {
			unsigned __int128 part = remainder << 64 | m[i];
			m[i] = uint64_t(part / 10);
			remainder = part % 10;
		}
		// Digits come out lowest first, so each goes in front of the earlier ones.
		digits.insert(digits.begin(), char('0' + int(remainder)));
		// Dropping zero high limbs is what ends the outer loop. A value of zero has no limbs left
		// and is printed as "0".
		while (!m.empty() && m.back() == 0)
			m.pop_back();
	}
	return digits.empty() ? "0" : digits;
}

std::string hexadecimal_text(const std::vector<uint64_t> &m)
{
	std::string text = "0x";
	// Sixteen digits for a full limb and the terminating NUL.
	char buffer[17];
	for (size_t i = m.size(); i-- > 0;) {
		// Only the highest limb is printed without padding. The lower ones need all 16 digits, or
		// their leading zeros would be lost: {0, 1} must give a 1 and sixteen zeros.
		std::snprintf(buffer, sizeof buffer, i + 1 == m.size() ? "%llx" : "%016llx",
		              static_cast<unsigned long long>(m[i]));
		text += buffer;
	}
	return text;
}

TEST(big_integers, decimal_agrees_with_hexadecimal)
{
	std::mt19937_64 random(20240611);
	for (int i = 0; i < 300; ++i) {
		std::vector<uint64_t> m(1 + random() % 40);
		for (uint64_t &limb : m) {
			uint64_t r = random() % 4;
			// About half the limbs are all zeros or all ones, which makes long carries and empty
			// limbs frequent.
			limb = r == 0 ? 0 : r == 1 ? UINT64_MAX : random();
		}
		// The expected limbs are compared directly with m, so m must not end in a zero limb, which
		// the conversion would not keep.
		m.back() |= 1 + (random() & 1) * top;   // non-zero high limb, sometimes the top bit
		// With the low and top bits set, a single limb is at least 2^63 + 1, too large even for a
		// negative word, so the result must use limbs.
		if (m.size() == 1)
			m.back() |= top;                       // beyond a signed word
		std::string messages;
		big_integer_value from_decimal = read_integer("-" + decimal_text(m), &messages);
		big_integer_value from_hexadecimal = read_integer("-" + hexadecimal_text(m), &messages);
		ASSERT_EQ(from_decimal.limbs, m) << decimal_text(m);
		ASSERT_EQ(from_hexadecimal.limbs, m) << hexadecimal_text(m);
		EXPECT_EQ(from_decimal.word, -1);
	}
}

struct rational_case {
	std::string text;
	int64_t numerator, denominator;
};

TEST(big_integers, rationals)
{
	// Results are in lowest terms with the sign on the numerator. -12.5e-1 is -125/100 and reduces
	// by 25 to -5/4. Zero becomes 0/1 whatever its exponent, so a huge exponent on it must cost
	// nothing.
	const rational_case cases[] = {
		{"1.50", 3, 2},
		{"0.125", 1, 8},
		{"2.5E3", 2500, 1},
		{"-0.0", 0, 1},
		{"0e1000000000", 0, 1},
		{"000.000e-2147483648", 0, 1},
		{"-12.5e-1", -5, 4},
		{"3.75", 15, 4},
		{"0.2", 1, 5},
		{"0.0004", 1, 2500},
		{"10.0", 10, 1},
		{"100e-2", 1, 1},
		{"7.0e0", 7, 1},
		{"6.4e-1", 16, 25},            // 64/100: shifted twice, no factor 5
		{"1.5625e-2", 1, 64},          // 15625/1000000 = 5^6 / 10^6: six divisions by 5
		{"5e-3", 1, 200},
		{"3125e-2", 125, 4},           // 5 divisions limited by the 2 places
		{"96e-1", 48, 5},
		{"7450580596923828125e-27", 1, 134217728},   // 5^27 / 10^27
		{"-1e18", -1000000000000000000, 1},
		{"9.223372036854775807e18", INT64_MAX, 1},
		{"-9.223372036854775808e18", INT64_MIN, 1},
	};
	for (const rational_case &c : cases) {
		rational_result r = read_rational(c.text);
		EXPECT_EQ(r.messages, "") << c.text;
		EXPECT_EQ(r.numerator.word, c.numerator) << c.text;
		// Both parts of these cases fit a word, so neither may have limbs.
		EXPECT_TRUE(r.numerator.limbs.empty()) << c.text;
		EXPECT_EQ(r.denominator.word, c.denominator) << c.text;
		EXPECT_TRUE(r.denominator.limbs.empty()) << c.text;
	}
}

TEST(big_integers, big_rationals)
{
	// 10^19 is above INT64_MAX but below 2^64, so it takes exactly one limb.
	rational_result r = read_rational("1e19");
	EXPECT_EQ(r.numerator.word, 0);
	EXPECT_EQ(r.numerator.limbs, std::vector<uint64_t>{10000000000000000000ull});
	EXPECT_EQ(r.denominator.word, 1);

	r = read_rational("-1.8446744073709551616e19");   // -2^64
	EXPECT_EQ(r.numerator.word, -1);
	EXPECT_EQ(r.numerator.limbs, (std::vector<uint64_t>{0, 1}));
	EXPECT_EQ(r.denominator.word, 1);

	r = read_rational("1e-20");                        // 1 / 10^20
	EXPECT_EQ(r.numerator.word, 1);
	EXPECT_EQ(r.denominator.word, 0);
	// 10^20 is 5 * 2^64 + 7766279631452241920, lowest limb first.
	EXPECT_EQ(r.denominator.limbs, (std::vector<uint64_t>{7766279631452241920ull, 5}));

	r = read_rational("3e-64");                        // 3 / (2^64 * 5^64): the 5s stay
	EXPECT_EQ(r.numerator.word, 3);
	EXPECT_EQ(r.denominator.limbs.size(), 4u);         // 10^64 has 213 bits

	r = read_rational("1.8446744073709551616e0");      // 2^64 / 10^19 = 2^45 / 5^19
	EXPECT_EQ(r.numerator.word, int64_t(1) << 45);
	EXPECT_EQ(r.denominator.word, 19073486328125);
}

// rational selects which of the two readers the text goes through; an empty message means that the
// literal is accepted.
struct limit_case {
	std::string text;
	bool rational;
	const char *message;
};

// The largest array a literal may make has 4093 limbs; one bit more is the
// "Node too large" reader error, found before any long computation.
TEST(big_integers, limits)
{
	// 16 hexadecimal digits fill one limb, so this text has exactly 4093 full limbs. The next one
	// is a single 1 bit above that many zero limbs.
	std::string largest_hexadecimal = "0x" + std::string(4093 * 16, 'f');
	std::string limbs_4094 = "0x1" + std::string(4093 * 16, '0');
	// The limit applies to the value and not to the length of the text: a million leading zeros
	// before a 1 are accepted, while the short "1e78900" is refused. For negative exponents it is
	// the denominator that grows too large.
	const limit_case cases[] = {
		{largest_hexadecimal, false, ""},
		{limbs_4094, false, "Node too large at line 1\n"},
		{"-" + limbs_4094, false, "Node too large at line 1\n"},
		{"0o1" + std::string(4093 * 64 / 3 + 1, '0'), false, "Node too large at line 1\n"},
		{std::string(1000000, '9'), false, "Node too large at line 1\n"},
		{std::string(1000000, '0') + "1", false, ""},
		{"1" + std::string(78800, '0'), false, ""},                   // 10^78800: 4091 limbs
		{"1" + std::string(78900, '0'), false, "Node too large at line 1\n"},
		{"1e78800", true, ""},
		{"1e78900", true, "Node too large at line 1\n"},
		{"1e999999999999", true, "Node too large at line 1\n"},
		{"1e-1000", true, ""},
		{"1e-261950", true, "Node too large at line 1\n"},           // 10^261950 fits no node
		{"5e-261952", true, "Node too large at line 1\n"},
		{"1e-2147483648", true, "Node too large at line 1\n"},
		{"1." + std::string(1000000, '3'), true, "Node too large at line 1\n"},
	};
	for (const limit_case &c : cases) {
		// The time covers reading and conversion. steady_clock is used because it does not jump
		// when the system time is set.
		auto start = std::chrono::steady_clock::now();
		std::string messages;
		if (c.rational)
			messages = read_rational(c.text).messages;
		else
			read_integer(c.text, &messages);
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		// Some texts have a million characters, so a failure shows only the first 40.
		EXPECT_EQ(messages, c.message) << c.text.substr(0, 40);
		EXPECT_LT(seconds, 2.0) << c.text.substr(0, 40);
	}
}

} // namespace
