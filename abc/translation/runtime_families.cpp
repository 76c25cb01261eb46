// The families of run-time entries named by number, with the members that
// runtime/core/entries.S generates.
#include "abc/translation/runtime_families.h"
#include "abc/reader/reader.h"

#include <cstdio>

const runtime_family eval_upd_family = {"eval_upd_%lld", 0, 32};
const runtime_family ap_family = {"ap_%lld", 2, 32};
const runtime_family reserved_node_family = {"_c%lld", 3, 32};
const runtime_family add_empty_node_family = {"add_empty_node_%lld", 1, 31};

// The unboxed members of eval_upd: a + 257 b for b >= 1 and a + b <= 32.
static bool is_unboxed_eval_upd(int64_t n)
{
	if (n < 257)
		return false;
	int64_t b = n / 257, a = n % 257;
	return a + b <= eval_upd_family.last;
}

bool runtime_family_has(const runtime_family &family, int64_t n)
{
	if (n >= family.first && n <= family.last)
		return true;
	return &family == &eval_upd_family && is_unboxed_eval_upd(n);
}

void check_runtime_family(const runtime_family &family, int64_t n)
{
	if (runtime_family_has(family, n))
		return;
	char name[48];
	std::snprintf(name, sizeof name, family.format, static_cast<long long>(n));
	reader_error_with_name("Run-time label %s is not defined at line %d\n", name);
}
