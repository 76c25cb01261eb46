# Entries of the graph copier, in the register convention of generated
# code: rcx = the root node (copy_graph_to_string) or the string node
# (copy_string_to_graph); the result comes back in rcx, every other
# register as it was, heap_pointer and free_words advanced past the new
# nodes.  A full heap is collected inside (rcx kept) and the copy started
# again.
	.intel_syntax noprefix
#include "asm_layout.h"
#include "primitive_entry.h"

	.text
	primitive copy_graph_to_string, rt_copy_graph_to_string
	primitive copy_string_to_graph, rt_copy_string_to_graph

# the labels that ABC code names as copy_graph_to_string and
# copy_string_to_graph (the reader doubles every '_' of a label)
	.globl copy__graph__to__string, copy__string__to__graph
	.set copy__graph__to__string, copy_graph_to_string
	.set copy__string__to__graph, copy_string_to_graph
