// The label table: a binary search tree of named labels (unsigned byte-wise
// order, never rebalanced; the ABC producer's label order keeps it shallow)
// and the list of numbered labels the code generator makes for itself.
#include "abc/translation/labels.h"

#include "abc/translation/directives.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "object/images.h"

#include <cstdio>
#include <cstring>
#include <vector>

label_tree_node *label_tree;
label *numbered_labels;
int32_t next_label_number;
int32_t next_provisional_index;
int32_t local_name_counter;

// The callers' caches of runtime_label, so that a new label table (a new
// translation in the same process, as in the pipeline fuzz target) is not
// reached through the records of the last one.
static std::vector<label **> filled_runtime_label_slots;

static void forget_runtime_labels()
{
	for (label **slot : filled_runtime_label_slots)
		*slot = nullptr;
	filled_runtime_label_slots.clear();
}

void init_labels()
{
	forget_runtime_labels();
	label_tree = nullptr;
	numbered_labels = nullptr;
	next_label_number = 1;
	next_provisional_index = 0;
	local_name_counter = 0;
}

static label *new_label_record(const char *name, uint32_t flags)
{
	label *l = persistent_new<label>();
	std::memset(l, 0, sizeof *l);
	if (name != nullptr) {
		std::size_t length = std::strlen(name);
		char *copy = static_cast<char *>(persistent_alloc(length + 1));
		std::memcpy(copy, name, length + 1);
		l->name = copy;
	}
	l->flags = flags;
	l->label_index = LABEL_NOT_PLACED;
	return l;
}

static int compare_names(const char *a, const char *b)
{
	return std::strcmp(a, b);   // strcmp compares as unsigned char
}

// The link where name is or would be hung.
static label_tree_node **find_tree_link(const char *name)
{
	label_tree_node **link = &label_tree;
	while (*link != nullptr) {
		int c = compare_names(name, (*link)->record->name);
		if (c == 0)
			break;
		link = c < 0 ? &(*link)->left : &(*link)->right;
	}
	return link;
}

static label_tree_node *new_tree_node(label *l)
{
	label_tree_node *t = persistent_new<label_tree_node>();
	t->left = nullptr;
	t->right = nullptr;
	t->record = l;
	return t;
}

label *enter_label(const char *name, uint32_t flags)
{
	label_tree_node **link = find_tree_link(name);
	if (*link != nullptr) {
		(*link)->record->flags |= flags;
		return (*link)->record;
	}
	label *l = new_label_record(name, flags);
	*link = new_tree_node(l);
	return l;
}

label *runtime_label(label **slot, const char *name, uint32_t flags)
{
	if (*slot == nullptr) {
		*slot = enter_label(name, flags);
		filled_runtime_label_slots.push_back(slot);
	}
	return *slot;
}

label *new_numbered_label(uint32_t flags)
{
	label *l = new_label_record(nullptr, flags);
	l->label_number = next_label_number++;
	l->label_index = next_provisional_index++;
	l->next_numbered = numbered_labels;
	numbered_labels = l;
	return l;
}

// .newlocallabel: later lookups of the name find the fresh record, while the
// references already made keep the old one.
label *replace_label(const char *name)
{
	label *l = new_label_record(name, 0);
	l->label_number = next_label_number;
	l->label_index = next_label_number + 1;
	next_label_number += 2;
	label_tree_node **link = find_tree_link(name);
	if (*link != nullptr)
		(*link)->record = l;
	else
		*link = new_tree_node(l);
	return l;
}

// A label that already lies in the data, or names code, is refused as well
// as a reserved one: placing it again would silently move every reference
// to the second copy.
label *reserve_data_label(const char *name, uint32_t flags)
{
	label *l = enter_label(name, 0);
	if (l->label_index >= 0 || l->label_index == LABEL_IN_DATA || (l->flags & LABEL_DEFINED) != 0)
		fatal_error("label %s defined twice", name);
	l->flags |= flags | LABEL_DEFINED;
	l->label_index = next_provisional_index++;
	return l;
}

label *define_data_label(const char *name, uint32_t flags)
{
	label *l = reserve_data_label(name, flags);
	start_data_section();
	place_data_label(l);
	return l;
}

label *new_local_label(uint32_t flags)
{
	char name[24];
	std::snprintf(name, sizeof name, "e_%d", local_name_counter++);
	return enter_label(name, flags);
}

static void walk_subtree(label_tree_node *t, void (*visit)(label *l, void *context), void *context)
{
	// Right spines are followed iteratively: ABC files name their labels in
	// mostly ascending order, which makes the tree a long right-leaning list.
	while (t != nullptr) {
		visit(t->record, context);
		walk_subtree(t->left, visit, context);
		t = t->right;
	}
}

void walk_label_tree(void (*visit)(label *l, void *context), void *context)
{
	walk_subtree(label_tree, visit, context);
}

static void print_import_or_export(label *l, void *)
{
	if (!(l->flags & LABEL_DEFINED))
		std::printf("IMPORT %s\n", l->name);
	if (l->flags & LABEL_EXPORTED)
		std::printf("EXPORT %s\n", l->name);
}

void print_imports_and_exports()
{
	walk_label_tree(print_import_or_export, nullptr);
}

// .implab L E: L is an imported descriptor whose node entry is E.
void define_implab(const char *name, const char *entry_name)
{
	if (entry_name == nullptr)
		return;
	label *l = enter_label(name, LABEL_IMPORTED | LABEL_NODE_ENTRY);
	l->node_entry_label = std::strcmp(entry_name, "__") == 0 ? eval_fill_label() : enter_label(entry_name, 0);
}
