// The ABC reader: one pass over the input, one line at a time, with one
// character of look-ahead and no line buffer.
//
// A line is an optional label definition, an optional instruction or
// directive with its operands, and an optional comment after '|'.  Each line
// is translated as soon as it has been read.  A reader error prints its
// message (exactly as formatted, no newline added) and stops the reading.
#pragma once

#include <cstdint>
#include <cstdio>

// Texts of labels, names, record types and short strings: at most 200
// characters plus the terminating zero.
constexpr int MAX_TOKEN_LENGTH = 200;
constexpr int TOKEN_BUFFER_SIZE = MAX_TOKEN_LENGTH + 1;
// Bit strings (fill1 and friends: one digit per argument word) are bounded
// much more generously than labels; a longer one is a reader error.
constexpr int MAX_BITS_LENGTH = 8192;

// The next unread byte of the input, or EOF (-1).
extern int current_char;
// Line number of the line being read, from 1.
extern int line_number;
extern std::FILE *abc_file;

// Indexed by character value + 1, so that EOF maps to entry 0: set for the
// characters of labels and instruction names.
extern unsigned char identifier_chars[257];
void build_identifier_chars();

inline bool is_identifier_char(int c)
{
	return identifier_chars[c + 1] != 0;
}

inline bool is_digit(int c)
{
	return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, -1 for any other character.
inline int hex_digit_value(int c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// Reads and translates the whole file.  False after a reader error, whose
// message has been printed.
bool read_abc_file(std::FILE *file);

// Thrown by the reader errors after the message has been printed; caught by
// read_abc_file (and by tests that call a reader on its own).
struct reader_failure {};

// Reader errors: print format (with the line number, and for
// reader_error_with_name the name before it) and return to read_abc_file.
[[noreturn]] void reader_error(const char *format);
[[noreturn]] void reader_error_with_name(const char *format, const char *name);

void next_char();
void skip_blanks();
// CR, LF or end of input.
inline bool at_line_end()
{
	return current_char == '\n' || current_char == '\r' || current_char == EOF;
}

// Copies the identifier characters at the input into buffer, the first
// MAX_TOKEN_LENGTH of them, and returns how many it kept; no blanks skipped.
int read_identifier_chars(char *buffer);

// Operand readers.  Each skips the blanks after its operand.
void read_label(char *buffer);
void read_plain_label(char *buffer);
int read_c_name(char *buffer);
void read_record_types(char *buffer);
uint32_t read_natural();
int64_t read_optional_natural();
int32_t read_int32();
int64_t read_integer();
int read_boolean();
int read_character();
double read_real();
float read_float();
int read_string(char *buffer);
int read_raw_string(char *buffer);
// The texts of these three live in growing buffers of the reader, valid
// until the same reader is called again.
const char *read_long_string(int *length);
const char *read_big_integer(int *length);
const char *read_big_rational(int *sign, int *length, int *exponent);
void read_bits(char *buffer); // buffer of MAX_BITS_LENGTH + 1
int read_bit();
const uint32_t *read_b_types(uint32_t b_count);
// in and out: false when the signature is malformed.
bool read_signature();
