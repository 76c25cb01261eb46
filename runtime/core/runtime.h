// Routines of the run-time system, grouped by the file that defines them.
#pragma once
#include "layout.h"
#include <cstddef>

extern "C" {
extern word shared_library_flag;
// program_start.S
void rt_run_program(thread_block *b);
// entries.S (Win64-callable helpers)
void rt_evaluate_slot(thread_block *b, word *slot);
[[noreturn]] void halt();
}

// startup.cpp
enum time_kind { time_execution, time_copy, time_mark, time_compact, time_kind_count };
extern int exit_code;
extern int argument_count;
extern char **argument_vector;
extern word total_kept_bytes;
void time_checkpoint(time_kind kind);
bool initialise_thread_block(thread_block *b, word heap_size, word stack_size, word initial_heap);
// The static integer and character nodes, and both finalizer lists empty.
void fill_static_nodes();
// The main thread's block ready (steps of the initialisation and the time
// accounting started), or nullptr with the failure reported.
thread_block *runtime_initialise();
void exit_processing(thread_block *b);
thread_block *current_thread_block();

// program_start.cpp: initialises, runs _start, runs the exit processing;
// 0 when the program could not be started.
int runtime_start();

// copying_collector.cpp
struct copy_result { word *bottom, *top; };
copy_result gc_copy_phase(thread_block *b);
extern "C" void gc_collect(thread_block *b, register_frame *f);
void run_pending_finalizers();

// marking_collector.cpp
word gc_compact(thread_block *b);   // marks, compacts, returns the compaction pointer
bool gc_lazy_sweep(thread_block *b, word needed);   // true: rdi, r15 and the area end are set
bool gc_compaction_chosen(thread_block *b);
bool gc_mark_and_sweep(thread_block *b);   // false: a compaction must follow
void gc_mark_collect(thread_block *b);
extern word sweep_mark_stack_bytes, compact_mark_stack_bytes;   // at most 4000 and 16000
void gc_choose_marking_layout(thread_block *b);

// printing.cpp
void write_real_text(double value, char *out);   // at least 32 bytes
void write_integer_text(long long value, char *out);
[[noreturn]] void runtime_error(const char *message, bool on_error_stream);

// io/console.cpp
void console_open();
void write_standard_output(const char *text, size_t length);
void write_error_output(const char *text, size_t length);
void write_error_text(const char *text);
void write_output_text(const char *text);
void flush_standard_output();
void console_finish();

// io/options.cpp
void split_command_line(const char *line, int *count, char ***vector);
int apply_runtime_options(int count, char **vector);  // index of the first program argument
bool parse_size(const char *text, word *size);

// io/heap_profile.cpp
// What a collection leaves: the heap from base to heap_pointer, and the
// region of nodes without pointers from low to high (both 0 after a
// compaction, which leaves none).
struct heap_profile_area {
	word base, heap_pointer, low, high;
};
// Called after every collection with the bytes in use.
void write_heap_profile(thread_block *b, word heap_use, const heap_profile_area &area);
