// Error reporting and the general-purpose allocator of torvel.
//
// Two channels, never mixed: bad input (a malformed .abc file, a bad option)
// gets the system's own message and exit status -1; a broken invariant gets
// internal_error with the name of the routine that found it.  Every message
// is formatted into a buffer first and then written with "%s\n", so a format
// that already ends in a newline is followed by an empty line.
#pragma once

#include <cstddef>

void *checked_malloc(std::size_t size);

void warning(const char *format, int line_number);

[[noreturn]] void fatal_error(const char *message);
[[noreturn]] void fatal_error(const char *format, int value);
[[noreturn]] void fatal_error(const char *format, const char *text);
[[noreturn]] void internal_error(const char *routine_name);
