// Building object files in tests without the ABC translation: basic blocks,
// labels and instructions made through their own APIs, then
// write_object_file into a file under the build directory.  The files are
// read back with llvm-readobj / llvm-objdump, never with our own reader.
#pragma once

#include <unistd.h>

#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "driver/flags.h"
#include "driver/phases.h"
#include "driver/pipeline.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "object/image_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

struct object_program {
	std::string path;
	std::FILE *file = nullptr;
	basic_block *last = nullptr;

	explicit object_program(const std::string &name)
	{
		std::string directory = std::string(BINARY_DIR) + "/object_tests";
		std::string command = "mkdir -p " + directory;
		if (std::system(command.c_str()) != 0)
			ADD_FAILURE() << command;
		// ctest runs cases in parallel processes: keep their files apart.
		path = directory + "/" + name + "." + std::to_string(getpid()) + ".o";
		init_pools();
		set_initial_flags();
		init_labels();
		first_block = current_block = nullptr;
		first_instruction = last_instruction = nullptr;
		file = std::fopen(path.c_str(), "wb");
		init_object_writer(file);
	}

	// LLVM's readers drop every symbol of a file without a string table,
	// which a file whose names are all short does not have: tests that read
	// symbols back with them name one external label with a long name.
	static label *long_external_label()
	{
		return enter_label("long_external_name", 0);
	}

	// A code label defined by this file.
	static label *code_label(const char *name, uint32_t flags = 0)
	{
		return enter_label(name, LABEL_DEFINED | flags);
	}

	// A new block; the instructions built next (i_* builders) go into it.
	basic_block *block(std::initializer_list<label *> labels = {}, uint8_t flags = 0)
	{
		end_block();
		basic_block *b = persistent_new<basic_block>();
		std::memset(b, 0, sizeof *b);
		b->entry_arity = NO_ENTRY_ARITY;
		b->block_flags = flags;
		label_list **link = &b->labels;
		for (label *l : labels) {
			label_list *cell = persistent_new<label_list>();
			cell->next = nullptr;
			cell->l = l;
			*link = cell;
			link = &cell->next;
		}
		if (last == nullptr)
			first_block = b;
		else
			last->next = b;
		last = b;
		return b;
	}

	void end_block()
	{
		if (last != nullptr && last->first_instruction == nullptr) {
			last->first_instruction = first_instruction;
			last->last_instruction = last_instruction;
		}
		first_instruction = last_instruction = nullptr;
	}

	static void filler(int bytes)
	{
		for (int i = 0; i < bytes; ++i)
			i_op1(WORD, p_immediate(0x90));
	}

	void write()
	{
		end_block();
		write_object_file();
		std::fclose(file);
		file = nullptr;
	}

	std::vector<uint8_t> bytes() const
	{
		std::ifstream in(path, std::ios::binary);
		return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
	}
};

inline std::string command_output(const std::string &command)
{
	std::string output;
	std::FILE *pipe = popen((command + " 2>&1").c_str(), "r");
	if (pipe == nullptr)
		return "popen failed";
	char buffer[4096];
	std::size_t n;
	while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
		output.append(buffer, n);
	int status = pclose(pipe);
	if (status != 0)
		output += "\n[exit status " + std::to_string(status) + "]";
	return output;
}

inline std::string readobj(const std::string &path)
{
	return command_output("llvm-readobj-14 --file-headers --sections --relocations --symbols " + path);
}

inline std::string disassembly(const std::string &path)
{
	return command_output("llvm-objdump-14 -d -r --no-show-raw-insn -M intel " + path);
}

inline uint32_t le32(const std::vector<uint8_t> &b, std::size_t at)
{
	return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint16_t le16(const std::vector<uint8_t> &b, std::size_t at)
{
	return uint16_t(b[at] | b[at + 1] << 8);
}
