// write_assembly_file: the code part, after the object file has been
// written.  It walks the blocks as assemble_code does and takes its
// decisions from the same functions (object/image_state.h): entry prefix,
// profiler entry, collector, stack check form.  Section splits and the
// padding between them are the object file's business; the text has one
// code segment, and the assembler chooses the size of every branch.
#include "assembly/masm_internal.h"
#include "assembly/masm_names.h"
#include "assembly/masm_writer.h"

#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/phases.h"
#include "driver/pools.h"
#include "object/image_state.h"
#include "program/model.h"

static void declare_external_label(label *l, void *)
{
	// The walk and the test of the object writer's external symbols.
	if (l->label_number == 0 && (l->flags & LABEL_DEFINED) == 0) {
		w_as_printf("\t%s\t%s:near\n", "extrn", masm_identifier(l->name));
		w_as_alias(l->name, false);
	}
}

// The ea entry lies 20 bytes before the labels whatever the case: each lea
// below is 7 bytes like the mov of the object file, the jumps to external
// labels keep their 5 bytes.
static void w_as_node_entry_prefix(const basic_block *block)
{
	label *ea = block->node_entry_label;
	int32_t k = block->entry_arity;
	w_as_printf("\talign\t%d\n", 4);
	switch (node_entry_prefix_kind(block)) {
	case PREFIX_NONE:
		break;
	case PREFIX_JUMP_RAX:
		w_as_printf("\tlea\trax,%s\n", w_as_label_name(ea, "w_as_node_entry_prefix"));
		w_as_printf("\tjmp\trax\n");
		w_as_printf("\tdb\t0,0,0\n");
		break;
	case PREFIX_EVAL_UPD:
		w_as_printf("\tlea\trbp,%s\n", w_as_label_name(ea, "w_as_node_entry_prefix"));
		w_as_printf("\tjmp\teval_upd_%d\n", eval_upd_arity(k));
		break;
	case PREFIX_PROFILED_EVAL_UPD:
		w_as_printf("\tmov\trbp,offset %s\n",
		            w_as_label_name(block->profile_label, "w_as_node_entry_prefix"));
		w_as_printf("\tjmp\teval_upd_%d-%lld\n", eval_upd_arity(k), PROFILED_EVAL_UPD_DISTANCE);
		w_as_printf("\tlea\trax,%s\n", w_as_label_name(ea, "w_as_node_entry_prefix"));
		w_as_printf("\tjmp\t$-%d\n", PROFILED_PREFIX_BACK_JUMP);
		for (int n = 0; n < 3; ++n)
			w_as_printf("\tnop\n");
		break;
	}
	switch_to_code();
	if (block->descriptor_label != nullptr)
		w_as_printf("\tdd\t%s\n", w_as_label_name(block->descriptor_label, "w_as_node_entry_prefix"));
	else if (ea != nullptr)
		w_as_printf("\tdd\t0\n");
	w_as_printf("\tdd\t%d\n", k);
}

static void w_as_profiling_call(const basic_block *block)
{
	w_as_printf("\tmov\trbp,offset %s\n", w_as_label_name(block->profile_label, "w_as_profiling_call"));
	w_as_printf("\tcall\t%s\n", profiler_entry_name(block));
}

// Callers enter the apply entry 12 bytes before the labels, so its jump
// must keep its 5 bytes even when the target is near: "near ptr" keeps the
// assembler from choosing the 2-byte form.
static void w_as_apply_entry(const basic_block *block)
{
	int32_t k = block->entry_arity;
	if (block_profile_kind(block) != 0)
		w_as_profiling_call(block);
	const char *ea = w_as_label_name(block->node_entry_label, "w_as_apply_entry");
	if (k == APPLY_ENTRY_JUMP_ONLY) {
		w_as_printf("\tjmp\tnear ptr %s\n", ea);
		for (int n = 0; n < 5; ++n)
			w_as_printf("\tnop\n");
	} else {
		w_as_printf("\tcall\tadd_empty_node_%d\n", k - APPLY_ENTRY_JUMP_ONLY);
		w_as_printf("\tjmp\tnear ptr %s\n", ea);
	}
	for (int n = 0; n < 2; ++n)
		w_as_printf("\tnop\n");
}

static void w_as_code_labels(const basic_block *block)
{
	for (label_list *cell = block->labels; cell != nullptr; cell = cell->next) {
		label *l = cell->l;
		if (l->label_number != 0) {
			w_as_printf("l_%d:\n", l->label_number);
			continue;
		}
		if (l->name == nullptr)
			internal_error("w_as_code_labels");
		const char *name = masm_identifier(l->name);
		if (l->flags & LABEL_EXPORTED) {
			w_as_printf("\t%s\t%s\n", "public", name);
			w_as_alias(l->name, true);
		}
		w_as_printf("%s:\n", name);
	}
}

static void w_as_garbage_collect_test(const basic_block *block)
{
	masm_gc_stub *stub = persistent_new<masm_gc_stub>();
	stub->next = nullptr;
	stub->kind = collector_kind(block, "w_as_garbage_collect_test");
	stub->entry_number = new_internal_label();
	new_internal_label();  // the return label, entry_number + 1
	if (masm_writer.last_stub == nullptr)
		masm_writer.first_stub = stub;
	else
		masm_writer.last_stub->next = stub;
	masm_writer.last_stub = stub;
	w_as_printf("\tsub\tr15,%d\n", block->heap_words);
	w_as_printf("\tjl\ti_%d\n", stub->entry_number);
	w_as_internal_label_definition(stub->entry_number + 1);
}

static void w_as_stack_check(const char *stack_pointer, int32_t displacement, bool needs_lea,
                             const char *limit, const char *branch)
{
	const char *compared = stack_pointer;
	if (needs_lea) {
		if (displacement < 0)
			w_as_printf("\tlea\trbp,(%d)[%s]\n", displacement, stack_pointer);
		else
			w_as_printf("\tlea\trbp,%d[%s]\n", displacement, stack_pointer);
		compared = "rbp";
	}
	w_as_printf("\tcmp\t%s,%s\n", compared, limit);
	w_as_printf("\t%s\tstack_overflow\n", branch);
}

static void w_as_stack_checks(const basic_block *block)
{
	int32_t a = block->a_growth, b = block->b_growth;
	if (a > 0)
		w_as_stack_check("rsi", a, stack_check_needs_lea(a), "end_a_stack", "jae");
	// The B stack grows downwards.
	if (b > 0)
		w_as_stack_check("rsp", -b, stack_check_needs_lea(b), "end_b_stack", "jb");
}

static void w_as_block(const basic_block *block)
{
	switch_to_code();
	if (is_node_entry(block))
		w_as_node_entry_prefix(block);
	else if (block->entry_arity <= HIGHEST_APPLY_ENTRY_ARITY)
		w_as_apply_entry(block);
	w_as_code_labels(block);
	if (block_profile_kind(block) != 0)
		w_as_profiling_call(block);
	if (block->heap_words > 0)
		w_as_garbage_collect_test(block);
	if (stack_check_flag)
		w_as_stack_checks(block);
	w_as_instructions(block->first_instruction);
}

void write_assembly_file()
{
	walk_label_tree(declare_external_label, nullptr);
	switch_to_code();
	for (basic_block *block = first_block; block != nullptr; block = block->next)
		w_as_block(block);
	switch_to_code();
	for (masm_gc_stub *stub = masm_writer.first_stub; stub != nullptr; stub = stub->next) {
		w_as_internal_label_definition(stub->entry_number);
		w_as_printf("\tcall\tcollect_%d\n", stub->kind);
		w_as_printf("\tjmp\ti_%d\n", stub->entry_number + 1);
	}
	w_as_printf("\t%s\n", "end");
}
