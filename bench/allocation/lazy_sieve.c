/* The lazy sieve: the twin of lazy_sieve.abc.  Every list cell is a thunk
   that is overwritten with its value when it is evaluated; cells are never
   freed (C has no collector to find the dead ones). */
#include <stdio.h>
#include <stdlib.h>

enum { FROM, FILTER, SIEVE, CONS };

struct cell {
	int tag;
	long long n; /* FROM: next number; FILTER: the prime; CONS: the head */
	struct cell *list; /* FILTER, SIEVE: the list; CONS: the tail */
};

static struct cell *make(int tag, long long n, struct cell *list)
{
	struct cell *c = malloc(sizeof *c);
	c->tag = tag;
	c->n = n;
	c->list = list;
	return c;
}

static void eval(struct cell *c)
{
	switch (c->tag) {
	case FROM:
		c->list = make(FROM, c->n + 1, NULL);
		break;
	case FILTER: {
		struct cell *xs = c->list;
		for (;;) {
			eval(xs);
			if (xs->n % c->n != 0)
				break;
			xs = xs->list;
		}
		c->list = make(FILTER, c->n, xs->list);
		c->n = xs->n;
		break;
	}
	case SIEVE: {
		struct cell *xs = c->list;
		eval(xs);
		c->n = xs->n;
		c->list = make(SIEVE, 0, make(FILTER, xs->n, xs->list));
		break;
	}
	case CONS:
		return;
	}
	c->tag = CONS;
}

int main(void)
{
	struct cell *primes = make(SIEVE, 0, make(FROM, 2, NULL));
	for (int k = 10000;; --k) {
		eval(primes);
		if (k == 1)
			break;
		primes = primes->list;
	}
	printf("%lld\n", primes->n);
	return 0;
}
