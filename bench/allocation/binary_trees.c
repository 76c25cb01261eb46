/* Binary trees: the twin of binary_trees.abc, one malloc per node. */
#include <stdio.h>
#include <stdlib.h>

/* Builds complete binary trees with one allocation per node and sums their node counts; check
   frees a tree while counting it, so each tree can be checked only once. */
struct tree {
	struct tree *left, *right;
};

static struct tree *make(int depth)
{
	/* Depth 0 gives one node, depth 4 gives 31. */
	if (depth < 0)
		return NULL;
	struct tree *t = malloc(sizeof *t);
	t->left = make(depth - 1);
	t->right = make(depth - 1);
	return t;
}

static long long check(struct tree *t)
{
	if (t == NULL)
		return 0;
	long long n = 1 + check(t->left) + check(t->right);
	free(t);
	return n;
}

int main(void)
{
	struct tree *long_lived = make(19);
	long long total = 0;
	for (int d = 4; d <= 19; d += 2)
		for (long long n = 1LL << (23 - d); n > 0; --n)
			total += check(make(d));
	total += check(long_lived);
	printf("%lld\n", total);
	return 0;
}
