// Checks of the run-time's unit tests: a failed CHECK prints where and in
// which case (current_test) it failed, at most CHECK_PRINT_LIMIT times, and
// counts in failures, from which main makes the exit code.
#pragma once
#include <cstdio>

static int failures;
static const char *current_test;
#ifndef CHECK_PRINT_LIMIT
#define CHECK_PRINT_LIMIT 1000000
#endif
#define CHECK(condition) \
	do { \
		if (!(condition)) { \
			if (failures < CHECK_PRINT_LIMIT) \
				std::printf("%s:%d: %s failed: %s\n", __FILE__, __LINE__, current_test, #condition); \
			++failures; \
		} \
	} while (0)
