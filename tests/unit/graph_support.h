// A fresh block for graph tests: pools, graph state, register sets, an empty
// instruction list, and the listing of what was emitted.
#pragma once

#include "abc/translation/blocks.h"
#include "abc/translation/labels.h"
#include "driver/flags.h"
#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/linearize.h"
#include "graph/listing.h"
#include "graph/node.h"
#include "graph/register_sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

class graph_block : public ::testing::Test {
protected:
	basic_block block{};

	void SetUp() override
	{
		static bool pools_ready = false;
		if (!pools_ready) {
			init_pools();
			pools_ready = true;
		}
		release_block_pool();
		reset_graph_state();
		parallel_flag = 0;
		reset_register_sets();
		first_instruction = last_instruction = nullptr;
		heap_offset = 0;
		std::memset(&block, 0, sizeof block);
		current_block = &block;
	}

	void TearDown() override { current_block = nullptr; }

	// The listing of the instructions emitted so far, one line each.
	static std::string listing()
	{
		std::FILE *f = std::tmpfile();
		for (instruction *i = first_instruction; i != nullptr; i = i->next) {
			fprint_instruction(f, i);
			std::fputc('\n', f);
		}
		std::string text;
		std::rewind(f);
		for (int c; (c = std::fgetc(f)) != EOF;)
			text += char(c);
		std::fclose(f);
		return text;
	}

	static void linearize_roots(std::initializer_list<node *> roots)
	{
		node *list[16];
		int n = 0;
		for (node *r : roots)
			list[n++] = r;
		linearize_block_roots(list, n);
	}
};

inline label *test_label(const char *name)
{
	label *l = persistent_new<label>();
	std::memset(l, 0, sizeof *l);
	l->name = name;
	return l;
}

inline label *test_numbered_label(int32_t number)
{
	label *l = test_label(nullptr);
	l->label_number = number;
	return l;
}
