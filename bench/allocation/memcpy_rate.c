/* The yardstick for the collectors: the time of `count` memcpys of `bytes`
   bytes between two buffers that have been touched before, the same bytes a
   collection copies when `bytes` are live at each of `count` collections.
   Prints the milliseconds (mingw-w64 -O2, run under wine like the programs).
     memcpy_rate BYTES COUNT */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char **argv)
{
	if (argc != 3)
		return 2;
	size_t bytes = strtoull(argv[1], NULL, 10), count = strtoull(argv[2], NULL, 10);
	if (bytes == 0)
		bytes = 8;
	char *a = malloc(bytes), *b = malloc(bytes);
	if (!a || !b)
		return 1;
	memset(a, 1, bytes);
	memset(b, 2, bytes);
	LARGE_INTEGER frequency, start, end;
	QueryPerformanceFrequency(&frequency);
	QueryPerformanceCounter(&start);
	for (size_t i = 0; i < count; ++i) {
		/* alternate the direction so that no copy can be skipped */
		if (i & 1)
			memcpy(a, b, bytes);
		else
			memcpy(b, a, bytes);
	}
	QueryPerformanceCounter(&end);
	volatile char sink = a[bytes / 2] + b[bytes / 3];
	(void)sink;
	printf("%.1f\n", 1000.0 * (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart);
	return 0;
}
