// Directives that annotate the basic block that follows: node entries (.n,
// .nu), apply entries (.a) and the profile kind (.pd .pl .pld .pn .pt .pe).
//
// They describe the block that the next label starts: they are kept in
// pending_annotation until that label gives them to its block record, so
// that code falling into the label (whose exit ends the block before it)
// keeps its own record unchanged.  The writers emit the entry prefix from
// the block record.
#include "abc/reader/reader.h"
#include "abc/translation/blocks.h"
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "abc/translation/runtime_families.h"
#include "abc/translation/translate.h"

#include <cstdio>
#include <cstring>

block_annotation pending_annotation = {false, NO_ENTRY_ARITY, nullptr, nullptr};

void apply_pending_annotation(basic_block *block)
{
	if (!pending_annotation.present)
		return;
	block->entry_arity = pending_annotation.entry_arity;
	block->descriptor_label = pending_annotation.descriptor_label;
	block->node_entry_label = pending_annotation.node_entry_label;
	pending_annotation = {false, NO_ENTRY_ARITY, nullptr, nullptr};
}

// .a arities: the apply entry of k = n - 200 calls "add_empty_node_%d" for n.
constexpr int32_t APPLY_ENTRY_BASE = 200;

static bool is_name(const char *name, const char *expected)
{
	return std::strcmp(name, expected) == 0;
}

label *eval_fill_label()
{
	return runtime_label(RL_eval_fill);
}

label *eval_upd_label(int32_t n)
{
	check_runtime_family(eval_upd_family, n);
	char name[32];
	std::snprintf(name, sizeof name, "eval_upd_%d", n);
	return enter_label(name, LABEL_IMPORTED);
}

label *apply_entry_label(int32_t k)
{
	int64_t n = int64_t(k) + APPLY_ENTRY_BASE;
	if (n <= 0)
		return nullptr;
	char name[32];
	std::snprintf(name, sizeof name, "add_empty_node_%lld", static_cast<long long>(n));
	return enter_label(name, LABEL_IMPORTED);
}

static void set_descriptor_label(const char *descriptor)
{
	pending_annotation.present = true;
	pending_annotation.descriptor_label = is_name(descriptor, "__") ? nullptr : enter_label(descriptor, LABEL_DATA);
}

// .n n D [L]: L is the code that evaluates the node and updates it; "__"
// means the run-time's eval_fill.  The prefix jumps to "eval_upd_%d" for the
// node's arity (1 for record selectors below -2); selectors (-1) and
// indirections (-2) jump to L itself.
void annotate_node_entry(int32_t arity, const char *descriptor, const char *entry)
{
	// The arity word says what the block is: -100 is no node entry at all
	// and -101 and below are apply entries, so a node entry stays above.
	if (arity <= NO_ENTRY_ARITY)
		reader_error("Node entry arity out of range at line %d\n");
	// the entry prefix jumps to eval_upd_%d, eval_fill as the entry included
	if (entry != nullptr && arity >= 0)
		check_runtime_family(eval_upd_family, arity);
	pending_annotation.entry_arity = arity;
	set_descriptor_label(descriptor);
	if (entry == nullptr) {
		pending_annotation.node_entry_label = nullptr;
		return;
	}
	if (is_name(entry, "__")) {
		pending_annotation.node_entry_label = eval_fill_label();
		return;
	}
	pending_annotation.node_entry_label = enter_label(entry, 0);
	if (arity >= 0)
		eval_upd_label(arity);
	else if (arity < -2)
		eval_upd_label(1);
}

// .nu a b D [L]: a node of a pointer and b basic arguments.
void annotate_unboxed_node_entry(int32_t a_size, int32_t b_size, const char *descriptor,
                                 const char *entry)
{
	pending_annotation.entry_arity = int32_t(int64_t(a_size) + 257 * int64_t(b_size));
	// the entry prefix jumps to eval_upd_%d for a + 257 b
	if (entry != nullptr)
		check_runtime_family(eval_upd_family, int64_t(a_size) + 257 * int64_t(b_size));
	set_descriptor_label(descriptor);
	pending_annotation.node_entry_label = entry != nullptr ? eval_fill_label() : nullptr;
}

// .a n L: the 12-byte apply entry before the block's labels.
void annotate_apply_entry(int32_t arity, const char *entry)
{
	// Below 100 the apply entry calls add_empty_node_%d (none for 0); above
	// it the block is a node entry of arity n - 200.
	int64_t k = int64_t(arity) - APPLY_ENTRY_BASE;
	if (arity < 100 && arity != 0)
		check_runtime_family(add_empty_node_family, arity);
	else if (k >= 0)
		check_runtime_family(eval_upd_family, k);
	pending_annotation.present = true;
	pending_annotation.entry_arity = int32_t(int64_t(arity) - APPLY_ENTRY_BASE);
	pending_annotation.node_entry_label = enter_label(entry, 0);
	apply_entry_label(pending_annotation.entry_arity);
}

void set_profile_kind_pd() { profile_kind = 2; }
void set_profile_kind_pl() { profile_kind = 4; }
void set_profile_kind_pld() { profile_kind = 5; }
void set_profile_kind_pn() { profile_kind = 0; }
void set_profile_kind_pt() { profile_kind = 3; }

void end_profile_record()
{
	current_profile_label = nullptr;
}
