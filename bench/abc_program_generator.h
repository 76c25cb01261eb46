// The generated ABC program of the benchmarks: functions of mixed integer
// arithmetic, each calling the one before it, about 25 lines each.
#pragma once

#include <cstdio>

inline long write_function(std::FILE *f, long k)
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


// Writes functions until the file has at least target lines; returns the
// number of lines written.
inline long write_benchmark_program(std::FILE *f, long target)
{
	long lines = 0;
	for (long k = 0; lines < target; k++)
		lines += write_function(f, k);
	return lines;
}
