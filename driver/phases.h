// The phases of a torvel run that driver/pipeline.cpp calls in order, one
// entry per subsystem; each is defined by the subsystem that owns it.
#pragma once

#include <cstdio>

// Label table, first basic block, run-time labels, local label counters.
void init_translation();
// The abstract A and B stacks of the current block.
void reset_stack_model();
// The linearizer's sets of free registers (reads parallel_flag).
void init_register_sets();
void init_object_writer(std::FILE *object_file);
void init_assembly_writer(std::FILE *assembly_file);
// Branches over jumps and jumps to compare-and-branch blocks.
void optimise_branches();
// -l: every basic block, then the imported and exported labels.
void print_listing();
void write_assembly_file();
