// The object file writer: layout of sections, symbols, relocations and the
// string table as llvm-readobj sees them; branch shortening over several
// rounds; the fixed entry prefixes; the limits of the 16-bit COFF fields.
#include "object_test_support.h"

#include "object/encoder.h"

#include <cstdlib>

namespace {

constexpr uint32_t header_size(int sections) { return 20 + 40 * sections; }

// The raw code of a file: all its .text sections, which come first.
std::vector<uint8_t> code_bytes(const object_program &p, int code_sections)
{
	std::vector<uint8_t> b = p.bytes();
	uint32_t size = 0;
	for (int i = 0; i < code_sections; ++i)
		size += le32(b, 20 + 40 * i + 16);
	uint32_t h = header_size(le16(b, 2));
	return std::vector<uint8_t>(b.begin() + h, b.begin() + h + size);
}

bool contains(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

TEST(object_writer, three_code_and_two_data_sections)
{
	object_program p("sections");
	object_program::long_external_label();
	label *d1 = enter_label("d1", LABEL_DEFINED | LABEL_DATA);
	place_data_label(d1);
	emit_data_word(0x11111111);
	start_data_section();
	emit_data_label_word(d1, 4);
	p.block();
	i_rts();
	p.block({object_program::code_label("a1")}, BLOCK_DECLARED_ENTRY);
	i_rts();
	p.block({object_program::code_label("a2")}, BLOCK_DECLARED_ENTRY);
	i_rts();
	i_rts();
	p.write();
	std::string r = readobj(p.path);
	EXPECT_TRUE(contains(r, "SectionCount: 5")) << r;
	EXPECT_TRUE(contains(r, "Characteristics [ (0x104)")) << r;
	// Code first: the data sections are numbers 4 and 5, their raw data
	// right after the 4 bytes of code.
	EXPECT_TRUE(contains(r, "Number: 4\n    Name: .data (2E 64 61 74 61 00 00 00)\n    VirtualSize: 0x0\n"
	                        "    VirtualAddress: 0x0\n    RawDataSize: 4\n    PointerToRawData: 0xE0\n"))
	    << r;
	EXPECT_TRUE(contains(r, "Number: 5\n    Name: .data (2E 64 61 74 61 00 00 00)\n    VirtualSize: 0x0\n"
	                        "    VirtualAddress: 0x0\n    RawDataSize: 4\n    PointerToRawData: 0xE4\n"))
	    << r;
	EXPECT_TRUE(contains(r, "Number: 3\n    Name: .text (2E 74 65 78 74 00 00 00)\n    VirtualSize: 0x0\n"
	                        "    VirtualAddress: 0x0\n    RawDataSize: 2\n    PointerToRawData: 0xDE\n"))
	    << r;
	// The data word refers to d1 through the first data section's symbol,
	// which is the first symbol of the file (index 0).
	EXPECT_TRUE(contains(r, "Section (5) .data {\n    0x0 IMAGE_REL_AMD64_ADDR32 .data (0)\n  }")) << r;
	std::vector<uint8_t> b = p.bytes();
	EXPECT_EQ(le32(b, 20 + 40 * 3 + 36), 0x00300040u);
	EXPECT_EQ(le32(b, 20 + 36), 0x00300020u);
	EXPECT_EQ(le32(b, 0xE4), 4u); // d1 + 4, d1 at 0 in its section
}

TEST(object_writer, fall_through_record_and_resolved_jump)
{
	object_program p("fall_through");
	object_program::long_external_label();
	label *middle = object_program::code_label("middle");
	label *next = object_program::code_label("next");
	p.block();
	i_jmp_l(middle);
	p.block({middle});
	i_rts();
	// Falls in from the block before and asks for a section: the first
	// section (EB 00 C3) is padded to 4 bytes and ends with a type 0 record.
	p.block({next}, BLOCK_DECLARED_ENTRY | BLOCK_FALLS_INTO);
	i_rts();
	p.write();
	std::vector<uint8_t> code = code_bytes(p, 2);
	EXPECT_EQ(code, (std::vector<uint8_t>{0xEB, 0x00, 0xC3, 0x90, 0xC3, 0x90}));
	std::string r = readobj(p.path);
	EXPECT_TRUE(contains(r, "Relocations [\n  Section (1) .text {\n    0x0 IMAGE_REL_AMD64_ABSOLUTE .text (3)\n  }\n]"))
	    << r;
	EXPECT_TRUE(contains(r, "RawDataSize: 4\n")) << r;
}

TEST(object_writer, string_table_only_for_long_names)
{
	struct name_case {
		const char *name;
		bool in_string_table;
	};
	for (name_case c : {name_case{"abcdefg", false}, name_case{"abcdefgh", true}}) {
		object_program p(std::string("names_") + c.name);
		label *ext = enter_label(c.name, 0);
		p.block({object_program::code_label("f", LABEL_EXPORTED)});
		i_jsr_l(ext);
		i_rts();
		p.write();
		std::vector<uint8_t> b = p.bytes();
		uint32_t symbols = le32(b, 8), count = le32(b, 12);
		EXPECT_EQ(count, 4u); // .text + aux, the external label, f
		std::size_t end = symbols + 18 * count;
		if (c.in_string_table) {
			ASSERT_EQ(b.size(), end + 4 + 9);
			EXPECT_EQ(le32(b, end), 13u);
			EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[end + 4])), c.name);
			// The external label's entry (the first): 4 zero bytes, then offset 4.
			EXPECT_EQ(le32(b, symbols), 0u);
			EXPECT_EQ(le32(b, symbols + 4), 4u);
		} else {
			EXPECT_EQ(b.size(), end) << "no string table, not even its size field";
		}
		// LLVM's readers see no symbols at all without a string table;
		// BFD (what GNU ld reads objects with) does.
		std::string t = command_output("x86_64-w64-mingw32-objdump -t -r " + p.path);
		EXPECT_TRUE(contains(t, "[  0](sec  0)(fl 0x00)(ty    0)(scl   2) (nx 0) 0x0000000000000000 " +
		                            std::string(c.name) + "\n"))
		    << t;
		EXPECT_TRUE(contains(t, "[  3](sec  1)(fl 0x00)(ty    0)(scl   2) (nx 0) 0x0000000000000000 f\n")) << t;
		EXPECT_TRUE(contains(t, "0000000000000001 IMAGE_REL_AMD64_REL32  " + std::string(c.name) + "\n")) << t;
		if (c.in_string_table) {
			std::string r = readobj(p.path);
			EXPECT_TRUE(contains(r, "0x1 IMAGE_REL_AMD64_REL32 " + std::string(c.name) + " (0)")) << r;
		}
	}
}

struct displacement_case {
	bool jump;
	bool backward;
	int filler;
	bool short_form;
};

// Forward: the branch first, then the filler, then the target; backward:
// the target, the filler, the branch.  The displacement counts from the end
// of the short instruction.
const displacement_case displacement_cases[] = {
	{false, false, 123, true},  // +127
	{false, false, 124, false}, // +128
	{false, true, 126, true},   // -128
	{false, true, 127, false},  // -129
	{true, false, 124, true},   // +127
	{true, false, 125, false},  // +128
	{true, true, 126, true},    // -128
	{true, true, 127, false},   // -129
};

class branch_displacement : public testing::TestWithParam<displacement_case> {};

TEST_P(branch_displacement, becomes_short_within_a_byte)
{
	const displacement_case &c = GetParam();
	object_program p("displacement");
	label *target = object_program::code_label("target");
	auto branch = [&] {
		if (c.jump)
			i_jmp_l(target);
		else
			i_op1(BNE, p_label(target));
	};
	if (c.backward) {
		p.block({target});
		object_program::filler(c.filler);
		branch();
	} else {
		p.block();
		branch();
		object_program::filler(c.filler);
		p.block({target});
	}
	i_rts();
	p.write();
	std::vector<uint8_t> code = code_bytes(p, 1);
	int long_size = c.jump ? 5 : 6;
	std::size_t at = c.backward ? c.filler : 0;
	int size = c.short_form ? 2 : long_size;
	// The padding to an even size is made before branches shrink.
	ASSERT_EQ(code.size(), std::size_t(c.filler + size + 1 + ((c.filler + long_size + 1) & 1)));
	int displacement = c.backward ? -(c.filler + size) : c.filler;
	if (c.short_form) {
		EXPECT_EQ(code[at], c.jump ? 0xEB : 0x75);
		EXPECT_EQ(int8_t(code[at + 1]), displacement);
	} else {
		EXPECT_EQ(code[at + (c.jump ? 0 : 1)], c.jump ? 0xE9 : 0x85);
		EXPECT_EQ(int32_t(le32(code, at + long_size - 4)), displacement);
	}
	// Resolved inside the section: nothing left for the linker.
	EXPECT_EQ(le16(p.bytes(), 20 + 32), 0u);
}

// jmp_forward_123_short: a jmp over 123 bytes of filler, which must take the
// short form.
INSTANTIATE_TEST_SUITE_P(object_writer, branch_displacement, testing::ValuesIn(displacement_cases),
                         [](const testing::TestParamInfo<displacement_case> &info) {
	                         const displacement_case &c = info.param;
	                         return std::string(c.jump ? "jmp" : "jne") + (c.backward ? "_backward_" : "_forward_") +
	                                std::to_string(c.filler) + (c.short_form ? "_short" : "_long");
                         });

// J1 is short at once; B2 only after J1 shrank; B3 only after B2 shrank;
// B4 would need a fourth round, which never runs.
TEST(object_writer, branches_that_become_short_in_later_rounds)
{
	object_program p("rounds");
	label *m1 = object_program::code_label("m1");
	label *t2 = object_program::code_label("t2");
	label *t3 = object_program::code_label("t3");
	label *t4 = object_program::code_label("t4");
	p.block();
	i_op1(BEQ, p_label(t4)); // field at 2: 136 to t4
	i_op1(BEQ, p_label(t3)); // field at 8: 132 to t3
	i_op1(BEQ, p_label(t2)); // field at 14: 129 to t2
	i_jmp_l(m1);             // field at 19: 103 to m1
	object_program::filler(100);
	p.block({m1});
	object_program::filler(15);
	p.block({t4});
	object_program::filler(2);
	p.block({t3});
	object_program::filler(3);
	p.block({t2});
	i_rts();
	p.write();
	// Removed: 3 + 4 + 4 before the targets.
	EXPECT_EQ(m1->offset, 123 - 11);
	EXPECT_EQ(t4->offset, 138 - 11);
	EXPECT_EQ(t3->offset, 140 - 11);
	EXPECT_EQ(t2->offset, 143 - 11);
	std::vector<uint8_t> code = code_bytes(p, 1);
	EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.begin() + 12),
	          (std::vector<uint8_t>{0x0F, 0x84, 0x79, 0, 0, 0, 0x74, 0x79, 0x74, 0x7A, 0xEB, 0x64}));
}

// A jump to the next section stays long even when adjacent, with the
// target's offset in its section as addend; the section starts move with
// the bytes removed before them.
TEST(object_writer, jump_into_another_section)
{
	object_program p("other_section");
	object_program::long_external_label();
	label *here = object_program::code_label("here");
	label *there = object_program::code_label("there");
	label *inside = object_program::code_label("inside");
	p.block();
	i_jmp_l(here); // becomes EB 03
	i_jmp_l(there);
	p.block({here});
	i_rts();
	p.block({there}, BLOCK_DECLARED_ENTRY);
	object_program::filler(3);
	p.block({inside});
	i_jmp_l(there); // the same section: short and resolved
	i_jmp_l(inside);
	p.write();
	std::string r = readobj(p.path);
	EXPECT_TRUE(contains(r, "Section (1) .text {\n    0x3 IMAGE_REL_AMD64_REL32 .text (3)\n  }")) << r;
	std::vector<uint8_t> code = code_bytes(p, 2);
	// The code was even before it shrank: no padding now.
	EXPECT_EQ(code, (std::vector<uint8_t>{0xEB, 0x05, 0xE9, 0, 0, 0, 0, 0xC3, 0x90, 0x90, 0x90, 0xEB, 0xFB,
	                                      0xEB, 0xFC}));
	EXPECT_EQ(there->offset, 8);
	EXPECT_EQ(inside->offset, 11);
}

// Bytes of an instruction and the field of a relocation may run on into
// the next chunk of the image.
TEST(object_writer, instructions_across_a_chunk_boundary)
{
	object_program p("chunk_boundary");
	label *ext = enter_label("external_routine", 0);
	label *t = object_program::code_label("t");
	p.block();
	object_program::filler(4092);
	i_op1(BEQ, p_label(t)); // far: stays long; its field straddles offset 4096
	object_program::filler(2);
	i_jsr_l(ext);           // field at 4101
	object_program::filler(4085);
	p.block({t});
	i_jsr_l(ext);           // E8 at 8190: its field straddles 8192
	i_rts();
	p.write();
	std::string r = readobj(p.path);
	std::vector<uint8_t> code = code_bytes(p, 1);
	ASSERT_EQ(code.size(), 8196u);
	EXPECT_EQ(code[4092], 0x0F);
	EXPECT_EQ(code[4093], 0x84);
	EXPECT_EQ(le32(code, 4094), 8190u - 4098u);
	EXPECT_EQ(code[8190], 0xE8);
	EXPECT_TRUE(contains(r, "0x1005 IMAGE_REL_AMD64_REL32 external_routine (0)\n    0x1FFF IMAGE_REL_AMD64_REL32 external_routine (0)"))
	    << r;
}

TEST(object_writer, short_branch_moved_across_a_chunk_boundary)
{
	object_program p("chunk_move");
	label *t = object_program::code_label("t");
	label *ext = enter_label("external_routine", 0);
	p.block();
	object_program::filler(4093);
	i_op1(BLT, p_label(t)); // 0F 8C at 4093, field 4095..4098
	p.block({t});
	i_jsr_l(ext);
	p.write();
	std::vector<uint8_t> code = code_bytes(p, 1);
	ASSERT_EQ(code.size(), 4100u);
	EXPECT_EQ(code[4093], 0x7C);
	EXPECT_EQ(code[4094], 0x00);
	EXPECT_EQ(code[4095], 0xE8);
	EXPECT_TRUE(contains(readobj(p.path), "0x1000 IMAGE_REL_AMD64_REL32 external_routine (0)"));
}

TEST(object_writer, data_strings)
{
	struct string_case {
		void (*emit)(const char *, int);
		const char *text;
		std::vector<uint32_t> words;
	};
	const string_case cases[] = {
	    {emit_data_string, "abc", {0x00636261}},
	    {emit_data_string, "abcd", {0x64636261, 0}},
	    {emit_data_string, "", {0}},
	    {emit_data_counted_string, "abcd", {4, 0x64636261}},
	    {emit_data_counted_string, "abcde", {5, 0x64636261, 0x65}},
	    {emit_data_counted_string, "", {0}},
	    {emit_data_quad_counted_string, "abcdefgh", {8, 0, 0x64636261, 0x68676665}},
	    {emit_data_quad_counted_string, "abc", {3, 0, 0x00636261, 0}},
	};
	for (const string_case &c : cases) {
		object_program p("strings");
		c.emit(c.text, int(std::strlen(c.text)));
		std::vector<uint32_t> words;
		for (uint32_t at = 0; at < data_offset(); at += 4)
			words.push_back(data_word_at(at));
		EXPECT_EQ(words, c.words) << c.text;
		std::fclose(p.file);
	}
}

TEST(object_writer, odd_code_size_padded_with_nop)
{
	object_program p("odd");
	p.block();
	i_op2(ADD, p_immediate(1), p_register(REGISTER_D0)); // 48 83 C0 01
	i_rts();
	p.write();
	EXPECT_EQ(code_bytes(p, 1), (std::vector<uint8_t>{0x48, 0x83, 0xC0, 0x01, 0xC3, 0x90}));
}

// Node entries: the ea entry lies 20 bytes before the labels, the
// descriptor word 8 and the arity word 4 before them.  An apply entry keeps
// its 12 bytes even though its jump could be short.
TEST(object_writer, entry_prefixes)
{
	object_program p("entries");
	label *descriptor = enter_label("dsc", LABEL_DEFINED | LABEL_DATA);
	place_data_label(descriptor);
	emit_data_word(0);
	label *ea = object_program::code_label("ea");
	label *entry = object_program::code_label("entry");
	label *lazy = object_program::code_label("lazy");
	label *plain = object_program::code_label("plain");
	enter_label("eval_upd_2", LABEL_IMPORTED);
	enter_label("add_empty_node_3", LABEL_IMPORTED);
	basic_block *b = p.block({entry});
	b->entry_arity = 2;
	b->descriptor_label = descriptor;
	b->node_entry_label = ea;
	i_rts();
	b = p.block({lazy});
	b->entry_arity = 3 - 200;
	b->node_entry_label = ea;
	i_rts();
	b = p.block({plain});
	b->entry_arity = 5;
	p.block({ea});
	i_rts();
	p.write();
	EXPECT_EQ(entry->offset, 20);
	EXPECT_EQ(lazy->offset, 21 + 12);
	EXPECT_EQ(plain->offset, 34 + 4);
	std::vector<uint8_t> code = code_bytes(p, 1);
	std::vector<uint8_t> expected = {
	    0x48, 0xC7, 0xC5, 0x26, 0, 0, 0, // mov rbp, ea (ea at 38, absolute)
	    0xE9, 0, 0, 0, 0,                // jmp eval_upd_2
	    0, 0, 0, 0,                      // descriptor (data relocation)
	    2, 0, 0, 0,                      // arity
	    0xC3,                            // entry:
	    0xE8, 0, 0, 0, 0,                // call add_empty_node_3
	    0xE9, 0x07, 0, 0, 0,             // jmp ea: stays long, resolved
	    0x90, 0x90,
	    0xC3,                            // lazy:
	    5, 0, 0, 0,                      // the arity word only
	    0xC3, 0x90};                     // plain: ea:
	EXPECT_EQ(code, expected);
	std::string r = readobj(p.path);
	// Symbols: the data section, the external labels, the code section.
	EXPECT_TRUE(contains(r, "Section (1) .text {\n"
	                        "    0x3 IMAGE_REL_AMD64_ADDR32 .text (4)\n"
	                        "    0x8 IMAGE_REL_AMD64_REL32 eval_upd_2 (3)\n"
	                        "    0xC IMAGE_REL_AMD64_ADDR32 .data (0)\n"
	                        "    0x16 IMAGE_REL_AMD64_REL32 add_empty_node_3 (2)\n  }"))
	    << r;
}

// A heap check calls its collector from a stub in a section of its own;
// with -os the stack checks compare against the stack limits.
TEST(object_writer, heap_and_stack_checks)
{
	object_program p("checks");
	for (const char *name : {"collect_0", "collect_1", "collect_2", "collect_3", "stack_overflow",
	                         "end_a_stack", "end_b_stack"})
		enter_label(name, LABEL_IMPORTED);
	stack_check_flag = 1;
	basic_block *b = p.block({object_program::code_label("f")});
	b->heap_words = 3;
	b->a_entry_registers = 2;
	b->a_growth = 40;
	b->b_growth = 8;
	i_rts();
	p.write();
	stack_check_flag = 0;
	std::string d = disassembly(p.path);
	for (const char *line :
	     {"sub\tr15, 3", "jl\t0x", "lea\trbp, [rsi + 40]", "cmp\trbp, qword ptr [rip]", "end_a_stack",
	      "jae\t0x", "cmp\trsp, qword ptr [rip]", "end_b_stack", "jb\t0x", "call\t0x", "collect_2"})
		EXPECT_TRUE(contains(d, line)) << line << "\n" << d;
	// The jl to the stub and the stub's jump back are REL32 against the
	// other section's symbol (the external labels come first: 2 to 6).
	std::string r = readobj(p.path);
	EXPECT_TRUE(contains(r, "Section (1) .text {\n    0x6 IMAGE_REL_AMD64_REL32 .text (9)\n")) << r;
	EXPECT_TRUE(contains(r, "Section (2) .text {\n    0x1 IMAGE_REL_AMD64_REL32 collect_2 (2)\n"
	                        "    0x6 IMAGE_REL_AMD64_REL32 .text (7)\n  }"))
	    << r;
	std::vector<uint8_t> code = code_bytes(p, 2);
	ASSERT_EQ(code.size(), 41u + 10 + 1);
	EXPECT_EQ(le32(code, 6), 0u);       // the stub's entry: offset 0 in its section
	EXPECT_EQ(le32(code, 41 + 6), 10u); // the return label: offset 10 in the first
}

// The jp over a float branch skips 2 bytes once that branch is short.
TEST(object_writer, parity_jump_follows_its_branch)
{
	for (int filler : {10, 200}) {
		object_program p("parity");
		label *t = object_program::code_label("t");
		p.block();
		i_op1(FBEQ, p_label(t));
		object_program::filler(filler);
		p.block({t});
		i_rts();
		p.write();
		std::vector<uint8_t> code = code_bytes(p, 1);
		if (filler == 10)
			EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.begin() + 4),
			          (std::vector<uint8_t>{0x7A, 0x02, 0x74, 10}));
		else
			EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.begin() + 8),
			          (std::vector<uint8_t>{0x7A, 0x06, 0x0F, 0x84, 200, 0, 0, 0}));
	}
}

std::vector<uint8_t> build_sample(const char *name)
{
	object_program p(name);
	label *ext = enter_label("external_label", 0);
	label *d = enter_label("exported_data", LABEL_DEFINED | LABEL_DATA | LABEL_EXPORTED);
	place_data_label(d);
	emit_data_string("text", 4);
	label *a = object_program::code_label("a", LABEL_EXPORTED);
	label *b = object_program::code_label("b");
	p.block({a});
	i_op1(BEQ, p_label(b));
	i_jsr_l(ext);
	p.block({b}, BLOCK_DECLARED_ENTRY | BLOCK_FALLS_INTO);
	i_move_li_r(d, 4, REGISTER_D0);
	i_rts();
	p.write();
	return p.bytes();
}

TEST(object_writer, output_identical_from_run_to_run)
{
	std::vector<uint8_t> one = build_sample("same_1");
	EXPECT_FALSE(one.empty());
	EXPECT_EQ(one, build_sample("same_2"));
}

// Where the plain format's 16-bit fields overflow, the file takes the forms
// the format provides; llvm-readobj and GNU objdump read them back.
TEST(object_writer_limits, relocation_count_overflow_is_flagged)
{
	object_program p("many_relocations");
	object_program::long_external_label();
	label *ext = enter_label("external_routine", 0);
	p.block();
	for (int i = 0; i < 70000; ++i)
		i_jsr_l(ext);
	p.write();
	std::vector<uint8_t> b = p.bytes();
	// One code section, one empty data section.
	EXPECT_EQ(le16(b, 2), 1u);
	EXPECT_EQ(le16(b, 20 + 32), 0xFFFFu);
	EXPECT_EQ(le32(b, 20 + 36), 0x01300020u);
	// The first relocation counts the entries, itself included.
	uint32_t relocations = le32(b, 20 + 24);
	EXPECT_EQ(le32(b, relocations), 70001u);
	EXPECT_EQ(le16(b, relocations + 8), 0u);
	EXPECT_EQ(le32(b, relocations + 10), 1u);   // the first call's field
	std::string r = command_output("x86_64-w64-mingw32-objdump -r " + p.path + " | grep -c IMAGE_REL_AMD64_REL32");
	EXPECT_EQ(r, "70000\n");
	r = command_output("llvm-readobj-14 --relocations " + p.path + " | grep -c IMAGE_REL_AMD64_REL32");
	EXPECT_EQ(r, "70000\n");
}

TEST(object_writer_limits, relocations_up_to_the_limit)
{
	object_program p("relocations_at_limit");
	label *ext = enter_label("external_routine", 0);
	p.block();
	for (int i = 0; i < 65535; ++i)
		i_jsr_l(ext);
	p.write();
	EXPECT_EQ(le16(p.bytes(), 20 + 32), 65535u);
}

// A symbol's section number is a signed 16-bit field in a plain file: up to
// 32767 sections the file stays plain, beyond it is a big object file.
TEST(object_writer_limits, sections_beyond_the_16_bit_field_make_a_big_object_file)
{
	for (uint32_t sections : {32767u, 32768u, 65300u}) {
		object_program p("many_sections_" + std::to_string(sections));
		object_program::long_external_label();
		// One code section; the data sections, the last with an exported
		// label.
		for (uint32_t i = 1; i < sections - 1; ++i)
			start_data_section();
		label *last = enter_label("last_data_label", LABEL_DEFINED | LABEL_DATA | LABEL_EXPORTED);
		start_data_section();
		place_data_label(last);
		emit_data_word(0x12345678);
		p.block();
		i_rts();
		p.write();
		std::vector<uint8_t> b = p.bytes();
		std::string format = command_output("x86_64-w64-mingw32-objdump -f " + p.path);
		std::string symbols = command_output("x86_64-w64-mingw32-nm " + p.path);
		std::string headers = command_output("llvm-readobj-14 --file-headers " + p.path);
		EXPECT_TRUE(contains(headers, "SectionCount: " + std::to_string(sections))) << headers;
		EXPECT_TRUE(contains(symbols, "00000000 R last_data_label")) << sections;
		if (sections <= 32767) {
			EXPECT_EQ(le16(b, 0), 0x8664u);
			EXPECT_TRUE(contains(format, "file format pe-x86-64")) << format;
			continue;
		}
		EXPECT_EQ(le32(b, 0), 0xFFFF0000u);
		EXPECT_EQ(le16(b, 4), 2u);
		EXPECT_EQ(le16(b, 6), 0x8664u);
		EXPECT_EQ(le32(b, 44), sections);
		EXPECT_TRUE(contains(format, "file format pe-bigobj-x86-64")) << format;
		std::string last_symbol = command_output("llvm-readobj-14 --symbols " + p.path +
		                                         " | grep -A3 'Name: last_data_label'");
		EXPECT_TRUE(contains(last_symbol, "Section: .data (" + std::to_string(sections) + ")")) << last_symbol;
	}
}

// The label index keeps 32-bit symbol indices.
TEST(object_writer_limits, external_labels_beyond_16_bit_indices)
{
	object_program p("many_symbols");
	char name[16];
	for (uint32_t i = 0; i < 40000; ++i) {
		std::snprintf(name, sizeof name, "x%08u", i);
		enter_label(name, 0);
	}
	p.block();
	i_jsr_l(enter_label("x00039999", 0));
	i_jsr_l(enter_label("x00000000", 0));
	i_rts();
	p.write();
	std::string r = command_output("llvm-readobj-14 --relocations " + p.path);
	EXPECT_TRUE(contains(r, "0x1 IMAGE_REL_AMD64_REL32 x00039999 (39999)")) << r;
	EXPECT_TRUE(contains(r, "0x6 IMAGE_REL_AMD64_REL32 x00000000 (0)")) << r;
}

} // namespace
