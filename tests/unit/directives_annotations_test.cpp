// The block annotations .n, .nu and .a: the fields of the block record the
// writers build the entry prefix from, and the run-time labels they need.
#include "abc/translation/blocks.h"
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "reader_test_support.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct annotation_case {
	const char *abc;
	int32_t entry_arity;
	const char *descriptor;   // "" for none
	const char *node_entry;   // "" for none
	const char *imported;     // a run-time label the directive enters, or ""
};

class block_annotations : public testing::TestWithParam<annotation_case> {};

std::string name_of(const label *l)
{
	return l == nullptr ? "" : l->name;
}

// The imported label, found by entering it with no flags.
bool is_imported(const char *name)
{
	return (enter_label(name, 0)->flags & LABEL_IMPORTED) != 0;
}

TEST_P(block_annotations, set_the_block_record)
{
	const annotation_case &c = GetParam();
	set_initial_flags();
	std::FILE *object_file = std::tmpfile();
	reset_run(object_file, nullptr);
	basic_block block{};
	block.entry_arity = NO_ENTRY_ARITY;
	basic_block *saved = current_block;
	current_block = &block;
	bool succeeded = false;
	std::string messages = read_abc_text(c.abc, &succeeded);
	// The next label would give the annotation to its block.
	apply_pending_annotation(&block);
	current_block = saved;
	EXPECT_TRUE(succeeded) << messages;
	EXPECT_EQ(block.entry_arity, c.entry_arity);
	EXPECT_EQ(name_of(block.descriptor_label), c.descriptor);
	EXPECT_EQ(name_of(block.node_entry_label), c.node_entry);
	std::fclose(object_file);
	if (block.descriptor_label != nullptr)
		EXPECT_TRUE(block.descriptor_label->flags & LABEL_DATA);
	if (*c.imported != '\0')
		EXPECT_TRUE(is_imported(c.imported)) << c.imported;
}

// ABC spells a label's '_' once; the reader doubles it ("_" is "__").
const annotation_case cases[] = {
	{"\t.n 2 dF eaF\n", 2, "dF", "eaF", "eval_upd_2"},
	{"\t.n 0 dF eaF\n", 0, "dF", "eaF", "eval_upd_0"},
	// Record selectors below -2 update as nodes of one argument.
	{"\t.n -4 dS eaS\n", -4, "dS", "eaS", "eval_upd_1"},
	{"\t.n -1 dS eaS\n", -1, "dS", "eaS", ""},
	{"\t.n 3 _ _\n", 3, "", "eval_fill", "eval_fill"},
	{"\t.n 1 dF\n", 1, "dF", "", ""},
	{"\t.nu 2 1 dR eaR\n", 259, "dR", "eval_fill", "eval_fill"},
	{"\t.nu 1 0 _\n", 1, "", "", ""},
	{"\t.a 3 eaF\n", -197, "", "eaF", "add_empty_node_3"},
	{"\t.a 0 eaF\n", -200, "", "eaF", ""},
};

INSTANTIATE_TEST_SUITE_P(directives, block_annotations, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<annotation_case> &info) {
	                         return test_name_from_text(info.param.abc);
                         });

TEST(block_annotations_labels, eval_upd_is_entered_only_for_node_arities)
{
	set_initial_flags();
	std::FILE *object_file = std::tmpfile();
	reset_run(object_file, nullptr);
	basic_block block{};
	basic_block *saved = current_block;
	current_block = &block;
	bool succeeded = false;
	read_abc_text("\t.n -2 dI eaI\n\t.n -1 dS eaS\n", &succeeded);
	current_block = saved;
	std::fclose(object_file);
	EXPECT_FALSE(is_imported("eval_upd_-1"));
	EXPECT_FALSE(is_imported("eval_upd_-2"));
	EXPECT_FALSE(is_imported("eval_upd_1"));
}

TEST(block_annotations_labels, apply_entries_call_add_empty_node)
{
	init_pools();
	init_labels();
	EXPECT_EQ(apply_entry_label(-200), nullptr);
	EXPECT_STREQ(apply_entry_label(-198)->name, "add_empty_node_2");
}

} // namespace
