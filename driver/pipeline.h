// The whole run of torvel in one place: driver/pipeline.cpp calls the
// passes of every layer in the order of a run.
#pragma once

#include <cstdint>
#include <cstdio>

struct exit_layout;
struct live_registers;

// ---- a run ----
//
// The option flags (driver/flags.h: set_initial_flags, then the options)
// come first: the set-up reads them.

// Sets every subsystem to the start of a run: the memory pools, the
// instruction table, the label table and block list, the stack model, the
// register sets, the object writer and, with assembly_flag, the MASM
// writer.  main calls it once; the tests and the fuzzer before each input.
void reset_run(std::FILE *object_file, std::FILE *assembly_file);
// Reads and translates the ABC file line by line, then optimises the
// branches and, with listing_flag, prints the listing.  False when the
// reader stopped at an error (its message is printed).
bool translate_file(std::FILE *abc_file);
// The object file, then with assembly_flag the MASM text.
void write_outputs();

// ---- one block ----

// The blocks that ended in a call since the last jump-like end: the passes
// over all of them, then each one's code (at a jump, return, fall-through,
// branch or label, once the blocks after the calls are known).
void generate_code_for_previous_blocks();

// The steps of a block's end after its exit entries are loaded and the
// pending blocks before it generated (jmp without .d and the conditional
// jumps do those first themselves): the exit's stores and the
// linearization, then allocate_and_adjust.  use_lea keeps the condition
// flags: the remaining stack adjustments are LEA instructions.
void finish_block_exit(const exit_layout &exit, bool use_lea);
// The passes over a linearized block: registers, stack growth, stack
// access, stack adjustment.  extra_b_bytes moves A7 further (a call whose
// return address slot the call's own push fills); pushes_return_address:
// the block ends in a JSR.
void allocate_and_adjust(const live_registers &live, bool use_lea, int32_t extra_b_bytes,
                         bool pushes_return_address = false);

// ---- writing the object ----

// Lays out code and data, shortens branches, resolves labels, writes COFF.
void write_object_file();
