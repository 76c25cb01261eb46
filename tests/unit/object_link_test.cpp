// An object file linked with the real GNU ld and run under wine: code that
// falls through from one section into the next, jumps and calls between
// sections, a branch that is only short after another one shrank, a heap
// check whose collector stub runs, ADDR32 words in code and data, a
// RIP-relative load of a label the test object defines, an exported code and
// data label.  Every path adds its own bit to rax; main prints it.
#include "object_test_support.h"

#include "abi/contract.h"

#include <cstdlib>
#include <fstream>

namespace {

void write_text_file(const std::string &path, const char *text)
{
	std::ofstream(path) << text;
}

const char *test_object_source = R"(	.intel_syntax noprefix
	.text
	.globl external_twice
external_twice:
	add rax, rax
	ret
	.globl collect_0
collect_0:
	add rax, 0x1000
	ret
	.data
	.globl external_value
external_value:
	.quad 5
)";

const char *main_source = R"(#include <stdio.h>
extern long long entry_a(void);
extern int exported_data;
int main(void)
{
	long long result = entry_a();
	printf("%llx %x\n", result, exported_data);
	return 0;
}
)";

TEST(object_link, runs_under_wine)
{
	object_program p("linked");
	label *twice = enter_label("external_twice", LABEL_IMPORTED);
	label *value = enter_label("external_value", LABEL_IMPORTED | LABEL_DATA);
	enter_label("collect_0", LABEL_IMPORTED);
	label *exported = enter_label("exported_data", LABEL_DEFINED | LABEL_DATA | LABEL_EXPORTED);
	label *code_word = enter_label("code_word", LABEL_DEFINED | LABEL_DATA);
	auto code = [](const char *name, uint32_t flags = 0) { return object_program::code_label(name, flags); };
	label *entry_a = code("entry_a", LABEL_EXPORTED);
	label *l1 = code("l1"), *m = code("m"), *l2 = code("l2"), *l3 = code("l3");
	label *c1 = code("c1"), *l5 = code("l5"), *l6 = code("l6");

	place_data_label(exported);
	emit_data_word(0x1234);
	place_data_label(code_word);
	emit_data_label_word(c1, 0);

	p.block({entry_a});
	i_move_r_pd(REGISTER_D7); // r15 belongs to the caller
	i_move_i_r(0, REGISTER_D0);
	i_move_i_r(0, REGISTER_D7);
	i_jmp_l(l1);
	basic_block *b = p.block({l1});
	b->heap_words = 2; // r15 goes negative: collect_0 adds 0x1000
	i_add_i_r(1, REGISTER_D0);
	i_jsr_l(twice);
	i_lea_l_r(value, REGISTER_A0);
	i_move_id_r(0, REGISTER_A0, REGISTER_D2);
	i_op2(ADD, p_register(REGISTER_D2), p_register(REGISTER_D0));
	i_op1(BNE, p_label(l2)); // 129 bytes away until the jump below shrinks
	p.block();
	i_jmp_l(m);
	object_program::filler(113);
	p.block({m});
	i_add_i_r(0x100000, REGISTER_D0); // never runs
	p.block({l2});
	i_add_i_r(0x10, REGISTER_D0);
	i_jmp_l(l3);
	p.block({l3}, BLOCK_DECLARED_ENTRY);
	i_add_i_r(0x20, REGISTER_D0);
	i_lea_l_r(code_word, REGISTER_A1);
	i_op2(LOADSQB, p_indirect(0, REGISTER_A1), p_register(REGISTER_A2));
	i_op1(JSR, p_register(REGISTER_A2));
	i_op2(MOVE, p_label_immediate(l5, 0), p_pre_decrement(REGISTER_A7));
	i_rts(); // to l5
	p.block({c1}, BLOCK_DECLARED_ENTRY);
	i_add_i_r(0x40, REGISTER_D0);
	i_rts();
	p.block({l5}, BLOCK_DECLARED_ENTRY);
	i_add_i_r(0x80, REGISTER_D0); // 7 bytes: one byte of padding follows
	p.block({l6}, BLOCK_DECLARED_ENTRY | BLOCK_FALLS_INTO);
	i_add_i_r(0x100, REGISTER_D0);
	i_move_pi_r(REGISTER_D7);
	i_rts();
	p.write();

	std::string d = command_output("llvm-objdump-14 -d " + p.path);
	// 129 bytes to l2 from the jne's field, 126 once the jump shrank; the
	// short jne then lies 7 bytes closer still.
	EXPECT_NE(d.find("75 7a"), std::string::npos) << "the jne is short\n" << d;

	std::string directory = std::string(BINARY_DIR) + "/object_tests";
	write_text_file(directory + "/link_support.s", test_object_source);
	write_text_file(directory + "/link_main.c", main_source);
	std::string exe = directory + "/linked.exe";
	std::string link = command_output(
	    "x86_64-w64-mingw32-gcc-posix -o " + exe + " " + directory + "/link_main.c " + directory +
	    "/link_support.s " + p.path + " " + LINK_IMAGE_OPTIONS);
	ASSERT_EQ(link, "") << link;
	const char *prefix = std::getenv("WINEPREFIX");
	std::string wine_prefix = prefix != nullptr ? prefix : std::string(std::getenv("HOME")) + "/.wine-tests";
	std::string run = command_output("WINEPREFIX=" + wine_prefix +
	                                 " WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d wine " + exe);
	EXPECT_EQ(run, "21f7 1234\r\n"); // text mode: CR LF
}

} // namespace
