// Which stack entries the blocks after a call read, over all pending call
// blocks at once, and the removal of the entries that no later block reads.
#pragma once

struct pending_block;
struct stack_state;

// Follows every entry that a pending block leaves below its call's
// parameters through the blocks after it, up to final_state (the state of
// the block being ended), to the first block that reads it, writes it or
// pops it:
//  - an entry the block pushed itself that a later block pops unread is
//    removed from every state it passes, closing its slot, so that it is
//    neither stored before the call nor loaded after it;
//  - a B word that no later block reads loses its value, so that it is not
//    stored and an evaluation does not carry it in a register (A entries
//    keep their stores: the collector scans every slot of the A stack);
//  - the other entries are marked as needed.
// Must run after the loads that evaluation calls add for their
// continuations and before the continuations get their entry registers.
void remove_unused_entries_across_calls(pending_block *first, stack_state *final_state);
