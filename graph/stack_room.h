// Room on the machine stack for the recursive descent of the linearizer.
//
// The linearizer follows a graph's operands by recursion, one level per
// graph level, with the operand descriptors of every level on the machine
// stack.  A front end can emit expressions a million levels deep; the
// recursion then continues on segments of memory taken on demand, so that
// the depth is bounded by memory and not by the size of the machine stack.
#pragma once

// Calls run(context) on the current stack when enough of it is left, else on
// a fresh segment; returns when run returns.
void with_stack_room(void (*run)(void *context), void *context);

// Forgets the segments in use and where the machine stack's room ends; at
// every block start, so that a translation left by a jump out of an error
// (the fuzz targets) leaves no stale state.
void reset_stack_room();
