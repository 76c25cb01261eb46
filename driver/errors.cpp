#include "driver/errors.h"

#include <cstdio>
#include <cstdlib>

// Standard error is flushed by exit; open output files are flushed by the
// normal process exit too and are left on disk as far as they were written.
[[noreturn]] static void exit_after_error()
{
	std::exit(-1);
}

static void write_message(const char *buffer)
{
	std::fprintf(stderr, "%s\n", buffer);
}

void *checked_malloc(std::size_t size)
{
	void *p = std::malloc(size == 0 ? 1 : size);
	if (p == nullptr)
		fatal_error("Out of memory");
	return p;
}

void warning(const char *format, int line_number)
{
	char buffer[512];
	std::snprintf(buffer, sizeof buffer, format, line_number);
	write_message(buffer);
}

void fatal_error(const char *message)
{
	write_message(message);
	exit_after_error();
}

void fatal_error(const char *format, int value)
{
	char buffer[512];
	std::snprintf(buffer, sizeof buffer, format, value);
	write_message(buffer);
	exit_after_error();
}

void fatal_error(const char *format, const char *text)
{
	// Names in messages can be long (labels of up to 200 characters, file
	// names of any length); size the buffer for the text.
	std::size_t size = 512;
	for (const char *p = text; *p != '\0'; ++p)
		++size;
	char *buffer = static_cast<char *>(std::malloc(size));
	if (buffer == nullptr) {
		write_message(format);
		exit_after_error();
	}
	std::snprintf(buffer, size, format, text);
	write_message(buffer);
	exit_after_error();
}

void internal_error(const char *routine_name)
{
	fatal_error("Internal error in function: %s", routine_name);
}
