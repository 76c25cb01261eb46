// Feeding text to the ABC reader in unit tests.
#pragma once

#include "abc/reader/instruction_table.h"
#include "abc/reader/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Makes text the reader's input, positioned at its first character, as
// read_abc_file would before its first line.
struct reader_input {
	std::string text;
	std::FILE *file;

	explicit reader_input(const std::string &t) : text(t)
	{
		build_instruction_table();
		// fmemopen refuses an empty buffer; a one-byte buffer of size 0 is
		// not portable either, so an empty text reads from an empty file.
		file = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
		abc_file = file;
		line_number = 1;
		next_char();
	}
	~reader_input() { std::fclose(file); }
	reader_input(const reader_input &) = delete;
	reader_input &operator=(const reader_input &) = delete;
};

// Runs read on the input text; answers what was printed on standard error,
// and whether a reader error stopped it.
template <typename F> std::string reader_messages(const std::string &text, F read, bool *failed = nullptr)
{
	reader_input input(text);
	testing::internal::CaptureStderr();
	bool reader_failed = false;
	try {
		read();
	} catch (reader_failure &) {
		reader_failed = true;
	}
	if (failed != nullptr)
		*failed = reader_failed;
	return testing::internal::GetCapturedStderr();
}

// read_abc_file over the text; answers the messages on standard error.
inline std::string read_abc_text(const std::string &text, bool *succeeded)
{
	build_instruction_table();
	std::string copy = text;
	std::FILE *file = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
	testing::internal::CaptureStderr();
	*succeeded = read_abc_file(file);
	std::string messages = testing::internal::GetCapturedStderr();
	std::fclose(file);
	return messages;
}
