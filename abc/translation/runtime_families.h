// The numbered families of run-time entries that generated code names, and
// the members the run-time defines of each.  A member the run-time lacks
// would only show at the link, so the translation refuses the instruction
// that names it, with its line.
#pragma once

#include <cstdint>

struct runtime_family {
	const char *format;   // label name with %lld for the number
	int64_t first, last;  // the members defined
};

// eval_upd_%d: node entries of thunks of 0..32 arguments.  Unboxed nodes of
// a pointer and b basic words use the numbers a + 257 b (runtime_family_has).
extern const runtime_family eval_upd_family;
// ap_%d: application to 2..32 arguments (one argument is applied inline).
extern const runtime_family ap_family;
// _c%d: reserved nodes of 3..32 argument words.
extern const runtime_family reserved_node_family;
// add_empty_node_%d: apply entries of functions of 1..31 arguments.
extern const runtime_family add_empty_node_family;

bool runtime_family_has(const runtime_family &family, int64_t n);
// Ends the reading with "Run-time label %s is not defined at line %d"
// when member n does not exist.
void check_runtime_family(const runtime_family &family, int64_t n);
