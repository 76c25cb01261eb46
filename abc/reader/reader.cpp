// Lines of an ABC file: label definition, instruction name, operands through
// the instruction's pattern, comment, line end.
#include "abc/reader/reader.h"

#include "abc/reader/instruction_table.h"
#include "abc/translation/block_ends.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"

#include <cstring>

int current_char;
int line_number;
std::FILE *abc_file;
unsigned char identifier_chars[257];

void build_identifier_chars()
{
	std::memset(identifier_chars, 0, sizeof identifier_chars);
	for (int c = 'a'; c <= 'z'; ++c)
		identifier_chars[c + 1] = 1;
	for (int c = 'A'; c <= 'Z'; ++c)
		identifier_chars[c + 1] = 1;
	for (int c = '0'; c <= '9'; ++c)
		identifier_chars[c + 1] = 1;
	for (const char *p = "@#$%^&*-+/=<>\\_~.?'\"|`!:{};"; *p != '\0'; ++p)
		identifier_chars[static_cast<unsigned char>(*p) + 1] = 1;
}

void reader_error(const char *format)
{
	std::fprintf(stderr, format, line_number);
	throw reader_failure{};
}

void reader_error_with_name(const char *format, const char *name)
{
	std::fprintf(stderr, format, name, line_number);
	throw reader_failure{};
}

void next_char()
{
	current_char = std::getc(abc_file);
}

void skip_blanks()
{
	while (current_char == ' ' || current_char == '\t')
		next_char();
}

static void skip_comment()
{
	while (!at_line_end())
		next_char();
}

// Consumes the line end; false at the end of the input.  A CR alone ends a
// line too: the character after it belongs to the next line.
static bool read_line_end()
{
	if (current_char == '\r') {
		next_char();
		if (current_char == '\n')
			next_char();
		return true;
	}
	if (current_char == '\n') {
		next_char();
		return true;
	}
	return false;
}

// Instruction names are copied as they are; only the first 200 characters
// count.
static void read_instruction_name(char *buffer)
{
	if (read_identifier_chars(buffer) == MAX_TOKEN_LENGTH)
		warning("Instruction too long, extra characters ignored at line %d\n", line_number);
}

static void read_code_label_definition()
{
	char label[TOKEN_BUFFER_SIZE];
	if (!is_identifier_char(current_char))
		reader_error("Label expected at line %d");
	read_label(label);
	define_code_label(label);
}

enum line_result { LINE_READ, INPUT_ENDED };

static line_result read_line()
{
	if (current_char != ' ' && current_char != '\t' && current_char != '.' && current_char != '|' && !at_line_end())
		read_code_label_definition();
	else
		skip_blanks();

	if (current_char != '|') {
		char name[TOKEN_BUFFER_SIZE];
		read_instruction_name(name);
		skip_blanks();
		if (name[0] == '\0') {
			if (current_char == '|')
				skip_comment();
			else if (!at_line_end())
				reader_error("Instruction expected at line %d\n");
		} else {
			const instruction_entry *entry = lookup_instruction(name);
			if (entry == nullptr)
				reader_error_with_name("Invalid instruction %s at line %d\n", name);
			if (!entry->pattern(entry))
				return INPUT_ENDED;
			skip_blanks();
			if (current_char == '|')
				skip_comment();
			else if (!at_line_end())
				reader_error("Too many arguments for instruction at line %d\n");
		}
	} else
		skip_comment();

	return read_line_end() ? LINE_READ : INPUT_ENDED;
}

bool read_abc_file(std::FILE *file)
{
	abc_file = file;
	line_number = 1;
	try {
		next_char();
		while (read_line() == LINE_READ)
			++line_number;
		// A file cut short in the middle of a function would otherwise
		// translate without its last blocks, and the program would run off
		// the end of its code.
		if (!code_is_finished())
			reader_error("Unexpected end of file: the last block does not end with a jump or return at line %d\n");
	} catch (reader_failure &) {
		return false;
	}
	return true;
}
