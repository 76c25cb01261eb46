// assemble_code: lays every basic block out in the code image, in block
// order, with what goes before its instructions: the section start (and the
// padding and fall-through record that keep two sections contiguous), the
// node-entry or apply-entry prefix, the labels, the profiling call, the heap
// check and, with -os, the stack checks.  The instructions themselves are
// the encoder's.  Garbage collection stubs, one per heap check, follow all
// blocks, each in its own section.
//
// Branches are all emitted long here; branch_shortening.cpp shrinks them.
#include "object/image_state.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "assembly/masm_writer.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "object/encoder.h"
#include "program/model.h"


static label *numbered_runtime_label(const char *format, int n)
{
	char name[64];
	std::snprintf(name, sizeof name, format, n);
	return external_runtime_label(name);
}

static void emit_bytes(std::initializer_list<uint8_t> bytes)
{
	for (uint8_t byte : bytes)
		emit_code_byte(byte);
}

static void emit_nops(int count)
{
	for (int i = 0; i < count; ++i)
		emit_code_byte(0x90);
}

// Padding that decodes as instructions: a section that falls through into
// the next runs over it.
static void emit_padding(int count)
{
	switch (count) {
	case 0:
		break;
	case 1:
		emit_code_byte(0x90);
		break;
	case 2:
		emit_bytes({0x48, 0x90});
		break;
	case 3:
		emit_bytes({0x48, 0x8B, 0xED}); // mov rbp, rbp
		break;
	default:
		internal_error("assemble_code");
	}
}

static void emit_field_with_relocation(code_relocation_kind kind, label *target, uint32_t field)
{
	emit_code_word32(field);
	add_code_relocation(kind, target);
}

static void emit_call(label *target)
{
	emit_code_byte(0xE8);
	emit_field_with_relocation(RELOCATION_CALL, target, 0);
}

static void emit_jump(label *target)
{
	emit_code_byte(0xE9);
	emit_field_with_relocation(RELOCATION_JUMP, target, 0);
}

static void emit_branch(uint8_t condition, label *target)
{
	emit_bytes({0x0F, uint8_t(0x80 + condition)});
	emit_field_with_relocation(RELOCATION_BRANCH, target, 0);
}

int block_profile_kind(const basic_block *block)
{
	return (block->block_flags & BLOCK_PROFILE_KIND_MASK) >> BLOCK_PROFILE_KIND_SHIFT;
}

bool is_node_entry(const basic_block *block)
{
	return block->entry_arity >= LOWEST_NODE_ENTRY_ARITY;
}

const char *profiler_entry_name(const basic_block *block)
{
	int kind = block_profile_kind(block);
	if (is_node_entry(block))
		return kind == 2 ? "profile_n2" : "profile_n";
	switch (kind) {
	case 2: return "profile_s2";
	case 4: return "profile_l";
	case 5: return "profile_l2";
	default: return "profile_s";
	}
}

node_entry_prefix node_entry_prefix_kind(const basic_block *block)
{
	label *ea = block->node_entry_label;
	int32_t k = block->entry_arity;
	if (ea == nullptr)
		return PREFIX_NONE;
	if (k == -1 || k == -2 || (ea->name != nullptr && std::strcmp(ea->name, "e__system__sAP") == 0))
		return PREFIX_JUMP_RAX;
	return block_profile_kind(block) == 0 ? PREFIX_EVAL_UPD : PREFIX_PROFILED_EVAL_UPD;
}

int32_t eval_upd_arity(int32_t k)
{
	return k < -2 ? 1 : k;
}

static void emit_profiling_call(const basic_block *block)
{
	emit_bytes({0x48, 0x8D, 0x2D}); // lea rbp, [rip + profile record]
	emit_field_with_relocation(RELOCATION_RELATIVE_DATA, block->profile_label, 0);
	emit_call(external_runtime_label(profiler_entry_name(block)));
}

// The words before a node entry's labels.  Whatever the case, the entry
// that evaluates the node (the ea entry) sits 20 bytes before the labels,
// the descriptor word 8 and the arity word 4 bytes before them.
static_assert(-PREFIX_FILL == 7 + 5 + 4 + 4 && PREFIX_DESCRIPTOR == -8 && PREFIX_ARITY == -4,
              "the prefixes below: mov (7 bytes) and jmp (5), descriptor and arity words");
static void emit_node_entry_prefix(const basic_block *block)
{
	int32_t k = block->entry_arity;
	label *ea = block->node_entry_label;
	node_entry_prefix prefix = node_entry_prefix_kind(block);
	if (prefix != PREFIX_NONE) {
		if (prefix == PREFIX_JUMP_RAX) {
			emit_bytes({0x48, 0xC7, 0xC0}); // mov rax, ea
			emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, ea, 0);
			emit_bytes({0xFF, 0xE0}); // jmp rax
			emit_nops(3);
		} else {
			label *eval_upd = numbered_runtime_label("eval_upd_%d", eval_upd_arity(k));
			if (prefix == PREFIX_EVAL_UPD) {
				emit_bytes({0x48, 0xC7, 0xC5}); // mov rbp, ea
				emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, ea, 0);
				emit_jump(eval_upd);
			} else {
				emit_bytes({0x48, 0xC7, 0xC5}); // mov rbp, profile record
				emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, block->profile_label, 0);
				emit_code_byte(0xE9);
				emit_field_with_relocation(RELOCATION_JUMP, eval_upd, uint32_t(-PROFILED_EVAL_UPD_DISTANCE));
				emit_bytes({0x48, 0xC7, 0xC0}); // mov rax, ea
				emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, ea, 0);
				emit_bytes({0xEB, uint8_t(-(PROFILED_PREFIX_BACK_JUMP + 2))}); // back to the mov rbp
				emit_nops(3);
			}
		}
	}
	if (block->descriptor_label != nullptr)
		emit_field_with_relocation(RELOCATION_ABSOLUTE_ADDRESS, block->descriptor_label, 0);
	else if (ea != nullptr)
		emit_code_word32(0);
	emit_code_word32(uint32_t(k));
}

static void emit_fixed_jump(label *target)
{
	emit_jump(target);
	relocation_cell *cell = persistent_new<relocation_cell>();
	cell->next = nullptr;
	cell->relocation = object_writer.last_code_relocation;
	if (object_writer.last_fixed_jump == nullptr)
		object_writer.first_fixed_jump = cell;
	else
		object_writer.last_fixed_jump->next = cell;
	object_writer.last_fixed_jump = cell;
}

// The apply entry keeps its 12 bytes even when its jump could be short:
// callers enter it 12 bytes before the labels.
static void emit_apply_entry(const basic_block *block)
{
	int32_t k = block->entry_arity;
	if (block_profile_kind(block) != 0)
		emit_profiling_call(block);
	if (block->node_entry_label == nullptr)
		internal_error("assemble_code");
	if (k == APPLY_ENTRY_JUMP_ONLY) {
		emit_fixed_jump(block->node_entry_label);
		emit_nops(7);
	} else {
		emit_call(numbered_runtime_label("add_empty_node_%d", k - APPLY_ENTRY_JUMP_ONLY));
		emit_fixed_jump(block->node_entry_label);
		emit_nops(2);
	}
}

int collector_kind(const basic_block *block, const char *routine)
{
	int kind = block->a_entry_registers;
	if (kind < 0 || kind > 3)
		internal_error(routine);
	return kind;
}

static label *new_code_label_here()
{
	label *l = persistent_new<label>();
	std::memset(l, 0, sizeof *l);
	l->flags = LABEL_DEFINED;
	l->section = object_writer.current_code_section;
	l->offset = code_offset();
	l->label_index = LABEL_IN_CODE;
	return l;
}

static void emit_heap_check(const basic_block *block)
{
	int32_t n = block->heap_words;
	int kind = collector_kind(block, "as_garbage_collect_test");
	// sub r15, n
	if (n <= 127)
		emit_bytes({0x49, 0x83, 0xEF, uint8_t(n)});
	else {
		emit_bytes({0x49, 0x81, 0xEF});
		emit_code_word32(uint32_t(n));
	}
	gc_stub *stub = persistent_new<gc_stub>();
	std::memset(stub, 0, sizeof *stub);
	stub->kind = kind;
	stub->entry = persistent_new<label>();
	std::memset(stub->entry, 0, sizeof *stub->entry);
	stub->entry->flags = LABEL_DEFINED;
	stub->entry->label_index = LABEL_NOT_PLACED;
	emit_branch(0x0C, stub->entry); // jl
	stub->return_label = new_code_label_here();
	if (object_writer.last_gc_stub == nullptr)
		object_writer.first_gc_stub = stub;
	else
		object_writer.last_gc_stub->next = stub;
	object_writer.last_gc_stub = stub;
}

// lea rbp, [base + displacement]; base is rsi (6) or rsp (4).
static void emit_lea_rbp(uint8_t base, int32_t displacement)
{
	bool short_form = displacement >= -128 && displacement <= 127;
	emit_bytes({0x48, 0x8D, uint8_t((short_form ? 0x40 : 0x80) + 5 * 8 + base)});
	if (base == 4)
		emit_code_byte(0x24);
	if (short_form)
		emit_code_byte(uint8_t(displacement));
	else
		emit_code_word32(uint32_t(displacement));
}

// A block that grows a stack by at most 32 bytes compares the stack pointer
// itself: the limits lie 32 bytes inside the stacks' memory.
bool stack_check_needs_lea(int32_t growth)
{
	return growth > STACK_CHECK_SLACK;
}

static void emit_stack_checks(const basic_block *block)
{
	label *overflow = nullptr;
	int32_t a = block->a_growth, b = block->b_growth;
	if (a > 0) {
		uint8_t reg = 6; // rsi
		if (stack_check_needs_lea(a)) {
			emit_lea_rbp(6, a);
			reg = 5;
		}
		emit_bytes({0x48, 0x3B, uint8_t(0x05 + reg * 8)}); // cmp reg, [rip + end_a_stack]
		emit_field_with_relocation(RELOCATION_RELATIVE_DATA, external_runtime_label("end_a_stack"), 0);
		overflow = external_runtime_label("stack_overflow");
		emit_branch(0x03, overflow); // jae
	}
	if (b > 0) {
		uint8_t reg = 4; // rsp
		if (stack_check_needs_lea(b)) {
			emit_lea_rbp(4, -b);
			reg = 5;
		}
		emit_bytes({0x48, 0x3B, uint8_t(0x05 + reg * 8)}); // cmp reg, [rip + end_b_stack]
		emit_field_with_relocation(RELOCATION_RELATIVE_DATA, external_runtime_label("end_b_stack"), 0);
		if (overflow == nullptr)
			overflow = external_runtime_label("stack_overflow");
		emit_branch(0x02, overflow); // jb
	}
}

// Bit 0 of a block's flags (an entry declared by .o) asks for a new code
// section, bit 1 (control falls in from the block before) makes the request
// conditional: the section is only split where it is not empty and where
// the block can be named by a label.
static void start_block_section(const basic_block *block, bool first)
{
	bool wants_section = (block->block_flags & BLOCK_DECLARED_ENTRY) != 0;
	bool conditional = (block->block_flags & BLOCK_FALLS_INTO) != 0;
	if (first) {
		// The code always starts a section, whatever the first block asks.
		start_code_section();
		return;
	}
	if (!wants_section)
		return;
	if (!conditional) {
		start_code_section();
		return;
	}
	object_section *current = object_writer.current_code_section;
	if (current == nullptr || code_offset() == current->start || block->labels == nullptr)
		return;
	// Keep the new section a multiple of 4 bytes from the one it continues,
	// so that the linker (which aligns each section to 4) leaves no gap in
	// the code that falls through.
	uint16_t padding = uint16_t((current->start - code_offset()) & 3);
	add_alignment_relocation(padding);
	emit_padding(padding);
	add_code_relocation(RELOCATION_FALL_THROUGH, block->labels->l);
	start_code_section();
}

static void assemble_block(basic_block *block, bool first)
{
	start_block_section(block, first);
	if (is_node_entry(block))
		emit_node_entry_prefix(block);
	else if (block->entry_arity <= HIGHEST_APPLY_ENTRY_ARITY)
		emit_apply_entry(block);
	place_code_labels(block);
	if (block_profile_kind(block) != 0)
		emit_profiling_call(block);
	if (block->heap_words > 0)
		emit_heap_check(block);
	if (stack_check_flag)
		emit_stack_checks(block);
	as_instructions(block->first_instruction);
}

static void assemble_gc_stubs()
{
	for (gc_stub *stub = object_writer.first_gc_stub; stub != nullptr; stub = stub->next) {
		start_code_section();
		stub->section = object_writer.current_code_section;
		stub->entry->section = stub->section;
		stub->entry->offset = code_offset();
		stub->entry->label_index = LABEL_IN_CODE;
		emit_call(numbered_runtime_label("collect_%d", stub->kind));
		emit_jump(stub->return_label);
	}
}

void assemble_code()
{
	// From here on the data image gets the encoder's constants, which the
	// assembly file places in its own way.
	masm_data_twin = false;
	for (basic_block *block = first_block; block != nullptr; block = block->next)
		assemble_block(block, block == first_block);
	assemble_gc_stubs();
}
