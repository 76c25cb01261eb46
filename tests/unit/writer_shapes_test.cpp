// Every instruction shape the code generator produces, through both
// writers: an opcode with each operand mode the linearizer, the translation
// and the optimisers can give each of its parameters (the linearizer's
// operands come from ad_to_parameter: register, immediate, label address,
// indirect or indexed; LEA also takes a label).  Each shape is first written
// alone in a child process, so that a writer that refuses it (an internal
// error) names the shape; then all shapes are written as one program, whose
// MASM text, assembled by llvm-ml-14, must give the code of the object file
// (tests/assembly_compare.py, which lists what it normalises).  The bytes of
// single instructions against llvm-mc are checked by encoder_llvm_mc_test.
#include "object_test_support.h"

#include "assembly/masm_writer.h"

#include <sys/wait.h>

#include <sstream>

namespace {

// Operand words: the first letter group names the mode.
//   r  D1 (rbx) as a source, D0 (rax) as a destination; rc A0 (rcx)
//   i  a small immediate; iw one beyond 32 bits; p3, p40 the powers of two
//   2^3 and 2^40; l label; li label address
//   id 8(A5) as a source, 16(A6) as a destination; x 16(A0,D2*8)
//   pi pop, pd push; fr FP1 as a source, FP0 as a destination
//   fi a double constant; fs a float32 constant
struct shape_row {
	opcode op;
	const char *sources;        // alternatives for the first parameter
	const char *rest;           // the other parameters, each with alternatives separated by '|'
};

// Sources the linearizer makes from an operand descriptor.
#define ANY "r i li id x"

const shape_row rows[] = {
	// Wide immediates stay immediates only in moves.
	{MOVE, ANY " iw pi", "r"},
	{MOVE, ANY " iw pi", "id|x"},
	{MOVE, ANY " iw", "pd"},
	{MOVE, "r", "l"},
	{MOVEB, "id x", "r"},
	{MOVEB, "r i", "id|x"},
	{MOVEDB, "id x", "r"},
	{MOVEQB, "r i", "id|x"},
	{LOADSQB, "r id x", "r"},
	{LEA, "l li id x", "r"},
	{ADD, ANY, "r"},
	{SUB, ANY, "r"},
	{ADC, ANY, "r"},
	{SBB, ANY, "r"},
	{AND, ANY, "r"},
	{OR, ANY, "r"},
	{EOR, ANY, "r"},
	{MUL, ANY, "r"},
	{CMP, ANY, "r"},
	{CMP, "i li", "id|x"},
	{TST, "r id x", ""},
	{BTST, "i", "r|id"},
	{NEG, "r", ""},
	{NOT, "r", ""},
	{EXG, "r", "r"},
	{BEQ, "l", ""}, {BGE, "l", ""}, {BGEU, "l", ""}, {BGT, "l", ""}, {BGTU, "l", ""}, {BLE, "l", ""},
	{BLEU, "l", ""}, {BLT, "l", ""}, {BLTU, "l", ""}, {BNE, "l", ""}, {BNO, "l", ""}, {BO, "l", ""},
	{SEQ, "r", ""}, {SGE, "r", ""}, {SGEU, "r", ""}, {SGT, "r", ""}, {SGTU, "r", ""}, {SLE, "r", ""},
	{SLEU, "r", ""}, {SLT, "r", ""}, {SLTU, "r", ""}, {SNE, "r", ""}, {SNO, "r", ""}, {SO, "r", ""},
	{JMP, "l r id", ""},
	{JSR, "l r id", ""},
	{JMPP, "l id", ""},
	{RTS, "", ""},
	{RTSI, "i", ""},
	{RTSP, "", ""},
	{WORD, "i", ""},
	{ASR, "i rc r id", "r"}, {LSL, "i rc r id", "r"}, {LSR, "i rc r id", "r"},
	{ROL, "i rc r", "r"}, {ROR, "i rc r", "r"},
	{ASR_S, "i rc r", "r r"}, {LSL_S, "i rc r", "r r"}, {LSR_S, "i rc r", "r r"},
	{ROL_S, "i rc r", "r r"}, {ROR_S, "i rc r", "r r"},
	{BSET, "r", "r"}, {BCLR, "r", "r"},
	// Division by a constant is a DIVI row unless the constant is a power
	// of two; a label address divisor goes through a register.
	{DIV, "r p3 p40 id x", "r"}, {DIVU, "r p3 p40 id x", "r"},
	{MOD, "r p3 p40 id x", "r"}, {REMU, "r p3 p40 id x", "r"},
	{DIVI, "i", "r r"}, {REMI, "i", "r r"}, {DIVUI, "i", "r r"}, {REMUI, "i", "r r"},
	{FLOORDIV, "r", "r r"}, {FLOORMOD, "r", "r r"}, {FLOORDIV, "r", "r r i"},
	{MULUD, "a1", "r"},
	{DIVDU, "r", "a1 r"},
	{FMOVE, "fr fi id x", "fr"},
	{FMOVE, "fr", "id|x"},
	{FMOVEL, "r i id x", "fr"},
	{FMOVEL, "fr", "r"},
	{FADD, "fr fi id x", "fr"}, {FSUB, "fr fi id x", "fr"}, {FMUL, "fr fi id x", "fr"},
	{FDIV, "fr fi id x", "fr"}, {FCMP, "fr fi id x", "fr"},
	{FSQRT, "fr fi id x", "fr"}, {FNEG, "fr fi id x", "fr"}, {FABS, "fr fi id x", "fr"},
	{FBEQ, "l", ""}, {FBGE, "l", ""}, {FBGT, "l", ""}, {FBLE, "l", ""}, {FBLT, "l", ""}, {FBNE, "l", ""},
	{FSEQ, "r", ""}, {FSGE, "r", ""}, {FSGT, "r", ""}, {FSLE, "r", ""}, {FSLT, "r", ""}, {FSNE, "r", ""},
	{FMOVES, "fr fs id x", "fr"},
	{FMOVES, "fr", "id|x"},
	{FMOVELS, "r i id x", "fr"},
	{FMOVELS, "fr", "r"},
	{FADDS, "fr fs id x", "fr"}, {FSUBS, "fr fs id x", "fr"}, {FMULS, "fr fs id x", "fr"},
	{FDIVS, "fr fs id x", "fr"}, {FCMPS, "fr fs id x", "fr"},
	{FSQRTS, "fr fs id x", "fr"}, {FNEGS, "fr fs id x", "fr"}, {FABSS, "fr fs id x", "fr"},
	{FMOVES2D, "fr id x", "fr"},
	{FMOVED2S, "fr fi id x", "fr"},
	{LOADTLS, "l", "r"},
	{FMOVEX, "fr", "id|x"},
	{FMOVEX, "id x", "fr"},
};

struct shape {
	opcode op;
	std::vector<std::string> words;
};

std::vector<std::string> split(const std::string &text, char separator)
{
	std::vector<std::string> parts;
	std::stringstream stream(text);
	std::string part;
	while (std::getline(stream, part, separator))
		if (!part.empty())
			parts.push_back(part);
	return parts;
}

std::vector<shape> all_shapes()
{
	std::vector<shape> shapes;
	for (const shape_row &row : rows) {
		std::vector<std::vector<std::string>> positions;
		positions.push_back(split(row.sources, ' '));
		for (const std::string &p : split(row.rest, ' '))
			positions.push_back(split(p, '|'));
		std::vector<std::vector<std::string>> combinations{{}};
		for (const auto &alternatives : positions) {
			if (alternatives.empty())
				continue;
			std::vector<std::vector<std::string>> longer;
			for (const auto &c : combinations)
				for (const std::string &a : alternatives) {
					longer.push_back(c);
					longer.back().push_back(a);
				}
			combinations = longer;
		}
		for (const auto &c : combinations)
			shapes.push_back({row.op, c});
	}
	return shapes;
}

std::string shape_name(const shape &s)
{
	std::string name = opcode_names[s.op];
	for (size_t k = 0; k < s.words.size(); ++k)
		name += (k == 0 ? " " : ",") + s.words[k];
	return name;
}

// Position 0 of two or more is the source, position 1 the destination,
// position 2 a scratch register.
parameter operand(const std::string &word, size_t position, size_t count)
{
	bool source = position == 0 && count > 1;
	if (word == "r")
		return p_register(position == 2 ? REGISTER_D3 : source ? REGISTER_D1 : REGISTER_D0);
	if (word == "rc")
		return p_register(REGISTER_A0);
	if (word == "a1")
		return p_register(REGISTER_A1);
	if (word == "i")
		return p_immediate(5);
	if (word == "iw" || word == "p40")
		return p_immediate(int64_t(1) << 40);
	if (word == "p3")
		return p_immediate(8);
	if (word == "l")
		return p_label(enter_label("external_target_label", LABEL_IMPORTED));
	if (word == "li")
		return p_label_immediate(enter_label("external_descriptor", LABEL_IMPORTED), 2);
	if (word == "id")
		return source ? p_indirect(8, REGISTER_A5) : p_indirect(16, REGISTER_A6);
	if (word == "x")
		return p_indexed(16, 3, REGISTER_A0, REGISTER_D2);
	if (word == "pi")
		return p_post_increment(REGISTER_A7);
	if (word == "pd")
		return p_pre_decrement(REGISTER_A7);
	if (word == "fr")
		return p_float_register(source ? 1 : 0);
	if (word == "fi")
		return p_float_immediate(2.5);
	if (word == "fs")
		return p_float32_immediate(1.5f);
	ADD_FAILURE() << "unknown operand word " << word;
	return p_immediate(0);
}

void build(const shape &s)
{
	instruction *i = new_instruction(s.op, int(s.words.size()));
	for (size_t k = 0; k < s.words.size(); ++k)
		i->parameters[k] = operand(s.words[k], k, s.words.size());
}

// Both writers over the given shapes, one block each, labelled shape_N.
void write_program(object_program &p, std::FILE *text, const std::vector<const shape *> &shapes)
{
	init_assembly_writer(text);
	object_program::long_external_label();
	for (size_t k = 0; k < shapes.size(); ++k) {
		std::string name = "shape_" + std::to_string(k);
		p.block({object_program::code_label(name.c_str())});
		build(*shapes[k]);
	}
	p.write();
	write_assembly_file();
	std::fclose(text);
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(writer_shapes, every_produced_shape_is_accepted_by_both_writers)
{
	std::vector<shape> shapes = all_shapes();
	std::string errors = std::string(BINARY_DIR) + "/writer_shape_errors." + std::to_string(getpid());
	std::vector<const shape *> accepted;
	for (const shape &s : shapes) {
		std::fflush(nullptr);
		pid_t child = fork();
		if (child == 0) {
			if (std::freopen(errors.c_str(), "w", stderr) == nullptr)
				_exit(3);
			object_program p("shape_alone");
			write_program(p, std::tmpfile(), {&s});
			std::fflush(nullptr);
			_exit(0);
		}
		int status = 0;
		waitpid(child, &status, 0);
		if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
			accepted.push_back(&s);
		else
			ADD_FAILURE() << shape_name(s) << " (status " << status << "): " << read_file(errors);
	}
	std::remove(errors.c_str());

	object_program p("shapes");
	std::string text_path = p.path + ".s";
	write_program(p, std::fopen(text_path.c_str(), "w"), accepted);
	std::string asm_path = p.path + ".asm", text_object = p.path + ".text.obj";
	std::string filter = "perl " SOURCE_DIR "/tests/assembly_filter.pl <" + text_path + " >" + asm_path;
	ASSERT_EQ(std::system(filter.c_str()), 0);
	std::string ml = command_output("llvm-ml-14 -m64 -c -Fo " + text_object + " - <" + asm_path);
	ASSERT_EQ(ml.find("error"), std::string::npos) << ml;
	std::string compare = command_output("python3 " SOURCE_DIR "/tests/assembly_compare.py " + p.path + " " +
	                                     text_object + " " + p.path + ".scratch");
	EXPECT_EQ(compare.find("exit status"), std::string::npos) << compare << "\nfiles: " << p.path;
}

} // namespace
