/* The harmonic number H(200000000) by a loop over doubles. */
#include <stdio.h>

int main(void)
{
	double sum = 0.0;
	for (long long i = 1; i <= 200000000; ++i)
		sum += 1.0 / (double)i;
	printf("%.15g\n", sum);
	return 0;
}
