// Whole lines through read_abc_file: comments, line ends and line numbers,
// operand patterns, and the errors of the line reader.  Instructions of the
// real table whose translation belongs to other parts are avoided; test
// instructions with recording routines stand for them, entered next to the
// real ones through the same patterns.
#include "reader_test_support.h"

#include <cinttypes>
#include <string>
#include <vector>

namespace {

// Runs small ABC programs through read_abc_file and checks three results: success or failure, the
// exact text on standard error, and which translation routines ran with which operands. The
// recording routines append one entry per call to the shared list translated, which a test clears
// before a read whose entries it compares. enter_test_instructions must run before a text uses the
// test instructions, so each test calls it first. Errors that end the process instead of making
// read_abc_file return are checked in child processes.
std::vector<std::string> translated;

// Copies by the given length and not up to a NUL, so a wrong length from the reader shows up in
// the recorded entry.
std::string text_of(const char *bytes, int length)
{
	return std::string(bytes, length);
}

void record_none()
{
	translated.push_back("none");
}

void record_natural(uint32_t n)
{
	translated.push_back("natural " + std::to_string(n));
}

void record_integer(int64_t i)
{
	translated.push_back("integer " + std::to_string(i));
}

// Serves both test_label and test_export. For a label list the routine is called once per label,
// so "a b.c  d" leaves three entries.
void record_label(const char *label)
{
	translated.push_back("label " + std::string(label));
}

// The pattern accepts a second string, but the routine is given just the first, which is why "m"
// "ignored" records only "string m".
void record_string(const char *string, int length)
{
	translated.push_back("string " + text_of(string, length));
}

void record_c_call(const char *name, const char *string, int length)
{
	translated.push_back("ccall " + std::string(name) + " " + text_of(string, length));
}

// label2 is null when the optional label is absent and is recorded as "-", so "3 lab" gives "n 3
// lab -".
void record_n(int32_t i, const char *label1, const char *label2)
{
	translated.push_back("n " + std::to_string(i) + " " + label1 + " " + (label2 ? label2 : "-"));
}

void record_desc(const char *l1, const char *l2, const char *l3, uint32_t n1, uint32_t n2, const char *s, int length)
{
	translated.push_back("desc " + std::string(l1) + " " + l2 + " " + l3 + " " + std::to_string(n1) + " " +
	                     std::to_string(n2) + " " + text_of(s, length));
}

void record_real(double r)
{
	char buffer[64];
	// %a prints the exact binary value, so a rounding error in the last bit cannot hide behind
	// decimal formatting.
	std::snprintf(buffer, sizeof buffer, "real %a", r);
	translated.push_back(buffer);
}

void enter_test_instructions()
{
	// The tests share one process and one instruction table, so the entries are made at the first
	// call and later calls return at once.
	static bool entered = false;
	if (entered)
		return;
	entered = true;
	// The real table is built before the test entries are added. read_abc_text calls
	// build_instruction_table again for every text, and the entries made here have to survive
	// that.
	build_instruction_table();
	// The table stores routines under one erased type. The static_cast at each use makes the
	// compiler check the recording routine against the type for its pattern, a check that
	// reinterpret_cast alone would give up.
	auto erase = [](auto routine) { return reinterpret_cast<translation_routine>(routine); };
	enter_instruction("test_none", pattern_none, erase(static_cast<routine_none>(record_none)));
	enter_instruction("test_natural", pattern_natural, erase(static_cast<routine_natural>(record_natural)));
	enter_instruction("test_integer", pattern_integer, erase(static_cast<routine_integer>(record_integer)));
	enter_instruction("test_real", pattern_real, erase(static_cast<routine_real>(record_real)));
	enter_instruction("test_label", pattern_label, erase(static_cast<routine_label>(record_label)));
	enter_instruction("test_export", pattern_label_list, erase(static_cast<routine_label_list>(record_label)));
	enter_instruction("test_depend", pattern_string_optional_string,
	                  erase(static_cast<routine_string_optional_string>(record_string)));
	enter_instruction("test_ccall", pattern_c_name_string, erase(static_cast<routine_c_name_string>(record_c_call)));
	enter_instruction("test_n", pattern_int32_label_optional_label,
	                  erase(static_cast<routine_int32_label_optional_label>(record_n)));
	enter_instruction("test_desc", pattern_label3_natural_natural_raw_string,
	                  erase(static_cast<routine_label3_natural_natural_raw_string>(record_desc)));
	// Has a pattern but no routine. Reading it ends the process with an internal error, which the
	// death test relies on.
	enter_instruction("test_untranslated", pattern_natural, nullptr);
}

// When reading stops at an error, translated still lists what ran before it. "test_natural 5 6"
// expects both an error and "natural 5", because the routine is called before the rest of the line
// is checked.
struct line_case {
	std::string text;
	bool succeeds;
	std::string messages;
	std::vector<std::string> translated;
};

const std::string too_many = "Too many arguments for instruction at line ";

const line_case line_cases[] = {
	{"", true, "", {}},
	{"\n\n", true, "", {}},
	{"   \t \n| a comment\n\t| indented comment\n", true, "", {}},
	{"\ttest_none\n\ttest_natural 5 | why\n\ttest_natural 6", true, "", {"none", "natural 5", "natural 6"}},
	{"\ttest_natural 5 6\n", false, too_many + "1\n", {"natural 5"}},
	{"\ttest_integer 0X10\n", false, too_many + "1\n", {"integer 0"}},
	{"\ttest_integer -0x10\n\ttest_integer 0o17\n", true, "", {"integer -16", "integer 15"}},
	{"\ttest_real 1\n", false, "'.' or 'E' expected in real at line 1\n", {}},
	{"\ttest_real 0x20000000000001\n", true, "", {"real 0x1p+53"}},
	// A CR alone ends a line and the count goes on.
	{"\r\r\ttest_natural x\n", false, "Integer expected at line 3\n", {}},
	{"\r\n\r\n\n\r\ttest_natural x\n", false, "Integer expected at line 5\n", {}},
	{"\ttest_none\r\ttest_none\r\n\ttest_none\r\tPUSH_A 0\r", false, "Invalid instruction PUSH_A at line 4\n",
	 {"none", "none", "none"}},
	{"\ttest_none\n\tno_such_instruction\n", false, "Invalid instruction no_such_instruction at line 2\n", {"none"}},
	{"\t(\n", false, "Instruction expected at line 1\n", {}},
	{"\t\t|only a comment", true, "", {}},
	// A line beginning with no identifier character and no blank is a label
	// definition without a label.
	{"(x\n", false, "Label expected at line 1", {}},
	{"\ttest_label a.b_c!\n", true, "", {"label a_Pb__c_NE"}},
	{"\ttest_label\n", false, "Label expected at line 1\n", {}},
	{"\ttest_export a b.c  d |e\n", true, "", {"label a", "label b_Pc", "label d"}},
	{"\ttest_depend \"m\" \"ignored\"\n\ttest_depend \"only\"\n", true, "", {"string m", "string only"}},
	{"\ttest_depend \"m\" \"a\" \"b\"\n", false, too_many + "1\n", {"string m"}},
	{"\ttest_n 3 lab\n\ttest_n -4 l1 l2\n\ttest_n 5 lab |c\n", true, "", {"n 3 lab -", "n -4 l1 l2", "n 5 lab -"}},
	{"\ttest_desc a b c 1 2 \"x\\y\"\n", true, "", {"desc a b c 1 2 x\\y"}},
	{"\ttest_ccall f \"I:V\"\n", true, "", {"ccall f I:V"}},
	// An empty C name, or a malformed signature of in or out, is an error:
	// taking it as the end of the input would drop the rest of the file.
	{"\ttest_ccall\n\tno_such_instruction\n", false, "C function name expected at line 1\n", {}},
	{"\ttest_none\n\tccall\n\tno_such_instruction\n", false, "C function name expected at line 2\n", {"none"}},
	{"\tin A1:A3\n\tno_such_instruction\n", false, "Signature expected at line 1\n", {}},
	{"\tout B1:Q\n\tno_such_instruction\n", false, "Signature expected at line 1\n", {}},
	{"\tin A1:CQ\n", false, "D or S expected at line 1\n", {}},
	// Directives and instructions that read operands and do nothing.
	{"\t.code 1 2 3\n\t.end\n\t.endinfo\n\t.inline x\n\t.implib \"a\"\n\t.impobj \"b\"\n"
	 "\tgetWL 1\n\tputWL 2\n\tsetwait 3\n\ttest_none\n",
	 true, "", {"none"}},
};

TEST(reader_lines, cases)
{
	enter_test_instructions();
	for (const line_case &c : line_cases) {
		// The list is shared by the whole table, so entries of one case would otherwise be counted
		// in the next.
		translated.clear();
		// Starts as the wrong answer, so the check can pass only on the value stored by the read.
		bool succeeded = !c.succeeds;
		std::string messages = read_abc_text(c.text, &succeeded);
		// PrintToString shows tabs and line ends as escapes, which keeps cases that differ only in
		// those apart in a failure message.
		EXPECT_EQ(succeeded, c.succeeds) << testing::PrintToString(c.text);
		EXPECT_EQ(messages, c.messages) << testing::PrintToString(c.text);
		EXPECT_EQ(translated, c.translated) << testing::PrintToString(c.text);
	}
}

TEST(reader_lines, long_instruction_names_are_cut_with_a_warning)
{
	enter_test_instructions();
	const std::string warning_text = "Instruction too long, extra characters ignored at line 1\n\n";
	bool succeeded;
	// The warning does not stop the read: the name cut to 200 characters is still looked up, and
	// the error that follows names the cut form.
	EXPECT_EQ(read_abc_text("\t" + std::string(250, 'x') + "\n", &succeeded),
	          warning_text + "Invalid instruction " + std::string(200, 'x') + " at line 1\n");
	EXPECT_FALSE(succeeded);
	// Exactly 200 stored characters are warned about although none was dropped.
	EXPECT_EQ(read_abc_text("\t" + std::string(200, 'y') + "\n", &succeeded),
	          warning_text + "Invalid instruction " + std::string(200, 'y') + " at line 1\n");
	// 199 characters is the longest name read without a warning.
	EXPECT_EQ(read_abc_text("\t" + std::string(199, 'z') + "\n", &succeeded),
	          "Invalid instruction " + std::string(199, 'z') + " at line 1\n");
}

TEST(reader_lines, long_strings_in_lines)
{
	enter_test_instructions();
	translated.clear();
	bool succeeded;
	std::string messages = read_abc_text("\n\ttest_depend \"" + std::string(250, 'q') + "\"\n", &succeeded);
	EXPECT_TRUE(succeeded);
	EXPECT_EQ(messages, "String too long, extra characters ignored at line 2\n\n");
	EXPECT_EQ(translated, std::vector<std::string>{"string " + std::string(200, 'q')});
}

TEST(reader_lines_death, fatal_errors_while_reading)
{
	enter_test_instructions();
	const struct {
		const char *text;
		const char *message;
	} cases[] = {
		{"\n\t.implib a\n", "^String expected at line 2\n$"},
#ifndef TORVEL_READER_ONLY
		{"\tin A1:A0 b2:cd\n", "^ABC instruction 'in' not implemented\n$"},
		{"\tout\n", "^ABC instruction 'out' not implemented\n$"},
		{"\tadd_args 1 2 3\n", "^ABC instruction 'add_args' not implemented\n$"},
		{"\ttest_untranslated 7\n", "^Internal error in function: test_untranslated\n$"},
#endif
	};
	// EXPECT_EXIT runs the block in a child process and fails if read_abc_file returns. The text
	// is copied because fmemopen needs a writable buffer, and the anchors ^ and $ allow no other
	// output.
	for (const auto &c : cases)
		EXPECT_EXIT(
			{
				std::string text = c.text;
				read_abc_file(fmemopen(text.data(), text.size(), "rb"));
			},
			testing::ExitedWithCode(255), c.message)
			<< c.text;
}

} // namespace
