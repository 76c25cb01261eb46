// The entry of a program built as a shared library (abc2exe -dll).  A
// library has no console front end and no _start: loading it initialises
// the run-time on the loading thread, and its C callers then enter the
// program through centry entries, which find the thread-local block through
// the slot claimed here; so the entries must be called on that thread.
// The library runs with the built-in run-time settings (the command line is
// the host's, not the program's options); the program sees the host's
// command line as its arguments.  Unloading it (or the end of the process)
// runs the exit processing and flushes what the program wrote.
#include "runtime.h"
#include "../io/files.h"
#include <windows.h>

void console_set_ready(bool ready);

namespace {

bool library_initialised;

// Code and descriptors hold 32-bit absolute addresses of the library.
bool loaded_below_4_gib(HINSTANCE library)
{
	auto *base = reinterpret_cast<const unsigned char *>(library);
	auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
	auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
	return as_word(base) + nt->OptionalHeader.SizeOfImage <= (word(1) << 32);
}

BOOL attach_library(HINSTANCE library)
{
	shared_library_flag = 1;
	exit_code = 0;
	run_failed = 0;
	int count;
	char **words;
	split_command_line(GetCommandLineA(), &count, &words);
	argument_count = count;
	argument_vector = words;
	console_open();
	console_set_ready(!(runtime_flags & FLAG_NO_RESULT));
	if (!loaded_below_4_gib(library)) {
		write_error_text("Shared library loaded above 4 GiB\n");
		return FALSE;
	}
	thread_block *b = runtime_initialise();
	if (b == nullptr)
		return FALSE;
	// what halt would reset the stack to, and the machine state that the
	// first centry entry takes over (initialise_thread_block left the heap
	// pointer, free count and A stack pointer in the block)
	b->start_stack_pointer = as_word(__builtin_frame_address(0));
	library_initialised = true;
	return TRUE;
}

void detach_library()
{
	// a failed attach is followed by a detach: nothing to end then
	if (!library_initialised)
		return;
	library_initialised = false;
	thread_block *b = current_thread_block();
	// the process may end on another thread than the one that loaded us
	if (b == nullptr)
		b = &main_thread_block;
	exit_processing(b);
	flush_all_files();
	flush_standard_output();
	TlsFree(static_cast<DWORD>(tlsp_tls_index));
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE library, DWORD reason, LPVOID)
{
	switch (reason) {
	case DLL_PROCESS_ATTACH:
		return attach_library(library);
	case DLL_PROCESS_DETACH:
		detach_library();
		return TRUE;
	default:
		return TRUE;
	}
}
