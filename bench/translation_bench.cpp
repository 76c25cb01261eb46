// Translation speed: writes an ABC file of about a million lines of integer
// arithmetic, calls and returns, translates it with torvel and prints the
// lines per second.
//
//   translation_bench [torvel] [lines]
//
// torvel defaults to the one beside the bench directory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

static long write_function(std::FILE *f, long k)
{
	long lines = 0;
	auto line = [&](const char *format, long value) {
		std::fprintf(f, format, value);
		lines++;
	};
	line(".o 0 1 i\nf_%ld\n", k);
	lines++;
	static const char *const body[] = {
		"\tpush_b 0\n", "\tpushI 7\n", "\tmulI\n", "\tpush_b 1\n", "\taddI\n",
		"\tpushI 3\n", "\tpush_b 1\n", "\tsubI\n", "\tpushI 12\n", "\tpush_b 1\n",
		"\tmodI\n", "\taddI\n", "\tpushI 5\n", "\tpush_b 1\n", "\tshiftl%\n",
		"\tpush_b 1\n", "\txor%\n", "\tupdatepop_b 0 1\n",
	};
	for (const char *b : body) {
		std::fputs(b, f);
		lines++;
	}
	if (k > 0) {
		line(".d 0 1 i\n\tjsr f_%ld\n", k - 1);
		lines++;
		std::fputs(".o 0 1 i\n\tincI\n", f);
		lines += 2;
	}
	std::fputs(".d 0 1 i\n\trtn\n", f);
	return lines + 2;
}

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
	long lines = 0;
	for (long k = 0; lines < target; k++)
		lines += write_function(f, k);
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
