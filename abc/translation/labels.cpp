// The label table: named labels found through a hash table, and the list of
// numbered labels the code generator makes for itself.
//
// The order in which named labels are walked (external symbol indices,
// EXTRN lines, the IMPORT/EXPORT listing) is the preorder of the binary
// search tree that inserting the names one by one, never rebalancing, would
// build.  Searching that tree costs the depth, which for names in ascending
// order (the order front ends emit) is the number of labels; so the tree is
// only built for a walk, from the names sorted with their insertion numbers:
// the insertion tree is the Cartesian tree of the sorted names with the
// earliest insertion at the top, which a stack builds in one pass.
#include "abc/translation/labels.h"

#include "abc/translation/directives.h"
#include "abc/translation/translate.h"
#include "driver/errors.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "object/images.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

label *numbered_labels;
int32_t next_label_number;
int32_t next_provisional_index;
int32_t local_name_counter;

struct runtime_label_row {
	const char *name;
	uint32_t flags;
};
constexpr uint32_t RUNTIME_CODE = LABEL_IMPORTED;
constexpr uint32_t RUNTIME_DATA = LABEL_IMPORTED | LABEL_DATA;
static const runtime_label_row runtime_label_rows[] = {
#define RUNTIME_LABEL(id, name, kind) {name, RUNTIME_##kind},
#include "abi/layout.def"
};
static_assert(sizeof runtime_label_rows / sizeof runtime_label_rows[0] == NUMBER_OF_RUNTIME_LABELS);

// Emptied with the table, so that a new translation in the same process (as
// in the pipeline fuzz target) does not reach the records of the last one.
static label *runtime_labels[NUMBER_OF_RUNTIME_LABELS];

static void forget_runtime_labels()
{
	for (label *&l : runtime_labels)
		l = nullptr;
}

// Open addressing with linear probing; the capacity is a power of two and
// at least twice the number of entries.
static label_tree_node **hash_slots;
static std::size_t hash_capacity;
// Every entry in insertion order (entry i has order i).
static std::vector<label_tree_node *> entries;
// The walk's tree, built for entries[0 .. walk_tree_size); null when none.
static label_tree_node *walk_tree_root;
static std::size_t walk_tree_size;

static void start_hash_table()
{
	std::free(hash_slots);
	hash_capacity = 1024;
	hash_slots = static_cast<label_tree_node **>(checked_malloc(hash_capacity * sizeof *hash_slots));
	std::memset(hash_slots, 0, hash_capacity * sizeof *hash_slots);
}

void init_labels()
{
	forget_runtime_labels();
	start_hash_table();
	entries.clear();
	walk_tree_root = nullptr;
	walk_tree_size = 0;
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

// FNV-1a.
static std::size_t hash_name(const char *name)
{
	uint64_t h = 14695981039346656037ull;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p)
		h = (h ^ *p) * 1099511628211ull;
	return std::size_t(h ^ (h >> 32));
}

// The slot where name is or would be kept.  The table starts empty, as
// the tree it replaces did, for callers that enter labels without
// init_labels.
static label_tree_node **find_slot(const char *name)
{
	if (hash_slots == nullptr)
		start_hash_table();
	std::size_t mask = hash_capacity - 1;
	for (std::size_t i = hash_name(name) & mask;; i = (i + 1) & mask) {
		label_tree_node *t = hash_slots[i];
		if (t == nullptr || compare_names(name, t->record->name) == 0)
			return &hash_slots[i];
	}
}

static void grow_hash_table()
{
	label_tree_node **old_slots = hash_slots;
	std::size_t old_capacity = hash_capacity;
	hash_capacity *= 2;
	hash_slots = static_cast<label_tree_node **>(checked_malloc(hash_capacity * sizeof *hash_slots));
	std::memset(hash_slots, 0, hash_capacity * sizeof *hash_slots);
	for (std::size_t i = 0; i < old_capacity; ++i)
		if (old_slots[i] != nullptr)
			*find_slot(old_slots[i]->record->name) = old_slots[i];
	std::free(old_slots);
}

// Hangs a new entry for l (whose name is not in the table) into slot.
static void add_entry(label_tree_node **slot, label *l)
{
	label_tree_node *t = persistent_new<label_tree_node>();
	t->left = nullptr;
	t->right = nullptr;
	t->record = l;
	t->order = uint32_t(entries.size());
	*slot = t;
	entries.push_back(t);
	if (2 * entries.size() > hash_capacity)
		grow_hash_table();
}

label *enter_label(const char *name, uint32_t flags)
{
	label_tree_node **slot = find_slot(name);
	if (*slot != nullptr) {
		(*slot)->record->flags |= flags;
		return (*slot)->record;
	}
	label *l = new_label_record(name, flags);
	add_entry(slot, l);
	return l;
}

label *runtime_label(runtime_label_id id)
{
	if (id < 0 || id >= NUMBER_OF_RUNTIME_LABELS)
		internal_error("runtime_label");
	if (runtime_labels[id] == nullptr)
		runtime_labels[id] = enter_label(runtime_label_rows[id].name, runtime_label_rows[id].flags);
	return runtime_labels[id];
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
	label_tree_node **slot = find_slot(name);
	if (*slot != nullptr)
		(*slot)->record = l;
	else
		add_entry(slot, l);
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

// The insertion tree of entries[0 .. n): sorted by name, then linked as a
// Cartesian tree on the insertion numbers.  The stack holds the right spine
// of the tree built so far; an entry inserted earlier than the spine's
// lower part becomes its parent.
static void build_walk_tree()
{
	std::vector<label_tree_node *> sorted(entries);
	std::sort(sorted.begin(), sorted.end(), [](const label_tree_node *a, const label_tree_node *b) {
		return compare_names(a->record->name, b->record->name) < 0;
	});
	std::vector<label_tree_node *> spine;
	for (label_tree_node *t : sorted) {
		label_tree_node *below = nullptr;
		while (!spine.empty() && spine.back()->order > t->order) {
			below = spine.back();
			spine.pop_back();
		}
		t->left = below;
		t->right = nullptr;
		if (!spine.empty())
			spine.back()->right = t;
		spine.push_back(t);
	}
	walk_tree_root = spine.empty() ? nullptr : spine.front();
	walk_tree_size = entries.size();
}

void walk_label_tree(void (*visit)(label *l, void *context), void *context)
{
	if (walk_tree_size != entries.size())
		build_walk_tree();
	// An explicit stack: the tree of ascending names is one long spine.
	// The records are read when visited, as .newlocallabel may have
	// replaced one since the tree was built.
	std::vector<label_tree_node *> pending;
	if (walk_tree_root != nullptr)
		pending.push_back(walk_tree_root);
	while (!pending.empty()) {
		label_tree_node *t = pending.back();
		pending.pop_back();
		visit(t->record, context);
		if (t->right != nullptr)
			pending.push_back(t->right);
		if (t->left != nullptr)
			pending.push_back(t->left);
	}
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
