/* Complete binary trees of depth 18 built and counted ten times. */
#include <stdio.h>
#include <stdlib.h>

struct tree {
	struct tree *left, *right;
};

static struct tree *make(int depth)
{
	struct tree *t = malloc(sizeof *t);
	if (depth == 0) {
		t->left = t->right = NULL;
	} else {
		t->left = make(depth - 1);
		t->right = make(depth - 1);
	}
	return t;
}

static long long check(struct tree *t)
{
	/* Testing left alone is enough, since make sets both children or neither. Depth 18 gives 2^19
	   - 1 = 524287 nodes, each freed only after its subtrees are counted. */
	long long n = t->left == NULL ? 1 : 1 + check(t->left) + check(t->right);
	free(t);
	return n;
}

int main(void)
{
	long long total = 0;
	for (int i = 0; i < 10; ++i)
		total += check(make(18));
	printf("%lld\n", total);
	return 0;
}
