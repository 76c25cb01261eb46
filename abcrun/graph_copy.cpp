// Copying a graph into a string node and back.
#include "abcrun/abcrun.h"

#include <cstdio>

namespace abcrun {

uint64_t copy_graph_to_string(uint64_t node)
{
	std::fflush(stdout);
	std::fprintf(stderr, "abcrun: graph copying is not modelled\n");
	end_program(-1);
}

uint64_t copy_string_to_graph(uint64_t string)
{
	return copy_graph_to_string(string);
}

} // namespace abcrun
