// The operand readers on their own: values, what they leave unread, and
// their messages.
#include "reader_test_support.h"

#include "driver/pools.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Calls each operand reader directly on a short text and compares its value, its stored bytes and
// its exact messages with tables of cases. reader_messages opens the text as the reader's input,
// runs a lambda that calls the reader, and reports a thrown reader_failure through an optional
// flag. Results leave the lambda through captured references, and current_char is sampled inside
// it while the input is still open. Errors that exit instead of throwing need a child process with
// its own reader_input. Pointers returned by the long-string and big-number readers are used after
// the input is closed, so their storage must outlive it.
struct real_case {
	const char *text;
	double value;
};

TEST(reader_reals, decimal_and_hexadecimal_values)
{
	// Values are compared exactly, so each must be the nearest double. 0xFFFFFFFFFFFFFFFF has 64
	// one bits; rounding to 53 carries through all of them and gives 2^64. Leading zeros must not
	// use up precision, and 1e400 overflows to HUGE_VAL without a message.
	const real_case cases[] = {
		{"1.5", 1.5},
		{"1E5", 1e5},
		{"1e5", 1e5},
		{"+3.25", 3.25},
		{"-2.5e-3", -2.5e-3},
		{"1.5E+2", 150.0},
		{"007.5", 7.5},
		{"0.1", 0.1},
		{"1e400", HUGE_VAL},
		{"0x10", 16.0},
		{"-0x10", -16.0},
		{"0x0", 0.0},
		{"0x00000000000000000000000000001", 1.0},
		{"0x1234567", 19088743.0},
		{"0x12345678", 305419896.0},
		{"0xabcdef", 11259375.0},
		// 2^53 + 1 lies halfway between 2^53 and 2^53 + 2: the even one.
		{"0x20000000000001", 0x1p53},
		// 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4: the even one.
		{"0x20000000000003", 0x1p53 + 4},
		// Halfway, but a set bit far below the halfway bit breaks the tie.
		{"0x200000000000010000000000000001", (0x1p53 + 2) * 0x1p64},
		{"0xFFFFFFFFFFFFFFFF", 0x1p64},
		{"0x10000000000000001", 0x1p64},
	};
	for (const real_case &c : cases) {
		double value = 0;
		std::string messages = reader_messages(c.text, [&] { value = read_real(); });
		EXPECT_EQ(messages, "") << c.text;
		EXPECT_EQ(value, c.value) << c.text;
	}
}

// The C library's hexadecimal conversion rounds correctly too, so it is an
// independent reference for long hexadecimal integers.
TEST(reader_reals, hexadecimal_rounding_agrees_with_strtod)
{
	// The fixed seed gives the same 2000 texts on every run, so a failure can be reproduced.
	std::mt19937_64 random(12345);
	const char digits[] = "0123456789abcdef";
	for (int i = 0; i < 2000; ++i) {
		std::string text = "0x";
		// Lengths run from 1 to 40 digits, up to 160 bits, so many values lie far beyond the 53
		// bits of a double and must be rounded.
		int length = 1 + static_cast<int>(random() % 40);
		for (int j = 0; j < length; ++j) {
			// Runs of 0 and f make ties and carries likely.
			uint64_t r = random() % 4;
			// A quarter of the draws each give 0, f and 8, and the last quarter gives a random
			// digit. An 8 sets just the top bit of its digit, which followed by zeros can form an
			// exact tie.
			text += r == 0 ? '0' : r == 1 ? 'f' : r == 2 ? '8' : digits[random() % 16];
		}
		double value = 0;
		reader_messages(text, [&] { value = read_real(); });
		EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << text;
	}
}

// text is a std::string so that a case can be built from hundreds of repeated characters; message
// is the complete expected output.
struct error_case {
	std::string text;
	const char *message;
};

TEST(reader_reals, errors)
{
	// Only a lower-case x starts a hexadecimal real: "0X10" is read as 0 and then fails for want
	// of a point or exponent. A point must be followed by a digit, so "1.e5" fails too.
	const error_case cases[] = {
		{"1", "'.' or 'E' expected in real at line 1\n"},
		{"x", "Digit expected in real at line 1\n"},
		{"-", "Digit expected in real at line 1\n"},
		{"1.", "Digit expected in real at line 1\n"},
		{"1.e5", "Digit expected in real at line 1\n"},
		{"1e", "Digit expected in real at line 1\n"},
		{"1e+", "Digit expected in real at line 1\n"},
		{"0x", "Hex digit expected in real at line 1\n"},
		{"0xg", "Hex digit expected in real at line 1\n"},
		{"0X10", "'.' or 'E' expected in real at line 1\n"},
		{std::string(200, '1') + ".0", "Real denotation too long at line 1\n"},
		{std::string(198, '1') + ".0", "Real denotation too long at line 1\n"},
	};
	for (const error_case &c : cases) {
		bool failed = false;
		EXPECT_EQ(reader_messages(c.text, [] { read_real(); }, &failed), c.message) << c.text;
		// The flag shows that the reader stopped with reader_failure and did not just print the
		// message and go on.
		EXPECT_TRUE(failed) << c.text;
	}
	// 197 digits plus ".0" make 199 characters, the longest denotation accepted here; the case
	// above with 198 digits makes 200 and is refused.
	double value = 0;
	EXPECT_EQ(reader_messages(std::string(197, '1') + ".0", [&] { value = read_real(); }), "");
	EXPECT_EQ(value, std::strtod((std::string(197, '1') + ".0").c_str(), nullptr));
}

TEST(reader_reals, floats)
{
	// A float has 24 significant bits. 16777217 is 2^24 + 1, halfway between 2^24 and 2^24 + 2,
	// and goes to the even neighbour 16777216.
	const struct {
		const char *text;
		float value;
	} cases[] = {{"1.5", 1.5f}, {"0.1", 0.1f}, {"-1e-3", -1e-3f}, {"3E38", 3e38f}, {"16777217.0", 16777216.0f}};
	for (const auto &c : cases) {
		float value = 0;
		EXPECT_EQ(reader_messages(c.text, [&] { value = read_float(); }), "") << c.text;
		EXPECT_EQ(value, c.value) << c.text;
	}
	// read_float takes no hexadecimal form, so "0x10" stops at the x. A missing exponent digit is
	// reported with the word real, although the other messages here say float.
	const error_case errors[] = {
		{"1", "'.' or 'E' expected in float at line 1\n"},
		{"0x10", "'.' or 'E' expected in float at line 1\n"},
		{"1e", "Digit expected in real at line 1\n"},
		{std::string(200, '2') + ".5", "Float denotation too long at line 1\n"},
	};
	for (const error_case &c : errors)
		EXPECT_EQ(reader_messages(c.text, [] { read_float(); }), c.message) << c.text;
}

TEST(reader_integers, forms_and_what_they_leave)
{
	const struct {
		const char *text;
		int64_t value;
		// The character the reader stops at and leaves for its caller, or EOF at the end of the
		// text. "0o78" takes the octal digit 7 and leaves the 8.
		int next;
	} cases[] = {
		{"123", 123, EOF},
		{"+5 x", 5, 'x'},
		{"-0x10", -16, EOF},
		{"0xFf", 255, EOF},
		{"0o17", 15, EOF},
		{"-0o17", -15, EOF},
		{"007", 7, EOF},
		{"0X10", 0, 'X'},
		{"0o78", 7, '8'},
		{"-9223372036854775808", INT64_MIN, EOF},
		{"18446744073709551617", 1, EOF},
		{"12\t|", 12, '|'},
	};
	for (const auto &c : cases) {
		// No case expects -99, so a reader that stores nothing cannot pass. Overflow is silent and
		// wraps modulo 2^64: 18446744073709551617 is 2^64 + 1 and reads as 1.
		int64_t value = -99;
		int next = 0;
		EXPECT_EQ(reader_messages(c.text, [&] { value = read_integer(); next = current_char; }), "") << c.text;
		EXPECT_EQ(value, c.value) << c.text;
		EXPECT_EQ(next, c.next) << c.text;
	}
	// A prefix commits the reader: "0x" or "0o" without a valid digit after it is an error, not
	// the value 0.
	for (const char *text : {"", "x", "-", "+x", "0x", "0xg", "0o", "0o9"})
		EXPECT_EQ(reader_messages(text, [] { read_integer(); }), "Integer expected at line 1\n") << text;
}

TEST(reader_integers, naturals_and_int32)
{
	uint32_t n = 0;
	// 4294967297 is 2^32 + 1, and a natural keeps its low 32 bits, which gives 1 without an error.
	reader_messages("4294967297", [&] { n = read_natural(); });
	EXPECT_EQ(n, 1u);
	EXPECT_EQ(reader_messages("-1", [] { read_natural(); }), "Integer expected at line 1\n");
	int32_t i = 0;
	reader_messages("-2147483648", [&] { i = read_int32(); });
	EXPECT_EQ(i, INT32_MIN);
	reader_messages("+17", [&] { i = read_int32(); });
	EXPECT_EQ(i, 17);
	// read_int32 knows no hexadecimal prefix, so it stops after the 0. As i held 17 before, the 0
	// checked next comes from this read.
	EXPECT_EQ(reader_messages("0x1", [&] { i = read_int32(); }), "");
	EXPECT_EQ(i, 0);
	// The result is 64 bits wide so that -1 can mean that no number was there while the largest
	// natural, 4294967295, stays a distinct value.
	int64_t optional = 0;
	int next = 0;
	reader_messages("x", [&] { optional = read_optional_natural(); next = current_char; });
	EXPECT_EQ(optional, -1);
	EXPECT_EQ(next, 'x');
	reader_messages("4294967295", [&] { optional = read_optional_natural(); });
	EXPECT_EQ(optional, 4294967295);
}

TEST(reader_booleans, words)
{
	int b = -1;
	reader_messages("TRUE", [&] { b = read_boolean(); });
	EXPECT_EQ(b, 1);
	reader_messages("FALSE ", [&] { b = read_boolean(); });
	EXPECT_EQ(b, 0);
	// The word must match in full and in capitals. "TRUEX" is refused as a whole and not read as
	// TRUE with an X left over.
	for (const char *text : {"true", "TRUEX", "1", ""})
		EXPECT_EQ(reader_messages(text, [] { read_boolean(); }), "Boolean expected at line 1\n") << text;
}

TEST(reader_labels, special_characters_are_spelled_out)
{
	// Each special character becomes an underscore and one or two letters. The underscore itself
	// is doubled, which keeps "a.b", spelled a_Pb, apart from a label written a_Pb, spelled a__Pb.
	// Braces stay as they are, and a blank ends the label.
	const struct {
		const char *text;
		const char *label;
	} cases[] = {
		{"a.b", "a_Pb"},
		{"a!b", "a_NEb"},
		{"_", "__"},
		{"\"#$%&'*-./", "_NQ_H_ND_NP_NA_NS_M_S_P_D"},
		{":;<=>?@\\^`|~+", "_C_I_L_E_G_Q_NT_NB_NC_B_O_T_A"},
		{"{x};", "{x}_I"},
		{"Ab09 next", "Ab09"},
	};
	for (const auto &c : cases) {
		char label[TOKEN_BUFFER_SIZE];
		EXPECT_EQ(reader_messages(c.text, [&] { read_label(label); }), "") << c.text;
		EXPECT_STREQ(label, c.label);
	}
	char label[TOKEN_BUFFER_SIZE];
	// The label readers do not skip blanks, so the caller must already stand on the first
	// character.
	EXPECT_EQ(reader_messages(" a", [&] { read_label(label); }), "Label expected at line 1\n");
	EXPECT_EQ(reader_messages("(", [&] { read_plain_label(label); }), "Label expected at line 1\n");
	// The plain reader stores the characters unchanged, without the replacements that read_label
	// makes.
	reader_messages("a.b_c", [&] { read_plain_label(label); });
	EXPECT_STREQ(label, "a.b_c");
}

TEST(reader_labels, two_hundred_characters_are_kept)
{
	const char *warning_text = "Label too long, extra characters ignored at line 1\n\n";
	// The warning appears as soon as 200 characters are stored, even if none is lost; 199 is the
	// longest label without one.
	const struct {
		std::string text;
		std::string label;
		const char *messages;
	} cases[] = {
		{std::string(199, 'a'), std::string(199, 'a'), ""},
		{std::string(200, 'a'), std::string(200, 'a'), warning_text},
		{std::string(250, 'a'), std::string(200, 'a'), warning_text},
	};
	for (const auto &c : cases) {
		char label[TOKEN_BUFFER_SIZE];
		EXPECT_EQ(reader_messages(c.text, [&] { read_label(label); }), c.messages);
		EXPECT_EQ(std::string(label), c.label);
	}
	// Replacements count as stored characters; one that does not fit is cut.
	std::string spelled;
	for (int i = 0; i < 100; ++i)
		spelled += "_P";
	char label[TOKEN_BUFFER_SIZE];
	// 100 dots spell 200 characters, which reaches the limit although the source text is only half
	// as long.
	EXPECT_EQ(reader_messages(std::string(100, '.'), [&] { read_label(label); }), warning_text);
	EXPECT_EQ(std::string(label), spelled);
	// Each "!" is spelled _NE. After 198 letters only two places are left, so the first
	// replacement is cut to _N and the second is dropped.
	EXPECT_EQ(reader_messages(std::string(198, 'a') + "!!", [&] { read_label(label); }), warning_text);
	EXPECT_EQ(std::string(label), std::string(198, 'a') + "_N");
	EXPECT_EQ(reader_messages(std::string(250, 'c'), [&] { read_plain_label(label); }), warning_text);
	EXPECT_EQ(std::string(label), std::string(200, 'c'));
	// Only the warning is checked here; read_c_name has the same limit and the same wording as the
	// label readers.
	EXPECT_EQ(reader_messages(std::string(201, 'c'), [&] { read_c_name(label); }), warning_text);
}

TEST(reader_labels, c_names_and_record_types)
{
	char name[TOKEN_BUFFER_SIZE];
	int length = -1;
	// With no name at the current position the reader returns length 0 and does not skip the
	// blank. Turning that into an error is left to the caller.
	reader_messages(" \"x\"", [&] { length = read_c_name(name); });
	EXPECT_EQ(length, 0);
	reader_messages("my_c.f \"", [&] { length = read_c_name(name); });
	EXPECT_EQ(length, 6);
	EXPECT_STREQ(name, "my_c.f");
	// Parentheses, commas and braces belong to the word, which ends at the blank.
	reader_messages("(a,i)b{c} 1", [&] { read_record_types(name); });
	EXPECT_STREQ(name, "(a,i)b{c}");
	// This message ends without a newline, unlike most others compared here.
	EXPECT_EQ(reader_messages(" ", [&] { read_record_types(name); }), "Record field types expected at line 1");
}

TEST(reader_characters, characters_and_escapes)
{
	// A backslash takes up to three octal digits and keeps the low 8 bits: \777 is 511 and gives
	// 0xff. An unknown escape such as \q gives the letter itself. The byte 0xe9 must come back as
	// a positive value and not sign-extended.
	const struct {
		const char *text;
		int value;
	} cases[] = {
		{"'a'", 'a'},       {"'\\101'", 65},   {"'\\q'", 'q'},   {"'\\b'", 8},     {"'\\f'", 12},
		{"'\\n'", 10},      {"'\\r'", 13},     {"'\\t'", 9},     {"'\\0'", 0},     {"'\\7'", 7},
		{"'\\777'", 0xff},  {"'\\\\'", '\\'},  {"'\\''", '\''},  {"'\"'", '"'},    {"'\xe9'", 0xe9},
		{"' '", ' '},
	};
	for (const auto &c : cases) {
		int value = -1;
		EXPECT_EQ(reader_messages(c.text, [&] { value = read_character(); }), "") << c.text;
		EXPECT_EQ(value, c.value) << c.text;
	}
	// In '\1234' the escape ends after 123, so the 4 stands where the closing quote should be. A
	// line end inside the quotes is an error as well.
	const error_case errors[] = {
		{"a", "Character expected at line 1\n"},
		{"", "Character expected at line 1\n"},
		{"'", "Error in character at line 1\n"},
		{"'\\", "Error in character at line 1\n"},
		{"'\n'", "Error in character at line 1\n"},
		{"'ab'", "Character not terminated at line 1\n"},
		{"'\\1234'", "Character not terminated at line 1\n"},
		{"'a", "Character not terminated at line 1\n"},
	};
	for (const error_case &c : errors)
		EXPECT_EQ(reader_messages(c.text, [] { read_character(); }), c.message) << c.text;
}

TEST(reader_strings, short_raw_and_long)
{
	const char *warning_text = "String too long, extra characters ignored at line 1\n\n";
	const std::string long_body(250, 's');
	const struct {
		std::string text;
		// A pointer to the reader lets read_string and read_raw_string share the table. For the
		// same source text a\nb the first stores three bytes and the second four, since raw
		// strings keep the backslash.
		int (*read)(char *);
		std::string bytes;
		const char *messages;
	} cases[] = {
		{"\"abc\"", read_string, "abc", ""},
		{"\"\"", read_string, "", ""},
		{"\"a\\nb\\101\\\"\"", read_string, "a\nbA\"", ""},
		{"\"a\\nb\"", read_raw_string, "a\\nb", ""},
		{"\"" + std::string(199, 's') + "\"", read_string, std::string(199, 's'), ""},
		{"\"" + std::string(200, 's') + "\"", read_string, std::string(200, 's'), warning_text},
		{"\"" + long_body + "\"", read_string, std::string(200, 's'), warning_text},
		{"\"" + long_body + "\"", read_raw_string, std::string(200, 's'), warning_text},
		{"\"\\0\"", read_string, std::string(1, '\0'), ""},
	};
	for (const auto &c : cases) {
		char buffer[TOKEN_BUFFER_SIZE];
		int length = -1;
		EXPECT_EQ(reader_messages(c.text, [&] { length = c.read(buffer); }), c.messages) << c.text;
		// Built from the returned length because a string may contain a NUL byte, as the "\0" case
		// does. The terminator checked next comes after that length.
		EXPECT_EQ(std::string(buffer, length), c.bytes) << c.text;
		EXPECT_EQ(buffer[length], '\0');
	}
	// The sizes lie on both sides of the 200 characters where the short readers cut, and go far
	// beyond it. The long reader must keep everything without a warning.
	for (int size : {0, 250, 199, 200, 100000}) {
		std::string body;
		// A repeating alphabet instead of one letter makes a lost, doubled or misplaced stretch
		// visible.
		for (int i = 0; i < size; ++i)
			body += static_cast<char>('a' + i % 26);
		int length = -1;
		const char *bytes = nullptr;
		// The escape at the very end shows that escapes are still decoded after a long body.
		EXPECT_EQ(reader_messages("\"" + body + "\\t\"", [&] { bytes = read_long_string(&length); }), "");
		EXPECT_EQ(std::string(bytes, length), body + "\t");
	}
	const error_case errors[] = {
		{"\"abc", "Error in string at line 1\n"},
		{"\"ab\nc\"", "Error in string at line 1\n"},
		{"\"ab\rc\"", "Error in string at line 1\n"},
		{"\"ab\\", "Error in string at line 1\n"},
	};
	char buffer[TOKEN_BUFFER_SIZE];
	int length;
	// Both readers must give the same message for a string that is broken by a line end or by the
	// end of the text.
	for (const error_case &c : errors) {
		EXPECT_EQ(reader_messages(c.text, [&] { read_string(buffer); }), c.message) << c.text;
		EXPECT_EQ(reader_messages(c.text, [&] { read_long_string(&length); }), c.message) << c.text;
	}
}

TEST(reader_strings_death, missing_quote_is_fatal)
{
	// A missing opening quote ends the process instead of throwing, so reader_messages cannot
	// catch it and the child builds its own input.
	EXPECT_EXIT(
		{
			char buffer[TOKEN_BUFFER_SIZE];
			reader_input input("abc");
			read_string(buffer);
		},
		testing::ExitedWithCode(255), "^String expected at line 1\n$");
	// A blank before the quote is not skipped, so the long reader fails here even though a quote
	// follows.
	EXPECT_EXIT(
		{
			int length;
			reader_input input(" \"\"");
			read_long_string(&length);
		},
		testing::ExitedWithCode(255), "^String expected at line 1\n$");
}

TEST(reader_big_numbers, integers_as_written)
{
	// The reader returns the literal as text and converts nothing: prefix, letter case and minus
	// sign stay, and a plus sign is dropped. The 200 character limit of tokens does not apply, as
	// the 5000 digit case shows.
	const struct {
		std::string text;
		std::string literal;
	} cases[] = {
		{"123", "123"},
		{"+123", "123"},
		{"-0x1fA", "-0x1fA"},
		{"0o17", "0o17"},
		{"0X1", "0"},
		{std::string(1000, '9'), std::string(1000, '9')},
		{"-" + std::string(5000, '1') + " x", "-" + std::string(5000, '1')},
	};
	for (const auto &c : cases) {
		int length = -1;
		const char *literal = nullptr;
		EXPECT_EQ(reader_messages(c.text, [&] { literal = read_big_integer(&length); }), "");
		EXPECT_EQ(std::string(literal, length), c.literal);
		EXPECT_EQ(literal[length], '\0');
	}
	for (const char *text : {"x", "-", "0x", "0o8"})
		EXPECT_EQ(reader_messages(text, [] { int l; read_big_integer(&l); }), "Integer expected at line 1\n")
			<< text;
}

TEST(reader_big_numbers, rationals)
{
	// The digits drop the point but keep their zeros, and the exponent is the written one less the
	// number of places after the point: 3.14e+10 gives 314 and 10 - 2 = 8. The sign is -1 or 0,
	// kept apart so that -0.0 still has one. A huge exponent is held at 1000000000 instead of
	// wrapping.
	const struct {
		std::string text;
		int sign;
		std::string digits;
		int exponent;
	} cases[] = {
		{"1.50", 0, "150", -2},
		{"-0.0", -1, "00", -1},
		{"2.5E3", 0, "25", 2},
		{"+7e-2", 0, "7", -2},
		{"0.125", 0, "0125", -3},
		{"3.14e+10", 0, "314", 8},
		{"1e99999999999999999999", 0, "1", 1000000000},
		{"1." + std::string(3000, '0'), 0, "1" + std::string(3000, '0'), -3000},
	};
	for (const auto &c : cases) {
		// Starting values that no case expects show that all three results are really stored.
		int sign = 5, length = -1, exponent = 5;
		const char *digits = nullptr;
		EXPECT_EQ(reader_messages(c.text, [&] { digits = read_big_rational(&sign, &length, &exponent); }), "");
		EXPECT_EQ(sign, c.sign) << c.text;
		EXPECT_EQ(std::string(digits, length), c.digits) << c.text;
		EXPECT_EQ(exponent, c.exponent) << c.text;
	}
	// A digit is required before the point, and a plain integer such as "15" is no rational: a
	// fraction or an exponent must follow.
	const error_case errors[] = {
		{".5", "Rational expected at line 1\n"},
		{"-", "Rational expected at line 1\n"},
		{"1.", "Digit expected in rational at line 1\n"},
		{"1.5e", "Digit expected in rational at line 1\n"},
		{"1e-", "Digit expected in rational at line 1\n"},
		{"15", "'.', 'e' or 'E' expected in rational at line 1\n"},
	};
	for (const error_case &c : errors)
		EXPECT_EQ(reader_messages(c.text, [] { int s, l, e; read_big_rational(&s, &l, &e); }), c.message) << c.text;
}

TEST(reader_bits, bit_strings)
{
	// One byte longer than the longest bit string, for the NUL that the string comparisons need.
	static char bits[MAX_BITS_LENGTH + 1];
	EXPECT_EQ(reader_messages("0110 1", [&] { read_bits(bits); }), "");
	EXPECT_STREQ(bits, "0110");
	EXPECT_EQ(reader_messages(std::string(MAX_BITS_LENGTH, '1'), [&] { read_bits(bits); }), "");
	EXPECT_EQ(std::strlen(bits), size_t(MAX_BITS_LENGTH));
	// A bit string that is too long is an error, unlike labels and strings, which are cut with a
	// warning.
	EXPECT_EQ(reader_messages(std::string(MAX_BITS_LENGTH + 1, '0'), [&] { read_bits(bits); }),
	          "Bit string too long at line 1\n");
	EXPECT_EQ(reader_messages("2", [&] { read_bits(bits); }), "0 or 1 expected at line 1\n");
	int bit = -1;
	reader_messages("1 ", [&] { bit = read_bit(); });
	EXPECT_EQ(bit, 1);
	EXPECT_EQ(reader_messages("x", [&] { read_bit(); }), "0 or 1 expected at line 1\n");
}

TEST(reader_b_types, letters_fill_positions)
{
	// The pools are set up here if nothing has done so yet, which lets this test run alone or
	// after others.
	if (persistent_pool.current == nullptr)
		init_pools();
	const struct {
		uint32_t count;
		std::string text;
		// Position 0 is the lowest bit. T sets the float bit, R sets both bits, and F takes two
		// positions, so "I R F" fills four. In "C P T R R" positions 2 to 4 give float 0x1c and
		// positions 3 and 4 give double 0x18. A count of 64 still has a third pair, which is zero.
		std::vector<uint32_t> masks; // float, double per 32 words
	} cases[] = {
		// Position 1 both bits, positions 2 and 3 float bit cleared.
		{4, "I R F", {0x2, 0x2}},
		{4, "IRF", {0x2, 0x2}},
		{3, "t r b", {0x3, 0x2}},
		{5, "C P T R R", {0x1c, 0x18}},
		{1, "F", {0x0, 0x0}},
		{0, "", {0x0, 0x0}},
		{31, std::string(31, 'R'), {0x7fffffff, 0x7fffffff}},
		{40, std::string(40, 'R'), {0xffffffff, 0xffffffff, 0xff, 0xff}},
		{64, std::string(63, 'T') + "R", {0xffffffff, 0x0, 0xffffffff, 0x80000000, 0, 0}},
	};
	for (const auto &c : cases) {
		const uint32_t *masks = nullptr;
		EXPECT_EQ(reader_messages(c.text, [&] { masks = read_b_types(c.count); }), "") << c.text;
		// Stops the test here, since the loop below would read through a null pointer.
		ASSERT_NE(masks, nullptr);
		for (size_t i = 0; i < c.masks.size(); ++i)
			EXPECT_EQ(masks[i], c.masks[i]) << c.text << " mask " << i;
	}
	// A second .d reuses nothing of the first.
	const uint32_t *masks = nullptr;
	// The first read sets all four positions in both masks; the second must return zeros, so no
	// bit may be left over from the first.
	reader_messages("RRRR", [&] { masks = read_b_types(4); });
	reader_messages("IIII", [&] { masks = read_b_types(4); });
	EXPECT_EQ(masks[0], 0u);
	EXPECT_EQ(masks[1], 0u);
	// With a count of 2, running out of letters is the same error as a wrong letter.
	for (const char *text : {"X", "R X", "", "R"})
		EXPECT_EQ(reader_messages(text, [] { read_b_types(2); }), "B, C, F, I, P, R or T expected at line 1\n")
			<< text;
}

TEST(reader_signatures, forms)
{
	// A malformed signature is reported by returning false, without a message. Parts need no blank
	// between them, as in "A1:CSB2:D0", but each needs its digit and colon. Letters may be in
	// either case.
	const struct {
		const char *text;
		bool well_formed;
	} cases[] = {
		{"", true},
		{"A1:A0", true},
		{"  a1:a2 B2:D7", true},
		{"b2:r1o3o4cds", true},
		{"B2:I1L A3:U B4:w a5:Z A6:s", true},
		{"A1:CSB2:D0", true},
		{"A1:A3", false},
		{"A1A0", false},
		{"A:A0", false},
		{"A1:X", false},
		{"A1:D8", false},
		{"A1:R", false},
		{"A1:OL", false},
	};
	for (const auto &c : cases) {
		bool well_formed = !c.well_formed;
		EXPECT_EQ(reader_messages(c.text, [&] { well_formed = read_signature(); }), "") << c.text;
		EXPECT_EQ(well_formed, c.well_formed) << c.text;
	}
	// A wrong letter after C is the exception: the reader raises this error itself instead of
	// returning false.
	EXPECT_EQ(reader_messages("A1:CX", [] { read_signature(); }), "D or S expected at line 1\n");
}

} // namespace
