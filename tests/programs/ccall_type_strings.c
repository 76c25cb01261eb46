/* C side of ccall_type_strings.abc: calls without a result (":", "I:",
   "II:") leave their arguments in a global that last_call reads, and calls
   through a function word (F) reach a function that reports the registers
   its parameters arrived in. */
#include <stdint.h>

static int64_t recorded = -1;

void record_none(void) { recorded = 0; }
void record_one(int64_t a) { recorded = a; }
void record_two(int64_t a, int64_t b) { recorded = 10 * a + b; }
int64_t last_call(void) { return recorded; }

/* Parameter positions 1 to 3 (rdx, r8, r9) as decimal digits; position 0
   (rcx) is the empty position of the function word and is not read. */
int64_t weigh_1(int64_t rcx, int64_t rdx) { (void)rcx; return rdx; }
int64_t weigh_2(int64_t rcx, int64_t rdx, int64_t r8) { (void)rcx; return 10 * rdx + r8; }
int64_t weigh_3(int64_t rcx, int64_t rdx, int64_t r8, int64_t r9)
{
	(void)rcx;
	return 100 * rdx + 10 * r8 + r9;
}

/* The R after an F: position 1 of a double is xmm1. */
int64_t real_at_position_1(int64_t rcx, double xmm1)
{
	(void)rcx;
	return (int64_t)(xmm1 * 10);
}

void *weigh_1_address(void) { return (void *)weigh_1; }
void *weigh_2_address(void) { return (void *)weigh_2; }
void *weigh_3_address(void) { return (void *)weigh_3; }
void *real_at_position_1_address(void) { return (void *)real_at_position_1; }

/* Mixed integer and real parameters without F, positions 0 to 4. */
int64_t mixed_ir(int64_t a, double b) { return 1000 * a + (int64_t)(b * 10); }
double mixed_ri(double a, int64_t b) { return a * 100 + b; }
int64_t mixed_irir(int64_t a, double b, int64_t c, double d)
{
	return 1000 * a + (int64_t)(100 * b) + 10 * c + (int64_t)d;
}
int64_t mixed_five(double a, int64_t b, double c, int64_t d, double e)
{
	return (int64_t)(10000 * a) + 1000 * b + (int64_t)(100 * c) + 10 * d + (int64_t)e;
}
