/* The sum of the list 1 .. 20000000, each cell made on demand from the
   previous one and released once it has been walked: the same work as a
   lazily built list whose consumed cells become garbage. */
#include <stdio.h>
#include <stdlib.h>

struct cell {
	long long head;
	struct cell *tail;
	int evaluated;
};

static struct cell *upto(long long n)
{
	struct cell *c = malloc(sizeof *c);
	c->head = n;
	c->tail = NULL;
	c->evaluated = 0;
	return c;
}

int main(void)
{
	const long long limit = 20000000;
	struct cell *c = upto(1);
	long long sum = 0;
	while (c != NULL) {
		sum += c->head;
		struct cell *next = c->head < limit ? upto(c->head + 1) : NULL;
		free(c);
		c = next;
	}
	printf("%lld\n", sum);
	return 0;
}
