// Views of a B-stack word as a double or a float32.  A word that was read
// from memory is turned in place into fromf(fload) (fromfs(floads)), so that
// the slot is known to hold a real from then on and is stored as one.
#pragma once

struct node;

node *as_double_node(node *word);
node *as_float32_node(node *word);
