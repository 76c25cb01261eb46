// Option flags of torvel: process-wide, set only by the command line (main)
// and read by the phases named beside each one.
#pragma once

extern int listing_flag;         // -l: listing of blocks and labels
extern int stack_check_flag;     // -os: stack overflow checks
extern int index_check_flag;     // -ci: array index checks
extern int parallel_flag;        // -p: parallel (scheduling) mode
extern int assembly_flag;        // -a, or -s F: write the MASM file
extern int intel_syntax_flag;    // always 1: the assembly file is MASM
extern int movsd_loads_flag;     // 0 with -sse64: movlpd loads, movsd copies
extern int float_registers_flag; // 0 with -mc68000 or -sane

void set_initial_flags();
