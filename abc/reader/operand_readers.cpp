// Operand readers for everything but reals: labels and names, integers,
// characters and strings, bit strings, B types and the in/out signature.
//
// Each reader starts at the current character and leaves the blanks after
// its operand consumed.  Texts of at most 200 characters go to the caller's
// buffer; texts of any length go to growing buffers owned by the reader.
#include "abc/reader/reader.h"

#include "driver/errors.h"
#include "driver/pools.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Starts at 200 bytes and doubles; the buffer is kept for the next text.
struct growing_text {
	char *bytes;
	// Bytes allocated, not bytes used.
	int size;
	// Bytes stored, without the terminating zero.
	int length;
};

}

static void start_text(growing_text *text)
{
	// Allocates only on first use. Later texts restart at length 0 in the same buffer, so a text
	// returned earlier by the same reader is overwritten.
	if (text->bytes == nullptr) {
		text->bytes = static_cast<char *>(checked_malloc(200));
		text->size = 200;
	}
	text->length = 0;
}

static void append_to_text(growing_text *text, int c)
{
	// One byte is always left for the terminating zero.
	if (text->length + 1 >= text->size) {
		// Tested before doubling, so 2 * size never overflows an int.
		if (text->size > INT_MAX / 2)
			fatal_error("Out of memory");
		char *bytes = static_cast<char *>(std::realloc(text->bytes, 2 * text->size));
		if (bytes == nullptr)
			fatal_error("Out of memory");
		// The block may have moved, so pointers into the old one are invalid. Readers therefore
		// hand out bytes only after the text is complete.
		text->bytes = bytes;
		text->size *= 2;
	}
	text->bytes[text->length++] = static_cast<char>(c);
}

static void end_text(growing_text *text)
{
	// Needs no size check, since append_to_text keeps one byte free.
	text->bytes[text->length] = '\0';
}

static bool is_octal_digit(int c)
{
	return c >= '0' && c <= '7';
}

// Labels become assembler and linker symbols, so the characters that such
// symbols cannot hold are spelled out; '_' is doubled to keep the spelling
// unambiguous.
static const char *label_replacement(int c)
{
	// Each result starts with '_' and a real '_' becomes two, so a.b gives a_Pb while a_Pb gives
	// a__Pb. A null result means that the character is kept as it is.
	switch (c) {
	case '!': return "_NE";
	case '"': return "_NQ";
	case '#': return "_H";
	case '$': return "_ND";
	case '%': return "_NP";
	case '&': return "_NA";
	case '\'': return "_NS";
	case '*': return "_M";
	case '-': return "_S";
	case '.': return "_P";
	case '/': return "_D";
	case ':': return "_C";
	case ';': return "_I";
	case '<': return "_L";
	case '=': return "_E";
	case '>': return "_G";
	case '?': return "_Q";
	case '@': return "_NT";
	case '\\': return "_NB";
	case '^': return "_NC";
	case '_': return "__";
	case '`': return "_B";
	case '|': return "_O";
	case '~': return "_T";
	case '+': return "_A";
	default: return nullptr;
	}
}

static void warn_if_label_full(int length)
{
	// Callers stop storing at the limit, so reaching it is the only remaining sign of a cut. A
	// text of exactly that length is reported too.
	if (length == MAX_TOKEN_LENGTH)
		warning("Label too long, extra characters ignored at line %d\n", line_number);
}

// A replacement that does not fit is cut, so a label that lost characters
// always holds exactly 200 and is always warned about.
void read_label(char *buffer)
{
	if (!is_identifier_char(current_char))
		reader_error("Label expected at line %d\n");
	int length = 0;
	while (is_identifier_char(current_char)) {
		const char *replacement = label_replacement(current_char);
		if (replacement == nullptr) {
			if (length < MAX_TOKEN_LENGTH)
				buffer[length++] = static_cast<char>(current_char);
		} else {
			// The limit is tested for each character: with 199 stored, "_NE" contributes only its
			// '_'.
			for (const char *p = replacement; *p != '\0' && length < MAX_TOKEN_LENGTH; ++p)
				buffer[length++] = *p;
		}
		// Characters that no longer fit are still consumed; otherwise the tail of a long label
		// would be read as the next operand.
		next_char();
	}
	buffer[length] = '\0';
	warn_if_label_full(length);
	skip_blanks();
}

int read_identifier_chars(char *buffer)
{
	// Returns the number of characters stored, which is 0 when no identifier starts here. It
	// leaves blanks and warnings to its callers, and the buffer must hold MAX_TOKEN_LENGTH + 1
	// bytes.
	int length = 0;
	while (is_identifier_char(current_char)) {
		if (length < MAX_TOKEN_LENGTH)
			buffer[length++] = static_cast<char>(current_char);
		next_char();
	}
	buffer[length] = '\0';
	return length;
}

void read_plain_label(char *buffer)
{
	if (!is_identifier_char(current_char))
		reader_error("Label expected at line %d\n");
	warn_if_label_full(read_identifier_chars(buffer));
	skip_blanks();
}

// A C name that was cut would silently name another C function, so it gets
// the label warning too.
int read_c_name(char *buffer)
{
	// A missing name gives an empty text and 0 instead of an error; the caller decides what that
	// means.
	int length = read_identifier_chars(buffer);
	warn_if_label_full(length);
	skip_blanks();
	return length;
}

static bool is_record_type_char(int c)
{
	return is_identifier_char(c) || c == ',' || c == '(' || c == ')';
}

void read_record_types(char *buffer)
{
	if (!is_record_type_char(current_char))
		reader_error("Record field types expected at line %d");
	int length = 0;
	while (is_record_type_char(current_char)) {
		if (length < MAX_TOKEN_LENGTH)
			buffer[length++] = static_cast<char>(current_char);
		next_char();
	}
	buffer[length] = '\0';
	warn_if_label_full(length);
	skip_blanks();
}

// Decimal digits; the value wraps modulo 2^32.
static uint32_t read_decimal_digits()
{
	if (!is_digit(current_char))
		reader_error("Integer expected at line %d\n");
	uint32_t n = 0;
	while (is_digit(current_char)) {
		// Unsigned arithmetic makes the wrap well defined: 4294967296 becomes 0.
		n = n * 10 + static_cast<uint32_t>(current_char - '0');
		next_char();
	}
	return n;
}

uint32_t read_natural()
{
	uint32_t n = read_decimal_digits();
	skip_blanks();
	return n;
}

int64_t read_optional_natural()
{
	// Nothing is consumed when no digit follows, so whatever stands there is left for the next
	// reader.
	if (!is_digit(current_char))
		return -1;
	return read_natural();
}

int32_t read_int32()
{
	bool negative = false;
	if (current_char == '-' || current_char == '+') {
		negative = current_char == '-';
		next_char();
	}
	uint32_t n = read_decimal_digits();
	skip_blanks();
	// The negation is done unsigned, so -2147483648 works although its positive counterpart does
	// not fit in an int32_t. Larger magnitudes wrap: 4294967295 gives -1.
	return static_cast<int32_t>(negative ? 0u - n : n);
}

int64_t read_integer()
{
	bool negative = false;
	if (current_char == '-' || current_char == '+') {
		negative = current_char == '-';
		next_char();
	}
	if (!is_digit(current_char))
		reader_error("Integer expected at line %d\n");
	uint64_t n = 0;
	// A leading zero may start 0x or 0o. Without either letter the zero is simply consumed and the
	// decimal loop goes on, so 012 is 12 and not an octal value.
	if (current_char == '0') {
		next_char();
		if (current_char == 'x') {
			next_char();
			if (hex_digit_value(current_char) < 0)
				reader_error("Integer expected at line %d\n");
			while (hex_digit_value(current_char) >= 0) {
				n = n * 16 + static_cast<uint64_t>(hex_digit_value(current_char));
				next_char();
			}
		} else if (current_char == 'o') {
			next_char();
			if (!is_octal_digit(current_char))
				reader_error("Integer expected at line %d\n");
			while (is_octal_digit(current_char)) {
				n = n * 8 + static_cast<uint64_t>(current_char - '0');
				next_char();
			}
			// Octal returns here because the decimal loop below would go on with an 8 or 9: 0o178
			// would turn 15 into 158. Hexadecimal needs no such exit, since its loop has already
			// taken all decimal digits.
			skip_blanks();
			return static_cast<int64_t>(negative ? 0 - n : n);
		}
	}
	while (is_digit(current_char)) {
		n = n * 10 + static_cast<uint64_t>(current_char - '0');
		next_char();
	}
	skip_blanks();
	return static_cast<int64_t>(negative ? 0 - n : n);
}

int read_boolean()
{
	char word[TOKEN_BUFFER_SIZE];
	// The whole word is read before comparing, so TRUEX is rejected and not taken as TRUE followed
	// by X.
	read_identifier_chars(word);
	int value;
	if (std::strcmp(word, "TRUE") == 0)
		value = 1;
	else if (std::strcmp(word, "FALSE") == 0)
		value = 0;
	else
		reader_error("Boolean expected at line %d\n");
	skip_blanks();
	return value;
}

// After the backslash.  A line end here is an error as much as the end of
// the input: characters and strings never span lines.
static int read_escape(const char *error_format)
{
	next_char();
	if (at_line_end())
		reader_error(error_format);
	if (is_octal_digit(current_char)) {
		int value = 0;
		// At most three octal digits belong to the escape: \101 is 65, and in \1012 the 2 is an
		// ordinary character. The mask below keeps one byte, so \777 becomes 255.
		for (int digits = 0; digits < 3 && is_octal_digit(current_char); ++digits) {
			value = value * 8 + (current_char - '0');
			next_char();
		}
		return value & 0xff;
	}
	int c = current_char;
	next_char();
	switch (c) {
	case 'b': return 8;
	case 'f': return 12;
	case 'n': return 10;
	case 'r': return 13;
	case 't': return 9;
	// Any other character stands for itself, which is how a backslash or a quote is written.
	default: return c;
	}
}

int read_character()
{
	if (current_char != '\'')
		reader_error("Character expected at line %d\n");
	next_char();
	if (at_line_end())
		reader_error("Error in character at line %d\n");
	int c;
	if (current_char == '\\')
		c = read_escape("Error in character at line %d\n");
	else {
		// A quote directly after the opening one is taken as the character, so ''' reads as a
		// quote, while '' lacks its closing quote and is an error.
		c = current_char;
		next_char();
	}
	if (current_char != '\'')
		reader_error("Character not terminated at line %d\n");
	next_char();
	skip_blanks();
	return c;
}

static void expect_string_quote()
{
	if (current_char != '"')
		fatal_error("String expected at line %d", line_number);
	next_char();
}

// The next byte of a string: false at the closing quote.
static bool read_string_char(int *c, bool escapes)
{
	if (at_line_end())
		reader_error("Error in string at line %d\n");
	if (current_char == '"') {
		next_char();
		return false;
	}
	// An escaped quote is handled here and returned as a byte, so it does not end the string. In
	// raw strings a backslash is an ordinary byte and the next quote always closes.
	if (escapes && current_char == '\\')
		*c = read_escape("Error in string at line %d\n");
	else {
		*c = current_char;
		next_char();
	}
	return true;
}

static int read_short_string(char *buffer, bool escapes)
{
	expect_string_quote();
	int length = 0;
	int c;
	while (read_string_char(&c, escapes)) {
		// Reading goes on to the closing quote even when the buffer is full, so the next operand
		// starts at the right place.
		if (length < MAX_TOKEN_LENGTH)
			buffer[length++] = static_cast<char>(c);
	}
	buffer[length] = '\0';
	if (length == MAX_TOKEN_LENGTH)
		warning("String too long, extra characters ignored at line %d\n", line_number);
	skip_blanks();
	return length;
}

int read_string(char *buffer)
{
	return read_short_string(buffer, true);
}

int read_raw_string(char *buffer)
{
	return read_short_string(buffer, false);
}

const char *read_long_string(int *length)
{
	// Static, so the returned text outlives the call, but only until the next long string is read.
	static growing_text text;
	start_text(&text);
	expect_string_quote();
	int c;
	while (read_string_char(&c, true))
		append_to_text(&text, c);
	end_text(&text);
	skip_blanks();
	*length = text.length;
	return text.bytes;
}

const char *read_big_integer(int *length)
{
	static growing_text text;
	start_text(&text);
	// Only the minus sign is stored; +0x1F becomes "0x1F" with length 4. No value is computed, so
	// the literal can have any size.
	if (current_char == '-') {
		append_to_text(&text, '-');
		next_char();
	} else if (current_char == '+')
		next_char();
	if (!is_digit(current_char))
		reader_error("Integer expected at line %d\n");
	if (current_char == '0') {
		append_to_text(&text, '0');
		next_char();
		if (current_char == 'x' || current_char == 'o') {
			bool hex = current_char == 'x';
			append_to_text(&text, current_char);
			next_char();
			// One test serves both radices. The prefix is already in the text, so the receiver can
			// tell how to interpret the digits.
			auto is_radix_digit = [hex](int c) { return hex ? hex_digit_value(c) >= 0 : is_octal_digit(c); };
			if (!is_radix_digit(current_char))
				reader_error("Integer expected at line %d\n");
			while (is_radix_digit(current_char)) {
				append_to_text(&text, current_char);
				next_char();
			}
			end_text(&text);
			skip_blanks();
			*length = text.length;
			return text.bytes;
		}
	}
	while (is_digit(current_char)) {
		append_to_text(&text, current_char);
		next_char();
	}
	end_text(&text);
	skip_blanks();
	*length = text.length;
	return text.bytes;
}

// Exponents beyond this magnitude are kept at it: the value is far outside
// anything a program can hold either way, and the arithmetic stays defined.
constexpr int64_t MAX_RATIONAL_EXPONENT = 1000000000;

const char *read_big_rational(int *sign, int *length, int *exponent)
{
	static growing_text digits;
	start_text(&digits);
	*sign = 0;
	if (current_char == '-') {
		*sign = -1;
		next_char();
	} else if (current_char == '+')
		next_char();
	if (!is_digit(current_char))
		reader_error("Rational expected at line %d\n");
	// Digits before and after the point go into one text, and the point is only counted: 12.50e3
	// gives digits 1250, two fraction digits and written exponent 3, hence exponent 3 - 2 = 1.
	while (is_digit(current_char)) {
		append_to_text(&digits, current_char);
		next_char();
	}
	int64_t fraction_digits = 0;
	bool point_or_exponent = false;
	if (current_char == '.') {
		point_or_exponent = true;
		next_char();
		if (!is_digit(current_char))
			reader_error("Digit expected in rational at line %d\n");
		while (is_digit(current_char)) {
			append_to_text(&digits, current_char);
			++fraction_digits;
			next_char();
		}
	}
	int64_t written_exponent = 0;
	if (current_char == 'e' || current_char == 'E') {
		point_or_exponent = true;
		next_char();
		bool negative = false;
		if (current_char == '-' || current_char == '+') {
			negative = current_char == '-';
			next_char();
		}
		if (!is_digit(current_char))
			reader_error("Digit expected in rational at line %d\n");
		while (is_digit(current_char)) {
			written_exponent = written_exponent * 10 + (current_char - '0');
			// Capped after every digit, so the product in the line above stays far below the
			// 64-bit limit however many digits are written.
			if (written_exponent > MAX_RATIONAL_EXPONENT)
				written_exponent = MAX_RATIONAL_EXPONENT;
			next_char();
		}
		if (negative)
			written_exponent = -written_exponent;
	}
	// A plain integer such as 12 is not accepted as a rational; a point or an exponent has to be
	// present.
	if (!point_or_exponent)
		reader_error("'.', 'e' or 'E' expected in rational at line %d\n");
	end_text(&digits);
	skip_blanks();
	int64_t e = written_exponent - fraction_digits;
	// Only the lower end needs a check: fraction digits can just lower the exponent, and the
	// written one is at most 1000000000, which fits in an int.
	if (e < INT_MIN)
		e = INT_MIN;
	*exponent = static_cast<int>(e);
	*length = digits.length;
	return digits.bytes;
}

void read_bits(char *buffer)
{
	if (current_char != '0' && current_char != '1')
		reader_error("0 or 1 expected at line %d\n");
	int length = 0;
	while (current_char == '0' || current_char == '1') {
		// Raises an error instead of cutting, and does so before the store, so that position
		// MAX_BITS_LENGTH stays free for the zero.
		if (length == MAX_BITS_LENGTH)
			reader_error("Bit string too long at line %d\n");
		buffer[length++] = static_cast<char>(current_char);
		next_char();
	}
	buffer[length] = '\0';
	skip_blanks();
}

int read_bit()
{
	if (current_char != '0' && current_char != '1')
		reader_error("0 or 1 expected at line %d\n");
	int bit = current_char - '0';
	next_char();
	skip_blanks();
	return bit;
}

// Mask pairs (float, double) while the letters are read; grown as positions
// are filled, so its size follows the input and not the B count.
static uint32_t *b_type_work;
// Capacity in pairs of two words, not in words or bytes.
static uint64_t b_type_work_pairs;
// Result for masks of a single pair; every such call to read_b_types overwrites it.
static uint32_t shared_b_types[2];

static void ensure_b_type_pairs(uint64_t pairs)
{
	if (pairs <= b_type_work_pairs)
		return;
	// Starts at 8 pairs, enough for 256 positions, and doubles from there.
	uint64_t new_pairs = b_type_work_pairs == 0 ? 8 : b_type_work_pairs;
	while (new_pairs < pairs)
		new_pairs *= 2;
	uint32_t *work = static_cast<uint32_t *>(std::realloc(b_type_work, new_pairs * 2 * sizeof(uint32_t)));
	if (work == nullptr)
		fatal_error("Out of memory");
	// realloc leaves the added part undefined, while set_b_type changes single bits, so the new
	// pairs have to start at zero.
	std::memset(work + 2 * b_type_work_pairs, 0, (new_pairs - b_type_work_pairs) * 2 * sizeof(uint32_t));
	b_type_work = work;
	b_type_work_pairs = new_pairs;
}

static void set_b_type(uint64_t position, bool float_bit, bool double_bit, bool change_double)
{
	ensure_b_type_pairs(position / 32 + 1);
	// Position 40 lies in pair 1 at bit 8, that is in words 2 and 3 of the work array.
	uint32_t bit = 1u << (position % 32);
	uint32_t *pair = b_type_work + 2 * (position / 32);
	pair[0] = float_bit ? pair[0] | bit : pair[0] & ~bit;
	// Letters that are not floating point leave this bit alone; it is already zero, because
	// read_b_types clears the work array first.
	if (change_double)
		pair[1] = double_bit ? pair[1] | bit : pair[1] & ~bit;
}

// An F in the last position fills position b_count too; the masks have room
// for it since they cover b_count + 1 positions.
const uint32_t *read_b_types(uint32_t b_count)
{
	// Computed in 64 bits, so a count near the 32-bit limit does not wrap. A count of 31 gives one
	// pair and 32 gives two, the second for position 32.
	uint64_t pairs = (uint64_t(b_count) + 32) / 32;
	uint64_t used_pairs = 0;
	// The work array keeps the bits of the previous call, and these have to go before new ones are
	// set.
	if (b_type_work_pairs > 0)
		std::memset(b_type_work, 0, b_type_work_pairs * 2 * sizeof(uint32_t));
	uint64_t position = 0;
	while (position < b_count) {
		switch (current_char) {
		case 'B': case 'b': case 'C': case 'c': case 'I': case 'i': case 'P': case 'p':
			set_b_type(position, false, false, false);
			position += 1;
			break;
		case 'R': case 'r':
			set_b_type(position, true, true, true);
			position += 1;
			break;
		case 'T': case 't':
			set_b_type(position, true, false, true);
			position += 1;
			break;
		// F takes two positions and marks neither as float nor double, so fewer letters than
		// b_count can satisfy the loop.
		case 'F': case 'f':
			set_b_type(position, false, false, false);
			set_b_type(position + 1, false, false, false);
			position += 2;
			break;
		default:
			reader_error("B, C, F, I, P, R or T expected at line %d\n");
		}
		next_char();
		skip_blanks();
		// position is at least 1 here, so the subtraction cannot wrap. Positions 1 to 32 give one
		// pair and 33 gives two.
		used_pairs = (position - 1) / 32 + 1;
	}
	skip_blanks();
	// Larger masks get a block per call, so they are not overwritten by later B types as the
	// shared pair is.
	uint32_t *masks = pairs == 1 ? shared_b_types : static_cast<uint32_t *>(persistent_alloc(pairs * 2 * sizeof(uint32_t)));
	// Pairs that no letter reached have to read as zero: 32 single-position letters fill one pair
	// while two are returned. The shared pair also still holds its former bits.
	std::memset(masks, 0, pairs * 2 * sizeof(uint32_t));
	if (used_pairs > pairs)
		used_pairs = pairs;
	if (used_pairs > 0)
		std::memcpy(masks, b_type_work, used_pairs * 2 * sizeof(uint32_t));
	return masks;
}

static bool is_letter(int c, char upper)
{
	// Accepts both cases of a letter given in upper case, so 'D' also matches 'd'.
	return c == upper || c == upper - 'A' + 'a';
}

// Digits without a value: the signature is only checked.
static bool skip_signature_natural()
{
	// Answers false without consuming anything when no digit stands here. No value is computed, so
	// the number cannot overflow.
	if (!is_digit(current_char))
		return false;
	while (is_digit(current_char))
		next_char();
	return true;
}

static bool read_signature_type()
{
	if (is_letter(current_char, 'A') || is_letter(current_char, 'D')) {
		// A takes one digit from 0 to 2 and D one from 0 to 7; anything else makes the signature
		// malformed.
		int highest = is_letter(current_char, 'A') ? '2' : '7';
		next_char();
		if (current_char < '0' || current_char > highest)
			return false;
		next_char();
		return true;
	}
	if (is_letter(current_char, 'C')) {
		next_char();
		// At least one D or S must follow the C, and the loop below takes the whole run, as in
		// CDDS.
		if (!is_letter(current_char, 'D') && !is_letter(current_char, 'S'))
			reader_error("D or S expected at line %d\n");
		while (is_letter(current_char, 'D') || is_letter(current_char, 'S'))
			next_char();
		return true;
	}
	if (is_letter(current_char, 'L') || is_letter(current_char, 'U') || is_letter(current_char, 'W') ||
	    is_letter(current_char, 'Z') || is_letter(current_char, 'S')) {
		next_char();
		return true;
	}
	return false;
}

bool read_signature()
{
	skip_blanks();
	while (is_letter(current_char, 'A') || is_letter(current_char, 'B')) {
		next_char();
		if (!skip_signature_natural() || current_char != ':')
			return false;
		next_char();
		if (is_letter(current_char, 'R') || is_letter(current_char, 'I')) {
			next_char();
			if (!skip_signature_natural())
				return false;
		}
		while (is_letter(current_char, 'O')) {
			next_char();
			if (!skip_signature_natural())
				return false;
		}
		if (!read_signature_type())
			return false;
		skip_blanks();
	}
	// Reached at the first character that starts no item, so an empty signature is accepted as
	// well.
	return true;
}
