// The writer's state, the section switches, and the data part: one text
// item for every item the translation appends to the data image, printed as
// it is appended.
//
// Byte runs are db lines of at most 16 items.  Letters, digits, '_' and
// spaces go inside a quoted run; every other byte is a hexadecimal item
// ("21h", "0ffh": a leading 0 when the first digit is a letter, so that
// the assembler reads a number and not a name).
#include "assembly/masm_internal.h"
#include "assembly/masm_names.h"
#include "assembly/masm_writer.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "driver/errors.h"
#include "driver/phases.h"
#include "program/model.h"

masm_writer_state masm_writer;
bool masm_data_twin;

constexpr int ITEMS_PER_DB_LINE = 16;

void init_assembly_writer(std::FILE *assembly_file)
{
	static char file_buffer[8192];
	std::setvbuf(assembly_file, file_buffer, _IOFBF, sizeof file_buffer);
	masm_writer = masm_writer_state{};
	masm_writer.file = assembly_file;
	// No section line has been written yet: the first code or data line
	// opens its segment, so that no line stands outside one.
	masm_writer.section = MASM_NO_SECTION;
	masm_data_twin = true;
	reset_masm_names();
}

void w_as_printf(const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	std::vfprintf(masm_writer.file, format, arguments);
	va_end(arguments);
}

void switch_to_code()
{
	if (masm_writer.section != MASM_CODE) {
		w_as_printf("\t%s\n", ".code");
		masm_writer.section = MASM_CODE;
	}
}

void switch_to_data()
{
	if (masm_writer.section != MASM_DATA) {
		w_as_printf("\t%s\n", ".data");
		masm_writer.section = MASM_DATA;
	}
}

int32_t new_internal_label()
{
	return masm_writer.next_internal_label++;
}

const char *w_as_label_name(const label *l, const char *routine)
{
	static char numbered[2][24];
	static int next;
	if (l->label_number != 0) {
		// Two buffers: an instruction may name two numbered labels.
		char *name = numbered[next ^= 1];
		std::snprintf(name, sizeof numbered[0], "l_%d", l->label_number);
		return name;
	}
	if (l->name == nullptr)
		internal_error(routine);
	return masm_identifier(l->name);
}

void w_as_internal_label_definition(int32_t n)
{
	w_as_printf("i_%d:\n", n);
}

// Byte runs

static void end_byte_line()
{
	if (masm_writer.quote_open)
		w_as_printf("\"");
	if (masm_writer.byte_items > 0)
		w_as_printf("\n");
	masm_writer.byte_items = 0;
	masm_writer.quote_open = false;
}

static bool is_quotable(uint8_t c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
	       c == ' ';
}

static void count_byte_item()
{
	if (++masm_writer.byte_items == ITEMS_PER_DB_LINE)
		end_byte_line();
}

static void w_as_byte(uint8_t c)
{
	if (is_quotable(c)) {
		if (!masm_writer.quote_open) {
			end_byte_line();
			w_as_printf("\tdb\t\"");
			masm_writer.quote_open = true;
		}
		w_as_printf("%c", c);
	} else {
		if (masm_writer.quote_open)
			end_byte_line();
		w_as_printf(masm_writer.byte_items > 0 ? "," : "\tdb\t");
		char digits[4];
		std::snprintf(digits, sizeof digits, "%02x", c);
		w_as_printf(digits[0] >= 'a' ? "0%sh" : "%sh", digits);
	}
	count_byte_item();
}

static void w_as_zero_padding(int count)
{
	for (int k = 0; k < count; ++k) {
		if (masm_writer.quote_open) {
			w_as_printf("\"");
			masm_writer.quote_open = false;
		}
		w_as_printf(masm_writer.byte_items > 0 ? ",0" : "\tdb\t0");
		count_byte_item();
	}
}

static void w_as_bytes(const char *bytes, int length)
{
	for (int k = 0; k < length; ++k)
		w_as_byte(uint8_t(bytes[k]));
}

// Data items

// A data piece holds words at fixed distances from its label (the number of
// a .desc0 16 bytes before its descriptor word); the align 8 before a
// descriptor word must not open a gap inside a piece, so every piece starts
// 8-aligned and its words then lie as in the object file.
void w_as_start_data_section()
{
	switch_to_data();
	w_as_printf("\talign\t%d\n", 8);
}

void w_as_define_data_label(label *l)
{
	switch_to_data();
	if (l->label_number != 0) {
		w_as_printf("l_%d label ptr\n", l->label_number);
		return;
	}
	if (l->name == nullptr)
		internal_error("w_as_define_data_label");
	const char *name = masm_identifier(l->name);
	if (l->flags & LABEL_EXPORTED) {
		w_as_printf("\t%s\t%s\n", "public", name);
		w_as_alias(l->name, true);
	}
	w_as_printf("%s\tlabel ptr\n", name);
}

void w_as_data_word(uint32_t value)
{
	switch_to_data();
	w_as_printf("\tdd\t%" PRIu32 "\n", value);
}

static void print_quad(uint64_t value)
{
	int64_t v = int64_t(value);
	if (v >= INT32_MIN && v <= INT32_MAX)
		w_as_printf("\tdq\t%" PRId64 "\n", v);
	else
		w_as_printf("\tdq\t%" PRIu64 "\n", value);
}

void w_as_data_quad(uint64_t value)
{
	switch_to_data();
	print_quad(value);
}

void w_as_data_halfword_pair(uint16_t a, uint16_t b)
{
	switch_to_data();
	w_as_printf("\tdw\t%u\n", unsigned(a));
	w_as_printf("\tdw\t%u\n", unsigned(b));
}

void w_as_data_label_word(label *l, int32_t addend)
{
	switch_to_data();
	const char *name = w_as_label_name(l, "w_as_data_label_word");
	if (addend == 0)
		w_as_printf("\tdd\t%s\n", name);
	else
		w_as_printf("\tdd\t%s%+d\n", name, addend);
}

void w_as_data_descriptor_quad(label *l)
{
	switch_to_data();
	w_as_printf("\talign\t%d\n", 8);
	w_as_printf("\tdq\t%s+2\n", w_as_label_name(l, "w_as_data_descriptor_quad"));
}

void w_as_data_string(const char *bytes, int length)
{
	switch_to_data();
	w_as_bytes(bytes, length);
	w_as_zero_padding(4 - length % 4);
	end_byte_line();
}

void w_as_data_counted_string(const char *bytes, int length)
{
	switch_to_data();
	w_as_printf("\tdd\t%d\n", length);
	w_as_bytes(bytes, length);
	if (length % 4 != 0)
		w_as_zero_padding(4 - length % 4);
	end_byte_line();
}

void w_as_data_quad_counted_string(const char *bytes, int length)
{
	switch_to_data();
	print_quad(uint64_t(int64_t(length)));
	w_as_bytes(bytes, length);
	if (length % 8 != 0)
		w_as_zero_padding(8 - length % 8);
	end_byte_line();
}

// Constants of the code part, each behind its own internal label.  A real
// that is not finite has no decimal form, so it is written as its bits.

static int32_t begin_constant(int alignment)
{
	int32_t n = new_internal_label();
	switch_to_data();
	w_as_printf("\talign\t%d\n", alignment);
	w_as_printf("i_%d label ptr\n", n);
	return n;
}

static void print_hexadecimal(const char *directive, uint64_t bits, int digits)
{
	char text[24];
	std::snprintf(text, sizeof text, "%0*" PRIx64, digits, bits);
	w_as_printf(text[0] >= 'a' ? "\t%s\t0%sh\n" : "\t%s\t%sh\n", directive, text);
}

int32_t w_as_double_constant(double value)
{
	int32_t n = begin_constant(8);
	if (std::isfinite(value)) {
		w_as_printf("\tdq\t%.20e\n", value);
	} else {
		uint64_t bits;
		std::memcpy(&bits, &value, sizeof bits);
		print_hexadecimal("dq", bits, 16);
	}
	switch_to_code();
	return n;
}

int32_t w_as_float_constant(float value)
{
	int32_t n = begin_constant(8);
	if (std::isfinite(value)) {
		w_as_printf("\tdd\t%.9e\n", double(value));
	} else {
		uint32_t bits;
		std::memcpy(&bits, &value, sizeof bits);
		print_hexadecimal("dd", bits, 8);
	}
	switch_to_code();
	return n;
}

int32_t w_as_integer_constant(int64_t value)
{
	int32_t n = begin_constant(4);
	print_quad(uint64_t(value));
	switch_to_code();
	return n;
}
