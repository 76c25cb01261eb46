// The start routine of threads that programs create (CreateThread through
// ccall): each thread gets its own thread-local block, heap and A stack, so
// its collections never touch another thread's nodes.  The process-wide
// tables (small_integers, static_characters, the finalizer lists) and
// end_a_stack stay as the main thread set them.
#include "runtime.h"
#include <windows.h>

extern "C" void rt_run_thread_code(thread_block *b, word code, word *record);

// record: the code to run, the heap size and the A stack size in bytes
// (0: the main thread's size).  The first allocation area is the whole
// semispace or marking heap.
extern "C" DWORD WINAPI thread_start(void *argument)
{
	word *record = static_cast<word *>(argument);
	HANDLE process_heap = GetProcessHeap();
	auto *b = static_cast<thread_block *>(HeapAlloc(process_heap, HEAP_ZERO_MEMORY, sizeof(thread_block)));
	if (b == nullptr)
		return 0;
	word heap_size = record[1] != 0 ? record[1] : heap_size_setting;
	word stack_size = record[2] != 0 ? record[2] : stack_size_setting;
	TlsSetValue(static_cast<DWORD>(tlsp_tls_index), b);
	if (!initialise_thread_block(b, heap_size, stack_size, heap_size)) {
		TlsSetValue(static_cast<DWORD>(tlsp_tls_index), nullptr);
		HeapFree(process_heap, 0, b);
		return 0;
	}
	rt_run_thread_code(b, record[0], record);
	time_checkpoint(time_execution);
	LocalFree(reinterpret_cast<HLOCAL>(b->a_stack_block));
	LocalFree(reinterpret_cast<HLOCAL>(b->heap_block));
	TlsSetValue(static_cast<DWORD>(tlsp_tls_index), nullptr);
	HeapFree(process_heap, 0, b);
	return 0;
}
