// Entry points of the ABC translation that the reader calls.
//
// Every translation routine named in abc/reader/instruction_list.h is
// declared here, with the type routine_<pattern> of its operand pattern
// (abc/reader/operand_patterns.h); the reader passes texts in buffers that
// the next line reuses, so a routine copies what it keeps.
#pragma once

#include <cstdint>

// A label written at the start of an ABC line: defines it and starts a new
// basic block with it.
void define_code_label(const char *name);

// .implab label entry_label: label is an imported descriptor whose node
// entry is entry_label ("__" names the run-time's eval_fill).
void define_implab(const char *label, const char *entry_label);
