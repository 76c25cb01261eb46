// Object-writing throughput on the benchmark ABC program of about a million
// lines: the file is read and translated in this process, then only
// write_object_file (layout, encoding, branch shortening, relocation and
// the COFF file) is timed.  Prints intermediate instructions per second.
//
//   object_writing_bench [lines]
#include "bench/abc_program_generator.h"
#include "driver/flags.h"
#include "driver/pipeline.h"
#include "graph/instructions.h"
#include "program/model.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
	long target = argc > 1 ? std::atol(argv[1]) : 1000000;
	std::FILE *abc = std::tmpfile();
	long lines = write_benchmark_program(abc, target);
	std::rewind(abc);

	set_initial_flags();
	std::FILE *object = std::tmpfile();
	reset_run(object, nullptr);
	if (!translate_file(abc)) {
		std::fprintf(stderr, "the benchmark program did not translate\n");
		return 1;
	}

	long instructions = 0;
	for (basic_block *b = first_block; b != nullptr; b = b->next)
		for (instruction *i = b->first_instruction; i != nullptr; i = i->next)
			++instructions;

	auto start = std::chrono::steady_clock::now();
	write_object_file();
	std::fflush(object);
	auto end = std::chrono::steady_clock::now();
	double seconds = std::chrono::duration<double>(end - start).count();
	long bytes = std::ftell(object);
	std::printf("%ld lines, %ld instructions, %ld-byte object in %.3f s: %.0f instructions per second\n",
	            lines, instructions, bytes, seconds, instructions / seconds);
	return 0;
}
