// The label table: one record per name, .newlocallabel replacing a name,
// the import and export listing, and .implab.
#include "abc/translation/labels.h"
#include "abc/translation/translate.h"
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "driver/pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class label_table : public testing::Test {
protected:
	std::FILE *object_file = nullptr;
	void SetUp() override
	{
		set_initial_flags();
		object_file = std::tmpfile();
		reset_run(object_file, nullptr);
	}
	void TearDown() override
	{
		free_pools();
		std::fclose(object_file);
	}
};

TEST_F(label_table, entering_a_name_twice_gives_one_record_with_both_flags)
{
	label *first = enter_label("f", LABEL_IMPORTED);
	label *second = enter_label("f", LABEL_EXPORTED);
	EXPECT_EQ(first, second);
	EXPECT_EQ(first->flags, uint32_t(LABEL_IMPORTED | LABEL_EXPORTED));
	EXPECT_EQ(first->label_index, LABEL_NOT_PLACED);
}

TEST_F(label_table, newlocallabel_makes_a_fresh_record_two_below_the_next_number)
{
	label *old_record = enter_label("x", 0);
	label *fresh = replace_label("x");
	EXPECT_NE(old_record, fresh);
	EXPECT_EQ(enter_label("x", 0), fresh);
	EXPECT_EQ(fresh->label_number, next_label_number - 2);
	EXPECT_EQ(fresh->label_index, fresh->label_number + 1);
}

TEST_F(label_table, numbered_labels_take_the_next_number_and_index)
{
	int32_t number = next_label_number;
	int32_t index = next_provisional_index;
	label *l = new_numbered_label(LABEL_DATA);
	EXPECT_EQ(l->label_number, number);
	EXPECT_EQ(l->label_index, index);
	EXPECT_EQ(new_local_label(0)->name, std::string("e_0"));
	EXPECT_EQ(new_local_label(0)->name, std::string("e_1"));
}

TEST_F(label_table, listing_names_undefined_labels_imports_and_exported_ones_exports)
{
	// The zz names sort after every run-time label of the set-up, so their
	// lines come last, in the order they were entered.
	std::string before;
	testing::internal::CaptureStdout();
	print_imports_and_exports();
	before = testing::internal::GetCapturedStdout();
	enter_label("zz_exported_undefined", LABEL_EXPORTED);
	enter_label("zz_defined", LABEL_DEFINED);
	enter_label("zz_defined_exported", LABEL_DEFINED | LABEL_EXPORTED);
	testing::internal::CaptureStdout();
	print_imports_and_exports();
	std::string after = testing::internal::GetCapturedStdout();
	EXPECT_EQ(after, before +
	                     "IMPORT zz_exported_undefined\nEXPORT zz_exported_undefined\n"
	                     "EXPORT zz_defined_exported\n");
}

TEST_F(label_table, implab_with_double_underscore_names_eval_fill)
{
	define_implab("d_imported", "__");
	label *l = enter_label("d_imported", 0);
	EXPECT_EQ(l->flags & (LABEL_IMPORTED | LABEL_NODE_ENTRY), uint32_t(LABEL_IMPORTED | LABEL_NODE_ENTRY));
	EXPECT_EQ(l->node_entry_label, enter_label("eval_fill", 0));
	define_implab("d_other", "n_other");
	EXPECT_EQ(enter_label("d_other", 0)->node_entry_label, enter_label("n_other", 0));
}

// The walk order is the preorder of the binary search tree the names build
// when inserted one by one in the order entered, never rebalanced: the
// object file's symbol indices and the listing depend on it.  The reference
// is that tree, built naively here.
struct naive_node {
	std::string name;
	naive_node *left = nullptr;
	naive_node *right = nullptr;
};

static void naive_insert(naive_node *&root, const std::string &name, std::vector<std::unique_ptr<naive_node>> &pool)
{
	naive_node **link = &root;
	while (*link != nullptr) {
		// std::string compares as unsigned char, as the table does.
		int c = name.compare((*link)->name);
		if (c == 0)
			return;
		link = c < 0 ? &(*link)->left : &(*link)->right;
	}
	pool.push_back(std::make_unique<naive_node>());
	pool.back()->name = name;
	*link = pool.back().get();
}

static void naive_preorder(const naive_node *root, std::vector<std::string> &out)
{
	std::vector<const naive_node *> stack{root};
	while (!stack.empty()) {
		const naive_node *t = stack.back();
		stack.pop_back();
		if (t == nullptr)
			continue;
		out.push_back(t->name);
		stack.push_back(t->right);
		stack.push_back(t->left);
	}
}

static void collect_name(label *l, void *context)
{
	static_cast<std::vector<std::string> *>(context)->push_back(l->name);
}

static std::vector<std::string> names_in_order(const std::string &shape, int n)
{
	std::vector<std::string> names;
	char buffer[32];
	for (int i = 0; i < n; ++i) {
		std::snprintf(buffer, sizeof buffer, "n_%06d", i);
		names.push_back(buffer);
	}
	if (shape == "descending")
		std::reverse(names.begin(), names.end());
	else if (shape == "zigzag") {
		std::vector<std::string> z;
		for (int lo = 0, hi = n - 1; lo <= hi; ++lo, --hi) {
			z.push_back(names[lo]);
			if (lo != hi)
				z.push_back(names[hi]);
		}
		names = z;
	} else if (shape == "random") {
		std::mt19937 random(11);
		std::shuffle(names.begin(), names.end(), random);
	} else if (shape == "bytes") {
		// Names differing in bytes above 127, prefixes of one another, and
		// repeated names (which leave the tree as it is).
		std::mt19937 random(5);
		names.clear();
		for (int i = 0; i < n; ++i) {
			std::string s;
			for (int k = int(random() % 4); k >= 0; --k)
				s += char("a\x80\xff_A"[random() % 5]);
			names.push_back(s);
		}
	}
	return names;
}

class label_walk : public testing::TestWithParam<const char *> {
protected:
	void SetUp() override
	{
		init_pools();
		init_labels();
	}
	void TearDown() override { free_pools(); }
};

TEST_P(label_walk, is_the_preorder_of_the_insertion_tree)
{
	std::vector<std::string> names = names_in_order(GetParam(), 3000);
	naive_node *root = nullptr;
	std::vector<std::unique_ptr<naive_node>> pool;
	std::vector<std::string> walked;
	for (std::size_t i = 0; i < names.size(); ++i) {
		// .newlocallabel on a name keeps its place in the tree.
		if (i % 7 == 3)
			replace_label(names[i].c_str());
		else
			enter_label(names[i].c_str(), 0);
		naive_insert(root, names[i], pool);
		// Walks in between, so that a tree built for one walk is rebuilt
		// after more names come.
		if (i == 100 || i == 101 || i == names.size() - 1) {
			std::vector<std::string> expected;
			naive_preorder(root, expected);
			walked.clear();
			walk_label_tree(collect_name, &walked);
			ASSERT_EQ(walked, expected) << "after " << i + 1 << " names";
		}
	}
	for (const std::string &name : names)
		EXPECT_EQ(enter_label(name.c_str(), 0)->name, name);
}

INSTANTIATE_TEST_SUITE_P(labels, label_walk,
                         testing::Values("ascending", "descending", "zigzag", "random", "bytes"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

TEST_F(label_table, replaced_record_is_walked_in_the_old_place)
{
	label *old_record = enter_label("zzz_replaced", 0);
	std::vector<label *> before, after;
	walk_label_tree([](label *l, void *c) { static_cast<std::vector<label *> *>(c)->push_back(l); }, &before);
	label *fresh = replace_label("zzz_replaced");
	walk_label_tree([](label *l, void *c) { static_cast<std::vector<label *> *>(c)->push_back(l); }, &after);
	ASSERT_EQ(before.size(), after.size());
	for (std::size_t i = 0; i < before.size(); ++i)
		EXPECT_EQ(after[i], before[i] == old_record ? fresh : before[i]);
}

}  // namespace
