/* C side of unwind_entry.abc. */
#include <windows.h>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

/* Looks up the Windows unwind entries of generated code and prints whether they cover an address
   and name the run-time's handler. check_unwind_entry tries its own return address and two labels.
   After install_filter has registered it, filter repeats the test for the address of an unhandled
   exception and ends the process with code 3. */
extern char _start[], abc_identity[], program_code_exception_handler[];

/* "yes" when the unwind entry of pc covers it and names the run-time's handler */
static const char *covered(void *pc)
{
	DWORD64 base = 0;
	RUNTIME_FUNCTION *f = RtlLookupFunctionEntry((DWORD64)pc, &base, NULL);
	if (f == NULL)
		return "no entry";
	if ((DWORD64)pc < base + f->BeginAddress || (DWORD64)pc >= base + f->EndAddress)
		return "outside";
	/* UnwindData, the function bounds and the handler word are offsets from the image base, so
	   base is added to each before it is used as an address. */
	const unsigned char *info = (const unsigned char *)(base + f->UnwindData);
	DWORD handler;
	/* version 1 with an exception handler, no unwind codes: the handler follows the header */
	if (info[0] != 0x09 || info[2] != 0)
		return "not a handler entry";
	memcpy(&handler, info + 4, 4);
	return base + handler == (DWORD64)program_code_exception_handler ? "yes" : "other handler";
}

static RUNTIME_FUNCTION *entry_of(void *pc)
{
	DWORD64 base = 0;
	return RtlLookupFunctionEntry((DWORD64)pc, &base, NULL);
}

void check_unwind_entry(void)
{
	/* Taken here and not in a helper, whose return address would lie in this C function instead of
	   its caller. */
	void *caller = __builtin_return_address(0);
	printf("return address into generated code: %s\n", covered(caller));
	printf("_start: %s\n", covered(_start));
	printf("centry entry: %s\n", covered(abc_identity));
	printf("one entry for all: %s\n", entry_of(caller) == entry_of(_start) && entry_of(_start) == entry_of(abc_identity) ? "yes" : "no");
	printf("C code has its own: %s\n", entry_of((void *)check_unwind_entry) != entry_of(_start) ? "yes" : "no");
	fflush(stdout);
}

static LONG WINAPI filter(EXCEPTION_POINTERS *p)
{
	printf("filter: exception %08lx in generated code: %s\n", (unsigned long)p->ExceptionRecord->ExceptionCode,
	       covered(p->ExceptionRecord->ExceptionAddress));
	printf("filter: context at the fault: %s\n",
	       p->ContextRecord->Rip == (DWORD64)p->ExceptionRecord->ExceptionAddress ? "yes" : "no");
	fflush(stdout);
	ExitProcess(3);
}

int64_t install_filter(void)
{
	SetUnhandledExceptionFilter(filter);
	return 0;
}
