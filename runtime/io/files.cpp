// The file table and the file operations of generated programs.
//
// Record 0 is stderr, record 1 stdio, record 2 only gives the failure value
// its address; records 3..19 are opened files.  A file value below the
// address of record 3 (compared as signed numbers) is one of the three.
//
// Every opened file has one buffer of 4096 bytes, shared by the reading and
// the writing fields; a file is opened either for reading or for writing.
// Buffer refills and writes end on 4096-byte boundaries of the file, so that
// after the first one every platform transfer is block-aligned.
//
// Misuse is fatal ("IO error: " and the message, then halt); failures of the
// platform's reads, writes and seeks only set the record's error flag.
#include "files.h"
#include "../core/runtime.h"
#include <windows.h>
#include <cstdlib>
#include <cstring>

extern "C" {
// Static storage starts zeroed, so mode_bits is 0 and each slot counts as free until open_file
// fills it.
file_record file_table[file_table_size];
}

namespace {

file_record *const stderr_record = &file_table[0];
file_record *const stdio_record = &file_table[1];
int slots_in_use = first_file_slot;   // highest slot used plus one
// True between file_stdio and the file_fclose that gives stdio back; a second file_stdio in
// between is fatal.
bool stdio_held;

// Does not return, so the checks that call it need no else branch and the code after them may rely
// on the condition they tested.
[[noreturn]] void io_error(const char *operation, const char *reason)
{
	write_error_text("IO error: ");
	write_error_text(operation);
	write_error_text(": ");
	write_error_text(reason);
	write_error_text("\n");
	halt();
}

// Negative for a user-mode address, so special() also catches it; is_failure() is needed only
// where an operation words its message differently for a failed open.
long long failure_value() { return -static_cast<long long>(as_word(&file_table[2])); }
// Null, the failure value and records 0 to 2 all compare below record 3. Callers that accept
// stderr or stdio must test for those before asking this.
bool special(const file_record *f) { return static_cast<long long>(as_word(f)) < static_cast<long long>(as_word(&file_table[first_file_slot])); }
bool is_failure(const file_record *f) { return static_cast<long long>(as_word(f)) == failure_value(); }

constexpr unsigned read_modes = 1u << mode_read_text | 1u << mode_read_data;
constexpr unsigned data_modes = 1u << mode_read_data | 1u << mode_write_data | 1u << mode_append_data;
bool is_input(const file_record *f) { return f->mode_bits & read_modes; }
bool is_data(const file_record *f) { return f->mode_bits & data_modes; }

// ---------------------------------------------------------------------------
// Standard input: the stdio record's buffer when it is redirected, else the
// console one byte at a time with CR dropped and one character of push-back.

bool stdio_ready;
bool input_redirected;
// -1 means empty; byte values run from 0 to 255, so a pushed-back zero byte is still told apart.
int console_pushback = -1;

// Fills record 1 on first use; later calls return at once, which keeps mode bits changed by
// file_freopen and bytes already buffered. Code that reads the stdio record's handles or mode has
// to call this first.
void prepare_stdio()
{
	if (stdio_ready)
		return;
	stdio_ready = true;
	HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
	DWORD in_type = GetFileType(in), out_type = GetFileType(out);
	input_redirected = in_type == FILE_TYPE_DISK || in_type == FILE_TYPE_PIPE;
	bool output_redirected = out_type == FILE_TYPE_DISK || out_type == FILE_TYPE_PIPE;
	file_record *f = stdio_record;
	f->mode_bits = 1u << mode_read_text | 1u << mode_write_text;
	f->unique = 1;
	f->sf_after_read = -2;
	f->sf_current = -1;
	f->read_handle = in;
	f->write_handle = out;
	static char stdio_name[] = "stdio";
	f->name = stdio_name;
	// With both handles on a console the buffer pointers stay null. Reading then goes through
	// console_read_byte, and file_ferror uses the null read_buffer to report no error.
	if (input_redirected || output_redirected) {
		static char stdio_buffers[2 * file_buffer_bytes];
		f->read_buffer = f->read_position = f->read_end = stdio_buffers;
		f->write_buffer = f->write_position = stdio_buffers + file_buffer_bytes;
		f->write_end = f->write_buffer + file_buffer_bytes;
	}
}

// Returns -1 both at the end of input and when the read fails; the error flag is not touched here.
int console_read_byte()
{
	if (console_pushback >= 0) {
		int c = console_pushback;
		console_pushback = -1;
		return c;
	}
	for (;;) {
		unsigned char c;
		DWORD n = 0;
		if (!ReadFile(stdio_record->read_handle, &c, 1, &n, nullptr) || n == 0)
			return -1;
		if (c != '\r')
			return c;
	}
}

// ---------------------------------------------------------------------------
// Buffered reading.

bool refill(file_record *f)
{
	// Reads only up to the next 4096-byte boundary: at offset 5000, which is 904 past one, want is
	// 3192 and the read ends at 8192. The sum is at least 1, so a result of 0 bytes can only mean
	// that no data is left.
	DWORD want = static_cast<DWORD>(file_buffer_bytes - f->offset % file_buffer_bytes);
	DWORD got = 0;
	// Both pointers are reset before the read, so a failed read leaves an empty buffer and not
	// bytes that were already consumed.
	f->read_position = f->read_end = f->read_buffer;
	if (!ReadFile(f->read_handle, f->read_buffer, want, &got, nullptr)) {
		f->error = 0xFF;
		return false;
	}
	f->read_end = f->read_buffer + got;
	f->offset += got;
	// The end of the file returns false without setting error; only a failed ReadFile sets it.
	return got != 0;
}

bool console_input(const file_record *f) { return f == stdio_record && !input_redirected; }

int next_byte(file_record *f)
{
	if (console_input(f))
		return console_read_byte();
	if (f->read_position == f->read_end && !refill(f))
		return -1;
	// The cast keeps bytes from 0x80 up positive, so that 0xFF is not mistaken for the -1 of the
	// end.
	return static_cast<unsigned char>(*f->read_position++);
}

// The byte last read by next_byte or next_character is read again.
void push_back(file_record *f, int c)
{
	// At the end of input no byte was consumed, so there is nothing to give back. The number
	// readers rely on this and pass their last character without testing it.
	if (c < 0)
		return;
	if (console_input(f))
		console_pushback = c;
	else
		--f->read_position;
}

// A character with the line ends of the mode: in text mode CR LF reads as
// LF, the LF staying in the buffer as the character that push_back returns.
int next_character(file_record *f)
{
	int c = next_byte(f);
	// Data mode returns CR unchanged, and the console path has already dropped it.
	if (c != '\r' || is_data(f) || console_input(f))
		return c;
	// The LF of a pair may lie beyond the buffered bytes, so one look ahead can need a refill.
	// With nothing more to read the CR stands for itself.
	if (f->read_position == f->read_end && !refill(f))
		return c;
	if (*f->read_position == '\n')
		return static_cast<unsigned char>(*f->read_position++);
	return c;
}

// ---------------------------------------------------------------------------
// Buffered writing.

void set_write_end(file_record *f)
{
	// The room ends at the next 4096-byte boundary of the file, not at the end of the buffer.
	// Appending at offset 5000 gives 3192 bytes of room, and full 4096-byte blocks follow. At
	// least one byte is left free, which put_byte counts on after a flush.
	f->write_position = f->write_buffer;
	f->write_end = f->write_buffer + (file_buffer_bytes - f->offset % file_buffer_bytes);
}

void flush_buffer(file_record *f)
{
	DWORD n = static_cast<DWORD>(f->write_position - f->write_buffer);
	if (n) {
		DWORD written = 0;
		if (!WriteFile(f->write_handle, f->write_buffer, n, &written, nullptr) || written != n)
			f->error = 0xFF;
		// offset is the file position of the buffer's first byte, so it moves on by what was
		// buffered. length only grows: overwriting the middle of a file after a seek leaves it as
		// it was.
		f->offset += n;
		if (f->length < f->offset)
			f->length = f->offset;
	}
	// Also done when nothing was buffered, so after a flush the buffer is empty and its end
	// matches offset.
	set_write_end(f);
}

void put_byte(file_record *f, char c)
{
	if (f->write_position == f->write_end)
		flush_buffer(f);
	*f->write_position++ = c;
}

// Characters of a write to an opened file, stdio or stderr.
void put_characters(file_record *f, const char *text, size_t length)
{
	// stderr and stdio go to the console module, which does its own line-end conversion; adding CR
	// here as well would double it.
	if (f == stderr_record) {
		write_error_output(text, length);
		return;
	}
	if (f == stdio_record) {
		write_standard_output(text, length);
		return;
	}
	// In text mode "a\nb" is stored as four bytes: a, CR, LF, b. Data mode must not do this, since
	// the raw bytes of a number may include the value 10.
	bool text_mode = !is_data(f);
	for (size_t i = 0; i < length; ++i) {
		if (text_mode && text[i] == '\n')
			put_byte(f, '\r');
		put_byte(f, text[i]);
	}
}

// The checks every write makes; stderr and stdio take writes in any mode.
void check_write(file_record *f, const char *operation)
{
	if (f == stderr_record || f == stdio_record)
		return;
	// What is left below record 3 at this point is chiefly the failure value of an open whose
	// result the program did not test, hence the wording.
	if (special(f))
		io_error(operation, "can't open this file");
	if (is_input(f))
		io_error(operation, "write to an input file");
}

void check_read(file_record *f, const char *operation)
{
	if (f == stderr_record)
		io_error(operation, "can't read from stderr");
	if (f == stdio_record) {
		// stdio may be read without file_stdio having been called, so its record is set up here
		// before its handle is used.
		prepare_stdio();
		return;
	}
	if (special(f))
		io_error(operation, "can't open this file");
	if (!is_input(f))
		io_error(operation, "read from an output file");
}

// ---------------------------------------------------------------------------
// Platform files.

long long file_size(HANDLE h, bool *ok)
{
	// The size comes in two halves. A low half of 0xFFFFFFFF is also a legal value, for a file one
	// byte short of 4 GiB, so the last error decides whether the call failed.
	DWORD high = 0;
	DWORD low = GetFileSize(h, &high);
	*ok = !(low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR);
	return static_cast<long long>(static_cast<unsigned long long>(high) << 32 | low);
}

bool seek_handle(HANDLE h, long long position, DWORD method, long long *result)
{
	// high carries the upper half of the distance in and the upper half of the new position out.
	// Position 0x100000010 goes in as high 1 and low 0x10.
	LONG high = static_cast<LONG>(position >> 32);
	// Cleared first because a low half equal to INVALID_SET_FILE_POINTER may be a valid position;
	// an error left by an earlier call would turn it into a failure.
	SetLastError(NO_ERROR);
	DWORD low = SetFilePointer(h, static_cast<LONG>(position & 0xFFFFFFFF), &high, method);
	if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
		return false;
	*result = static_cast<long long>(static_cast<unsigned long long>(static_cast<DWORD>(high)) << 32 | low);
	return true;
}

HANDLE open_handle(const char *name, long long mode, bool reopen)
{
	// Readers let other readers in; the writing and appending modes share with nobody while they
	// are open. With reopen set, those modes need the file to exist still, where a first open
	// would create it.
	switch (mode) {
	case mode_read_text:
	case mode_read_data:
		return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	case mode_write_text:
	case mode_write_data:
		return CreateFileA(name, GENERIC_WRITE, 0, nullptr, reopen ? TRUNCATE_EXISTING : CREATE_ALWAYS,
		                   FILE_ATTRIBUTE_NORMAL, nullptr);
	default:
		return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, reopen ? OPEN_EXISTING : OPEN_ALWAYS,
		                   FILE_ATTRIBUTE_NORMAL, nullptr);
	}
}

char *copy_name(const word *name)
{
	// The name is a length word followed by its bytes, without a terminator; the extra byte holds
	// the zero that the platform call needs. The caller owns the copy and releases it with
	// free_memory.
	word length = name[0];
	char *copy = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, length + 1));
	if (copy) {
		std::memcpy(copy, name + 1, length);
		copy[length] = 0;
	}
	return copy;
}

void free_memory(void *p)
{
	if (p)
		HeapFree(GetProcessHeap(), 0, p);
}

int free_slot()
{
	// Unused slots at the top are taken first, and only when they run out are closed ones searched
	// from the bottom. slots_in_use never goes down, so loops up to it also meet free records and
	// must test mode_bits.
	if (slots_in_use < file_table_size)
		return slots_in_use;
	for (int i = first_file_slot; i < file_table_size; ++i)
		if (file_table[i].mode_bits == 0)
			return i;
	return -1;
}

// Buffer positions, length and offset after the handle of mode was opened;
// false when the end of the file cannot be found (the message's reason is
// left in *reason).
bool start_file(file_record *f, HANDLE h, long long mode, const char **reason)
{
	f->read_position = f->read_end = f->read_buffer;
	f->write_position = f->write_end = f->write_buffer;
	// Appending starts with offset and length both at the end of the file, and the handle is
	// really moved there, since WriteFile writes at the handle's position.
	if (mode == mode_append_text || mode == mode_append_data) {
		long long end;
		if (!seek_handle(h, 0, FILE_END, &end)) {
			*reason = "can't seek to eof";
			return false;
		}
		f->offset = f->length = end;
	} else {
		bool ok;
		long long size = file_size(h, &ok);
		if (!ok) {
			*reason = "can't get eof";
			return false;
		}
		f->offset = 0;
		// Both writing modes open with the contents discarded, so the length is 0 by rule; an
		// input file keeps the size measured here as its known end.
		f->length = mode == mode_write_text || mode == mode_write_data ? 0 : size;
	}
	// Reads mode_bits, so the caller must store the new mode before calling. An input file keeps
	// write_end equal to write_buffer.
	if (!(f->mode_bits & read_modes))
		set_write_end(f);
	return true;
}

file_record *open_file(const word *name, long long mode, bool shared, const char *operation)
{
	// Shared opens accept the two read modes only; plain opens accept 0 to mode_append_data.
	if (shared ? mode != mode_read_text && mode != mode_read_data : mode < 0 || mode > mode_append_data)
		io_error(operation, "invalid file mode");
	// The platform reads a name up to its first zero byte: a name holding
	// one names no file, rather than the file its first part names.
	if (std::memchr(name + 1, 0, name[0]) != nullptr)
		return reinterpret_cast<file_record *>(failure_value());
	char *copy = copy_name(name);
	if (!copy)
		io_error(operation, "out of memory");
	int slot = free_slot();
	if (slot < 0)
		io_error(operation, "too many files");
	HANDLE h = open_handle(copy, mode, false);
	if (h == INVALID_HANDLE_VALUE) {
		// The last error is read before free_memory, which could replace it. If the same name is
		// already open in the same read mode, that record is returned and no new slot is used.
		// Free slots have mode_bits 0 and never match, so strcmp is not given their null name.
		if (shared && GetLastError() == ERROR_SHARING_VIOLATION)
			for (int i = first_file_slot; i < slots_in_use; ++i) {
				file_record *g = &file_table[i];
				if (g->mode_bits == 1u << mode && std::strcmp(g->name, copy) == 0) {
					free_memory(copy);
					return g;
				}
			}
		free_memory(copy);
		return reinterpret_cast<file_record *>(failure_value());
	}
	char *buffer = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, file_buffer_bytes));
	if (!buffer)
		io_error(operation, "out of memory");
	file_record *f = &file_table[slot];
	// A reused slot is cleared as a whole, then given one buffer for both pointer sets;
	// file_fclose therefore frees only read_buffer.
	std::memset(f, 0, sizeof *f);
	f->read_buffer = f->write_buffer = buffer;
	f->mode_bits = static_cast<std::uint16_t>(1u << mode);
	const char *reason;
	if (!start_file(f, h, mode, &reason))
		io_error(operation, reason);
	// A shared file may be repositioned by the sf operations, a unique one may not; file_share
	// turns the second kind into the first.
	f->unique = shared ? 0 : 1;
	f->name = copy;
	f->sf_after_read = -2;
	f->sf_current = -1;
	f->read_handle = f->write_handle = h;
	if (slot + 1 > slots_in_use)
		slots_in_use = slot + 1;
	return f;
}

// Current position of an opened file (not stdio or stderr).
long long current_position(const file_record *f)
{
	// offset is past the bytes still unread when reading, and at the buffer's start when writing.
	// With offset 4096 and 96 bytes unread the position is 4000; with 10 bytes waiting to be
	// written at offset 4096 it is 4106.
	if (is_input(f))
		return f->offset - (f->read_end - f->read_position);
	return f->offset + (f->write_position - f->write_buffer);
}

// Moves an input file to position: within the buffered data only the read
// position moves; elsewhere the buffer is dropped and the handle seeks.
bool seek_input(file_record *f, long long position)
{
	long long buffer_start = f->offset - (f->read_end - f->read_buffer);
	// The upper bound is inclusive: a position equal to offset leaves nothing unread, and the next
	// read refills from there.
	if (position >= buffer_start && position <= f->offset) {
		f->read_position = f->read_buffer + (position - buffer_start);
		return true;
	}
	long long reached;
	if (!seek_handle(f->read_handle, position, FILE_BEGIN, &reached))
		return false;
	// The emptied buffer together with the new offset makes the next refill stop at a 4096-byte
	// boundary again, even if position is in the middle of a block.
	f->offset = position;
	f->read_position = f->read_end = f->read_buffer;
	return true;
}

// ---------------------------------------------------------------------------
// Numbers in text: at most 255 characters of a real are collected.

constexpr int number_text_limit = 255;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool read_integer_text(file_record *f, long long *result)
{
	int c;
	do
		c = next_character(f);
	while (is_blank(c));
	// For "-12," the sign is noted, v reaches 12, the comma is pushed back for the next read and
	// the result is -12. A sign without a digit stays consumed; only the character after it is
	// given back.
	bool negative = c == '-';
	if (c == '+' || c == '-')
		c = next_character(f);
	if (!is_digit(c)) {
		push_back(f, c);
		*result = 0;
		return false;
	}
	// Unsigned arithmetic makes a value beyond 64 bits wrap around with no error, and lets the
	// most negative number be formed by 0 - v.
	unsigned long long v = 0;
	while (is_digit(c)) {
		v = v * 10 + unsigned(c - '0');
		c = next_character(f);
	}
	push_back(f, c);
	*result = static_cast<long long>(negative ? 0 - v : v);
	return true;
}

bool read_real_text(file_record *f, double *result)
{
	char text[number_text_limit + 1];
	int n = 0;
	// Characters past the limit are dropped but still read, so the whole number leaves the input;
	// n reaching the limit marks it as too long.
	auto take = [&](int c) {
		if (n < number_text_limit)
			text[n++] = char(c);
	};
	int c;
	do
		c = next_character(f);
	while (is_blank(c));
	if (c == '+' || c == '-') {
		take(c);
		c = next_character(f);
	}
	int digits = 0;
	bool point = false;
	// A second point ends the number: "1.2.3" gives 1.2 and leaves ".3" to be read.
	while (is_digit(c) || (c == '.' && !point)) {
		if (c == '.')
			point = true;
		else
			++digits;
		take(c);
		c = next_character(f);
	}
	// A digit is required on either side of the point, so "5." and ".5" pass while "." fails.
	bool ok = digits > 0;
	if (ok && (c == 'e' || c == 'E')) {
		take(c);
		c = next_character(f);
		if (c == '+' || c == '-') {
			take(c);
			c = next_character(f);
		}
		int exponent_digits = 0;
		while (is_digit(c)) {
			++exponent_digits;
			take(c);
			c = next_character(f);
		}
		// An "e" must be followed by digits: "2e3" gives 2000, but "2e" fails, and its characters
		// are not returned to the input.
		ok = exponent_digits > 0;
	}
	push_back(f, c);
	*result = 0;
	// A full array may have lost characters, so it is refused; the longest number accepted has 254
	// characters.
	if (!ok || n >= number_text_limit)
		return false;
	text[n] = 0;
	char *end;
	double v = std::strtod(text, &end);
	if (*end != 0)
		return false;
	*result = v;
	return true;
}

// May have stored part of the value when it returns false; read_integer and read_real then put 0
// in the result.
bool read_data_bytes(file_record *f, void *to, int count)
{
	auto *p = static_cast<unsigned char *>(to);
	for (int i = 0; i < count; ++i) {
		int c = next_byte(f);
		if (c < 0)
			return false;
		p[i] = static_cast<unsigned char>(c);
	}
	return true;
}

long long read_integer(file_record *f, long long *result)
{
	if (is_data(f)) {
		// Data files hold integers as 4 signed bytes, matching fwritei; the value is sign-extended
		// to 64 bits on return.
		std::int32_t v = 0;
		bool ok = read_data_bytes(f, &v, 4);
		*result = ok ? v : 0;
		if (!ok)
			f->error = 0xFF;
		return ok;
	}
	bool ok = read_integer_text(f, result);
	if (!ok)
		f->error = 0xFF;
	return ok;
}

long long read_real(file_record *f, double *result)
{
	bool ok;
	if (is_data(f)) {
		ok = read_data_bytes(f, result, 8);
		if (!ok)
			*result = 0;
	} else
		ok = read_real_text(f, result);
	if (!ok)
		f->error = 0xFF;
	return ok;
}

long long read_characters(file_record *f, long long count, char *buffer)
{
	long long n = 0;
	if (is_data(f) && !console_input(f)) {
		// Buffered bytes come first in file order. Once they are used up the handle's position is
		// the file's position, which the direct read below depends on.
		while (n < count && f->read_position < f->read_end)
			buffer[n++] = *f->read_position++;
		// large requests go straight into the caller's buffer, whole blocks
		while (count - n >= file_buffer_bytes && f->offset % file_buffer_bytes == 0) {
			// Rounded down to whole blocks: of 10000 bytes wanted, 8192 are read directly and the
			// other 1808 through the buffer. The cap 0x40000000 is itself a multiple of 4096, so
			// alignment survives it.
			DWORD want = static_cast<DWORD>((count - n) / file_buffer_bytes * file_buffer_bytes), got = 0;
			if (want > 0x40000000)
				want = 0x40000000;
			if (!ReadFile(f->read_handle, buffer + n, want, &got, nullptr)) {
				f->error = 0xFF;
				return n;
			}
			f->offset += got;
			n += got;
			if (got < want)
				return n;
		}
	}
	// Handles text mode, where CR LF counts as one character, and the rest of a data request.
	// Fewer than count characters are returned only when input ends or fails.
	while (n < count) {
		int c = next_character(f);
		if (c < 0)
			break;
		buffer[n++] = char(c);
	}
	return n;
}

long long read_line(file_record *f, long long maximum, char *buffer)
{
	long long n = 0;
	for (;;) {
		// The line end counts towards maximum: with 4, "abc\n" returns 4, while "abcd\n" returns
		// -1 with four characters stored and the LF unread. At the end of input the result is what
		// was collected, 0 if nothing.
		if (n == maximum)
			return -1;
		int c = next_character(f);
		if (c < 0)
			return n;
		buffer[n++] = char(c);
		if (c == '\n')
			return n;
	}
}

// ---------------------------------------------------------------------------
// Position-based reads.

void check_sf_read(file_record *f, const char *operation, const char *plain_operation)
{
	if (f == stderr_record)
		io_error(operation, "can't read from stderr");
	if (f == stdio_record) {
		// An array and not a pointer, because the name is appended to it. The longest name passed
		// in is "freadline", which brings it to 37 bytes with the terminator.
		char reason[64] = "can't read from stdio, use ";
		std::strcat(reason, plain_operation);
		io_error(operation, reason);
	}
	if (special(f))
		io_error(operation, "can't open this file");
	if (!is_input(f))
		io_error(operation, "read from an output file");
}

long long resolve_position(file_record *f, long long position)
{
	if (position != -1)
		return position;
	// The first use of -1 fixes the current position, and later uses of -1 give the same place
	// even after reads have moved on. file_freopen resets it.
	if (f->sf_current == -1)
		f->sf_current = current_position(f);
	return f->sf_current;
}

// Brings the file to position before a position-based read.  A unique
// file cannot seek: it reads only where its last position-based read ended
// (never right after opening, when that position is -2) and where it is.
void seek_for_read(file_record *f, long long *position, const char *operation)
{
	long long p = resolve_position(f, *position);
	if (f->unique && (p != f->sf_after_read || p != current_position(f)))
		io_error(operation, "can't read from a unique file");
	// Reading on from where the last read stopped needs no seek, so the buffer is kept.
	if (p == current_position(f))
		return;
	if (p < 0 || !seek_input(f, p))
		io_error(operation, "seek failed");
}

void finish_sf_read(file_record *f, long long *position)
{
	// Hands the new position back through the caller's variable, so passing it to the next call
	// continues the sequence.
	f->sf_after_read = current_position(f);
	*position = f->sf_after_read;
}

void check_position_query(file_record *f, const char *operation)
{
	if (is_failure(f))
		io_error(operation, "can't open file");
	if (special(f))
		io_error(operation, "not allowed for stdio and stderr");
}

// fseek and sfseek: the position that offset and how name.
long long seek_target(file_record *f, long long from, long long offset, long long how, const char *operation)
{
	switch (how) {
	case 0: return offset;
	case 1: return from + offset;
	// Mode 2 counts backwards from the end: length 100 and offset 10 give 90.
	case 2: return f->length - offset;
	default: io_error(operation, "invalid mode");
	}
}

} // namespace

extern "C" {

file_record *file_fopen(const word *name, long long mode) { return open_file(name, mode, false, "fopen"); }
file_record *sfopen(const word *name, long long mode) { return open_file(name, mode, true, "sfopen"); }

file_record *file_stdio()
{
	if (stdio_held)
		io_error("stdio", "already open");
	prepare_stdio();
	stdio_held = true;
	return stdio_record;
}

file_record *file_stderr() { return stderr_record; }

long long file_fclose(file_record *f)
{
	if (f == stderr_record)
		return 1;
	if (f == stdio_record) {
		if (!stdio_held)
			io_error("fclose", "file not open (stdio)");
		stdio_held = false;
		return !stdio_record->error;
	}
	if (special(f) || f->mode_bits == 0)
		io_error("fclose", "file not open");
	// Flushed before error is looked at, so a failure of the last write shows in the result.
	if (!is_input(f))
		flush_buffer(f);
	bool ok = !f->error;
	if (!CloseHandle(f->read_handle))
		ok = false;
	free_memory(f->name);
	free_memory(f->read_buffer);
	// Clearing mode_bits frees the slot, and clearing the pointers leaves nothing referring to the
	// released memory.
	std::memset(f, 0, sizeof *f);
	return ok;
}

long long file_freopen(file_record *f, long long mode)
{
	if (mode < 0 || mode > mode_append_data)
		io_error("freopen", "invalid file mode");
	if (f == stderr_record) {
		if (mode == mode_read_text || mode == mode_read_data)
			io_error("freopen", "stderr can't be opened for reading");
		return 1;
	}
	if (f == stdio_record) {
		prepare_stdio();
		// stdio carries a reading and a writing mode at once, so only the bits of the direction
		// named by mode change. From read_text and write_text (value 3), reopening as read_data
		// clears bit 0 and sets bit 3, giving 10.
		unsigned bits = f->mode_bits;
		switch (mode) {
		case mode_read_text: bits &= ~(1u << mode_read_data); break;
		case mode_write_text:
		case mode_append_text: bits &= ~(1u << mode_write_data | 1u << mode_append_data); break;
		case mode_read_data: bits &= ~(1u << mode_read_text); break;
		default: bits &= ~(1u << mode_write_text | 1u << mode_append_text); break;
		}
		f->mode_bits = static_cast<std::uint16_t>(bits | 1u << mode);
		return 1;
	}
	// A freed record has lost its name, so it cannot be opened again.
	if (special(f) || f->mode_bits == 0)
		io_error("freopen", "file not open");
	if (!is_input(f))
		flush_buffer(f);
	// Closed before the new open: a writing handle shares with nobody, so the file's own old
	// handle would make the open fail.
	CloseHandle(f->read_handle);
	HANDLE h = open_handle(f->name, mode, true);
	f->mode_bits = static_cast<std::uint16_t>(1u << mode);
	f->error = 0;
	f->sf_after_read = -2;
	f->sf_current = -1;
	if (h == INVALID_HANDLE_VALUE) {
		// the record stays, without a handle the platform would accept
		f->read_handle = f->write_handle = INVALID_HANDLE_VALUE;
		f->error = 0xFF;
		// Unlike a failed first open, the record and its name survive, so the program can still
		// reopen or close it.
		return 0;
	}
	f->read_handle = f->write_handle = h;
	const char *reason;
	if (!start_file(f, h, mode, &reason))
		io_error("freopen", reason);
	return 1;
}

void file_share(file_record *f)
{
	if (!special(f))
		f->unique = 0;
}

long long file_ferror(file_record *f)
{
	if (f == stderr_record)
		return 0;
	if (f == stdio_record) {
		prepare_stdio();
		return f->read_buffer != nullptr && f->error != 0;
	}
	if (special(f))
		return 1;
	return f->error != 0;
}

long long fend(file_record *f)
{
	check_position_query(f, "fend");
	if (!is_input(f))
		io_error("fend", "not allowed for output files");
	// Does not read ahead: the file has ended when the buffer is used up and offset has reached
	// the length recorded at opening.
	if (f->read_position != f->read_end)
		return 0;
	return f->offset >= f->length;
}

long long fposition(file_record *f)
{
	check_position_query(f, "fposition");
	return current_position(f);
}

long long file_fseek(file_record *f, long long offset, long long how)
{
	if (how < 0 || how > 2)
		io_error("fseek", "invalid mode");
	if (is_failure(f))
		io_error("fseek", "can't open file");
	if (special(f))
		io_error("fseek", "can't seek on stdio and stderr");
	long long position = seek_target(f, current_position(f), offset, how, "fseek");
	if (is_input(f)) {
		if (position < 0 || position > f->length || !seek_input(f, position)) {
			f->error = 0xFF;
			return 0;
		}
		return 1;
	}
	// The waiting bytes belong at the old offset, so they are written before the handle moves.
	// This also brings length up to date for the range check: after 100 bytes written to a new
	// file, position 50 is accepted.
	flush_buffer(f);
	long long reached;
	if (position < 0 || position > f->length || !seek_handle(f->write_handle, position, FILE_BEGIN, &reached)) {
		f->error = 0xFF;
		return 0;
	}
	f->offset = position;
	set_write_end(f);
	return 1;
}

long long freadc(file_record *f)
{
	check_read(f, "freadc");
	return next_character(f);
}

long long freadi(file_record *f, long long *result)
{
	check_read(f, "freadi");
	return read_integer(f, result);
}

long long freadr(file_record *f, double *result)
{
	check_read(f, "freadr");
	return read_real(f, result);
}

long long freads(file_record *f, long long *count, char *buffer)
{
	check_read(f, "freads");
	*count = read_characters(f, *count, buffer);
	return 1;
}

long long freadline(file_record *f, long long maximum, char *buffer)
{
	check_read(f, "freadline");
	return read_line(f, maximum, buffer);
}

long long fwritec(long long c, file_record *f)
{
	check_write(f, "fwritec");
	// Only the low eight bits of c are written.
	char ch = char(c);
	put_characters(f, &ch, 1);
	return 1;
}

long long fwritei(long long i, file_record *f)
{
	check_write(f, "fwritei");
	// stdio is excluded by name because file_freopen can give it a data mode; it still gets
	// numbers as text. For data files the value is cut to 32 bits.
	if (f != stderr_record && f != stdio_record && is_data(f)) {
		std::int32_t v = static_cast<std::int32_t>(i);
		put_characters(f, reinterpret_cast<const char *>(&v), 4);
		return 1;
	}
	char text[32];
	write_integer_text(i, text);
	put_characters(f, text, std::strlen(text));
	return 1;
}

long long fwriter(double r, file_record *f)
{
	check_write(f, "fwriter");
	if (f != stderr_record && f != stdio_record && is_data(f)) {
		put_characters(f, reinterpret_cast<const char *>(&r), 8);
		return 1;
	}
	char text[40];
	write_real_text(r, text);
	put_characters(f, text, std::strlen(text));
	return 1;
}

long long fwrites(const char *characters, long long length, file_record *f)
{
	check_write(f, "fwrites");
	// Zero and negative lengths write nothing and still succeed; the test also keeps a negative
	// one from becoming a huge size_t.
	if (length > 0)
		put_characters(f, characters, static_cast<size_t>(length));
	return 1;
}

long long sfreadc(file_record *f, long long *position)
{
	check_sf_read(f, "sfreadc", "freadc");
	seek_for_read(f, position, "sfreadc");
	long long c = next_character(f);
	finish_sf_read(f, position);
	return c;
}

long long sfreadi(file_record *f, long long *result, long long *position)
{
	check_sf_read(f, "sfreadi", "freadi");
	seek_for_read(f, position, "sfreadi");
	long long ok = read_integer(f, result);
	finish_sf_read(f, position);
	return ok;
}

long long sfreadr(file_record *f, double *result, long long *position)
{
	check_sf_read(f, "sfreadr", "freadr");
	seek_for_read(f, position, "sfreadr");
	long long ok = read_real(f, result);
	finish_sf_read(f, position);
	return ok;
}

long long sfreads(file_record *f, long long *count, char *buffer, long long *position)
{
	check_sf_read(f, "sfreads", "freads");
	seek_for_read(f, position, "sfreads");
	*count = read_characters(f, *count, buffer);
	finish_sf_read(f, position);
	return 1;
}

long long sfreadline(file_record *f, long long maximum, char *buffer, long long *position)
{
	check_sf_read(f, "sfreadline", "freadline");
	if (is_data(f))
		io_error("sfreadline", "read from a data file");
	seek_for_read(f, position, "sfreadline");
	long long n = read_line(f, maximum, buffer);
	finish_sf_read(f, position);
	return n;
}

long long sfend(file_record *f, long long position)
{
	check_position_query(f, "sfend");
	if (!is_input(f))
		io_error("sfend", "not allowed for output files");
	return resolve_position(f, position) >= f->length;
}

long long sfposition(file_record *f, long long *position)
{
	check_position_query(f, "sfposition");
	return resolve_position(f, *position);
}

long long sfseek(file_record *f, long long position, long long offset, long long how)
{
	if (how < 0 || how > 2)
		io_error("sfseek", "invalid mode");
	if (f == stdio_record)
		io_error("sfseek", "can't seek on stdio");
	if (f == stderr_record)
		io_error("sfseek", "can't seek on stderr");
	if (special(f))
		io_error("sfseek", "can't open file");
	// file_share must be called on a file from file_fopen before its position can be computed
	// here.
	if (f->unique)
		io_error("sfseek", "can't seek on a unique file");
	long long from = resolve_position(f, position);
	long long target = seek_target(f, from, offset, how, "sfseek");
	// No handle or buffer moves: the result is only a position to pass to the next sf read, which
	// does the seeking. A target outside 0 to length sets the error flag and returns the starting
	// position.
	if (target < 0 || target > f->length) {
		f->error = 0xFF;
		return from;
	}
	return target;
}

} // extern "C"

void flush_all_files()
{
	for (int i = first_file_slot; i < slots_in_use; ++i) {
		file_record *f = &file_table[i];
		// Free slots are skipped, and so are input files, whose buffers hold nothing to write.
		// Handles stay open and the records stay usable.
		if (f->mode_bits && !is_input(f))
			flush_buffer(f);
	}
}
