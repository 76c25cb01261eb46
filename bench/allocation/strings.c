/* Strings: the twin of strings.abc, with strings as a length and bytes on
   the heap and the same four operations written out for them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct string {
	long long length;
	char bytes[];
};

static struct string *new_string(long long length)
{
	struct string *s = malloc(sizeof *s + length);
	s->length = length;
	return s;
}

static struct string *int_to_string(long long n)
{
	char digits[24];
	int k = 0;
	/* The loop runs at least once, so 0 gives "0". Digits come out lowest first and are reversed
	   below; n must not be negative, since n % 10 would then be negative too. */
	do {
		digits[k++] = (char)('0' + n % 10);
		n /= 10;
	} while (n > 0);
	struct string *s = new_string(k);
	for (int i = 0; i < k; ++i)
		s->bytes[i] = digits[k - 1 - i];
	return s;
}

static struct string *cat(const struct string *a, const struct string *b)
{
	struct string *s = new_string(a->length + b->length);
	memcpy(s->bytes, a->bytes, a->length);
	memcpy(s->bytes + a->length, b->bytes, b->length);
	return s;
}

/* The common prefix decides first, and on a tie the shorter string is the lesser: "item-9" against
   "item-10" gives 1, because '9' is above '1'. */
static int compare(const struct string *a, const struct string *b)
{
	long long n = a->length < b->length ? a->length : b->length;
	int c = memcmp(a->bytes, b->bytes, n);
	if (c != 0)
		return c < 0 ? -1 : 1;
	return a->length < b->length ? -1 : a->length > b->length;
}

static struct string *slice(const struct string *a, long long first, long long last)
{
	/* Both bounds are inclusive: slice(t, 2, 6) on the 6-byte "item-0" clips last to 5 and yields
	   the 4 bytes "em-0". */
	if (last >= a->length)
		last = a->length - 1;
	long long n = last >= first ? last - first + 1 : 0;
	struct string *s = new_string(n);
	memcpy(s->bytes, a->bytes + first, n);
	return s;
}

int main(void)
{
	struct string *prefix = new_string(5);
	memcpy(prefix->bytes, "item-", 5);
	struct string *prev = new_string(0);
	long long acc = 0;
	for (long long i = 0; i < 5000000; ++i) {
		struct string *digits = int_to_string(i);
		struct string *t = cat(prefix, digits);
		free(digits);
		acc += compare(t, prev);
		struct string *u = slice(t, 2, 6);
		acc += u->length;
		free(u);
		free(prev);
		/* Ownership passes to prev, so t is freed one round later, after the next compare. */
		prev = t;
	}
	free(prev);
	printf("%lld\n", acc);
	return 0;
}
