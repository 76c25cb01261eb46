/* C side of ccall_centry.abc: C code called with the G prefix calls back
   into generated code through centry entries, twice and nested. */
#include <stdint.h>

extern int64_t abc_triple(int64_t x);
extern double abc_half(int64_t x, double d, int64_t *twice);

int64_t c_call_back(int64_t x) { return abc_triple(x) + abc_triple(1) * 100; }

int64_t c_call_half(int64_t x)
{
	int64_t twice = 0;
	double h = abc_half(x, 0.5, &twice);
	return (int64_t)(h * 4) * 1000 + twice;
}
