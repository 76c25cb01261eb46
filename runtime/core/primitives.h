// Helpers of the array and string primitives (array_primitives.cpp,
// string_primitives.cpp): heap allocation from C++ with the collector's
// cooperation, and the node layouts they build.
#pragma once
#include "runtime.h"
#include <initializer_list>

// n words at the heap pointer of the block.  On shortage the nodes in the
// given frame registers are pushed on the A stack as roots for the
// collection and reloaded with their new addresses afterwards; every other
// node the caller holds must be on the A stack already.  Sizes beyond any
// heap end the program with "Heap full.".
word *allocate_words(thread_block *b, register_frame *f, word n, std::initializer_list<word register_frame::*> roots);

// Words of a string node of n bytes.
inline word string_node_words(word n) { return 2 + (n + 7) / 8; }
// A fresh string node of n bytes (contents unset).
word *new_string_node(thread_block *b, register_frame *f, word n,
                      std::initializer_list<word register_frame::*> roots);
