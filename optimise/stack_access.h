// Stack access optimisation: moves the B-stack pointer A7 during a block
// instead of once at its end.
#pragma once

#include <cstdint>

// Rewrites the current block's instruction list (first_instruction ..
// last_instruction) so that A7 moves inside the block: a store just below
// the current top becomes a push, a load of the top word that nothing
// below needs any more becomes a pop, and accesses below the current top
// are preceded by an LEA lowering A7.  Every other indirect(A7) operand is
// rewritten relative to the moving A7.
//
// Requires: every B-stack operand is an indirect parameter on A7 whose
// offset is relative to A7 at block entry; registers are already allocated
// (spill loads and stores are B-stack operands too); the block's final
// control transfer is not yet appended.
// b_displacement: in bytes, the net move of A7 over the block (negative
// when the block leaves more words on the B stack).  On return it holds
// what is left for the block end to apply to A7.  a_displacement is not
// changed; the A stack is never folded.
// Internal errors "compute_maximum_b_stack_offsets" and
// "optimize_stack_access" for instruction shapes the translation never
// produces.
void optimize_stack_access(int32_t a_displacement, int32_t *b_displacement);
