// Entry points of the graph-to-instructions layer: the annotation passes of
// register_uses.cpp and the linearizer of linearize.cpp, linearize_float.cpp
// and linearize_heap.cpp.
//
// All of them append to the current instruction list (first_instruction /
// last_instruction of graph/instructions.h) and allocate registers from the
// register sets of graph/register_sets.h; virtual registers (numbers 8 and
// up) may come out and are left to the register allocator.
#pragma once

#include <unordered_set>

#include <cstdint>

struct node;
struct label;

// ---- register_uses.cpp ----

// Raises the node's reference count; follows the operands on the first visit.
void count_graph(node *n);
// Adds n and every node it reaches through its operands to reached.
void add_reachable_nodes(node *n, std::unordered_set<node *> &reached);
// Adds every node that n reaches through its operands, not n itself.
void add_operand_nodes(node *n, std::unordered_set<node *> &reached);
// Marks a root graph (mark 1) and its operands (mark 2).
void mark_graph_1(node *n);
// Marks an operand graph (mark 2).
void mark_graph_2(node *n);
// Fills the register fields, location, owns_result and order of every node
// of the graph not yet calculated (location 0).
void calculate_graph_register_uses(node *n);
// True when x should be computed before y; both must be calculated.
bool goes_before(const node *x, const node *y);

// ---- linearize.cpp: the block-end entry ----

// linearize_block_roots: the code of the graphs that survive a block end.
//
// Requires: the roots in the order the block exit collects them (B elements
// first, then A elements), built in the current block; the register node
// tables of graph_state as the stack model left them (entry registers).
// Marking (mark_graph_1/2) is the caller's business when it needs the marks;
// a condition that the caller linearizes afterwards (jmp_false, jmp_true)
// must have been counted by the caller before this call.
//
// Does: count_graph on every root (a fill root slot by slot, unless the
// caller's condition counted it already); resets the
// register sets and takes the entry registers whose nodes are still
// referenced; calculate_graph_register_uses on every root; linearizes the
// roots in the goes_before order; adds the heap offset to A6 with one ADD.
// Heap words of the allocations are added to current_block->heap_words.
void linearize_block_roots(node **roots, int n_roots);
// The same, but the last n_held roots are only counted and calculated; the
// caller linearizes them later with linearize_graphs (after a branch's
// condition, for one).
void linearize_block_roots_holding(node **roots, int n_roots, int n_held);

// For callers that count and take registers themselves: linearizes
// calculated roots in the goes_before order (no ADD to A6).
void linearize_graphs(node **roots, int n_roots);

// calculate_graph_register_uses on the condition, then the comparison and
// the branch to target taken when the condition is false (true).  A real
// comparison with an unordered (NaN) operand counts as false.
void linearize_branch_false(label *target, node *condition);
void linearize_branch_true(label *target, node *condition);

// Calculates and linearizes a graph whose value is not needed.
void linearize_for_effect(node *n);

// Bytes allocated by the graphs of the current group and not yet added to
// A6; 0 between groups.
extern int32_t heap_offset;
// Emits ADD #heap_offset,A6 when the offset is not 0 and clears it.
void flush_heap_offset();

// First free spill offset of the current block, in bytes from A7 as it was
// at block entry (always <= 0).  The block end sets it, before the roots are
// linearized, to 8 * (the block's change of the B stack in words) when that
// is negative and to 0 otherwise; the linearizer and the allocator take new
// slots by lowering it (8 bytes, or 4 for a float32 value).
extern int32_t free_spill_offset;
