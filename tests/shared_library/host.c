/* The host of library.dll: loads it with LoadLibrary (or, built with
   LINKED, through its import library), calls its centry entries and
   prints the results.  With the argument "halt" it calls abc_fail, whose
   halt ends this process with exit code -1 before "after halt"; with
   "fault" it divides by zero in the library, under a filter of its own
   that ends the process with exit code 3. */
#include <windows.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

typedef int64_t one_argument(int64_t);
typedef int64_t two_arguments(int64_t, int64_t);

#ifdef LINKED
extern int64_t abc_combine(int64_t, int64_t), abc_churn(int64_t), abc_fail(int64_t);
extern int64_t abc_divide(int64_t, int64_t);
#endif

static LONG WINAPI filter(EXCEPTION_POINTERS *p)
{
	DWORD64 pc = (DWORD64)p->ExceptionRecord->ExceptionAddress, base = 0;
	RUNTIME_FUNCTION *f = RtlLookupFunctionEntry(pc, &base, NULL);
	printf("filter: exception %08lx in the library's code: %s\n", (unsigned long)p->ExceptionRecord->ExceptionCode,
	       f && base == 0x10000000 && pc >= base + f->BeginAddress && pc < base + f->EndAddress ? "yes" : "no");
	ExitProcess(3);
}

int main(int argc, char **argv)
{
	setvbuf(stdout, NULL, _IONBF, 0);
	int halt = argc > 1 && strcmp(argv[1], "halt") == 0;
	int fault = argc > 1 && strcmp(argv[1], "fault") == 0;
#ifdef LINKED
	two_arguments *combine = abc_combine, *divide = abc_divide;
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
	two_arguments *divide = (two_arguments *)GetProcAddress(library, "abc_divide");
	printf("run-time labels exported: %s\n",
	       GetProcAddress(library, "collect_0") || GetProcAddress(library, "Cons") ||
	       GetProcAddress(library, "combine") ? "yes" : "no");
	if (!combine || !churn || !fail || !divide)
		return 1;
#endif
	printf("combine(3, 4) = %lld\n", (long long)combine(3, 4));
	printf("churn(2000) = %lld\n", (long long)churn(2000));
	printf("combine(-5, 7) = %lld\n", (long long)combine(-5, 7));
	printf("churn(3) = %lld\n", (long long)churn(3));
	printf("divide(84, 2) = %lld\n", (long long)divide(84, 2));
	if (fault) {
		SetUnhandledExceptionFilter(filter);
		divide(7, 0);
		printf("after the fault\n");
	}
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
