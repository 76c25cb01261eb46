// The assembly writer's text for single instructions and data items: the
// operand forms, the register names (r8d..r15d in 32-bit stores, not the
// "r8l" of old), the constants that have no decimal form, internal labels,
// the extrn line of a mask and label names that MASM reserves.  Whole programs are checked against
// llvm-ml-14 by tests/assembly_objects.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "abc/translation/labels.h"
#include "assembly/masm_internal.h"
#include "assembly/masm_writer.h"
#include "driver/flags.h"
#include "driver/phases.h"
#include "driver/pools.h"
#include "graph/instructions.h"

namespace {

// Compares the complete text the assembly writer produces, tabs and section switches included,
// with literal strings. A test first calls start_text, which resets the pools, labels, flags and
// instruction list and gives the writer a new temporary file. It then either builds instructions
// with the i_ functions and has text_of_instructions write them out, or calls the w_as_ data
// functions directly and reads the file back with written_text.
std::FILE *text_file;

// Needed before each case, since the expected texts count internal labels from i_0 and numbered
// labels from l_1. Closing the previous temporary file also deletes it.
void start_text()
{
	init_pools();
	init_labels();
	set_initial_flags();
	if (text_file != nullptr)
		std::fclose(text_file);
	text_file = std::tmpfile();
	init_assembly_writer(text_file);
	first_instruction = last_instruction = nullptr;
}

std::string written_text()
{
	std::fflush(text_file);
	std::rewind(text_file);
	std::string text;
	// c is an int so that a byte 0ffh in the text stays distinct from EOF.
	for (int c; (c = std::fgetc(text_file)) != EOF;)
		text += char(c);
	return text;
}

std::string text_of_instructions()
{
	w_as_instructions(first_instruction);
	return written_text();
}

// build is a plain function pointer, so the lambdas in the table can capture nothing. It runs only
// after start_text, because the operands and instructions need the pools that start_text sets up.
struct instruction_case {
	const char *what;
	void (*build)();
	const char *text;
};

// Operands are given source first, while the text has the destination first. The second argument
// of p_indexed is the logarithm of the scale: 3 gives rax*8, 0 gives no factor. An immediate
// outside 32 signed bits is printed as unsigned: -4294967296 becomes 2^64 - 2^32 =
// 18446744069414584320. x64 cannot store such a wide immediate to memory directly, hence the
// detour through rbp. The shift case uses rbp too: the count must be in cl, but rcx holds the
// value to be shifted, so that value is shifted in rbp and copied back.
const instruction_case instruction_cases[] = {
	{"indirect, negative offset in parentheses", [] { i_move_id_r(-8, REGISTER_A5, REGISTER_D0); },
	 "\tmov\trax,(-8)[rsi]\n"},
	{"indirect, offset 0", [] { i_move_id_r(0, REGISTER_A5, REGISTER_D0); }, "\tmov\trax,[rsi]\n"},
	{"indexed, displacement 16, scale 8",
	 [] { i_op2(MOVE, p_indexed(16, 3, REGISTER_A5, REGISTER_D0), p_register(REGISTER_D1)); },
	 "\tmov\trbx,16[rsi+rax*8]\n"},
	{"indexed, scale 1, negative displacement",
	 [] { i_op2(LEA, p_indexed(-4, 0, REGISTER_A6, REGISTER_D2), p_register(REGISTER_D1)); },
	 "\tlea\trbx,(-4)[rdi+r10]\n"},
	{"immediate beyond 32 signed bits is unsigned", [] { i_move_i_r(4294967295, REGISTER_D0); },
	 "\tmov\trax,4294967295\n"},
	{"negative 64-bit immediate is unsigned too", [] { i_move_i_r(-4294967296, REGISTER_D0); },
	 "\tmov\trax,18446744069414584320\n"},
	{"-1 is signed", [] { i_move_i_r(-1, REGISTER_D0); }, "\tmov\trax,-1\n"},
	{"32-bit store of r8 to r15 is r8d to r15d",
	 [] { i_op2(MOVEQB, p_register(REGISTER_A2), p_indirect(4, REGISTER_A6)); },
	 "\tmov\t4[rdi],r8d\n"},
	{"32-bit source of movsxd",
	 [] { i_op2(LOADSQB, p_register(REGISTER_D5), p_register(REGISTER_D0)); },
	 "\tmovsxd\trax,r13d\n"},
	{"byte store of a register needing REX",
	 [] { i_op2(MOVEB, p_register(REGISTER_A5), p_indirect(0, REGISTER_A6)); },
	 "\tmov\t[rdi],sil\n"},
	{"immediate to memory has a size", [] { i_op2(MOVE, p_immediate(7), p_indirect(8, REGISTER_A7)); },
	 "\tmov\tqword ptr 8[rsp],7\n"},
	{"wide immediate to memory goes through rbp",
	 [] { i_op2(MOVE, p_immediate(int64_t(1) << 40), p_indirect(0, REGISTER_A6)); },
	 "\tmov\trbp,1099511627776\n\tmov\t[rdi],rbp\n"},
	{"pop into memory has a size",
	 [] { i_op2(MOVE, p_post_increment(REGISTER_A7), p_indirect(0, REGISTER_A5)); },
	 "\tpop\tqword ptr [rsi]\n"},
	{"compare with 0 is a test", [] { i_op2(CMP, p_immediate(0), p_register(REGISTER_D3)); },
	 "\ttest\tr11,r11\n"},
	{"compare memory with an immediate", [] { i_op2(CMP, p_immediate(5), p_indirect(0, REGISTER_A0)); },
	 "\tcmp\tqword ptr [rcx],5\n"},
	{"jump through memory", [] { i_jmp_id(0, REGISTER_A0); }, "\tjmp\tnear ptr [rcx]\n"},
	{"jump through a 32-bit field",
	 [] { i_jmp_id(8, REGISTER_A0); }, "\tmovsxd\trbp,dword ptr 8[rcx]\n\tjmp\tnear ptr rbp\n"},
	{"shift by a count in memory keeps rcx",
	 [] { i_op2(LSL, p_indirect(0, REGISTER_A7), p_register(REGISTER_A0)); },
	 "\tmov\trbp,rcx\n\tmov\trcx,[rsp]\n\tshl\trbp,cl\n\tmov\trcx,rbp\n"},
	{"DIVU by a power of two is a shift", [] { i_op2(DIVU, p_immediate(8), p_register(REGISTER_D1)); },
	 "\tshr\trbx,3\n"},
};

TEST(assembly_writer, instruction_text)
{
	for (const instruction_case &c : instruction_cases) {
		start_text();
		c.build();
		EXPECT_EQ(text_of_instructions(), c.text) << c.what;
	}
}

// Comparing with a NaN sets the zero flag as well as the parity flag, so je alone would take it as
// equal; jp jumps over the je to the internal label behind it. Each branch needs a label of its
// own, i_0 and then i_1, as one name cannot be defined twice.
TEST(assembly_writer, float_equality_branches_use_different_internal_labels)
{
	start_text();
	label *target = new_numbered_label(LABEL_DEFINED);
	i_op1(FBEQ, p_label(target));
	i_op1(FBEQ, p_label(target));
	std::string expected;
	for (int n = 0; n < 2; ++n) {
		char lines[128];
		std::snprintf(lines, sizeof lines, "\tjp\ti_%d\n\tje\tl_%d\ni_%d:\n", n, target->label_number, n);
		expected += lines;
	}
	EXPECT_EQ(text_of_instructions(), expected);
}

// xorpd overwrites its destination, so the second negation first copies xmm2 to xmm1, while the
// first works in place. Only the first use of the mask brings the extrn line.
TEST(assembly_writer, mask_is_declared_before_its_first_use_only)
{
	start_text();
	i_op2(FNEG, p_float_register(0), p_float_register(0));
	i_op2(FNEG, p_float_register(2), p_float_register(1));
	EXPECT_EQ(text_of_instructions(),
	          "\textrn\tsign_real_mask:near\n"
	          "\txorpd\txmm0,oword ptr sign_real_mask\n"
	          "\tmovapd\txmm1,xmm2\n"
	          "\txorpd\txmm1,oword ptr sign_real_mask\n");
}

// Each real operand is placed in the data section under a new internal label, after which the text
// returns to the code section before the instruction. Infinities are written as their bits; the
// negative one gets a leading 0 because a MASM number must start with a digit, which
// 7ff0000000000000h already does.
TEST(assembly_writer, constants_in_data_and_the_bits_of_an_infinite_real)
{
	start_text();
	switch_to_code();
	i_op2(FADD, p_float_immediate(1.5), p_float_register(0));
	i_op2(FMUL, p_float_immediate(HUGE_VAL), p_float_register(0));
	i_op2(FMOVE, p_float_immediate(-HUGE_VAL), p_float_register(1));
	EXPECT_EQ(text_of_instructions(),
	          "\t.code\n"
	          "\t.data\n\talign\t8\ni_0 label ptr\n\tdq\t1.50000000000000000000e+00\n\t.code\n"
	          "\taddsd\txmm0,qword ptr i_0\n"
	          "\t.data\n\talign\t8\ni_1 label ptr\n\tdq\t7ff0000000000000h\n\t.code\n"
	          "\tmulsd\txmm0,qword ptr i_1\n"
	          "\t.data\n\talign\t8\ni_2 label ptr\n\tdq\t0fff0000000000000h\n\t.code\n"
	          "\tmovsd\txmm1,qword ptr i_2\n");
}

TEST(assembly_writer, sse64_moves_doubles_with_movlpd_and_movsd)
{
	start_text();
	movsd_loads_flag = 0;
	i_op2(FMOVE, p_indirect(0, REGISTER_A7), p_float_register(1));
	i_op2(FMOVE, p_float_register(1), p_float_register(2));
	EXPECT_EQ(text_of_instructions(), "\tmovlpd\txmm1,qword ptr [rsp]\n\tmovsd\txmm2,xmm1\n");
	// The flag is global, so it is set to 1 again for later tests. EXPECT_EQ does not leave the
	// function on a mismatch, so this line is still reached.
	movsd_loads_flag = 1;
}

struct string_case {
	const char *what;
	const char *bytes;
	int length;
	const char *text;
};

// At least one zero byte follows the characters, and the total is a multiple of 4: 5 bytes get 3
// zeros, 4 bytes get 4, 17 bytes get 3. In the last case the '_' also ends the escape \x7f, which
// would otherwise take in the 9 as another hexadecimal digit.
const string_case zero_terminated_strings[] = {
	{"a quoted run, then a byte and the padding", "ab c!", 5, "\tdb\t\"ab c\"\n\tdb\t21h,0,0,0\n"},
	{"a multiple of 4 gets a whole zero word", "abcd", 4, "\tdb\t\"abcd\",0,0,0,0\n"},
	{"17 letters: 16 on a line", "abcdefghijklmnopq", 17,
	 "\tdb\t\"abcdefghijklmnop\"\n\tdb\t\"q\",0,0,0\n"},
	{"hexadecimal items with a leading 0", "\n\xff\x7f_9", 5, "\tdb\t0ah,0ffh,7fh\n\tdb\t\"_9\",0,0,0\n"},
};

TEST(assembly_writer, byte_runs)
{
	for (const string_case &c : zero_terminated_strings) {
		start_text();
		w_as_data_string(c.bytes, c.length);
		EXPECT_EQ(written_text(), std::string("\t.data\n") + c.text) << c.what;
	}
}

TEST(assembly_writer, quads_labels_and_descriptor_words)
{
	start_text();
	label *exported = enter_label("e_global", LABEL_EXPORTED | LABEL_DATA);
	w_as_define_data_label(exported);
	w_as_data_quad(uint64_t(-5));
	w_as_data_quad(uint64_t(1) << 40);
	w_as_data_quad(uint64_t(-1));  // fits 32 signed bits
	w_as_data_descriptor_quad(exported);
	// The first numbered label after start_text, hence l_1. It is not exported and gets no public
	// line, unlike e_global.
	w_as_define_data_label(new_numbered_label(LABEL_DATA));
	EXPECT_EQ(written_text(),
	          "\t.data\n\tpublic\te_global\ne_global\tlabel ptr\n"
	          "\tdq\t-5\n\tdq\t1099511627776\n\tdq\t-1\n"
	          "\talign\t8\n\tdq\te_global+2\nl_1 label ptr\n");
}

// A reserved word of MASM, in any case, as a label name: one the text never
// needs is switched off once, before its first use, and the name is kept;
// one the text needs itself (a register, an instruction) gets a '?'.
TEST(assembly_writer, labels_spelled_like_reserved_words)
{
	start_text();
	label *segment = enter_label("dS", LABEL_DATA);
	label *size = enter_label("SIZE", LABEL_EXPORTED | LABEL_DATA);
	label *instruction = enter_label("Add", LABEL_DATA);
	w_as_define_data_label(segment);
	// A second use of dS, which must not repeat the option line.
	w_as_data_descriptor_quad(segment);
	w_as_define_data_label(size);
	w_as_define_data_label(instruction);
	// The reference must carry the same '?' as the definition, or it would name a different
	// symbol.
	w_as_data_label_word(instruction, 4);
	w_as_define_data_label(enter_label("dF", LABEL_DATA));
	EXPECT_EQ(written_text(),
	          "\t.data\n\toption\tnokeyword:<dS>\ndS\tlabel ptr\n\talign\t8\n\tdq\tdS+2\n"
	          "\toption\tnokeyword:<SIZE>\n\tpublic\tSIZE\nSIZE\tlabel ptr\n"
	          "Add?\tlabel ptr\n\tdd\tAdd?+4\ndF\tlabel ptr\n");
}

TEST(assembly_writer, opcode_without_a_printed_form_is_an_internal_error)
{
	start_text();
	i_op0(FSIN);
	// EXPECT_DEATH runs the call in a child process and matches the message on its standard error,
	// so the test program itself goes on. The instruction is built outside it, so only the writing
	// is expected to fail.
	EXPECT_DEATH(w_as_instructions(first_instruction), "Internal error in function: w_as_instructions");
}

}  // namespace
