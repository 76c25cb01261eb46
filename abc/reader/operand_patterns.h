// Operand patterns: one per shape of operand list in instruction_list.h.
//
//   OPERAND_PATTERN(pattern, parameters)
//
// expands to the routine type routine_<pattern> = void (*) parameters, which
// the translation routine of every instruction of that pattern must have, and
// to the pattern routine pattern_<pattern>, which reads the operands in order
// and calls the instruction's routine with them.
//
// Operand types: labels, names, record types and bit strings are
// zero-terminated texts; naturals uint32_t (wrapping); int32 int32_t;
// integers int64_t; booleans, characters and bits int (0/1, one byte, 0/1);
// reals double; floats float; strings a text and its length (the text is also
// zero-terminated).  Texts live in reader buffers that the next line reuses:
// a routine copies what it keeps.
//
// Special shapes:
// - optional_natural: -1 when no natural was written.
// - optional labels (.n, .nu): nullptr when absent.
// - big integers: the literal as written ("-" kept, "+" dropped) and its length.
// - big rationals: sign (-1 after "-", else 0), the digits without the point,
//   their number, and the decimal exponent (value = digits * 10^exponent).
// - B types: the B count n and the float and double masks of its words, one
//   pair (float_mask, double_mask) per 32 words, word i in bit i % 32 of pair
//   i / 32; for n + 1 <= 32 the pair is shared by every .d and .o.
// - signature (in, out): checked and dropped; the routine gets nothing.
// - ignored_string (.implib, .impobj): the string is passed to an empty routine.
// - label_list (.export): the routine is called once per label.
// - implab: the pattern calls define_implab itself; the entry's routine is
//   never called.
#pragma once

#include <cstdint>

struct instruction_entry;

#define OPERAND_PATTERNS \
	OPERAND_PATTERN(none, ()) \
	OPERAND_PATTERN(natural, (uint32_t n)) \
	OPERAND_PATTERN(natural_natural, (uint32_t n1, uint32_t n2)) \
	OPERAND_PATTERN(label_natural_natural, (const char *label, uint32_t n1, uint32_t n2)) \
	OPERAND_PATTERN(label, (const char *label)) \
	OPERAND_PATTERN(natural3, (uint32_t n1, uint32_t n2, uint32_t n3)) \
	OPERAND_PATTERN(label_natural, (const char *label, uint32_t n)) \
	OPERAND_PATTERN(integer, (int64_t i)) \
	OPERAND_PATTERN(string, (const char *string, int length)) \
	OPERAND_PATTERN(boolean_natural, (int b, uint32_t n)) \
	OPERAND_PATTERN(character_natural, (int c, uint32_t n)) \
	OPERAND_PATTERN(integer_natural, (int64_t i, uint32_t n)) \
	OPERAND_PATTERN(real_natural, (double r, uint32_t n)) \
	OPERAND_PATTERN(float_natural, (float r, uint32_t n)) \
	OPERAND_PATTERN(label_natural_natural_bits, (const char *label, uint32_t n1, uint32_t n2, const char *bits)) \
	OPERAND_PATTERN(label_natural3_bits, (const char *label, uint32_t n1, uint32_t n2, uint32_t n3, const char *bits)) \
	OPERAND_PATTERN(label3_natural_natural_raw_string, (const char *label1, const char *label2, const char *label3, uint32_t n1, uint32_t n2, const char *string, int length)) \
	OPERAND_PATTERN(boolean, (int b)) \
	OPERAND_PATTERN(character, (int c)) \
	OPERAND_PATTERN(real, (double r)) \
	OPERAND_PATTERN(float, (float r)) \
	OPERAND_PATTERN(long_string, (const char *string, int length)) \
	OPERAND_PATTERN(signature, ()) \
	OPERAND_PATTERN(plain_label, (const char *label)) \
	OPERAND_PATTERN(natural5, (uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4, uint32_t n5)) \
	OPERAND_PATTERN(natural_natural_b_types, (uint32_t a_count, uint32_t b_count, const uint32_t *b_types)) \
	OPERAND_PATTERN(ignored_string, (const char *string, int length)) \
	OPERAND_PATTERN(label_int32_label, (const char *label1, int32_t i, const char *label2)) \
	OPERAND_PATTERN(label_natural4, (const char *label, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4)) \
	OPERAND_PATTERN(label_int32_int32_label, (const char *label1, int32_t i1, int32_t i2, const char *label2)) \
	OPERAND_PATTERN(c_name_string, (const char *c_name, const char *string, int length)) \
	OPERAND_PATTERN(c_name_label_string, (const char *c_name, const char *label, const char *string, int length)) \
	OPERAND_PATTERN(optional_natural, (int64_t n)) \
	OPERAND_PATTERN(label_int32_label_natural, (const char *label1, int32_t i, const char *label2, uint32_t n)) \
	OPERAND_PATTERN(label_int32_label_natural_bits, (const char *label1, int32_t i, const char *label2, uint32_t n, const char *bits)) \
	OPERAND_PATTERN(label_int32_int32_label_natural_bits, (const char *label1, int32_t i1, int32_t i2, const char *label2, uint32_t n, const char *bits)) \
	OPERAND_PATTERN(label_int32_int32_label_natural, (const char *label1, int32_t i1, int32_t i2, const char *label2, uint32_t n)) \
	OPERAND_PATTERN(label_natural5, (const char *label, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4, uint32_t n5)) \
	OPERAND_PATTERN(big_integer_label, (const char *integer, int length, const char *label)) \
	OPERAND_PATTERN(natural7, (uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4, uint32_t n5, uint32_t n6, uint32_t n7)) \
	OPERAND_PATTERN(big_integer, (const char *integer, int length)) \
	OPERAND_PATTERN(big_rational, (int sign, const char *digits, int length, int exponent)) \
	OPERAND_PATTERN(natural4, (uint32_t n1, uint32_t n2, uint32_t n3, uint32_t n4)) \
	OPERAND_PATTERN(natural_label, (uint32_t n, const char *label)) \
	OPERAND_PATTERN(int32_label, (int32_t i, const char *label)) \
	OPERAND_PATTERN(string_optional_string, (const char *string, int length)) \
	OPERAND_PATTERN(label_natural_raw_string, (const char *label, uint32_t n, const char *string, int length)) \
	OPERAND_PATTERN(label_label_natural_bit_raw_string, (const char *label1, const char *label2, uint32_t n, int bit, const char *string, int length)) \
	OPERAND_PATTERN(label_list, (const char *label)) \
	OPERAND_PATTERN(implab, (const char *label, const char *entry_label)) \
	OPERAND_PATTERN(label_string_optional_string, (const char *label, const char *string, int length)) \
	OPERAND_PATTERN(int32_label_optional_label, (int32_t i, const char *label1, const char *label2)) \
	OPERAND_PATTERN(int32_int32_label_optional_label, (int32_t i1, int32_t i2, const char *label1, const char *label2)) \
	OPERAND_PATTERN(raw_string, (const char *string, int length)) \
	OPERAND_PATTERN(label_record_types_natural_natural_raw_string, (const char *label, const char *record_types, uint32_t n1, uint32_t n2, const char *string, int length)) \
	OPERAND_PATTERN(label_string, (const char *label, const char *string, int length))

// Answers false when reading must stop at once, as at the end of the input
// (only an empty C name and a malformed signature do so).
using operand_pattern = bool (*)(const instruction_entry *entry);

#define OPERAND_PATTERN(pattern, parameters) \
	using routine_##pattern = void(*) parameters; \
	bool pattern_##pattern(const instruction_entry *entry);
OPERAND_PATTERNS
#undef OPERAND_PATTERN
