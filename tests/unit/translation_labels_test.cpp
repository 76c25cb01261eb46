// The label table: one record per name, .newlocallabel replacing a name,
// the import and export listing, and .implab.
#include "abc/translation/labels.h"
#include "abc/translation/translate.h"
#include "driver/phases.h"
#include "driver/pools.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class label_table : public testing::Test {
protected:
	void SetUp() override
	{
		init_pools();
		init_translation();
	}
	void TearDown() override { free_pools(); }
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

}  // namespace
