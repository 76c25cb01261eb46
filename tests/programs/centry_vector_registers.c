/* C side of centry_vector_registers.abc: a C caller that keeps vectors in
   xmm6 and xmm15 across calls of a centry entry.  The Windows x64
   convention preserves all 128 bits of xmm6 to xmm15, so both halves must
   come back. */
#include <stdint.h>

extern int64_t abc_twice(int64_t x);

typedef struct { double low, high; } pair;

int64_t c_keep_vectors(int64_t x)
{
	pair saved6, saved15, kept6, kept15;
	pair in6 = {1.0, 2.0}, in15 = {3.0, 4.0};
	int64_t r;
	/* xmm6 and xmm15 belong to our own caller too: put them back after. */
	__asm__ volatile("movupd %%xmm6, %0\n\tmovupd %%xmm15, %1" : "=m"(saved6), "=m"(saved15));
	__asm__ volatile("movupd %0, %%xmm6\n\tmovupd %1, %%xmm15" : : "m"(in6), "m"(in15));
	r = abc_twice(x);
	__asm__ volatile("movupd %%xmm6, %0\n\tmovupd %%xmm15, %1" : "=m"(kept6), "=m"(kept15));
	__asm__ volatile("movupd %0, %%xmm6\n\tmovupd %1, %%xmm15" : : "m"(saved6), "m"(saved15));
	return r * 10000 + (int64_t)kept6.low * 1000 + (int64_t)kept6.high * 100 + (int64_t)kept15.low * 10 +
	       (int64_t)kept15.high;
}
