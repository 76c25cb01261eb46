// The operand patterns: each reads the operands of its shape in order and
// hands them to the instruction's translation routine.
//
// Every operand has a buffer of its own, so that a later operand of the same
// line never overwrites an earlier one before the routine has run.
#include "abc/reader/operand_patterns.h"

#include "abc/reader/instruction_table.h"
#include "abc/reader/reader.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"

// Turns the operand text after an instruction name into typed arguments and passes them to the
// routine stored in the table entry. A pattern calls the readers in written order; each leaves
// current_char at the next operand, so the order of the calls is the grammar of the line. The
// results then go through translate, which restores the routine's real type. The buffers are
// shared between the patterns, so a pattern must not run while another one's routine still uses
// its texts. Patterns return true; malformed operands are reported as errors and not through the
// result.
static char label_1[TOKEN_BUFFER_SIZE];
static char label_2[TOKEN_BUFFER_SIZE];
static char label_3[TOKEN_BUFFER_SIZE];
static char c_name[TOKEN_BUFFER_SIZE];
static char record_types[TOKEN_BUFFER_SIZE];
static char string_1[TOKEN_BUFFER_SIZE];
// Kept apart from string_1, because the optional string is read while string_1 still waits for its
// routine.
static char ignored_string_buffer[TOKEN_BUFFER_SIZE];
// Sized by its own limit: read_bits raises an error beyond MAX_BITS_LENGTH instead of cutting the
// text, and the extra byte takes the terminating zero.
static char bits[MAX_BITS_LENGTH + 1];

// An entry without a routine would be a fault of the table: the run ends
// naming it.  A reader-only build (the fuzz target) links no translation at
// all and reads every instruction without translating it.
template <typename routine_type, typename... operand_types>
static void translate(const instruction_entry *entry, operand_types... operands)
{
	// This test has to come before the cast and call below, which would otherwise jump through a
	// null pointer.
	if (entry->routine == nullptr) {
#ifdef TORVEL_READER_ONLY
		return;
#else
		internal_error(entry->name);
#endif
	}
	// The table stores routines under one erased type, and C++ allows a call only through the type
	// the function really has. The caller must therefore name the routine type of its own pattern;
	// the operands only have to convert to its parameters.
	reinterpret_cast<routine_type>(entry->routine)(operands...);
}

// Optional operands end at the line end and at a comment.
static bool optional_label_follows()
{
	// Relies on the preceding reader having skipped the blanks, so that current_char is the first
	// character after them. A '|' can occur in a label, but here it counts as the start of a
	// comment, so an optional label cannot begin with it.
	return is_identifier_char(current_char) && current_char != '|';
}

static void skip_optional_string()
{
	// The string goes through read_string so that escapes and the closing quote are handled as in
	// a kept one. Without a quote nothing is consumed.
	if (current_char == '"')
		read_string(ignored_string_buffer);
}

bool pattern_none(const instruction_entry *entry)
{
	// An empty operand pack makes this a call without arguments, and the input position does not
	// move.
	translate<routine_none>(entry);
	return true;
}

bool pattern_natural(const instruction_entry *entry)
{
	// Values wrap in 32 bits, so 4294967297 reaches the routine as 1.
	uint32_t n = read_natural();
	translate<routine_natural>(entry, n);
	return true;
}

bool pattern_natural_natural(const instruction_entry *entry)
{
	// Each operand is read in a statement of its own. C++ leaves the evaluation order of function
	// arguments open, so reader calls placed directly in the call of translate could swap n1 and
	// n2.
	uint32_t n1 = read_natural();
	uint32_t n2 = read_natural();
	translate<routine_natural_natural>(entry, n1, n2);
	return true;
}

bool pattern_label_natural_natural(const instruction_entry *entry)
{
	// The routine receives the symbol spelling and not the source text: a.b arrives as a_Pb.
	read_label(label_1);
	uint32_t n1 = read_natural();
	uint32_t n2 = read_natural();
	translate<routine_label_natural_natural>(entry, label_1, n1, n2);
	return true;
}

bool pattern_label(const instruction_entry *entry)
{
	read_label(label_1);
	translate<routine_label>(entry, label_1);
	return true;
}

bool pattern_natural3(const instruction_entry *entry)
{
	uint32_t n1 = read_natural();
	uint32_t n2 = read_natural();
	uint32_t n3 = read_natural();
	translate<routine_natural3>(entry, n1, n2, n3);
	return true;
}

bool pattern_label_natural(const instruction_entry *entry)
{
	read_label(label_1);
	uint32_t n = read_natural();
	translate<routine_label_natural>(entry, label_1, n);
	return true;
}

bool pattern_integer(const instruction_entry *entry)
{
	// Reads a signed 64-bit value, which may also be written in hexadecimal or octal, as in 0x1F
	// or 0o17.
	int64_t i = read_integer();
	translate<routine_integer>(entry, i);
	return true;
}

bool pattern_string(const instruction_entry *entry)
{
	// The length counts bytes after escapes are resolved. An escape can produce a zero byte, so
	// the routine has to go by the length and not by the terminating zero.
	int length = read_string(string_1);
	translate<routine_string>(entry, string_1, length);
	return true;
}

bool pattern_boolean_natural(const instruction_entry *entry)
{
	// Only the words TRUE and FALSE are accepted; they become 1 and 0.
	int b = read_boolean();
	uint32_t n = read_natural();
	translate<routine_boolean_natural>(entry, b, n);
	return true;
}

bool pattern_character_natural(const instruction_entry *entry)
{
	int c = read_character();
	uint32_t n = read_natural();
	translate<routine_character_natural>(entry, c, n);
	return true;
}

bool pattern_integer_natural(const instruction_entry *entry)
{
	int64_t i = read_integer();
	uint32_t n = read_natural();
	translate<routine_integer_natural>(entry, i, n);
	return true;
}

bool pattern_real_natural(const instruction_entry *entry)
{
	double r = read_real();
	uint32_t n = read_natural();
	translate<routine_real_natural>(entry, r, n);
	return true;
}

bool pattern_float_natural(const instruction_entry *entry)
{
	// The value is deduced as float in translate and handed on as float, without a detour through
	// double.
	float r = read_float();
	uint32_t n = read_natural();
	translate<routine_float_natural>(entry, r, n);
	return true;
}

bool pattern_label_natural_natural_bits(const instruction_entry *entry)
{
	read_label(label_1);
	uint32_t n1 = read_natural();
	uint32_t n2 = read_natural();
	read_bits(bits);
	translate<routine_label_natural_natural_bits>(entry, label_1, n1, n2, bits);
	return true;
}

bool pattern_label_natural3_bits(const instruction_entry *entry)
{
	read_label(label_1);
	uint32_t n1 = read_natural();
	uint32_t n2 = read_natural();
	uint32_t n3 = read_natural();
	read_bits(bits);
	translate<routine_label_natural3_bits>(entry, label_1, n1, n2, n3, bits);
	return true;
}

bool pattern_label3_natural_natural_raw_string(const instruction_entry *entry)
{
	// Three labels in a row need three buffers, since the routine sees all of them at the same
	// time.
	read_label(label_1);
	read_label(label_2);
	read_label(label_3);
	uint32_t n1 = read_natural();
	uint32_t n2 = read_natural();
	int length = read_raw_string(string_1);
	translate<routine_label3_natural_natural_raw_string>(entry, label_1, label_2, label_3, n1, n2, string_1, length);
	return true;
}

bool pattern_boolean(const instruction_entry *entry)
{
	int b = read_boolean();
	translate<routine_boolean>(entry, b);
	return true;
}

bool pattern_character(const instruction_entry *entry)
{
	int c = read_character();
	translate<routine_character>(entry, c);
	return true;
}

bool pattern_real(const instruction_entry *entry)
{
	double r = read_real();
	translate<routine_real>(entry, r);
	return true;
}

bool pattern_float(const instruction_entry *entry)
{
	float r = read_float();
	translate<routine_float>(entry, r);
	return true;
}

bool pattern_long_string(const instruction_entry *entry)
{
	int length;
	// The text is in a buffer owned by the reader and has no 200-character cut, unlike the strings
	// read into string_1. The next long string reuses that buffer.
	const char *string = read_long_string(&length);
	translate<routine_long_string>(entry, string, length);
	return true;
}

// As with a C name: a malformed signature is an error, never a silent end
// of the input.
bool pattern_signature(const instruction_entry *entry)
{
	// read_signature answers false for most malformed items and reports some itself; both ways end
	// as an error. The signature yields no value, so the routine is called without arguments.
	if (!read_signature())
		reader_error("Signature expected at line %d\n");
	translate<routine_signature>(entry);
	return true;
}

bool pattern_plain_label(const instruction_entry *entry)
{
	// The label keeps its source spelling: a.b stays a.b, where read_label would store a_Pb.
	read_plain_label(label_1);
	translate<routine_plain_label>(entry, label_1);
	return true;
}

bool pattern_natural5(const instruction_entry *entry)
{
	uint32_t n[5];
	// The loop fills n[0] first, so the array index follows the written order of the operands.
	for (uint32_t &v : n)
		v = read_natural();
	translate<routine_natural5>(entry, n[0], n[1], n[2], n[3], n[4]);
	return true;
}

bool pattern_natural_natural_b_types(const instruction_entry *entry)
{
	uint32_t a_count = read_natural();
	uint32_t b_count = read_natural();
	// b_count has to be known before this call, because it tells the reader how many positions the
	// type letters must fill. Up to 31 the returned masks are shared and change with the next
	// call.
	const uint32_t *b_types = read_b_types(b_count);
	translate<routine_natural_natural_b_types>(entry, a_count, b_count, b_types);
	return true;
}

bool pattern_ignored_string(const instruction_entry *entry)
{
	// The string is still read in full and passed on, so the input position ends behind it as for
	// any other string.
	int length = read_string(string_1);
	translate<routine_ignored_string>(entry, string_1, length);
	return true;
}

bool pattern_label_int32_label(const instruction_entry *entry)
{
	read_label(label_1);
	int32_t i = read_int32();
	// The second label needs label_2, as label_1 is still waiting for the call.
	read_label(label_2);
	translate<routine_label_int32_label>(entry, label_1, i, label_2);
	return true;
}

bool pattern_label_natural4(const instruction_entry *entry)
{
	read_label(label_1);
	uint32_t n[4];
	for (uint32_t &v : n)
		v = read_natural();
	translate<routine_label_natural4>(entry, label_1, n[0], n[1], n[2], n[3]);
	return true;
}

bool pattern_label_int32_int32_label(const instruction_entry *entry)
{
	read_label(label_1);
	int32_t i1 = read_int32();
	int32_t i2 = read_int32();
	read_label(label_2);
	translate<routine_label_int32_int32_label>(entry, label_1, i1, i2, label_2);
	return true;
}

// A missing C name is an error: taken as the end of the input, it would
// drop the rest of the file without a word.
bool pattern_c_name_string(const instruction_entry *entry)
{
	// read_c_name reports a missing name only by the length 0, so each caller has to test it. The
	// name is stored as written, without the replacements made in labels.
	if (read_c_name(c_name) == 0)
		reader_error("C function name expected at line %d\n");
	int length = read_string(string_1);
	translate<routine_c_name_string>(entry, c_name, string_1, length);
	return true;
}

bool pattern_c_name_label_string(const instruction_entry *entry)
{
	if (read_c_name(c_name) == 0)
		reader_error("C function name expected at line %d\n");
	read_label(label_1);
	int length = read_string(string_1);
	translate<routine_c_name_label_string>(entry, c_name, label_1, string_1, length);
	return true;
}

bool pattern_optional_natural(const instruction_entry *entry)
{
	// The 64-bit type keeps "absent" apart from every written value: -1 means no operand, while a
	// written 4294967295 stays positive.
	int64_t n = read_optional_natural();
	translate<routine_optional_natural>(entry, n);
	return true;
}

bool pattern_label_int32_label_natural(const instruction_entry *entry)
{
	read_label(label_1);
	int32_t i = read_int32();
	read_label(label_2);
	uint32_t n = read_natural();
	translate<routine_label_int32_label_natural>(entry, label_1, i, label_2, n);
	return true;
}

bool pattern_label_int32_label_natural_bits(const instruction_entry *entry)
{
	read_label(label_1);
	int32_t i = read_int32();
	read_label(label_2);
	uint32_t n = read_natural();
	read_bits(bits);
	translate<routine_label_int32_label_natural_bits>(entry, label_1, i, label_2, n, bits);
	return true;
}

bool pattern_label_int32_int32_label_natural_bits(const instruction_entry *entry)
{
	read_label(label_1);
	int32_t i1 = read_int32();
	int32_t i2 = read_int32();
	read_label(label_2);
	uint32_t n = read_natural();
	read_bits(bits);
	translate<routine_label_int32_int32_label_natural_bits>(entry, label_1, i1, i2, label_2, n, bits);
	return true;
}

bool pattern_label_int32_int32_label_natural(const instruction_entry *entry)
{
	read_label(label_1);
	int32_t i1 = read_int32();
	int32_t i2 = read_int32();
	read_label(label_2);
	uint32_t n = read_natural();
	translate<routine_label_int32_int32_label_natural>(entry, label_1, i1, i2, label_2, n);
	return true;
}

bool pattern_label_natural5(const instruction_entry *entry)
{
	read_label(label_1);
	uint32_t n[5];
	for (uint32_t &v : n)
		v = read_natural();
	translate<routine_label_natural5>(entry, label_1, n[0], n[1], n[2], n[3], n[4]);
	return true;
}

bool pattern_big_integer_label(const instruction_entry *entry)
{
	int length;
	// The digits stay in the reader's own buffer, which read_label does not touch, so the pointer
	// remains valid until the call below.
	const char *integer = read_big_integer(&length);
	read_label(label_1);
	translate<routine_big_integer_label>(entry, integer, length, label_1);
	return true;
}

bool pattern_natural7(const instruction_entry *entry)
{
	uint32_t n[7];
	for (uint32_t &v : n)
		v = read_natural();
	translate<routine_natural7>(entry, n[0], n[1], n[2], n[3], n[4], n[5], n[6]);
	return true;
}

bool pattern_big_integer(const instruction_entry *entry)
{
	int length;
	const char *integer = read_big_integer(&length);
	translate<routine_big_integer>(entry, integer, length);
	return true;
}

bool pattern_big_rational(const instruction_entry *entry)
{
	int sign, length, exponent;
	// For -0.5 the routine receives sign -1, digits "05", length 2 and exponent -1.
	const char *digits = read_big_rational(&sign, &length, &exponent);
	translate<routine_big_rational>(entry, sign, digits, length, exponent);
	return true;
}

bool pattern_natural4(const instruction_entry *entry)
{
	uint32_t n[4];
	for (uint32_t &v : n)
		v = read_natural();
	translate<routine_natural4>(entry, n[0], n[1], n[2], n[3]);
	return true;
}

bool pattern_natural_label(const instruction_entry *entry)
{
	uint32_t n = read_natural();
	read_label(label_1);
	translate<routine_natural_label>(entry, n, label_1);
	return true;
}

bool pattern_int32_label(const instruction_entry *entry)
{
	int32_t i = read_int32();
	read_label(label_1);
	translate<routine_int32_label>(entry, i, label_1);
	return true;
}

bool pattern_string_optional_string(const instruction_entry *entry)
{
	int length = read_string(string_1);
	// Skipped before the routine runs, so the operands are consumed completely first. The text is
	// dropped, and the routine is not told whether it was there.
	skip_optional_string();
	translate<routine_string_optional_string>(entry, string_1, length);
	return true;
}

bool pattern_label_natural_raw_string(const instruction_entry *entry)
{
	read_label(label_1);
	uint32_t n = read_natural();
	int length = read_raw_string(string_1);
	translate<routine_label_natural_raw_string>(entry, label_1, n, string_1, length);
	return true;
}

bool pattern_label_label_natural_bit_raw_string(const instruction_entry *entry)
{
	read_label(label_1);
	read_label(label_2);
	uint32_t n = read_natural();
	// Takes exactly one character, 0 or 1, and returns it as a number.
	int bit = read_bit();
	int length = read_raw_string(string_1);
	translate<routine_label_label_natural_bit_raw_string>(entry, label_1, label_2, n, bit, string_1, length);
	return true;
}

bool pattern_label_list(const instruction_entry *entry)
{
	// At least one label is required; the rest are optional. Each label is translated before the
	// next one is read, so one buffer is enough: the operands a b give two calls, first with a and
	// then with b. A routine must not keep the pointer across calls.
	do {
		read_label(label_1);
		translate<routine_label_list>(entry, label_1);
	} while (optional_label_follows());
	return true;
}

bool pattern_implab(const instruction_entry *entry)
{
	read_label(label_1);
	// With a single label nothing is defined; the label is only consumed. With two, define_implab
	// is called directly and not through translate, so this also happens in a build whose entries
	// have no routine.
	if (optional_label_follows()) {
		read_label(label_2);
		define_implab(label_1, label_2);
	}
	return true;
}

bool pattern_label_string_optional_string(const instruction_entry *entry)
{
	read_label(label_1);
	int length = read_string(string_1);
	skip_optional_string();
	translate<routine_label_string_optional_string>(entry, label_1, string_1, length);
	return true;
}

bool pattern_int32_label_optional_label(const instruction_entry *entry)
{
	int32_t i = read_int32();
	read_label(label_1);
	// Absence is passed as a null pointer, because label_2 may still hold the label of an earlier
	// line and so cannot show it.
	const char *optional_label = nullptr;
	if (optional_label_follows()) {
		read_label(label_2);
		optional_label = label_2;
	}
	translate<routine_int32_label_optional_label>(entry, i, label_1, optional_label);
	return true;
}

bool pattern_int32_int32_label_optional_label(const instruction_entry *entry)
{
	int32_t i1 = read_int32();
	int32_t i2 = read_int32();
	read_label(label_1);
	// As in the pattern with one int32, the pointer is set only after label_2 has been filled from
	// this line.
	const char *optional_label = nullptr;
	if (optional_label_follows()) {
		read_label(label_2);
		optional_label = label_2;
	}
	translate<routine_int32_int32_label_optional_label>(entry, i1, i2, label_1, optional_label);
	return true;
}

bool pattern_raw_string(const instruction_entry *entry)
{
	int length = read_raw_string(string_1);
	translate<routine_raw_string>(entry, string_1, length);
	return true;
}

bool pattern_label_record_types_natural_natural_raw_string(const instruction_entry *entry)
{
	read_label(label_1);
	// Field types have a buffer of their own and may contain commas and parentheses, which end a
	// label unless they are identifier characters.
	read_record_types(record_types);
	uint32_t n1 = read_natural();
	uint32_t n2 = read_natural();
	int length = read_raw_string(string_1);
	translate<routine_label_record_types_natural_natural_raw_string>(entry, label_1, record_types, n1, n2, string_1,
	                                                                length);
	return true;
}

bool pattern_label_string(const instruction_entry *entry)
{
	// Label and string use different buffers, so both are intact when the routine runs.
	read_label(label_1);
	int length = read_string(string_1);
	translate<routine_label_string>(entry, label_1, string_1, length);
	return true;
}
