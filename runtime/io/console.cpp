// Standard handles, console and error output, the redirected-stdout buffer,
// the lazy console and the wait for a key at exit.
//
// Console and error-stream writes turn LF into CR LF; a redirected standard
// output is the stdio file in text mode, so its buffer gets CR LF as well.
#include "../core/runtime.h"
#include <windows.h>
#include <cstring>

bool console_option_flag;   // -con

namespace {

HANDLE input_handle, output_handle, error_handle;
bool input_redirected, output_redirected;
bool console_ready, console_allocated;

constexpr size_t output_buffer_bytes = 4096;
char output_buffer[output_buffer_bytes];
size_t output_buffered;

bool invalid(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

bool redirected(HANDLE h)
{
	DWORD type = GetFileType(h);
	return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

void ensure_console()
{
	if (console_ready)
		return;
	if (!console_option_flag || invalid(input_handle) || invalid(output_handle) || invalid(error_handle)) {
		console_allocated = AllocConsole() != 0;
		if (invalid(input_handle))
			input_handle = GetStdHandle(STD_INPUT_HANDLE);
		if (invalid(output_handle) || GetFileType(output_handle) == FILE_TYPE_UNKNOWN)
			output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
		if (invalid(error_handle))
			error_handle = GetStdHandle(STD_ERROR_HANDLE);
	}
	console_ready = true;
}

// A write that fails for lack of memory is retried with halves of the length.
void write_all(HANDLE h, const char *text, size_t length)
{
	while (length) {
		DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
		DWORD written = 0;
		while (!WriteFile(h, text, chunk, &written, nullptr)) {
			DWORD e = GetLastError();
			if ((e != ERROR_NOT_ENOUGH_MEMORY && e != ERROR_NO_SYSTEM_RESOURCES) || chunk == 1)
				return;
			chunk /= 2;
		}
		if (written == 0)
			return;
		text += written;
		length -= written;
	}
}

void write_crlf(HANDLE h, const char *text, size_t length)
{
	size_t start = 0;
	for (size_t i = 0; i < length; ++i)
		if (text[i] == '\n') {
			write_all(h, text + start, i - start);
			write_all(h, "\r\n", 2);
			start = i + 1;
		}
	write_all(h, text + start, length - start);
}

void buffer_byte(char c)
{
	if (output_buffered == output_buffer_bytes)
		flush_standard_output();
	output_buffer[output_buffered++] = c;
}

} // namespace

void console_open()
{
	input_handle = GetStdHandle(STD_INPUT_HANDLE);
	output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
	if (runtime_flags & FLAG_MESSAGES_FILE)
		error_handle = CreateFileA("Messages", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
		                           FILE_ATTRIBUTE_NORMAL, nullptr);
	else
		error_handle = GetStdHandle(STD_ERROR_HANDLE);
	input_redirected = redirected(input_handle);
	output_redirected = redirected(output_handle);
}

void console_set_ready(bool ready) { console_ready = ready; }

void write_standard_output(const char *text, size_t length)
{
	if (output_redirected) {
		// runs of bytes without a new line go into the buffer a run at a time
		while (length) {
			const char *line_end = static_cast<const char *>(std::memchr(text, '\n', length));
			size_t run = line_end ? size_t(line_end - text) : length;
			while (run) {
				if (output_buffered == output_buffer_bytes)
					flush_standard_output();
				size_t part = output_buffer_bytes - output_buffered < run ? output_buffer_bytes - output_buffered : run;
				std::memcpy(output_buffer + output_buffered, text, part);
				output_buffered += part;
				text += part;
				length -= part;
				run -= part;
			}
			if (line_end) {
				buffer_byte('\r');
				buffer_byte('\n');
				++text;
				--length;
			}
		}
		return;
	}
	ensure_console();
	write_crlf(output_handle, text, length);
}

void write_error_output(const char *text, size_t length)
{
	ensure_console();
	write_crlf(error_handle, text, length);
}

void write_error_text(const char *text) { write_error_output(text, std::strlen(text)); }
void write_output_text(const char *text) { write_standard_output(text, std::strlen(text)); }

// Option errors end the process before the program runs and before the
// buffer would ever be flushed, so they bypass it.
void write_output_unbuffered(const char *text)
{
	if (!output_redirected)
		ensure_console();
	write_crlf(output_handle, text, std::strlen(text));
}

void flush_standard_output()
{
	write_all(output_handle, output_buffer, output_buffered);
	output_buffered = 0;
}

static void wait_for_key()
{
	SetConsoleTitleA("press any key to exit");
	DWORD mode = 0;
	bool have_mode = GetConsoleMode(input_handle, &mode) != 0;
	if (have_mode)
		SetConsoleMode(input_handle, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
	char c;
	DWORD n;
	ReadFile(input_handle, &c, 1, &n, nullptr);
	if (have_mode)
		SetConsoleMode(input_handle, mode);
}

void console_finish()
{
	bool wait = !console_option_flag &&
	            (!(runtime_flags & FLAG_NO_RESULT) || (runtime_flags & FLAG_SHOW_TIME) || run_failed ||
	             (console_ready && !console_allocated));
	if (wait)
		wait_for_key();
	if (output_redirected)
		flush_standard_output();
}
