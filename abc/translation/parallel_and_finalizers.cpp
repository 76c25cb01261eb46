// The finalizer list and the instructions of parallel evaluation.
//
// push_finalizers and set_finalizers read and write the run-time's word
// "finalizer_list" in the block's graph.  The parallel instructions are
// calls of kind 0 of routines that only a run-time for parallel evaluation
// defines; a program using them links against such a run-time only.  Their
// labels are looked up on every use: entering a label again with the same
// flags is cheap and leaves nothing to reset between runs.
#include "abc/translation/block_ends.h"
#include "abc/translation/blocks.h"
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"
#include "graph/instructions.h"
#include "graph/node.h"
#include "object/images.h"

#include <cstdio>

namespace {

label *finalizer_list_label()
{
	return runtime_label(RL_finalizer_list);
}

// The B words of the call's continuation.
enum continuation : int { CONTINUE_EMPTY, CONTINUE_B_WORD, CONTINUE_A_ENTRY };

// The parameters are on the abstract stacks: a_count A entries on top, and
// b_count integer B words on top (the return slot goes below them).
void call_routine(const char *name, int32_t a_count, int32_t b_count, continuation c)
{
	end_block_with_call(enter_label(name, LABEL_IMPORTED), a_count, b_count, nullptr);
	switch (c) {
	case CONTINUE_EMPTY: enter_block_with_layout(0, 0, nullptr); break;
	case CONTINUE_B_WORD: enter_block_with_layout(0, 1, nullptr); break;
	case CONTINUE_A_ENTRY: enter_block_with_layout(1, 0, nullptr); break;
	}
}

void push_label_address_parameter(label *l)
{
	node *address = new_label_address(l);
	// an address parameter is a B word: a data register suits it
	address->address_preference--;
	push_b_value(address);
}

void push_copy_of_a(uint32_t a)
{
	push_a_value(get_a_element(int(a)));
}

// The slot holding the code word of a node under construction in this
// block (a create: slot 0; a fill: slot 1), if it names a node-entry label
// of known arity; null otherwise.
node_slot *closure_code_slot(node *n)
{
	node_slot *slot;
	if (n->kind == create_node && n->slot_count >= 1)
		slot = &n->slots[0];
	else if (n->kind == fill_node && n->slot_count >= 2)
		slot = &n->slots[1];
	else
		return nullptr;
	node *code = slot->n;
	if (code == nullptr || code->kind != label_address_node || code->slots[0].l == nullptr ||
	    !(code->slots[0].l->flags & LABEL_DESCRIPTOR_ARITY))
		return nullptr;
	return slot;
}

} // namespace

void translate_push_finalizers()
{
	push_a_value(new_load_id(0, new_label_address(finalizer_list_label())));
}

void translate_set_finalizers()
{
	node *top = get_a_element(0);
	node *store = new_fill(new_label_address(finalizer_list_label()), top);
	put_a_element(0, new_keep(store, top));
}

void translate_newP()
{
	call_routine("newP", 0, 0, CONTINUE_B_WORD);
}

void translate_currentP()
{
	call_routine("currentP", 0, 0, CONTINUE_B_WORD);
}

void translate_randomP()
{
	call_routine("randomP", 0, 0, CONTINUE_B_WORD);
}

void translate_suspend()
{
	call_routine("suspend", 0, 0, CONTINUE_EMPTY);
}

void translate_send_graph(const char *name, uint32_t a, uint32_t b)
{
	node *graph = get_a_element(int(a));
	node *channel = get_a_element(int(b));
	push_a_value(graph);
	push_a_value(channel);
	push_label_address_parameter(enter_label(name, 0));
	call_routine("send_graph", 2, 1, CONTINUE_EMPTY);
}

void translate_send_request(uint32_t a)
{
	push_copy_of_a(a);
	call_routine("send_request", 1, 0, CONTINUE_EMPTY);
}

void translate_set_continue(uint32_t a)
{
	push_copy_of_a(a);
	push_label_address_parameter(enter_label("__nf__reducer", 0));
	call_routine("new_int_reducer", 1, 1, CONTINUE_EMPTY);
}

// The closure becomes a reserved node of its arity c ("_c%d" reports a
// cycle when entered); its code label goes to the reducer as a parameter.
void translate_new_int_reducer(const char *name, uint32_t a)
{
	node *closure = get_a_element(int(a));
	node_slot *slot = closure_code_slot(closure);
	if (slot == nullptr)
		fatal_error("error: argument of new_int_reducer is not a closure");
	label *code = slot->n->slots[0].l;
	char reserved_name[32];
	std::snprintf(reserved_name, sizeof reserved_name, "_c%d", code->descriptor_arity);
	label *reserved = enter_label(reserved_name, LABEL_IMPORTED | LABEL_DESCRIPTOR_ARITY);
	reserved->descriptor_arity = code->descriptor_arity;
	reserved->descriptor_link = runtime_label(RL_empty_descriptor);
	slot->n = new_label_address(reserved);
	push_a_value(closure);
	push_label_address_parameter(enter_label(name, 0));
	push_label_address_parameter(code);
	call_routine("new_int_reducer", 1, 2, CONTINUE_EMPTY);
}

// The code word names a new label standing for the deferred code.  So
// that the label has an address in every object file, it is placed in the
// data section on a record of the replaced code label's address and the
// arity: what a run-time for parallel evaluation needs to run the code
// later.
void translate_set_defer(uint32_t a)
{
	node *closure = get_a_element(int(a));
	node_slot *slot = closure_code_slot(closure);
	if (slot == nullptr)
		fatal_error("error: argument of set_defer is not a closure");
	label *code = slot->n->slots[0].l;
	label *deferred = new_numbered_label(LABEL_DESCRIPTOR_ARITY | LABEL_DEFERRED_COPY | LABEL_DEFINED | LABEL_DATA);
	deferred->descriptor_arity = code->descriptor_arity;
	deferred->descriptor_link = code;
	start_data_section();
	place_data_label(deferred);
	emit_data_label_word(code, 0);
	emit_data_word(uint32_t(code->descriptor_arity));
	slot->n = new_label_address(deferred);
}

void translate_new_ext_reducer(const char *, uint32_t)
{
}

void translate_copy_graph(uint32_t a)
{
	push_copy_of_a(a);
	call_routine("copy_graph", 1, 0, CONTINUE_A_ENTRY);
}

// The channel code label L stands for a node of arity 1 with descriptor
// CHANNEL.
void translate_create_channel(const char *name)
{
	label *code = enter_label(name, LABEL_DESCRIPTOR_ARITY);
	code->descriptor_arity = 1;
	code->descriptor_link = enter_label("CHANNEL", LABEL_DATA);
	push_label_address_parameter(code);
	call_routine("create_channel", 0, 2, CONTINUE_A_ENTRY);
}

// The instruction is read without an operand, so the channel is the A top
// (a copy: the entry stays).
void translate_code_channelP()
{
	push_copy_of_a(0);
	call_routine("channelP", 1, 0, CONTINUE_B_WORD);
}

void translate_stop_reducer()
{
	end_block_jump(0, 0, nullptr);
	append_transfer(JMP, runtime_label(RL_stop_reducer), register_use_word(0, 0, nullptr));
	profile_kind = DEFAULT_PROFILE_KIND;
	pending_d.present = false;
	falls_through = false;
	close_block();
}
