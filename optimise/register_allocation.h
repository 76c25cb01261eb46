// Local register allocation: maps the virtual registers of one block onto
// machine registers, spilling to the B stack below the block's stack tops.
#pragma once

#include <cstdint>

// Rewrites the current block's instruction list (first_instruction ..
// last_instruction) so that every register parameter names a machine
// register: integer virtuals go to D0, D1, A0, A1, A2, float virtuals to
// FP0 .. FP14; loads and stores of spilled values are MOVE, FMOVE or
// FMOVES on offset(A7), with offsets relative to A7 at block entry, so
// optimize_stack_access must run afterwards.
//
// Call after linearization and before the final control transfer (branch,
// jump, call, return) is appended, and before optimize_stack_access.
// *_registers_defined: the count of each register set (numbers 0 ..
// count-1 were handed out); nothing is done when at most 8 address, 8 data
// and 15 float registers were defined.
// *_live_out: bit n set when An, Dn or FPn carries a value out of the
// block (A5, A6, A7, and D6 under -p, are always live); such values are
// back in their own registers at the end of the list.
// double_entry_mask: bit n set when FPn holds a double at block entry
// (clear: float32), for the float registers the block reads on entry.
// Internal errors "store_next_uses" and "allocate_registers" (and the
// other routine names of the allocator) for opcodes, operand modes or
// value types that cannot occur, or when no candidate register is left.
void allocate_block_registers(int address_registers_defined, int data_registers_defined,
                              int float_registers_defined, uint32_t a_live_out,
                              uint32_t d_live_out, uint32_t f_live_out,
                              uint32_t double_entry_mask);
