/* C side of ccall_ints.abc: integer parameters in rcx, rdx, r8, r9 and on
   the stack, 32-bit results sign-extended, out-parameters. */
#include <stdint.h>

int c_sub(int a, int b) { return a - b; }

int64_t c_weigh6(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f)
{
	return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 100000 * f;
}

int64_t c_weigh5(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e)
{
	/* The call must happen at a 16-byte aligned stack (the return address
	   then leaves it at 8 modulo 16 here). */
	int64_t misaligned = ((uintptr_t)__builtin_frame_address(0) & 15) != 0;
	return a + 10 * b + 100 * c + 1000 * d + 10000 * e + 1000000 * misaligned;
}

void c_divmod(int a, int b, int *q, int *r)
{
	*q = a / b;
	*r = a % b;
}
