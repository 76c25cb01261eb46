/* Sieve of Eratosthenes over 10^7 booleans: the twin of array_sieve.abc. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { N = 10000000 };

int main(void)
{
	char *flags = malloc(N);
	memset(flags, 1, N);
	long long count = 0;
	for (long long i = 2; i < N; ++i)
		if (flags[i]) {
			++count;
			for (long long j = i * i; j < N; j += i)
				flags[j] = 0;
		}
	printf("%lld\n", count);
	free(flags);
	return 0;
}
