// Node shapes as the graph copier sees them: for a node's word 0 (the
// header of its flat form) how many words travel inline after the header,
// how many pointer fields follow as encodings, and where both lie in a
// node.  The flat form of a node is
//     header | inline words | encodings of the pointer fields, first first
// and the inline words that decide a size (a string's length, an array's
// count and element descriptor) come first, at the same index as in the
// node (word 1 and word 2), so one description serves a node and its flat
// form alike.
#pragma once
#include "runtime.h"

enum shape_kind {
	shape_thunk,          // pointer arguments, then basic ones
	shape_basic,          // integer, character, boolean, real and their 32-bit kinds
	shape_string,
	shape_basic_array,    // elements of a basic type, inline
	shape_boxed_array,    // node pointers
	shape_record_array,   // unboxed records, A fields of each element first
	shape_constructor,    // k arguments, an argument block from 3 on
	shape_record,         // A fields, then B fields; a block from 3 fields on
};

struct node_shape {
	shape_kind kind;
	word inline_words;    // flat words after the header
	word pointers;        // pointer fields encoded after them
	word node_words;      // words of the node itself (at least 3 for a thunk)
	word block_words;     // words of its argument block (0: none)
	word fields, a_fields, b_arguments;   // records, record arrays, thunks
	word count;           // elements of an array
};

// Shape of a node with word 0 = header whose words 1 and 2 are w1 and w2.
node_shape describe_node(word header, word w1, word w2);

// The same for a node or a flat item at p: words 1 and 2 are read only
// where the header says that they exist.
node_shape describe_words(const word *p);

// Addresses, in node p of that shape, of inline word j and pointer field i.
// A node with an argument block must have its block pointer (word 2) set.
word *inline_word_address(word *p, const node_shape &s, word j);
word *pointer_field_address(word *p, const node_shape &s, word i);

// Static node that stands for a node of this header and value, or 0.
word static_node_for(word header, word value);

// Entry code of the graph copier (graph_copy_entries.S), and the workers.
extern "C" {
void rt_copy_graph_to_string(thread_block *b, register_frame *f);
void rt_copy_string_to_graph(thread_block *b, register_frame *f);
}
// A collection that leaves `words` free, with the node in rcx kept.
void collect_keeping_rcx(thread_block *b, register_frame *f, word words);
