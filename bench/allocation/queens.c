/* Queens 13 over lists: the twin of queens.abc, one malloc per list cell
   (the cells are shared between placements, so none is freed). */
#include <stdio.h>
#include <stdlib.h>

struct cell {
	long long column;
	struct cell *next;
};

static int safe(long long column, long long d, struct cell *placed)
{
	for (; placed != NULL; placed = placed->next, ++d)
		if (placed->column == column || placed->column == column + d || placed->column == column - d)
			return 0;
	return 1;
}

static long long count(long long row, struct cell *placed)
{
	if (row == 13)
		return 1;
	long long total = 0;
	for (long long column = 0; column < 13; ++column)
		if (safe(column, 1, placed)) {
			struct cell *c = malloc(sizeof *c);
			c->column = column;
			c->next = placed;
			total += count(row + 1, c);
		}
	return total;
}

int main(void)
{
	printf("%lld\n", count(0, NULL));
	return 0;
}
