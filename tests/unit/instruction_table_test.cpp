// The instruction and directive table: every name found, the chains of
// names that share a hash cell, and the pattern of a sample of names.
#include "abc/reader/instruction_list.h"
#include "abc/reader/instruction_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Runs the instruction list through the table's build, hash and lookup functions, and compares the
// entries found with expected names, patterns and routines. The list is expanded here with a macro
// that keeps only the name, so the first test covers each listed instruction without a second copy
// to maintain. Tests that read the table build it themselves and so can run alone or in any order.
#define INSTRUCTION(name, pattern, routine) name,
const char *const all_names[] = {INSTRUCTION_LIST};
#undef INSTRUCTION

TEST(instruction_table, every_name_is_found)
{
	build_instruction_table();
	std::set<std::string> distinct;
	int directives = 0;
	for (const char *name : all_names) {
		const instruction_entry *entry = lookup_instruction(name);
		// ASSERT stops the test here, because the next line reads through the pointer.
		ASSERT_NE(entry, nullptr) << name;
		EXPECT_STREQ(entry->name, name);
		distinct.insert(name);
		directives += name[0] == '.';
	}
	// The set drops repeated names, so a name listed twice does not raise this number, whereas
	// directives counts list entries. Both totals must be updated when the list changes.
	EXPECT_EQ(distinct.size(), 300u);
	EXPECT_EQ(directives, 36);
}

// A lookup must match the whole name, case included: a prefix such as "push", a trailing space or
// an extra underscore finds nothing.
TEST(instruction_table, unknown_names)
{
	build_instruction_table();
	// "Bdna" is an anagram of andB: the same cell, another name.
	for (const char *name : {"PUSH_A", "push_A", "push_a ", "", "Bdna", "andb", ".END", "push", "push_a_"})
		EXPECT_EQ(lookup_instruction(name), nullptr) << name;
}

TEST(instruction_table, names_of_one_hash_share_a_chain)
{
	build_instruction_table();
	// The hash is the sum of the characters modulo 500. "andB" and "decI" both add up to 373, and
	// the two push names to 1373, which gives cell 373 again; "pop_b" and "build" add up to 528,
	// cell 28.
	const std::vector<std::vector<const char *>> groups = {
		{"andB", "decI", "push_a_r_args", "push_r_args_a"},
		{"pop_b", "build"},
	};
	for (const auto &group : groups) {
		int h = instruction_hash(group[0]);
		std::vector<std::string> on_chain;
		// The head cell lies in the table itself and may be empty, hence the null test on entry.
		// Names outside the group may share the chain and are skipped. A name entered twice would
		// show up twice in on_chain, so building the table again must not add to the chains.
		for (const instruction_hash_cell *cell = &instruction_hash_table[h]; cell != nullptr; cell = cell->next)
			for (const char *name : group)
				if (cell->entry != nullptr && std::string(cell->entry->name) == name)
					on_chain.push_back(name);
		// All of them, in the order they were entered.
		EXPECT_EQ(on_chain, std::vector<std::string>(group.begin(), group.end()));
		for (const char *name : group) {
			EXPECT_EQ(instruction_hash(name), h) << name;
			ASSERT_NE(lookup_instruction(name), nullptr);
			EXPECT_STREQ(lookup_instruction(name)->name, name);
		}
	}
	// The first name of a hash value takes its own cell.
	EXPECT_STREQ(instruction_hash_table[instruction_hash("andB")].entry->name, "andB");
}

// The hash depends on the string alone, so no table is built here.
TEST(instruction_table, hash_sums_signed_bytes)
{
	EXPECT_EQ(instruction_hash("andB"), (97 + 110 + 100 + 66) % 500);
	EXPECT_EQ(instruction_hash(""), 0);
	// A byte above 127 counts negatively; the cell stays in the table.
	EXPECT_EQ(instruction_hash("\xff"), 499);
	// 97 - 1 = 96; with unsigned bytes it would be 352.
	EXPECT_EQ(instruction_hash("a\xff"), 96);
}

TEST(instruction_table, patterns_of_a_sample)
{
	build_instruction_table();
	const struct {
		const char *name;
		operand_pattern pattern;
	} cases[] = {
		{"absR", pattern_none},
		{".pt", pattern_none},
		{"pushA_a", pattern_natural},
		{".keep", pattern_natural_natural},
		{".caf", pattern_label_natural_natural},
		{".start", pattern_label},
		{"push_r_args_a", pattern_natural5},
		{"repl_r_args_a", pattern_natural4},
		{"push_r_arg_u", pattern_natural7},
		{"fill_r", pattern_label_natural5},
		{"build_r", pattern_label_natural4},
		{"build", pattern_label_int32_label},
		{"fillcp_u", pattern_label_int32_int32_label_natural_bits},
		{"create", pattern_optional_natural},
		{"ccall", pattern_c_name_string},
		{"centry", pattern_c_name_label_string},
		{"in", pattern_signature},
		{"out", pattern_signature},
		{".d", pattern_natural_natural_b_types},
		{".o", pattern_natural_natural_b_types},
		{".implab", pattern_implab},
		{".export", pattern_label_list},
		{".n", pattern_int32_label_optional_label},
		{".nu", pattern_int32_int32_label_optional_label},
		{".descn", pattern_label_label_natural_bit_raw_string},
		{".record", pattern_label_record_types_natural_natural_raw_string},
		{"jmp_not_eqZ", pattern_big_integer_label},
		{"pushZR", pattern_big_rational},
		{"buildAC", pattern_long_string},
		{"eqRs_a", pattern_float_natural},
		{"pushL", pattern_plain_label},
		{".implib", pattern_ignored_string},
		{".depend", pattern_string_optional_string},
		{".module", pattern_label_string_optional_string},
	};
	// The message carries the name, since the cases share the same two checks.
	for (const auto &c : cases) {
		const instruction_entry *entry = lookup_instruction(c.name);
		ASSERT_NE(entry, nullptr) << c.name;
		EXPECT_EQ(entry->pattern, c.pattern) << c.name;
	}
#ifndef TORVEL_READER_ONLY
	// Routines are checked only where TORVEL_READER_ONLY is not defined; the pattern checks above
	// run either way.
	for (const char *name : {".code", ".end", ".endinfo", ".inline", ".implib", ".impobj", "getWL", "putWL",
	                         "setwait", "in", "out", "add_args"})
		EXPECT_NE(lookup_instruction(name)->routine, nullptr) << name;
#endif
}

} // namespace
