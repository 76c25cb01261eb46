// Heap profiles: after a collection that leaves at least
// profile_threshold_setting bytes in use, with flag 32, the heap is written
// to "<program> Heap Profile<n>.hcl", n = 0..9; later collections write
// nothing.
//
//   4 bytes   length of the program name (word 0 of the command line)
//   n bytes   the program name
//   16 words  area base, heap pointer, non-pointer region low and high end
//             (0 and 0 after compaction), A stack base, A stack pointer,
//             0, 0, small_integers, static_characters, and the descriptor
//             pointers of integers, characters, reals, booleans, strings
//             and arrays
//   then the A stack, the heap from the area base to the heap pointer and
//   the non-pointer region, word by word.
//
// The name comes from word 0 of the command line, as the program was
// started: the file lies where that word points.  When the word names an
// existing file, its last component is spelled as the file system spells
// it, so that a program started as PROG.EXE still writes "prog Heap
// Profile0.hcl".
#include "runtime.h"
#include <windows.h>
#include <cstring>

namespace {

constexpr int profile_file_limit = 10;
constexpr size_t name_limit = 256;
int profiles_written;

// Word 0 without its quotes, its last component as the file system spells
// it, without a trailing ".exe"; false if it does not fit in size bytes.
bool program_base_name(char *out, size_t size)
{
	const char *word = argument_count > 0 ? argument_vector[0] : "";
	size_t n = std::strlen(word);
	if (n >= size)
		return false;
	std::memcpy(out, word, n + 1);
	// a pattern would name some other file
	if (n <= name_limit && std::strpbrk(out, "*?") == nullptr) {
		WIN32_FIND_DATAA found;
		HANDLE search = FindFirstFileA(out, &found);
		if (search != INVALID_HANDLE_VALUE) {
			FindClose(search);
			size_t start = n;
			while (start > 0 && out[start - 1] != '\\' && out[start - 1] != '/' && out[start - 1] != ':')
				--start;
			size_t spelled = std::strlen(found.cFileName);
			if (start + spelled >= size)
				return false;
			std::memcpy(out + start, found.cFileName, spelled + 1);
			n = start + spelled;
		}
	}
	if (n >= 4 && std::strcmp(out + n - 4, ".exe") == 0)
		out[n - 4] = 0;
	return true;
}

bool write_all(HANDLE file, const void *data, word bytes)
{
	const char *p = static_cast<const char *>(data);
	while (bytes > 0) {
		DWORD chunk = bytes > 0x40000000 ? 0x40000000 : DWORD(bytes), written = 0;
		if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0)
			return false;
		p += written;
		bytes -= written;
	}
	return true;
}

void report(const char *before, const char *name, const char *after)
{
	write_error_text(before);
	write_error_text(name);
	write_error_text(after);
}

} // namespace

void write_heap_profile(thread_block *b, word heap_use, const heap_profile_area &area)
{
	if (!(runtime_flags & FLAG_HEAP_PROFILE) || heap_use < profile_threshold_setting ||
	    profiles_written >= profile_file_limit)
		return;
	char name[name_limit + 32];
	// a name beyond the limit counts as too long as well
	if (!program_base_name(name, name_limit + 1) || std::strlen(name) + 19 > name_limit) {
		write_error_text("Heap file could not be created because the file name is too long.\n");
		++profiles_written;
		return;
	}
	size_t n = std::strlen(name);
	std::memcpy(name + n, " Heap Profile", 13);
	name[n + 13] = char('0' + profiles_written);
	std::memcpy(name + n + 14, ".hcl", 5);
	++profiles_written;

	HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		report("Heap file '", name, "' could not be created.\n");
		profiles_written = profile_file_limit;
		return;
	}
	const char *program = argument_count > 0 ? argument_vector[0] : "";
	std::uint32_t program_length = std::uint32_t(std::strlen(program));
	word state[16] = {
		area.base, area.heap_pointer, area.low, area.high,
		b->a_stack_base, b->saved_a_stack_pointer, 0, 0,
		as_word(small_integers), as_word(static_characters),
		descriptor_pointer(int_descriptor), descriptor_pointer(char_descriptor),
		descriptor_pointer(real_descriptor), descriptor_pointer(bool_descriptor),
		descriptor_pointer(string_descriptor), descriptor_pointer(array_descriptor),
	};
	bool written = write_all(file, &program_length, 4) && write_all(file, program, program_length) &&
	               write_all(file, state, sizeof state) &&
	               write_all(file, as_node(b->a_stack_base), b->saved_a_stack_pointer - b->a_stack_base) &&
	               write_all(file, as_node(area.base), area.heap_pointer - area.base) &&
	               write_all(file, as_node(area.low), area.high - area.low);
	CloseHandle(file);
	if (!written) {
		report("Heap file '", name, "' could not be written.\n");
		profiles_written = profile_file_limit;
	}
}
