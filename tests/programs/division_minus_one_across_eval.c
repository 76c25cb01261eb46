/* C side of division_minus_one_across_eval.abc. */
#include <windows.h>
#include <stdio.h>
#include <stdint.h>

/* A divide error is reported as a division by zero or, on some hosts, as
   an integer overflow. */
static LONG WINAPI filter(EXCEPTION_POINTERS *p)
{
	DWORD code = p->ExceptionRecord->ExceptionCode;
	printf("divide error: %s\n",
	       code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_INT_OVERFLOW ? "yes" : "no");
	fflush(stdout);
	ExitProcess(3);
}

int64_t install_filter(void)
{
	SetUnhandledExceptionFilter(filter);
	return 0;
}

int64_t report(int64_t v)
{
	printf("%lld\n", (long long)v);
	fflush(stdout);
	return 0;
}
