// Start-up, memory layout, exit processing and time accounting.
//
// The heap block of S = heap size rounded up to 8 bytes (+7 for alignment)
// is laid out for the copying collector as
//     [semispace 0: 128q][moved-block bits: q rounded to 8][semispace 1: 128q]
// with q = (heap size - 7) / 257, so one bit of the vector covers 16 bytes of
// a semispace.
#include "runtime.h"
#include "../io/files.h"
#include <windows.h>

int exit_code;
int argument_count;
char **argument_vector;
word total_kept_bytes;
extern "C" {
word run_failed;
word print_basic_only_flag;
word shared_library_flag;   // set while the program runs as a DLL
}

static DWORD last_checkpoint;
static word time_milliseconds[time_kind_count];

void time_checkpoint(time_kind kind)
{
	DWORD now = GetTickCount();
	time_milliseconds[kind] += now - last_checkpoint;
	last_checkpoint = now;
}

thread_block *current_thread_block()
{
	return static_cast<thread_block *>(TlsGetValue(static_cast<DWORD>(tlsp_tls_index)));
}

// The smallest heap whose layout has a semispace of at least one 16-word
// unit; below it q would be 0 (or the subtraction of 7 would wrap).
constexpr word minimum_heap_size = 7 + 257;

bool initialise_thread_block(thread_block *b, word heap_size, word stack_size, word initial_heap)
{
	if (heap_size < minimum_heap_size) {
		write_error_text("Heap size too small\n");
		run_failed = 1;
		return false;
	}
	word m = (heap_size - 7) / 65;
	word q = (heap_size - 7) / 257;
	word bits_bytes = (q + 7) & ~word(7);
	word rounded = (heap_size + 7) & ~word(7);
	void *heap_block = LocalAlloc(LMEM_FIXED, rounded + 7);
	if (!heap_block) {
		write_error_text("Not enough memory to allocate heap and stack\n");
		run_failed = 1;
		return false;
	}
	void *stack_block = LocalAlloc(LMEM_FIXED, stack_size + 7);
	if (!stack_block) {
		LocalFree(heap_block);
		write_error_text("Not enough memory to allocate heap and stack\n");
		run_failed = 1;
		return false;
	}
	word heap_start = (as_word(heap_block) + 7) & ~word(7);
	b->heap_block = as_word(heap_block);
	b->heap_start = heap_start;
	b->heap_bytes = rounded;
	b->mark_units = m;
	b->semi_units = q;
	b->semi_bytes = 128 * q;
	b->moved_bits_bytes = bits_bytes;
	b->moved_bits = heap_start + 128 * q;
	b->semi_current = heap_start;
	b->semi_other = heap_start + 128 * q + bits_bytes;
	b->capped_real_end = 0;
	b->minus_heap_base = 0 - heap_start;
	collector_state_of(b) = 0;

	b->a_stack_block = as_word(stack_block);
	b->a_stack_base = (as_word(stack_block) + 7) & ~word(7);
	b->a_stack_bytes = stack_size;
	b->saved_a_stack_pointer = b->a_stack_base;

	word area_words = 16 * q;
	if (initial_heap > 8000 && initial_heap / 8 < area_words)
		area_words = initial_heap / 8;
	if (runtime_flags & FLAG_MARKING) {
		// marking from the start: [mark bits: m rounded to 8][heap: 64m]
		b->mark_bit_vector = heap_start;
		b->mark_heap_base = heap_start + ((m + 7) & ~word(7));
		b->mark_heap_end = b->mark_heap_base + 64 * m;
		b->mark_heap_bytes = 64 * m;
		b->minus_heap_base = 0 - b->mark_heap_base;
		b->mark_clear_pending = 1;
		collector_state_of(b) = -1;
		heap_start = b->mark_heap_base;
		area_words = 8 * m;
		if (initial_heap > 4000 && initial_heap / 8 < area_words)
			area_words = initial_heap / 8;
		b->mark_limit_words = area_words;
	}
	b->saved_heap_pointer = heap_start;
	b->saved_free_words = area_words;
	b->area_end = heap_start + 8 * area_words;
	return true;
}

void fill_static_nodes()
{
	for (word v = 0; v <= 32; ++v) {
		small_integers[2 * v] = descriptor_pointer(int_descriptor);
		small_integers[2 * v + 1] = v;
	}
	for (word c = 0; c < 256; ++c) {
		static_characters[2 * c] = descriptor_pointer(char_descriptor);
		static_characters[2 * c + 1] = c;
	}
	finalizer_list = empty_list_node();
	pending_finalizer_list = empty_list_node();
}

// Room left on the machine stack below end_b_stack for the run-time's own
// C++ code (collector, printer) called from generated code near the limit.
constexpr word machine_stack_reserve = 128 * 1024;

static void write_seconds(char *out, word ms)
{
	char digits[32];
	write_integer_text(static_cast<long long>(ms / 1000), digits);
	word hundredths = (ms % 1000) / 10;
	size_t n = 0;
	for (const char *d = digits; *d; ++d)
		out[n++] = *d;
	out[n++] = '.';
	out[n++] = char('0' + hundredths / 10);
	out[n++] = char('0' + hundredths % 10);
	out[n] = 0;
}

void exit_processing(thread_block *b)
{
	time_checkpoint(time_execution);
	if (runtime_flags & FLAG_SHOW_TIME) {
		char t1[40], t2[40], t3[40];
		word gc = time_milliseconds[time_copy] + time_milliseconds[time_mark] + time_milliseconds[time_compact];
		write_seconds(t1, time_milliseconds[time_execution]);
		write_seconds(t2, gc);
		write_seconds(t3, gc + time_milliseconds[time_execution]);
		write_error_text("Execution: ");
		write_error_text(t1);
		write_error_text("  Garbage collection: ");
		write_error_text(t2);
		write_error_text("  Total: ");
		write_error_text(t3);
		write_error_text("\n");
	}
	LocalFree(reinterpret_cast<HLOCAL>(b->a_stack_block));
	LocalFree(reinterpret_cast<HLOCAL>(b->heap_block));
}

thread_block *runtime_initialise()
{
	DWORD index = TlsAlloc();
	// Only the first 64 slots live in the thread environment block that
	// generated code reads; a program that cannot run has failed.
	if (index == TLS_OUT_OF_INDEXES || index >= TEB_TLS_SLOT_COUNT) {
		write_error_text("Could not allocate thread local storage index\n");
		run_failed = 1;
		return nullptr;
	}
	tlsp_tls_index = index;
	thread_block *b = &main_thread_block;
	TlsSetValue(index, b);
	print_basic_only_flag = runtime_flags & FLAG_BASIC_ONLY;

	if (!initialise_thread_block(b, heap_size_setting, stack_size_setting, initial_heap_setting))
		return nullptr;
	end_a_stack = b->a_stack_base + stack_size_setting - 32;
	ULONG_PTR low = 0, high = 0;
	GetCurrentThreadStackLimits(&low, &high);
	end_b_stack = low + machine_stack_reserve + 32;
	fill_static_nodes();

	last_checkpoint = GetTickCount();
	for (word &t : time_milliseconds)
		t = 0;
	return b;
}

// halt in a shared library: there is no console front end to return to,
// so the process ends here, with what the program wrote flushed first.
extern "C" [[noreturn]] void rt_halt_shared_library()
{
	flush_all_files();
	flush_standard_output();
	ExitProcess(static_cast<UINT>(exit_code != 0 ? exit_code : -1));
}
