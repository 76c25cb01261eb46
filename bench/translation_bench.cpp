// Translation speed: writes an ABC file of about a million lines of integer
// arithmetic, calls and returns, translates it with torvel and prints the
// lines per second.
//
//   translation_bench [torvel] [lines]
//
// torvel defaults to the one beside the bench directory.
#include "bench/abc_program_generator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
	std::string torvel;
	if (argc > 1)
		torvel = argv[1];
	else {
		std::string self = argv[0];
		std::size_t slash = self.rfind('/');
		torvel = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../torvel";
	}
	long target = argc > 2 ? std::atol(argv[2]) : 1000000;

	const char *base = "translation_bench_input";
	std::FILE *f = std::fopen("translation_bench_input.abc", "w");
	if (f == nullptr) {
		std::perror("translation_bench_input.abc");
		return 1;
	}
	long lines = write_benchmark_program(f, target);
	std::fclose(f);

	std::string command = torvel + " " + base;
	auto start = std::chrono::steady_clock::now();
	int status = std::system(command.c_str());
	auto end = std::chrono::steady_clock::now();
	double seconds = std::chrono::duration<double>(end - start).count();
	std::remove("translation_bench_input.abc");
	std::remove("translation_bench_input.o");
	if (status != 0) {
		std::fprintf(stderr, "torvel failed (status %d)\n", status);
		return 1;
	}
	std::printf("%ld lines in %.3f s: %.0f lines per second\n", lines, seconds, lines / seconds);
	return 0;
}
