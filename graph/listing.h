// The listing text of intermediate instructions (option -l).
#pragma once

#include <cstdio>

struct instruction;

// One listing line without the newline: the opcode name, one blank, the
// parameters separated by commas.  print_instruction writes to stdout.
void fprint_instruction(std::FILE *f, const instruction *i);
