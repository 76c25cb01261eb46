/* nfib 38 by plain recursion on integers. */
#include <stdio.h>

static long long nfib(long long n)
{
	return n < 2 ? 1 : nfib(n - 1) + nfib(n - 2) + 1;
}

int main(void)
{
	printf("%lld\n", nfib(38));
	return 0;
}
