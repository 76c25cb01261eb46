// The entries of the blocks that follow calls: the passes over the pending
// blocks that set them before the blocks are generated (driver/pipeline.cpp
// runs them in order).
#pragma once

struct pending_block;
struct stack_state;

// B words that the continuation of evaluating block p (next: the state
// after it) reads from memory just below the run p holds are loaded by p,
// so that they travel in registers.  Before the entries unused across calls
// are removed.
void load_b_words_read_after_evaluation(pending_block *p, stack_state *next);
// The continuation of evaluating block p receives p's top A entries and B
// words in registers: its loads of them become register nodes in place.
// After the entries unused across calls are removed.
void set_evaluation_continuation_entry(pending_block *p, stack_state *next);
// The slot offsets of the loads of state s, now that its memory shifts are
// final.
void compute_a_load_offsets(stack_state *s);
void compute_b_load_offsets(stack_state *s);
