// The data directives as the run-time reads them: every word, relocation,
// label position and data section boundary of the data image after reading
// a few ABC lines.  The image is printed one 32-bit word a line:
//   "[section]" where a data section starts, "name:" where a label lies,
//   then the word in hex and, for a relocated word, "-> label".
#include "abc/translation/directives.h"
#include "abc/translation/labels.h"
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "object/image_state.h"
#include "reader_test_support.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::string label_text(const label *l)
{
	return l->name != nullptr ? std::string(l->name) : "L" + std::to_string(l->label_number);
}

void collect_data_label(label *l, void *context)
{
	if (l->label_index == LABEL_IN_DATA)
		(*static_cast<std::multimap<uint32_t, std::string> *>(context)).emplace(uint32_t(l->offset), label_text(l));
}

std::string data_image_text()
{
	std::multimap<uint32_t, std::string> labels;
	walk_label_tree(collect_data_label, &labels);
	for (label *l = numbered_labels; l != nullptr; l = l->next_numbered)
		collect_data_label(l, &labels);
	std::map<uint32_t, std::string> relocations;
	for (data_relocation *r = object_writer.first_data_relocation; r != nullptr; r = r->next)
		relocations[r->offset] = label_text(r->target);
	std::map<uint32_t, int> sections;
	for (object_symbol *s = object_writer.first_symbol; s != nullptr; s = s->next)
		if (s->kind == SYMBOL_DATA_SECTION)
			sections[s->start]++;
	std::string text;
	for (uint32_t offset = 0; offset < data_offset(); offset += 4) {
		for (int i = 0; i < sections[offset]; ++i)
			text += "[section]\n";
		auto range = labels.equal_range(offset);
		for (auto it = range.first; it != range.second; ++it)
			text += it->second + ":\n";
		char word[16];
		std::snprintf(word, sizeof word, "%08x", data_word_at(offset));
		text += word;
		if (relocations.count(offset))
			text += " -> " + relocations[offset];
		text += "\n";
	}
	return text;
}

struct directive_case {
	const char *abc;
	bool parallel;
	const char *image;
};

class data_directives : public testing::TestWithParam<directive_case> {};

TEST_P(data_directives, lay_out_the_data_image)
{
	const directive_case &c = GetParam();
	set_initial_flags();
	parallel_flag = c.parallel;
	std::FILE *object_file = std::tmpfile();
	reset_run(object_file, nullptr);
	bool succeeded = false;
	std::string messages = read_abc_text(c.abc, &succeeded);
	EXPECT_TRUE(succeeded) << messages;
	EXPECT_EQ(data_image_text(), c.image) << c.abc;
	std::fclose(object_file);
	parallel_flag = 0;
}

// Names of three letters keep the name text in one word.
const directive_case cases[] = {
	// Two arguments: the curry entries of 0 and 1 arguments, then (a, n).
	{"\t.desc dD eD nD 2 7 \"Abc\"\n", false,
	 "[section]\n00000002 -> dD\n00000000\n"
	 "dD:\n00100000\n00000000 -> yet_args_needed_0\n00080001\n00000000 -> nD\n"
	 "00000002\n00020007\n"
	 "00000000\n"
	 "L1:\n00000003\n00636241\n"},
	// No arguments: only (0, 0) and (0, a) before the module word.
	{"\t.desc dN eN nN 0 1 \"Nil\"\n", false,
	 "[section]\n00000002 -> dN\n00000000\n"
	 "dN:\n00000000\n00000001\n00000000\nL1:\n00000003\n006c694e\n"},
	// Parallel code shares no static nodes: no word before the descriptor.
	{"\t.desc dN eN nN 0 1 \"Nil\"\n", true,
	 "[section]\ndN:\n00000000\n00000001\n00000000\nL1:\n00000003\n006c694e\n"},
	// "__add__arg": the last curry entry is the run-time's for n - 1; a
	// module declared before is referenced from the module word.
	{"\t.module mM \"Mod\"\n\t.desc dA eA _add_arg 1 0 \"Add\"\n", false,
	 "[section]\nmM:\n00000003\n00646f4d\n"
	 "[section]\n00000002 -> dA\n00000000\n"
	 "dA:\n00080000\n00000000 -> yet_args_needed_0\n00000001\n00010000\n"
	 "00000000 -> mM\nL1:\n00000003\n00646441\n"},
	// The number of a .desc0 lies 16 bytes before the descriptor, also in
	// parallel code.
	{"\t.desc0 dC 5 \"Con\"\n", false,
	 "[section]\n00000005\n00000000\n00000002 -> dC\n00000000\n"
	 "dC:\n00000000\n00000000\n00000000\nL1:\n00000003\n006e6f43\n"},
	{"\t.desc0 dC 5 \"Con\"\n", true,
	 "[section]\n00000005\n00000000\n00000000\n00000000\n"
	 "dC:\n00000000\n00000000\n00000000\nL1:\n00000003\n006e6f43\n"},
	{"\t.descn dF eF 3 1 \"Fun\"\n", false,
	 "[section]\n00000002 -> dF\n00000000\n"
	 "dF:\n00000003\n00000001\n00000000\nL1:\n00000003\n006e7546\n"},
	// Record selector: the result descriptor ("INT" is "dINT") before it,
	// then the field offsets 8m and 8n.
	{"\t.descs dS eS INT 2 3 \"Sel\"\n", false,
	 "[section]\n00000002 -> dINT\n00000000\n"
	 "dS:\n00080000\n00180010\n00000001\n00010000\n00000000\nL1:\n00000003\n006c6553\n"},
	{"\t.descs dS eS _ 1 0 \"Sel\"\n", false,
	 "[section]\ndS:\n00080000\n00000008\n00000001\n00010000\n00000000\nL1:\n00000003\n006c6553\n"},
	// Record: module and name references before R, 256 + fields and the A
	// count at R, the types with p as i and w as a.
	{"\t.record rR pwi 2 1 \"Rec\"\n", false,
	 "[section]\n00000000\n00000000 -> L1\n"
	 "rR:\n00020103\n00696169\nL1:\n00000003\n00636552\n"},
	// Four type letters: the text ends in a zero word of its own.
	{"\t.record rR aaii 2 2 \"Rec\"\n", false,
	 "[section]\n00000000\n00000000 -> L1\n"
	 "rR:\n00020104\n69696161\n00000000\nL1:\n00000003\n00636552\n"},
	{"\t.string sS \"hello\"\n", false,
	 "[section]\nsS:\n00000005\n6c6c6568\n0000006f\n"},
	// A CAF without node values has no link word.
	{"\t.caf cK 0 2\n", false,
	 "[section]\ncK:\n00000000\n00000000\n00000000\n00000000\n00000000\n00000000\n"},
	{"\t.caf cK 1 0\n", false,
	 "[section]\n00000000\n00000000\ncK:\n00000000\n00000000\n00000000\n00000000\n"},
	// Profile record: module word, the counter at P, the zero-ended name.
	{"\t.pb \"f\"\n", false,
	 "[section]\n00000000\nL1:\n00000000\n00000000\n00000066\n"},
	// Profiling switched off by the compiler options: no record.
	{"\t.comp 920 000001001\n\t.pb \"f\"\n", false, ""},
	// Eight characters: position 8 does not exist, profiling stays on.
	{"\t.comp 920 00000100\n\t.pb \"f\"\n", false,
	 "[section]\n00000000\nL1:\n00000000\n00000000\n00000066\n"},
	// Directives that leave nothing in the data.
	{"\t.n_string \"x\"\n\t.depend \"m\" \"n\"\n", false, ""},
};

INSTANTIATE_TEST_SUITE_P(directives, data_directives, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<directive_case> &info) {
	                         return test_name_from_text(info.param.abc) + (info.param.parallel ? "_parallel" : "");
                         });

// A data label may be placed once; a label the code generator has reserved
// (.newlocallabel) may not be placed at all.
struct twice_case {
	bool reserved;   // dX made by .newlocallabel before the text
	const char *abc;
};

class data_directives_errors : public testing::TestWithParam<twice_case> {};

TEST_P(data_directives_errors, defining_a_label_twice_is_fatal)
{
	set_initial_flags();
	std::FILE *object_file = std::tmpfile();
	reset_run(object_file, nullptr);
	if (GetParam().reserved)
		replace_label("dX");
	std::string text = GetParam().abc;
	std::FILE *abc = fmemopen(text.data(), text.size(), "rb");
	EXPECT_EXIT(read_abc_file(abc), testing::ExitedWithCode(255), "label dX defined twice");
	std::fclose(abc);
	std::fclose(object_file);
}

INSTANTIATE_TEST_SUITE_P(directives, data_directives_errors,
                         testing::Values(twice_case{false, "\t.string dX \"a\"\n\t.desc dX e n 0 0 \"b\"\n"},
                                         twice_case{false, "\t.caf dX 1 0\n\t.record dX a 1 0 \"b\"\n"},
                                         twice_case{true, "\t.module dX \"m\"\n"}),
                         [](const testing::TestParamInfo<twice_case> &info) {
	                         return (info.param.reserved ? "reserved_" : "") + test_name_from_text(info.param.abc);
                         });

} // namespace
