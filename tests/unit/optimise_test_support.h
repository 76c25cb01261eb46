// Building instruction lists by hand and reading them back as listing text,
// for the tests of the passes that rewrite a block's instructions.
#pragma once

#include "driver/pools.h"
#include "graph/instructions.h"
#include "graph/listing.h"

#include <cstdio>
#include <cstdlib>
#include <string>

inline void start_instruction_list()
{
	init_pools();
	first_instruction = nullptr;
	last_instruction = nullptr;
}

// The current list, one listing line per instruction.
inline std::string current_listing()
{
	char *text = nullptr;
	std::size_t size = 0;
	std::FILE *f = open_memstream(&text, &size);
	for (instruction *i = first_instruction; i != nullptr; i = i->next) {
		fprint_instruction(f, i);
		std::fputc('\n', f);
	}
	std::fclose(f);
	std::string result(text, size);
	std::free(text);
	return result;
}

inline int32_t A(int n) { return address_register(n); }
inline int32_t D(int n) { return data_register(n); }
