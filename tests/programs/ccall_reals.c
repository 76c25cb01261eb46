/* C side of ccall_reals.abc: doubles and floats in xmm registers by
   position, a double result in xmm0, strings and a kept word. */
#include <stdint.h>
#include <string.h>

double c_mix(int64_t i, double d, float f, int64_t j) { return i * 1000 + d * 100 + f * 10 + j; }

/* s: the string node's length word (node + 8); c: its characters. */
int64_t c_strings(const int64_t *s, const char *c) { return s[0] * 100 + (c[0] == 'h') * 10 + (memcmp(c, "hello", 5) == 0); }

int64_t c_double_it(int64_t x) { return 2 * x; }
