/* The host of library.dll: loads it with LoadLibrary (or, built with
   LINKED, through its import library), calls its centry entries and
   prints the results.  With the argument "halt" it calls abc_fail, whose
   halt ends this process with exit code -1 before "after halt". */
#include <windows.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

typedef int64_t one_argument(int64_t);
typedef int64_t two_arguments(int64_t, int64_t);

#ifdef LINKED
extern int64_t abc_combine(int64_t, int64_t), abc_churn(int64_t), abc_fail(int64_t);
#endif

int main(int argc, char **argv)
{
	setvbuf(stdout, NULL, _IONBF, 0);
	int halt = argc > 1 && strcmp(argv[1], "halt") == 0;
#ifdef LINKED
	two_arguments *combine = abc_combine;
	one_argument *churn = abc_churn, *fail = abc_fail;
#else
	HMODULE library = LoadLibraryA("library.dll");
	if (library == NULL) {
		printf("LoadLibrary failed: %lu\n", (unsigned long)GetLastError());
		return 1;
	}
	printf("loaded at %p\n", (void *)library);
	two_arguments *combine = (two_arguments *)GetProcAddress(library, "abc_combine");
	one_argument *churn = (one_argument *)GetProcAddress(library, "abc_churn");
	one_argument *fail = (one_argument *)GetProcAddress(library, "abc_fail");
	printf("run-time labels exported: %s\n",
	       GetProcAddress(library, "collect_0") || GetProcAddress(library, "Cons") ||
	       GetProcAddress(library, "combine") ? "yes" : "no");
	if (!combine || !churn || !fail)
		return 1;
#endif
	printf("combine(3, 4) = %lld\n", (long long)combine(3, 4));
	printf("churn(2000) = %lld\n", (long long)churn(2000));
	printf("combine(-5, 7) = %lld\n", (long long)combine(-5, 7));
	printf("churn(3) = %lld\n", (long long)churn(3));
	if (halt) {
		fail(0);
		printf("after halt\n");
	}
#ifndef LINKED
	printf("unloaded: %s\n", FreeLibrary(library) ? "yes" : "no");
#endif
	printf("host ends\n");
	return 0;
}
